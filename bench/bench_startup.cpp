// Start-up of Larkspan to a usable main window against a Qt hello-world built
// in the same tree (startup_hello), each as a whole process, in turn within
// each iteration so the ratio holds when the machine's speed drifts; the
// median pair is judged. Larkspan starts in a data folder its first
// (untimed) run made, as on every start after a seller's first. Counters per
// process, the median run: wall and CPU milliseconds and peak resident
// memory in MB (the idle figure: neither grows after its window shows), and
// the ratios.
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

// Budget: at most 1.5 times the CPU time of the hello-world's start, both
// processes' user and system time, judged on the median of the pairs: a
// seller notices a start that takes longer than an empty Qt window's by
// half again, and a slower start-up should fail here, not pass under a
// loose multiple. Memory: at most 3 times the hello-world's peak. The wall
// figures are shown but not judged: on a shared machine they follow the
// load, where the CPU time of the two, taken in turns, does not.
constexpr double kCpuBudget = 1.5;
constexpr double kMemoryBudget = 3.0;

void BM_StartToUsableWindow(benchmark::State& state) {
  if (!::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  char folder[] = "/tmp/larkspan-startup-XXXXXX";
  if (!::mkdtemp(folder)) return state.SkipWithError("no temporary folder");
  ::setenv("LARKSPAN_HOME", folder, 1);
  const std::string hello = beside_me("startup_hello"), ours = beside_me("startup_larkspan");
  if (!run_process(ours).ok) return state.SkipWithError("the first start did not end cleanly");
  benchbudget::Pair wall, cpu, memory;
  for (auto _ : state) {
    const Run h = run_process(hello), o = run_process(ours);
    if (!h.ok || !o.ok) return state.SkipWithError("a start-up did not end cleanly");
    wall.add_peer_ms(h.ms), wall.add_ours_ms(o.ms);
    cpu.add_peer_ms(h.cpu_ms), cpu.add_ours_ms(o.cpu_ms);
    memory.add_peer_ms(h.mb), memory.add_ours_ms(o.mb);
  }
  std::filesystem::remove_all(folder);
  state.counters["larkspan_ms"] = wall.ours_ms();
  state.counters["hello_ms"] = wall.peer_ms();
  state.counters["time_ratio"] = wall.ratio();
  state.counters["larkspan_cpu_ms"] = cpu.ours_ms();
  state.counters["hello_cpu_ms"] = cpu.peer_ms();
  benchbudget::hold_at_most(state, "cpu_ratio", cpu.ratio(), kCpuBudget);
  state.counters["larkspan_MB"] = memory.ours_ms();
  state.counters["hello_MB"] = memory.peer_ms();
  benchbudget::hold_at_most(state, "memory_ratio", memory.ratio(), kMemoryBudget);
}
BENCHMARK(BM_StartToUsableWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

}  // namespace
