/*
 * Starts each store job on the main list window and counts it in one program-wide group.
 * wait_store_jobs checks that count again and again, pumping window events between checks, until
 * no job runs or the deadline passes.
 */
#include "store/store_jobs.h"

#include <chrono>

#include "runtime/events.h"
#include "runtime/jobs.h"
#include "store/main_list.h"

namespace lark {
namespace {

// Built on first use, then shared by every start, count and wait.
rt::JobGroup& store_jobs() {
  static rt::ProgramJobGroup group;
  return group;
}

}  // namespace

void start_store_job(std::function<void()> work, std::string name) {
  store_jobs().add(main_list_window().start_job(std::move(work), {.name = std::move(name)}));
}

int running_store_jobs() { return store_jobs().running(); }

bool wait_store_jobs(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (running_store_jobs() > 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    rt::wait_pumping(2000);
  }
  // Writes a job queued just before it ended are carried out here.
  rt::process_events();
  return true;
}

}  // namespace lark
