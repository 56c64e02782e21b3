#include "store/store_jobs.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/events.h"

namespace lark {
namespace {

std::atomic<int> g_running{0};

}  // namespace

void start_store_job(std::function<void()> work) {
  ++g_running;
  std::thread([work = std::move(work)] {
    work();
    --g_running;
  }).detach();
}

int running_store_jobs() { return g_running.load(); }

bool wait_store_jobs(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (g_running.load() > 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    rt::wait_pumping(2000);
  }
  // Writes a job queued just before it ended are carried out here.
  rt::process_events();
  return true;
}

}  // namespace lark
