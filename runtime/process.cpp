#include "runtime/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "runtime/files.h"

namespace fs = std::filesystem;

namespace rt {

bool start_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  // Everything the children need is made before forking: after a fork in a
  // threaded program only async-signal-safe calls are allowed.
  std::vector<std::string> native;
  native.reserve(argv.size());
  native.push_back(native_path(argv[0]));
  for (std::size_t i = 1; i < argv.size(); ++i) native.push_back(argv[i]);
  std::vector<char*> args;
  for (std::string& a : native) args.push_back(a.data());
  args.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec
  // closes it unwritten.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    // The intermediate child exits at once, so the program is adopted by init
    // and never becomes our zombie.
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      execv(args[0], args.data());
      const int error = errno;
      [[maybe_unused]] ssize_t n = write(report[1], &error, sizeof error);
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

namespace {

std::mutex g_lock_mutex;
std::map<std::string, int> g_program_locks;  // native path -> open descriptor holding the lock

std::mutex g_ender_mutex;
std::function<void(int)> g_ender;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b, bool case_sensitive) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (case_sensitive ? a[i] != b[i] : ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// A process that has ended but not yet been reaped by its parent still has
// its /proc entry; it counts as gone.
bool process_gone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return true;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

// The native path of the process's executable when it is one of ours: this
// user's, alive, and lying in the executable folder.
std::optional<fs::path> suite_executable(int pid, const fs::path& folder) {
  const std::string base = "/proc/" + std::to_string(pid);
  struct stat info {};
  if (::stat(base.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return std::nullopt;
  std::error_code ec;
  const fs::path exe = fs::read_symlink(base + "/exe", ec);
  if (ec || exe.parent_path() != folder) return std::nullopt;
  if (process_gone(pid)) return std::nullopt;
  return exe;
}

fs::path suite_folder() {
  std::error_code ec;
  const fs::path folder(native_path(executable_folder()));
  const fs::path canonical = fs::weakly_canonical(folder, ec);
  return ec ? folder : canonical;
}

bool wait_gone(int pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!process_gone(pid)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

int current_process_id() { return static_cast<int>(::getpid()); }

std::vector<int> find_program_processes(std::string_view name, bool case_sensitive) {
  std::string wanted(name);
  if (wanted.size() > 4 && same_name(std::string_view(wanted).substr(wanted.size() - 4), ".exe", false)) {
    wanted.resize(wanted.size() - 4);
  }
  const std::string native_name = native_path(wanted);
  const fs::path folder = suite_folder();
  std::vector<int> ids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string dir = entry.path().filename().string();
    if (dir.empty() || dir.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::atoi(dir.c_str());
    const auto exe = suite_executable(pid, folder);
    if (exe && same_name(exe->filename().string(), native_name, case_sensitive)) ids.push_back(pid);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool signal_program_process(int pid, int signal) {
  if (pid <= 0 || !suite_executable(pid, suite_folder())) return false;
  return ::kill(pid, signal) == 0;
}

bool end_program_process(int pid) {
  if (pid == current_process_id()) {
    end_own_process(0);
    return true;
  }
  if (!signal_program_process(pid, SIGTERM)) return false;
  if (wait_gone(pid, std::chrono::seconds(1))) return true;
  ::kill(pid, SIGKILL);
  return wait_gone(pid, std::chrono::seconds(1));
}

void set_own_process_ender(std::function<void(int code)> ender) {
  std::lock_guard lock(g_ender_mutex);
  g_ender = std::move(ender);
}

void end_own_process(int code) {
  std::function<void(int)> ender;
  {
    std::lock_guard lock(g_ender_mutex);
    ender = g_ender;
  }
  if (ender) {
    ender(code);
    return;
  }
  std::fflush(nullptr);
  std::_Exit(code);
}

bool take_program_lock(std::string_view path) {
  const std::string native = native_path(path);
  std::lock_guard lock(g_lock_mutex);
  if (g_program_locks.count(native)) return false;
  const int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  g_program_locks[native] = fd;
  return true;
}

void release_program_lock(std::string_view path) {
  std::lock_guard lock(g_lock_mutex);
  const auto it = g_program_locks.find(native_path(path));
  if (it == g_program_locks.end()) return;
  ::close(it->second);  // closing the descriptor drops the lock
  g_program_locks.erase(it);
}

}  // namespace rt
