/*
 * Puts every session worker into one function-local job group, built on its first use, so
 * counting, starting and stopping all act on the same set, while single jobs are watched through
 * their own handles.
 */
#include "platform/session_jobs.h"

namespace lark {
namespace {

rt::JobGroup& session_jobs() {
  static rt::ProgramJobGroup group;
  return group;
}

}  // namespace

int running_session_jobs() { return session_jobs().running(); }

bool session_job_finished(const SessionJob& job) { return !job.running(); }

SessionJob start_session_job(std::function<void()> body, std::string name) {
  return session_jobs().start(std::move(body), std::move(name));
}

void wait_session_job(const SessionJob& job) { job.wait(); }

void stop_session_jobs() { session_jobs().stop_all(); }

}  // namespace lark
