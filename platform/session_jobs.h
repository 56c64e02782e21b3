// Worker threads of the shop session (session check, category load and
// refresh): one job group, which program exit stops, so loops without a limit
// (resends while calls come too often) end when the program goes.
#pragma once

#include <functional>
#include <string>

#include "runtime/jobs.h"

namespace lark {

using SessionJob = rt::JobWatch;

// Starts `body` as a job of the session group.
SessionJob start_session_job(std::function<void()> body, std::string name);

// Session jobs whose work has not ended yet.
int running_session_jobs();

// True once the job has ended (or for an empty one).
bool session_job_finished(const SessionJob& job);

// Waits for the job's end, pumping events on the window thread.
void wait_session_job(const SessionJob& job);

// Program exit: asks every running session job to stop and waits for them,
// pumping events meanwhile (workers may be waiting for the window thread).
// New jobs may start again afterwards. Called from inside a session job it
// only asks them to stop.
void stop_session_jobs();

}  // namespace lark
