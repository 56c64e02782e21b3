#include "runtime/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "runtime/files.h"

namespace rt {
namespace {

std::atomic<bool> g_record_self_termination{false};
std::atomic<int> g_self_terminations{0};

bool same_name(std::string_view a, std::string_view b, bool exact) {
  if (a.size() != b.size()) return false;
  if (exact) return a == b;
  return std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The folder as the kernel names it in /proc/<pid>/exe: symlinks resolved.
std::string canonical_folder(std::string_view folder) {
  char buffer[PATH_MAX];
  if (!realpath(native_path(folder).c_str(), buffer)) return {};
  return buffer;
}

}  // namespace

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

}  // namespace rt

namespace rt {

std::vector<int> find_processes_by_name(std::string_view name, bool exact, std::string_view folder) {
  std::vector<int> found;
  const std::string wanted_folder = canonical_folder(folder);
  if (wanted_folder.empty() || name.empty()) return found;
  const std::string wanted_name = native_path(name);
  const uid_t me = getuid();
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    struct stat info {};
    if (stat(base.c_str(), &info) != 0 || info.st_uid != me) continue;
    char target[PATH_MAX];
    const ssize_t n = readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string exe(target, std::size_t(n));
    // A program whose file was replaced while it runs still counts as itself.
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string exe_folder = slash == 0 ? "/" : exe.substr(0, slash);
    if (exe_folder != wanted_folder || !same_name(exe.substr(slash + 1), wanted_name, exact)) continue;
    found.push_back(int(pid));
  }
  closedir(proc);
  std::sort(found.begin(), found.end());
  return found;
}

bool make_executable(std::string_view path) { return chmod(native_path(path).c_str(), 0755) == 0; }

std::string find_program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string_view::npos) return {};
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // An empty entry would mean the current folder: never a place to start a program from.
    if (folder.empty() || folder.front() != '/') continue;
    const std::string candidate = std::string(folder) + "/" + native_path(name);
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return from_native_path(candidate);
  }
  return {};
}

void terminate_process() {
  if (g_record_self_termination) {
    ++g_self_terminations;
    return;
  }
  std::fflush(nullptr);
  std::_Exit(0);
}

int current_process_id() { return int(getpid()); }

namespace testing {
void record_self_termination(bool on) { g_record_self_termination = on; }
int self_terminations() { return g_self_terminations; }
void reset_self_terminations() { g_self_terminations = 0; }
}  // namespace testing

}  // namespace rt

namespace rt {
namespace {

// Held while a lock file is opened and locked, so that one path is never
// locked twice by this process.
std::mutex g_lock_mutex;
std::map<std::string, int> g_program_locks;  // native path -> descriptor holding the lock

// Whether the process runs one of the suite's programs.
bool suite_process(int pid) {
  if (pid <= 0) return false;
  const std::string base = "/proc/" + std::to_string(pid);
  struct stat info {};
  if (stat(base.c_str(), &info) != 0 || info.st_uid != getuid()) return false;
  char target[PATH_MAX];
  const ssize_t n = readlink((base + "/exe").c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  std::string exe(target, std::size_t(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  const std::size_t slash = exe.rfind('/');
  return slash != std::string::npos && exe.substr(0, slash) == canonical_folder(executable_folder());
}

// Threads of a process that are still there, the ended main thread included.
int thread_count(int pid) {
  DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (!tasks) return 0;
  int n = 0;
  while (const dirent* e = readdir(tasks))
    if (e->d_name[0] != '.') ++n;
  closedir(tasks);
  return n;
}

// Gone once the process has let go of its files (and so of its locks). The
// exe link says too little: the kernel drops a program's memory before its
// files, and an ended main thread loses the link while other threads still
// hold everything open.
bool process_gone(int pid) {
  const std::optional<ProcessStat> stat = process_stat(pid);
  return !stat || stat->ended;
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

std::optional<ProcessStat> process_stat(long pid) {
  // "pid (name) S ppid …": the name may hold spaces and parentheses; the
  // state follows the last ')', user and system time are the 12th and 13th
  // fields after it and the start the 20th.
  const std::string line = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close_paren = line.rfind(')');
  if (pid <= 0 || close_paren == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close_paren + 1));
  ProcessStat stat;
  std::string skip;
  long long user = 0, system = 0;
  if (!(fields >> stat.state)) return std::nullopt;
  for (int i = 0; i < 10; ++i) fields >> skip;
  if (!(fields >> user >> system)) return std::nullopt;
  for (int i = 0; i < 6; ++i) fields >> skip;
  if (!(fields >> stat.start_ticks)) return std::nullopt;
  stat.cpu_ticks = user + system;
  stat.ended = (stat.state == 'Z' || stat.state == 'X' || stat.state == 'x') &&
               thread_count(static_cast<int>(pid)) <= 1;
  return stat;
}

namespace {

// A name cut after `size` bytes may end inside a UTF-8 character: that part is dropped.
std::string without_cut_character(std::string name) {
  std::size_t lead = name.size();
  while (lead > 0 && name.size() - lead < 4 && (static_cast<unsigned char>(name[lead - 1]) & 0xC0) == 0x80)
    --lead;
  if (lead == 0) return name;
  const auto first = static_cast<unsigned char>(name[lead - 1]);
  const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  if (lead - 1 + length > name.size()) name.resize(lead - 1);
  return name;
}

}  // namespace

std::string process_name(long pid) {
  if (pid <= 0) return {};
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string comm = read_file(proc + "/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  // The kernel keeps the program file's name cut to 15 bytes, perhaps
  // inside a character. The first argument is that name whole where the
  // program was started under it; a script's is its interpreter, and then
  // the cut name is all there is.
  const std::string arguments = read_file(proc + "/cmdline");
  std::string first = arguments.substr(0, arguments.find('\0'));
  first.erase(0, first.rfind('/') + 1);
  return from_native_path(!comm.empty() && first.starts_with(comm) ? first : without_cut_character(comm));
}

std::vector<int> find_program_processes(std::string_view name, bool case_sensitive) {
  std::string_view wanted = name;
  if (wanted.size() > 4 && same_name(wanted.substr(wanted.size() - 4), ".exe", false))
    wanted.remove_suffix(4);
  return find_processes_by_name(wanted, case_sensitive, executable_folder());
}

bool signal_program_process(int pid, int signal) { return suite_process(pid) && kill(pid, signal) == 0; }

bool end_program_process(int pid) {
  if (pid == getpid() || !signal_program_process(pid, SIGTERM)) return false;
  if (wait_gone(pid, std::chrono::seconds(1))) return true;
  kill(pid, SIGKILL);
  return wait_gone(pid, std::chrono::seconds(1));
}

bool take_program_lock(std::string_view path) {
  const std::string native = native_path(path);
  std::lock_guard lock(g_lock_mutex);
  if (g_program_locks.count(native)) return false;
  const int fd = open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  g_program_locks[native] = fd;
  return true;
}

void release_program_lock(std::string_view path) {
  std::lock_guard lock(g_lock_mutex);
  const auto it = g_program_locks.find(native_path(path));
  if (it == g_program_locks.end()) return;
  close(it->second);  // closing the descriptor drops the lock
  g_program_locks.erase(it);
}

}  // namespace rt
