// The current shop's token as the router calls read it, and the hook through
// which a running job tells shared routines that it has been asked to stop.
// The shop session will own the token fields; until then the token lives here.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace lark {

// A text that one thread replaces while others read it: every reader gets a
// whole value, never a half-written one.
class SharedText {
 public:
  std::string get() const;
  void set(std::string value);

 private:
  mutable std::mutex mutex_;
  std::string value_;
};

// The access token of the current shop, sent with every router call.
extern SharedText AccessToken;

// Installs the stop flag of the job that runs on this thread for as long as
// the scope lives, so that loops inside shared routines (resends without a
// limit) end when the job's stop button is pressed. Scopes nest; the inner
// one is consulted.
class JobStopScope {
 public:
  explicit JobStopScope(const std::atomic<int>& flag);
  explicit JobStopScope(std::function<bool()> stopped);
  ~JobStopScope();
  JobStopScope(const JobStopScope&) = delete;
  JobStopScope& operator=(const JobStopScope&) = delete;

 private:
  std::function<bool()> previous_;
};

// True when the job running on this thread has been asked to stop; false on a
// thread without a job scope.
bool job_stop_requested();
// True while a job scope is installed on this thread.
bool job_scope_active();

}  // namespace lark
