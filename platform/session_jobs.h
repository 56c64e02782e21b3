// Worker threads of the shop session (session check, category load and
// refresh). Each runs with a job stop scope that program exit sets, so loops
// without a limit (resends while calls come too often) end when the program
// goes.
#pragma once

#include <functional>
#include <future>

namespace lark {

// Starts `body` on a new worker; the future is ready once it has ended.
std::shared_future<void> start_session_job(std::function<void()> body);

// Session jobs whose work has not ended yet.
int running_session_jobs();

// True once the future's job has ended (or for an empty future).
bool session_job_finished(const std::shared_future<void>& job);

// Waits on the window thread (pumping events) or sleeps elsewhere until the job has ended.
void wait_session_job(const std::shared_future<void>& job);

// Program exit: asks every running session job to stop and waits for them,
// pumping events meanwhile (workers may be waiting for the window thread).
// New jobs may start again afterwards. Called from inside a session job it
// only asks them to stop.
void stop_session_jobs();

}  // namespace lark
