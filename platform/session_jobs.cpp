#include "platform/session_jobs.h"

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>

#include "foundation/misc_helpers.h"
#include "runtime/jobs.h"

namespace lark {
namespace {

constexpr int kPollUs = 20000;

std::atomic<int> g_stop{0};
std::mutex g_mu;

struct SessionJob {
  rt::Job job;
  std::shared_future<void> finished;
};
std::list<SessionJob> g_jobs;
thread_local bool t_in_session_job = false;

// Joins the jobs that have ended; the rest stay. Called under g_mu.
void join_finished() {
  for (auto it = g_jobs.begin(); it != g_jobs.end();) {
    if (session_job_finished(it->finished)) {
      it->job.wait();
      it = g_jobs.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

int running_session_jobs() {
  std::lock_guard lock(g_mu);
  int running = 0;
  for (const SessionJob& job : g_jobs) running += session_job_finished(job.finished) ? 0 : 1;
  return running;
}

bool session_job_finished(const std::shared_future<void>& job) {
  return !job.valid() || job.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::shared_future<void> start_session_job(std::function<void()> body) {
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> finished = done->get_future().share();
  std::lock_guard lock(g_mu);
  join_finished();
  // The program-exit flag is read, never handed to the job as its stop flag:
  // releasing the handle of a job that has ended stops it, which would set
  // the shared flag and leave every later session job stopped at birth.
  rt::Job job = rt::Job::start([body = std::move(body), done] {
    const std::function<bool()> own = rt::job_stop_check();
    rt::JobStopScope scope([own] { return g_stop.load() != 0 || (own && own()); });
    t_in_session_job = true;
    body();
    done->set_value();
  });
  g_jobs.push_back({std::move(job), finished});
  return finished;
}

void wait_session_job(const std::shared_future<void>& job) {
  while (!session_job_finished(job)) delay_us(kPollUs);
}

void stop_session_jobs() {
  g_stop = 1;
  // A job cannot wait for itself: the others end at the flag on their own.
  if (t_in_session_job) return;
  for (;;) {
    std::shared_future<void> pending;
    {
      std::lock_guard lock(g_mu);
      join_finished();
      if (g_jobs.empty()) break;
      pending = g_jobs.front().finished;
    }
    // Pumping, not joining: a worker may be waiting for the window thread.
    wait_session_job(pending);
  }
  g_stop = 0;
}

}  // namespace lark
