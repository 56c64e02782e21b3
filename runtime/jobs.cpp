#include "runtime/jobs.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "runtime/events.h"
#include "runtime/exit_events.h"
#include "runtime/guarded.h"
#include "runtime/program_log.h"

namespace rt {

namespace detail {
struct JobState {
  const std::atomic<int>* flag = nullptr;  // the window's: read, never written
  std::function<void()> on_finished;
  std::function<bool()> owner_alive;  // empty: no owner
  std::stop_source source;
  std::atomic<bool> finished{false};
  std::mutex join_mutex;
  std::jthread thread;  // joined under join_mutex

  bool stop_requested() const { return source.stop_requested() || (flag && flag->load() != 0); }
  void request_stop() { source.request_stop(); }
  bool is_current() const;
  ~JobState() {
    // The job's own thread holds the last reference (its handles were let go
    // from inside the job): a thread cannot join itself.
    std::lock_guard lock(join_mutex);
    if (thread.joinable() && thread.get_id() == std::this_thread::get_id()) thread.detach();
  }
};
}  // namespace detail

namespace testing {
struct RecordPauses::Record {
  std::function<void(long long)> on_pause;
  std::mutex mutex;
  std::vector<long long> pauses;
};
}  // namespace testing

namespace {
thread_local std::function<bool()> t_stop_check;
thread_local detail::JobState* t_job = nullptr;
thread_local bool t_whole_transfers = false;

// Slices in which a pause outside the window thread looks at the stop check.
constexpr auto kStopPoll = std::chrono::milliseconds(10);

std::atomic<int> g_job_serial{0};

// The thread keeps its state alive to the end: the work may let go of the
// job's last handle (a handle can be dropped from inside its own job), and
// what follows the work still reads the state.
void run_job(std::shared_ptr<detail::JobState> state, std::function<void()> work, std::string name) {
  {
    // Bare: a helper thread may keep the check, and must not keep the job.
    JobLogScope logged(std::move(name), [raw = state.get()] { return raw->stop_requested(); });
    t_job = state.get();
    JobStopScope scope([raw = state.get()] { return raw->stop_requested(); });
    work();
  }
  t_job = nullptr;
  // Ended before its finish handler is posted: a handler that lets the seller
  // start again must find the job no longer running, or the click is lost.
  auto finished = state->on_finished;
  auto alive = state->owner_alive;
  state->finished = true;
  // Posted either way: it also wakes a wait for the job on the window thread.
  post_to_window_thread([finished, alive] {
    if (finished && (!alive || alive())) finished();
  });
}

// The pause seam: one recorder at a time, shared by every thread.
Guarded<std::shared_ptr<testing::RecordPauses::Record>> g_recorder;

std::shared_ptr<testing::RecordPauses::Record> recorder() { return g_recorder.get(); }

void join(detail::JobState& state) {
  if (state.is_current()) {
    state.request_stop();
    return;
  }
  wait_pumping_until([&state] { return state.finished.load(); });
  std::lock_guard lock(state.join_mutex);
  if (state.thread.joinable()) state.thread.join();
}

void stop_and_join(detail::JobState& state) {
  if (!state.finished) state.request_stop();
  join(state);
}

}  // namespace

bool detail::JobState::is_current() const { return t_job == this; }

namespace {
long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

namespace {
thread_local JobLogScope* t_log_scope = nullptr;
}  // namespace

JobLogScope::JobLogScope(std::string name, std::function<bool()> stopped)
    : serial_("作业 #" + std::to_string(++g_job_serial)),
      name_(name.empty() ? std::string() : "：" + name),
      stopped_(std::move(stopped)),
      started_ms_(now_ms()),
      outer_(t_log_scope) {
  t_log_scope = this;
  log_line(serial_ + " 开始" + name_);
}

JobLogScope::~JobLogScope() {
  t_log_scope = outer_;
  const bool stopped = stop_noted_ || (stopped_ && stopped_());
  log_line(serial_ + (stopped ? " 中途停止" : " 完成") + name_ + "（用时 " +
           std::to_string(now_ms() - started_ms_) + " 毫秒）" + (outcome_.empty() ? "" : "：" + outcome_));
}

void job_log_outcome(std::string text) {
  if (t_log_scope) t_log_scope->outcome_ = std::move(text);
}

std::string JobTally::text(std::string_view done) const {
  std::string text = std::string(done) + "，失败 " + std::to_string(failed);
  return first_cause.empty() ? text : text + "（首个原因：" + first_cause + "）";
}

void job_log_stopped() {
  if (t_log_scope) t_log_scope->stop_noted_ = true;
}

bool job_stop_requested() { return t_stop_check && t_stop_check(); }

std::function<bool()> job_stop_check() { return t_stop_check; }

WholeTransfersScope::WholeTransfersScope() : previous_(t_whole_transfers) { t_whole_transfers = true; }

WholeTransfersScope::~WholeTransfersScope() { t_whole_transfers = previous_; }

std::function<bool()> transfer_stop_check() {
  if (t_whole_transfers) return {};
  return t_stop_check;
}

JobStopScope::JobStopScope(const std::atomic<int>& flag)
    : JobStopScope(std::function<bool()>([&flag] { return flag.load() != 0; })) {}

JobStopScope::JobStopScope(std::stop_token token)
    : JobStopScope(std::function<bool()>([token] { return token.stop_requested(); })) {}

JobStopScope::JobStopScope(std::function<bool()> stopped) : previous_(std::move(t_stop_check)) {
  t_stop_check = std::move(stopped);
}

JobStopScope::~JobStopScope() { t_stop_check = std::move(previous_); }

bool job_pause(long long microseconds) {
  if (auto record = recorder()) {
    {
      std::lock_guard lock(record->mutex);
      record->pauses.push_back(microseconds);
    }
    if (record->on_pause) record->on_pause(microseconds);
    return !job_stop_requested();
  }
  if (microseconds <= 0) return !job_stop_requested();
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + std::chrono::microseconds(microseconds);
  const bool window_thread = on_window_thread();
  for (;;) {
    if (job_stop_requested()) return false;
    const auto now = clock::now();
    if (now >= until) return true;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now);
    if (window_thread) {
      wait_pumping(std::min<long long>(left.count(), 1000));
    } else if (!t_stop_check) {
      std::this_thread::sleep_until(until);
    } else {
      std::this_thread::sleep_for(std::min<std::chrono::microseconds>(left, kStopPoll));
    }
  }
}

Job Job::start(std::function<void()> work, JobOptions options) {
  return JobAccess::start_owned(std::move(work), std::move(options), {});
}

Job::~Job() { stop(); }

Job::Job(Job&& other) noexcept : state_(std::move(other.state_)) {}

Job& Job::operator=(Job&& other) noexcept {
  if (this != &other) {
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

bool Job::running() const { return state_ && !state_->finished; }
bool Job::stop_requested() const { return state_ && state_->stop_requested(); }

void Job::request_stop() {
  if (state_) state_->request_stop();
}

void Job::stop() {
  if (state_) stop_and_join(*state_);
}

void Job::wait() {
  if (state_) join(*state_);
}

bool JobWatch::running() const { return state_ && !state_->finished; }

void JobWatch::wait() const {
  if (state_) join(*state_);
}

JobGroup::~JobGroup() {
  std::vector<Job> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(jobs_);
  }
  // Dropping the handles stops and joins the jobs, outside the lock.
}

ProgramJobGroup::~ProgramJobGroup() { end_window_events(); }

std::vector<Job> JobGroup::take_ended() {
  std::vector<Job> ended;
  std::lock_guard lock(mutex_);
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->running()) {
      ++it;
    } else {
      ended.push_back(std::move(*it));
      it = jobs_.erase(it);
    }
  }
  return ended;
}

JobWatch JobGroup::add(Job job) {
  const std::vector<Job> ended = take_ended();
  std::lock_guard lock(mutex_);
  if (stopping_ > 0) job.request_stop();
  JobWatch watch(job.state_);
  jobs_.push_back(std::move(job));
  return watch;
}

JobWatch JobGroup::start(std::function<void()> work, std::string name) {
  const std::vector<Job> ended = take_ended();
  // Started under the lock: whatever the job asks of the group waits until
  // its handle is in.
  std::lock_guard lock(mutex_);
  Job job = Job::start(std::move(work), {.name = std::move(name)});
  if (stopping_ > 0) job.request_stop();
  JobWatch watch(job.state_);
  jobs_.push_back(std::move(job));
  return watch;
}

int JobGroup::running() const {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const Job& job : jobs_) count += job.running() ? 1 : 0;
  return count;
}

void JobGroup::stop_all() {
  bool inside = false;
  {
    std::lock_guard lock(mutex_);
    ++stopping_;
    for (Job& job : jobs_) {
      job.request_stop();
      inside = inside || job.state_->is_current();
    }
  }
  while (!inside) {
    JobWatch pending;
    {
      std::lock_guard lock(mutex_);
      for (const Job& job : jobs_) {
        if (job.running()) {
          pending = JobWatch(job.state_);
          break;
        }
      }
    }
    if (!pending.state_) break;
    // Outside the lock: a job that is ending may still add one to the group.
    pending.wait();
  }
  const std::vector<Job> ended = take_ended();
  std::lock_guard lock(mutex_);
  --stopping_;
}

void job_deliver(std::function<void()> fn) {
  if (t_job && t_job->owner_alive) {
    post_to_window_thread([fn = std::move(fn), alive = t_job->owner_alive] {
      if (alive()) fn();
    });
    return;
  }
  post_to_window_thread(std::move(fn));
}

Job JobAccess::start_owned(std::function<void()> work, JobOptions options,
                           std::function<bool()> owner_alive) {
  auto state = std::make_shared<detail::JobState>();
  state->flag = options.stop_flag;
  state->on_finished = std::move(options.on_finished);
  state->owner_alive = std::move(owner_alive);
  std::lock_guard lock(state->join_mutex);
  state->thread = std::jthread([state, work = std::move(work), name = std::move(options.name)]() mutable {
    run_job(std::move(state), std::move(work), std::move(name));
  });
  return Job(std::move(state));
}

std::function<void()> JobAccess::stopper(const Job& job) {
  std::weak_ptr<detail::JobState> weak = job.state_;
  return [weak] {
    if (auto state = weak.lock()) stop_and_join(*state);
  };
}

namespace testing {

RecordPauses::RecordPauses(std::function<void(long long)> on_pause) : record_(std::make_shared<Record>()) {
  record_->on_pause = std::move(on_pause);
  g_recorder.set(record_);
}

RecordPauses::~RecordPauses() {
  g_recorder.with([&](std::shared_ptr<Record>& current) {
    if (current == record_) current.reset();
  });
}

std::vector<long long> RecordPauses::pauses() const {
  std::lock_guard lock(record_->mutex);
  return record_->pauses;
}

}  // namespace testing

}  // namespace rt
