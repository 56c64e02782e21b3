#include "runtime/program_log.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>

#include "runtime/files.h"
#include "runtime/text.h"

namespace rt {
namespace {

constexpr std::size_t kDefaultLimit = 1 << 20;
constexpr int kKeptOldFiles = 2;

// Serialises the log's writes, rotations and reopenings: g_path and g_size
// change only with them.
std::mutex g_mu;
std::string g_path;  // native
std::size_t g_size = 0;
std::atomic<std::size_t> g_limit{0};
// The fatal-signal handler writes here; rotation keeps the number and swaps
// the file under it (dup2), so the handler never reads a changing value.
std::atomic<int> g_fd{-1};

std::size_t limit() {
  const std::size_t l = g_limit.load();
  return l ? l : kDefaultLimit;
}

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

int open_log(const std::string& native) {
  return ::open(native.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// Under g_mu: moves the full file aside and goes on in a new one.
void rotate() {
  for (int i = kKeptOldFiles; i >= 1; --i) {
    const std::string from = i == 1 ? g_path : g_path + "." + std::to_string(i - 1);
    ::rename(from.c_str(), (g_path + "." + std::to_string(i)).c_str());
  }
  const int fresh = open_log(g_path);
  if (fresh < 0) return;
  ::dup2(fresh, g_fd.load());
  ::close(fresh);
  g_size = 0;
}

std::string formatted_line(std::string_view text) {
  std::string line = timestamp() + " [" + std::to_string(::getpid()) + "] " + gb_to_utf8(text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  line += '\n';
  return line;
}

// Under g_mu.
void write_locked(const std::string& line) {
  const int fd = g_fd.load();
  if (fd < 0) return;
  if (g_size > 0 && g_size + line.size() > limit()) rotate();
  write_all(fd, line.data(), line.size());
  g_size += line.size();
}

void write_line(std::string_view text) {
  const std::string line = formatted_line(text);
  std::lock_guard lock(g_mu);
  write_locked(line);
}

// ---- Fatal signals ------------------------------------------------------------

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void on_fatal_signal(int signal) {
  const int fd = g_fd.load();
  if (fd >= 0) {
    // Only async-signal-safe calls here: write, backtrace_symbols_fd.
    char line[64] = u8"致命信号 ";
    std::size_t n = std::strlen(line);
    char digits[12];
    int d = 0;
    for (int v = signal; v > 0 && d < 11; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
    while (d > 0) line[n++] = digits[--d];
    line[n++] = '\n';
    write_all(fd, line, n);
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
  }
  // The handler was installed to run once: the signal now ends the program
  // as it would have without it (a core dump included).
  ::raise(signal);
}

void install_fatal_signal_handlers() {
  // backtrace loads its unwinder on first use, which is not safe inside a
  // handler: use it once here.
  void* warm[1];
  (void)::backtrace(warm, 1);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  for (int s : kFatalSignals) ::sigaction(s, &action, nullptr);
}

}  // namespace

void start_program_log(std::string_view program) {
  const std::string folder = join_path(program_folder(), "log");
  ensure_dir(folder);
  const std::string native = native_path(join_path(folder, std::string(program) + ".log"));
  const int fd = open_log(native);
  if (fd < 0) return;
  {
    std::lock_guard lock(g_mu);
    const int old = g_fd.exchange(fd);
    if (old >= 0) ::close(old);
    g_path = native;
    struct stat st {};
    g_size = ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
  }
  install_fatal_signal_handlers();
  log_line("程序启动：" + std::string(program));
}

void end_program_log(int exit_code) {
  const std::string line = formatted_line("程序结束，退出码 " + std::to_string(exit_code));
  // Written and closed under one lock: a worker still running as the program
  // ends cannot put a line after the one that says it ended.
  std::lock_guard lock(g_mu);
  write_locked(line);
  const int fd = g_fd.exchange(-1);
  if (fd >= 0) ::close(fd);
  g_path.clear();
}

void log_line(std::string_view text) {
  if (g_fd.load() < 0) return;
  write_line(text);
}

std::string program_log_path() {
  std::lock_guard lock(g_mu);
  return g_path.empty() ? std::string() : from_native_path(g_path);
}

std::string loggable_url(std::string_view url) {
  std::size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  std::size_t end = url.find_first_of("?#", start);
  if (end == std::string_view::npos) end = url.size();
  std::string out(url.substr(0, start));
  std::string_view rest = url.substr(start, end - start);
  const std::size_t slash = rest.find('/');
  const std::size_t at = rest.substr(0, slash).rfind('@');  // user:password@host
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  out += rest;
  return out;
}

void testing::set_log_size_limit(std::size_t bytes) { g_limit = bytes; }

}  // namespace rt
