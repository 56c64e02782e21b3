// Another program that takes an advisory lock and keeps it, for the tests'
// LockHolder: a program of its own, so that it starts out with one thread
// whatever the test program runs, and has a name of its own to be told by.
//
//   larkspan_lock_holder file|table PATH [BUSY_US IDLE_US LASTING_MS ON_WORKER [UNTIL_FILE]]
//   larkspan_lock_holder late-end PATH
//
// "file" takes PATH (a file, made when missing, or a folder) with flock;
// "table" takes the record table file's own write lock bytes. Once it holds
// the lock it writes its name and a line end on its standard output. Without
// work it waits for ever (the test stops it, as Ctrl-Z would); with work it
// is busy for BUSY_US, then idle for IDLE_US, over and over, for LASTING_MS
// (for ever when negative) or until UNTIL_FILE exists, on a second thread
// while its first only waits when ON_WORKER is 1, and then ends with 0.
// "late-end" takes PATH with flock and, told to end, lets its first thread
// go at once while a second keeps the lock 300 ms longer.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int take_flock(const char* path) {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) fd = ::open(path, O_RDWR | O_CREAT, 0600);
  return fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? fd : -1;
}

int take_table_write_lock(const char* path) {
  // The table engine's lock bytes start at 1 GiB: a pending byte, a
  // reserved byte and a shared range of 510; a writer holds them all.
  const int fd = ::open(path, O_RDWR);
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0x40000000;
  lk.l_len = 512;
  return fd >= 0 && ::fcntl(fd, F_SETLKW, &lk) == 0 ? fd : -1;
}

void tell_held(const char* argv0) {
  const char* slash = std::strrchr(argv0, '/');
  const std::string line = std::string(slash ? slash + 1 : argv0) + "\n";
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

bool file_exists(const std::string& path) { return !path.empty() && ::access(path.c_str(), F_OK) == 0; }

void work_in_turns(std::chrono::microseconds busy, std::chrono::microseconds idle, Clock::time_point until,
                   const std::string& until_file) {
  while (Clock::now() < until && !file_exists(until_file)) {
    const auto busy_until = Clock::now() + busy;
    volatile unsigned long spins = 0;
    while (Clock::now() < busy_until) spins = spins + 1;
    std::this_thread::sleep_for(idle);
  }
}

[[noreturn]] void end_late() {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &term, nullptr);  // the second thread inherits it
  static std::atomic<bool> first_gone{false};
  std::thread([] {
    while (!first_gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::_exit(0);
  }).detach();
  int got = 0;
  ::sigwait(&term, &got);
  first_gone = true;
  ::syscall(SYS_exit, 0);  // this thread alone, with nothing unwound
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  // Dies with the test thread that started it: a test that fails by hanging
  // must not leave it behind.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc < 3) return 2;
  const std::string how = argv[1];
  const bool late_end = how == "late-end";
  if (late_end) {
    sigset_t term;  // blocked before the lock is told held
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
  }
  const int fd = how == "table" ? take_table_write_lock(argv[2]) : take_flock(argv[2]);
  if (fd < 0) return 1;
  tell_held(argv[0]);
  if (late_end) end_late();
  if (argc < 7) {
    for (;;) ::pause();
  }
  const std::chrono::microseconds busy(std::atoll(argv[3])), idle(std::atoll(argv[4]));
  const long long lasting_ms = std::atoll(argv[5]);
  const Clock::time_point until =
      lasting_ms < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(lasting_ms);
  const std::string until_file = argc > 7 ? argv[7] : "";
  const auto work = [&] { work_in_turns(busy, idle, until, until_file); };
  if (std::string(argv[6]) == "1")
    std::thread(work).join();
  else
    work();
  return 0;
}
