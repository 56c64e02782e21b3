// The budgets' judge and every benchmark program's main: Google Benchmark's
// own main exits 0 whatever its benchmarks report. Budgets are judged on
// the runs the library reports, not inside the benchmark: a benchmark
// without a fixed count of iterations is first run with one, then more,
// and only the last of those trials is its figure.
#include "bench/bench_budget.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

#include "runtime/guarded.h"

namespace benchbudget {
namespace {

constexpr std::string_view kBudgetSuffix = "_budget";

rt::Guarded<std::map<std::string, double>> g_peers;

std::string figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// The console's report, with a line under each run that missed a budget
// and the misses repeated at the end, which a long run scrolls away.
class BudgetReporter : public benchmark::ConsoleReporter {
 public:
  explicit BudgetReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A benchmark stopped by an error measured nothing, or not what it
      // claims: its figures, budgets held or not, judge nothing.
      if (run.error_occurred) {
        misses_.push_back(run.benchmark_name() + ": stopped: " + run.error_message);
        GetErrorStream() << "  failed: " << misses_.back() << "\n";
        continue;
      }
      // Repeated runs are judged by their median, not one by one.
      if (run.run_type == Run::RT_Aggregate ? run.aggregate_name != "median" : run.repetitions > 1) continue;
      for (const auto& [name, budget] : run.counters) {
        if (!name.ends_with(kBudgetSuffix)) continue;
        const std::string measured = name.substr(0, name.size() - kBudgetSuffix.size());
        const auto it = run.counters.find(measured);
        if (it == run.counters.end() || it->second.value <= budget.value) continue;
        misses_.push_back(run.benchmark_name() + ": " + measured + " " + figure(it->second.value) +
                          ", budget " + figure(budget.value));
        GetErrorStream() << "  budget missed: " << misses_.back() << "\n";
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (misses_.empty()) return;
    GetErrorStream() << "\nBudgets missed or not judged:\n";
    for (const std::string& miss : misses_) GetErrorStream() << "  " << miss << "\n";
  }
  bool missed() const { return !misses_.empty(); }

 private:
  std::vector<std::string> misses_;
};

}  // namespace

bool hold_at_most(benchmark::State& state, const std::string& what, double value, double at_most) {
  state.counters[what] = value;
  state.counters[what + std::string(kBudgetSuffix)] = at_most;
  return value <= at_most;
}

bool hold_ratio(benchmark::State& state, double ours, double peer, double at_most,
                const std::string& peer_name) {
  // No peer figure (it failed or was filtered out) leaves nothing to judge
  // against: that is no pass.
  if (peer <= 0) {
    state.SkipWithError(("no " + peer_name + " figure to judge against; run its benchmark too").c_str());
    return false;
  }
  return hold_at_most(state, "ratio_to_" + peer_name, ours / peer, at_most);
}

bool hold(benchmark::State& state, const Pair& pair, double at_most, const std::string& peer_name) {
  const std::string unit = pair.clock() == Clock::wall         ? "_ms"
                           : pair.clock() == Clock::thread_cpu ? "_cpu_ms"
                                                               : "_process_cpu_ms";
  state.counters["ours" + unit] = pair.ours_ms();
  state.counters[peer_name + unit] = pair.peer_ms();
  const double ratio = pair.ratio();
  if (ratio <= 0) {
    state.SkipWithError(("no " + peer_name + " figure to judge against; run its benchmark too").c_str());
    return false;
  }
  return hold_at_most(state, "ratio_to_" + peer_name, ratio, at_most);
}

void keep_peer(const std::string& name, double value) {
  g_peers.with([&](std::map<std::string, double>& peers) { peers[name] = value; });
}

double kept_peer(const std::string& name) {
  return g_peers.with([&](const std::map<std::string, double>& peers) {
    const auto it = peers.find(name);
    return it == peers.end() ? 0.0 : it->second;
  });
}

}  // namespace benchbudget

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colours on a terminal only, as the library's own main has them.
  benchbudget::BudgetReporter reporter(::isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                               : benchmark::ConsoleReporter::OO_None);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.missed() ? 1 : 0;
}
