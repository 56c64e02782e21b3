#include "tests/support/lock_holder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

namespace testsupport {

LockHolder::LockHolder(const std::string& native_path)
    : LockHolder(native_path, [] {
        for (;;) ::pause();
      }) {
  stop();
}

LockHolder::LockHolder(const std::string& native_path, const std::function<void()>& work) {
  int ready[2];
  if (::pipe(ready) != 0) return;
  child_ = ::fork();
  if (child_ == 0) {
    // Dies with the thread that made it: a test that fails by hanging must
    // not leave it behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int fd = ::open(native_path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) fd = ::open(native_path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    work();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  holding_ = child_ > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
}

std::string LockHolder::as_told() const {
  // A fork: the holder's name is this program's.
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return "其它程序（" + name + "，进程号 " + std::to_string(child_) + "）";
}

bool LockHolder::ended() {
  if (child_ > 0 && ::waitpid(child_, &status_, WNOHANG) == child_) child_ = -1;
  return child_ <= 0;
}

bool LockHolder::worked_to_the_end() {
  if (child_ > 0 && ::waitpid(child_, &status_, 0) == child_) child_ = -1;
  return child_ <= 0 && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

std::unique_ptr<LockHolder> LockHolder::table_writer(const std::string& native_path) {
  std::unique_ptr<LockHolder> holder = table_writer(native_path, [] {
    for (;;) ::pause();
  });
  holder->stop();
  return holder;
}

void LockHolder::stop() {
  // A paused process still uses CPU time where the thread checker restarts
  // its own thread after the fork, and a waiter takes a holder whose CPU
  // time moves for one at work. Stopped, it does nothing at all.
  if (!holding_) return;
  int status = 0;
  if (::kill(child_, SIGSTOP) != 0 || ::waitpid(child_, &status, WUNTRACED) != child_) {
    holding_ = false;
  } else if (!WIFSTOPPED(status)) {
    holding_ = false;  // it ended before it could be stopped: nothing is held
    status_ = status;
    child_ = -1;
  }
}

std::unique_ptr<LockHolder> LockHolder::table_writer(const std::string& native_path,
                                                     const std::function<void()>& work) {
  std::unique_ptr<LockHolder> holder(new LockHolder);
  int ready[2];
  if (::pipe(ready) != 0) return holder;
  holder->child_ = ::fork();
  if (holder->child_ == 0) {
    // The table engine's lock bytes start at 1 GiB: a pending byte, a
    // reserved byte and a shared range of 510; a writer holds them all.
    const int fd = ::open(native_path.c_str(), O_RDWR);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = 0x40000000;
    lk.l_len = 512;
    if (fd < 0 || ::fcntl(fd, F_SETLKW, &lk) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    work();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  holder->holding_ = holder->child_ > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  return holder;
}

LockHolder::~LockHolder() {
  if (child_ <= 0) return;
  ::kill(child_, SIGKILL);
  ::waitpid(child_, nullptr, 0);
}

}  // namespace testsupport
