// Long work off the window thread.
//
// A job is one worker thread (std::jthread) with a stop request. A window
// starts it (Window::start_job) and owns it: when the window is destroyed the
// job is asked to stop and joined while the window thread keeps pumping, so a
// worker blocked on a unit read still gets its answer. A stop button calls
// Job::stop (or request_stop and lets the job end on its own), or sets the
// window's own stop flag when the job was started with one.
//
// A job owns its stop: stopping, dropping or replacing a handle touches only
// the job behind it, never a window's flag and never another job, so a new
// job never starts out stopped because of an older one.
//
// Code that runs inside a job, however deep, asks one question:
// job_stop_requested(). Pauses go through job_pause (or delay_us above it),
// which end early at stop, and HTTP transfers made inside a job end when it is
// stopped, so neither a resend loop nor a slow download outlives its window.
// Outside a job nothing ever reads as stopped.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// ---- The stop state -----------------------------------------------------------

// True when the job running on this thread has been asked to stop; false on a
// thread without a job (or a JobStopScope).
bool job_stop_requested();

// The stop check of this thread's job, for a helper thread or a transfer that
// must stop with it; empty outside a job.
std::function<bool()> job_stop_check();

// Makes a stop check the one job_stop_requested() asks on this thread for as
// long as the scope lives. Jobs install their own; a thread that is not a job
// (a test, a worker of an older shape) installs one around its work. Scopes
// nest; the inner one is consulted.
class JobStopScope {
 public:
  explicit JobStopScope(const std::atomic<int>& flag);  // stopped while the flag is not 0
  explicit JobStopScope(std::stop_token token);
  explicit JobStopScope(std::function<bool()> stopped);
  ~JobStopScope();
  JobStopScope(const JobStopScope&) = delete;
  JobStopScope& operator=(const JobStopScope&) = delete;

 private:
  std::function<bool()> previous_;
};

// While one lives, transfers started on this thread run to their end even when
// the job is asked to stop; pauses and stop checks still see the stop. For a
// request whose effect on the peer cannot be taken back (a goods request the
// platform may already have accepted): cutting it off would lose the answer,
// not the effect.
class WholeTransfersScope {
 public:
  WholeTransfersScope();
  ~WholeTransfersScope();
  WholeTransfersScope(const WholeTransfersScope&) = delete;
  WholeTransfersScope& operator=(const WholeTransfersScope&) = delete;

 private:
  bool previous_;
};

// The stop check a transfer starting on this thread should honour: empty
// inside a WholeTransfersScope, else job_stop_check().
std::function<bool()> transfer_stop_check();

// Waits `microseconds` or until this thread's job is asked to stop, whichever
// comes first: pumping events on the window thread, sleeping elsewhere. True
// when the whole time passed; false when stop ended it (or had come before).
bool job_pause(long long microseconds);

// ---- Jobs ---------------------------------------------------------------------

// Writes work's start and end in the program log, numbered as every job is:
// "作业 #5 开始：采集商品", then "作业 #5 完成：采集商品（用时 120 毫秒）" or
// "中途停止" when `stopped` says so at the end. Jobs write theirs; a worker
// thread of another shape keeps one for its run.
class JobLogScope {
 public:
  JobLogScope(std::string name, std::function<bool()> stopped);
  ~JobLogScope();
  JobLogScope(const JobLogScope&) = delete;
  JobLogScope& operator=(const JobLogScope&) = delete;

 private:
  friend void job_log_outcome(std::string text);
  friend void job_log_stopped();
  std::string serial_, name_, outcome_;
  bool stop_noted_ = false;
  std::function<bool()> stopped_;
  long long started_ms_;
  JobLogScope* outer_;
};

// What the job running on this thread did, in a few words, for its end line
// ("…完成：发布商品（用时 95 毫秒）：已发送 2，失败 1（服务器返回 502）"), so
// the log alone tells how it went; a later call replaces an earlier one.
// Nothing happens outside a job or JobLogScope.
void job_log_outcome(std::string text);

// The failures of a job over several things (items, goods, sellers), told
// alike by every such job's end line and summary: how many, and the first
// one's cause.
struct JobTally {
  int failed = 0;
  std::string first_cause;

  void fail(std::string cause) {
    if (failed++ == 0) first_cause = std::move(cause);
  }
  // "<done>，失败 <n>（首个原因：…）": `done` says what went well.
  std::string text(std::string_view done) const;
};

// The job (or JobLogScope) running on this thread ends because it was
// stopped: its end line says "中途停止" even where the work clears its stop
// flag before it returns, so that the next run does not start out stopped.
void job_log_stopped();

namespace detail {
struct JobState;
}

struct JobOptions {
  // What the job does, for the program log ("采集商品"); program text.
  std::string name;
  // A stop flag the window keeps for its own code (a stop button that sets it
  // to 1, a loop that reads it): not 0 in it reads as stop inside the job. The
  // job only reads it; the window's code sets and clears it. The flag must
  // outlive the job.
  const std::atomic<int>* stop_flag = nullptr;
  // Runs on the window thread once the work has ended (stopped or not), and
  // only when the owning window is still alive.
  std::function<void()> on_finished;
};

class Job {
 public:
  Job() = default;
  // Starts `work` on its own thread, owned by no window: the handle alone
  // stops it. Windows start theirs with Window::start_job.
  static Job start(std::function<void()> work, JobOptions options = {});

  // Like std::jthread: dropping a handle of a running job stops and joins it.
  ~Job();
  Job(Job&& other) noexcept;
  Job& operator=(Job&& other) noexcept;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  bool valid() const { return state_ != nullptr; }
  bool running() const;  // started and its work has not returned yet
  bool stop_requested() const;
  void request_stop();  // returns at once
  // Asks the job to stop, then waits for it (see wait); of a job that has
  // ended it only joins.
  void stop();
  // Waits for the work to return, pumping events while it waits on the window
  // thread. From inside the job itself it only asks for stop (a thread cannot
  // wait for itself).
  void wait();

 private:
  explicit Job(std::shared_ptr<detail::JobState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::JobState> state_;
  friend class JobAccess;
  friend class JobGroup;
};

// A job seen from outside whatever keeps its handle: whether it still runs,
// and a wait for its end. Letting a watch go neither stops nor joins the job.
class JobWatch {
 public:
  JobWatch() = default;
  bool running() const;
  void wait() const;  // as Job::wait

 private:
  explicit JobWatch(std::shared_ptr<detail::JobState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::JobState> state_;
  friend class JobGroup;
};

// Jobs that no one waits on by handle but that end together (the shop
// session's checks and loads, the main list's commands): the group keeps each
// handle until its job has ended, so a job runs to its end unless the group
// is stopped.
class JobGroup {
 public:
  JobGroup() = default;
  ~JobGroup();  // stops and joins what still runs
  JobGroup(const JobGroup&) = delete;
  JobGroup& operator=(const JobGroup&) = delete;

  // Takes over a started job's handle.
  JobWatch add(Job job);
  // Starts `work` as a job owned by no window, kept by the group. The job is
  // in the group before its first step, so a stop_all from its own start
  // reaches it too. `name` says what it does in the program log.
  JobWatch start(std::function<void()> work, std::string name = {});
  int running() const;
  // Stops every job of the group and waits for them, pumping events on the
  // window thread (a job may be waiting for it). Jobs added meanwhile are
  // stopped as they come; jobs added afterwards run. From inside a job of the
  // group it only asks them to stop: a job cannot wait for itself.
  void stop_all();

 private:
  // Takes the handles of ended jobs out, to be dropped outside the lock.
  std::vector<Job> take_ended();
  mutable std::mutex mutex_;
  std::vector<Job> jobs_;
  int stopping_ = 0;
};

// A group that lives as long as the program, made as a function's static. It
// ends among the exit handlers, perhaps inside a library's exit() while the
// windows are half taken down, so before it joins its jobs the window events
// end (runtime/exit_events.h): nothing pumps, and a job's call for the window
// thread is refused rather than waited for.
class ProgramJobGroup : public JobGroup {
 public:
  ProgramJobGroup() = default;
  ~ProgramJobGroup();
};

// From inside a job: runs `fn` on the window thread later, and only when the
// job's window is still alive then (always for a job without a window).
// Outside a job it is post_to_window_thread. Progress and results go this way,
// so nothing lands in a window that has gone.
void job_deliver(std::function<void()> fn);

// What Window::start_job needs of a job: started with an owner, and a way to
// stop and join it when that owner goes.
class JobAccess {
 public:
  // `owner_alive` is asked on the window thread before each delivery.
  static Job start_owned(std::function<void()> work, JobOptions options, std::function<bool()> owner_alive);
  // Stops and joins the job behind the handle (nothing once it has ended).
  static std::function<void()> stopper(const Job& job);
};

namespace testing {

// While one lives, job pauses (and delay_us, which makes them) return at once
// instead of waiting, after recording their length and calling `on_pause`
// with it on the pausing thread; the result still says whether the job was
// stopped. For tests of loops that pause between tries (resends on "too
// often", polls): they run at full speed, and the test can stop the job on the
// n-th pause.
class RecordPauses {
 public:
  explicit RecordPauses(std::function<void(long long microseconds)> on_pause = {});
  ~RecordPauses();
  RecordPauses(const RecordPauses&) = delete;
  RecordPauses& operator=(const RecordPauses&) = delete;
  std::vector<long long> pauses() const;  // in the order made

  struct Record;

 private:
  std::shared_ptr<Record> record_;
};

}  // namespace testing

}  // namespace rt
