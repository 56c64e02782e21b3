// The budgets' bookkeeping and every benchmark program's main: Google
// Benchmark's own main exits 0 whatever its benchmarks report.
#include "bench/bench_budget.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace benchbudget {
namespace {

struct Ledger {
  std::mutex lock;
  std::vector<std::string> misses;
  std::map<std::string, double> peers;
};

Ledger& ledger() {
  static Ledger l;
  return l;
}

// The console names the benchmark beside its error; the summary at the end
// repeats the misses, which a long run scrolls away.
bool judge(benchmark::State& state, bool held, const std::string& what) {
  if (held) return true;
  {
    std::lock_guard guard(ledger().lock);
    ledger().misses.push_back(what);
  }
  // An earlier error of the benchmark (a short body, a misread) stands.
  if (!state.error_occurred()) state.SkipWithError(("budget missed: " + what).c_str());
  return false;
}

std::string figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

}  // namespace

bool hold_ratio(benchmark::State& state, double ours, double peer, double at_most,
                const std::string& peer_name) {
  const double ratio = peer > 0 ? ours / peer : 0;
  state.counters["ratio"] = ratio;
  state.counters["budget"] = at_most;
  // No peer figure (it failed or was left out) leaves nothing to judge.
  if (peer <= 0) return true;
  return judge(state, ratio <= at_most,
               figure(ratio) + "x " + peer_name + ", budget " + figure(at_most) + "x");
}

bool hold(benchmark::State& state, const Pair& pair, double at_most, const std::string& peer_name) {
  const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1;
  const std::string unit = pair.clock() == Clock::wall ? "_ms" : "_cpu_ms";
  state.counters["ours" + unit] = pair.ours_ms() / n;
  state.counters[peer_name + unit] = pair.peer_ms() / n;
  return hold_ratio(state, pair.ours_ms(), pair.peer_ms(), at_most, peer_name);
}

bool hold_at_most(benchmark::State& state, const std::string& what, double value, double at_most) {
  state.counters[what] = value;
  state.counters[what + "_budget"] = at_most;
  return judge(state, value <= at_most, what + " " + figure(value) + ", budget " + figure(at_most));
}

void keep_peer(const std::string& name, double value) {
  std::lock_guard guard(ledger().lock);
  ledger().peers[name] = value;
}

double kept_peer(const std::string& name) {
  std::lock_guard guard(ledger().lock);
  const auto it = ledger().peers.find(name);
  return it == ledger().peers.end() ? 0 : it->second;
}

bool missed() {
  std::lock_guard guard(ledger().lock);
  return !ledger().misses.empty();
}

}  // namespace benchbudget

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!benchbudget::missed()) return 0;
  std::fprintf(stderr, "\nBudgets missed:\n");
  for (const std::string& miss : benchbudget::ledger().misses) std::fprintf(stderr, "  %s\n", miss.c_str());
  return 1;
}
