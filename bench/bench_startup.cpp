// Start-up of Larkspan to a usable main window against a Qt hello-world built
// in the same tree (startup_hello), each as a whole process, in turn within
// each iteration so the ratio holds when the machine's speed drifts. Larkspan
// starts in a data folder its first (untimed) run made, as on every start
// after a seller's first. Counters per
// process: wall milliseconds and peak resident memory in MB (the idle
// figure: neither grows after its window shows), and the ratios.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_budget.h"

extern char** environ;

namespace {

struct Run {
  double ms = 0, cpu_ms = 0, mb = 0;
  bool ok = false;
};

std::string beside_me(const std::string& name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

Run run_process(const std::string& path) {
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return {};
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return {};
  Run run;
  run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  run.mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  const auto ms_of = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  run.cpu_ms = ms_of(usage.ru_utime) + ms_of(usage.ru_stime);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// Budgets: at most 15 times the CPU time of the hello-world's start (6.1
// and 11 measured at a load of 20: 218 and 335 ms against 36 and 31), and
// 3 times its peak memory (2.0 to 2.2). The wall figures are shown but not
// judged: on a shared machine one run read 2.6 and the next 10.
constexpr double kCpuBudget = 15.0;
constexpr double kMemoryBudget = 3.0;

void BM_StartToUsableWindow(benchmark::State& state) {
  if (!::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char folder[] = "/tmp/larkspan-startup-XXXXXX";
  if (!::mkdtemp(folder)) return state.SkipWithError("no temporary folder");
  ::setenv("LARKSPAN_HOME", folder, 1);
  const std::string hello = beside_me("startup_hello"), ours = beside_me("startup_larkspan");
  if (!run_process(ours).ok) return state.SkipWithError("the first start did not end cleanly");
  Run sum_hello, sum_ours;
  for (auto _ : state) {
    const Run h = run_process(hello), o = run_process(ours);
    if (!h.ok || !o.ok) return state.SkipWithError("a start-up did not end cleanly");
    sum_hello.ms += h.ms, sum_hello.cpu_ms += h.cpu_ms, sum_hello.mb += h.mb;
    sum_ours.ms += o.ms, sum_ours.cpu_ms += o.cpu_ms, sum_ours.mb += o.mb;
  }
  std::filesystem::remove_all(folder);
  const double n = static_cast<double>(state.iterations());
  state.counters["larkspan_ms"] = sum_ours.ms / n;
  state.counters["hello_ms"] = sum_hello.ms / n;
  state.counters["time_ratio"] = sum_ours.ms / sum_hello.ms;
  state.counters["larkspan_cpu_ms"] = sum_ours.cpu_ms / n;
  state.counters["hello_cpu_ms"] = sum_hello.cpu_ms / n;
  benchbudget::hold_at_most(state, "cpu_ratio", sum_ours.cpu_ms / sum_hello.cpu_ms, kCpuBudget);
  state.counters["larkspan_MB"] = sum_ours.mb / n;
  state.counters["hello_MB"] = sum_hello.mb / n;
  benchbudget::hold_at_most(state, "memory_ratio", sum_ours.mb / sum_hello.mb, kMemoryBudget);
}
BENCHMARK(BM_StartToUsableWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
