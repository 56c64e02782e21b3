#include "store/store_jobs.h"

#include <chrono>
#include <mutex>
#include <vector>

#include "runtime/events.h"
#include "runtime/jobs.h"
#include "store/main_list.h"

namespace lark {
namespace {

std::mutex g_mutex;
std::vector<rt::Job> g_jobs;  // a dropped handle would stop its job, so they are kept

// Hands back the handles of ended jobs, to be dropped outside the lock.
std::vector<rt::Job> take_finished() {
  std::vector<rt::Job> finished;
  std::lock_guard lock(g_mutex);
  for (auto it = g_jobs.begin(); it != g_jobs.end();) {
    if (it->running()) {
      ++it;
    } else {
      finished.push_back(std::move(*it));
      it = g_jobs.erase(it);
    }
  }
  return finished;
}

}  // namespace

void start_store_job(std::function<void()> work) {
  rt::Job job = main_list_window().start_job(std::move(work));
  take_finished();
  std::lock_guard lock(g_mutex);
  g_jobs.push_back(std::move(job));
}

int running_store_jobs() {
  std::lock_guard lock(g_mutex);
  int running = 0;
  for (const rt::Job& job : g_jobs) running += job.running() ? 1 : 0;
  return running;
}

bool wait_store_jobs(int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (running_store_jobs() > 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    rt::wait_pumping(2000);
  }
  // Writes a job queued just before it ended are carried out here.
  rt::process_events();
  take_finished();
  return true;
}

}  // namespace lark
