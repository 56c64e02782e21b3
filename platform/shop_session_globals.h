// The current shop's token as the router calls read it.
// The shop session will own the token fields; until then the token lives here.
#pragma once

#include <string>

#include "runtime/guarded.h"
#include "runtime/jobs.h"

namespace lark {

// A text that one thread replaces while others read it: every reader gets a
// whole value, never a half-written one.
using SharedText = rt::Guarded<std::string>;

// The access token of the current shop, sent with every router call.
extern SharedText AccessToken;

// The job stop state lives with the jobs (runtime/jobs.h); these names keep
// the router's callers and tests reading as they did.
using rt::job_stop_requested;
using rt::JobStopScope;

}  // namespace lark
