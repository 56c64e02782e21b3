/*
 * Runs the lock-holder program as a child and reads, through a pipe, the name it writes once it
 * holds the lock. The file lock with no work, and the plain table writer, stop the child at once,
 * as Ctrl-Z would; the other holders keep running. `child_` is the live process id until a wait
 * reaps it; `status_` keeps its wait status, and `told_pid_` keeps the id for `as_told`.
 */
#include "tests/support/lock_holder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

extern char** environ;

namespace testsupport {

LockHolder::LockHolder(const std::string& native_path) {
  start("file", native_path, nullptr);
  stop();
}

LockHolder::LockHolder(const std::string& native_path, const HolderWork& work) {
  start("file", native_path, &work);
}

std::unique_ptr<LockHolder> LockHolder::table_writer(const std::string& native_path) {
  std::unique_ptr<LockHolder> holder(new LockHolder);
  holder->start("table", native_path, nullptr);
  holder->stop();
  return holder;
}

std::unique_ptr<LockHolder> LockHolder::table_writer(const std::string& native_path, const HolderWork& work) {
  std::unique_ptr<LockHolder> holder(new LockHolder);
  holder->start("table", native_path, &work);
  return holder;
}

std::unique_ptr<LockHolder> LockHolder::late_ender(const std::string& native_path) {
  std::unique_ptr<LockHolder> holder(new LockHolder);
  holder->start("late-end", native_path, nullptr);
  return holder;
}

void LockHolder::start(const char* how, const std::string& native_path, const HolderWork* work) {
  std::vector<std::string> args = {LARKSPAN_LOCK_HOLDER_PROGRAM, how, native_path};
  if (work) {
    args.push_back(std::to_string(work->busy.count()));
    args.push_back(std::to_string(work->idle.count()));
    args.push_back(std::to_string(work->lasting.count()));
    args.push_back(work->on_worker ? "1" : "0");
    if (!work->until_file.empty()) args.push_back(work->until_file);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int told[2];
  // O_CLOEXEC keeps both pipe ends out of the child except the copy duplicated onto its standard
  // output, so the read below ends once the child has gone.
  if (::pipe2(told, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, told[1], STDOUT_FILENO);
  pid_t pid = -1;
  const bool started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(told[1]);
  // `told_pid_` is never reset when the child is reaped, so `as_told` can still name the process
  // afterwards.
  if (started) child_ = told_pid_ = pid;
  // Its name and a line end, once it holds the lock; nothing when it ended.
  char c = 0;
  while (started && ::read(told[0], &c, 1) == 1 && c != '\n') name_ += c;
  ::close(told[0]);
  // Only a whole line counts as held: a child that ended first leaves `c` at 0 or at a partial
  // name byte.
  holding_ = started && c == '\n';
}

std::string LockHolder::as_told() const {
  return "其它程序（" + name_ + "，进程号 " + std::to_string(told_pid_) + "）";
}

bool LockHolder::ended() {
  // WNOHANG asks without waiting; once reaped, `child_` becomes -1, so later calls and the
  // destructor leave it alone.
  if (child_ > 0 && ::waitpid(child_, &status_, WNOHANG) == child_) child_ = -1;
  return child_ <= 0;
}

bool LockHolder::worked_to_the_end() {
  if (child_ > 0 && ::waitpid(child_, &status_, 0) == child_) child_ = -1;
  return child_ <= 0 && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

void LockHolder::stop() {
  // A paused process may still use CPU time (a checker's own thread), and a
  // waiter takes a holder whose CPU time moves for one at work. Stopped, it
  // does nothing at all.
  if (!holding_) return;
  int status = 0;
  // On a failed signal or wait, `child_` is kept, so the destructor still kills and reaps it.
  if (::kill(child_, SIGSTOP) != 0 || ::waitpid(child_, &status, WUNTRACED) != child_) {
    holding_ = false;
  } else if (!WIFSTOPPED(status)) {
    holding_ = false;  // it ended before it could be stopped: nothing is held
    status_ = status;
    child_ = -1;
  }
}

LockHolder::~LockHolder() {
  // SIGKILL also ends a stopped child; the wait reaps it.
  if (child_ <= 0) return;
  ::kill(child_, SIGKILL);
  ::waitpid(child_, nullptr, 0);
}

}  // namespace testsupport
