// Budgets of the benchmarks. A figure on this machine says little alone (the
// machine is shared and its load moves), so each budget is a ratio to a peer
// doing the same work in the same run: plain libcurl, iconv, SQLite's own
// loop, the same call off the window thread. A benchmark that misses its
// budget is named under its line and at the end of the run, and the program
// exits with 1, so `make bench` fails. So does one stopped by
// state.SkipWithError (its work failed, or a figure it judges is missing).
//
//   benchbudget::Pair pair;                 // ours and the peer, in turns
//   for (auto _ : state) {
//     pair.peer([&] { plain_loop(); });
//     pair.ours([&] { our_road(); });
//   }
//   benchbudget::hold(state, pair, 3.0, "sqlite");   // ours <= 3 x peer
//
// Counters: ours_ms and <peer>_ms, the median turn (ours_cpu_ms and
// <peer>_cpu_ms on the thread's CPU clock, _process_cpu_ms on the
// process's), ratio_to_<peer> and
// ratio_to_<peer>_budget. Any counter X beside a counter X_budget is
// judged: X must not exceed it. Judged are the runs the library reports
// (bench/budget.cpp), not its trial runs of one iteration.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace benchbudget {

// Which clock a Pair reads. Wall time for work spread over threads or
// processes (a transfer against a loopback server, a store call handed to
// the store's worker); the calling thread's CPU time for work done on it
// alone, which the other programs on a shared machine disturb far less; the
// whole process's CPU time for work a worker and the window thread share.
enum class Clock { wall, thread_cpu, process_cpu };

// Time of ours and of its peer, one figure a turn; timing them in turns
// lets the machine's drift fall on both alike. What is judged is the median
// turn, and when the two took turns one for one, the median of each turn's
// ratio to the peer's turn beside it: a burst of load lands on a few turns,
// which the median leaves out, where a sum would carry it into the ratio.
class Pair {
 public:
  explicit Pair(Clock clock = Clock::wall) : clock_(clock) {}
  template <class F>
  void peer(F&& work) {
    peer_.push_back(timed(work));
  }
  template <class F>
  void ours(F&& work) {
    ours_.push_back(timed(work));
  }
  void add_peer_ms(double ms) { peer_.push_back(ms); }
  void add_ours_ms(double ms) { ours_.push_back(ms); }
  // The median turn; 0 when there was none.
  double peer_ms() const { return median(peer_); }
  double ours_ms() const { return median(ours_); }
  // Ours over the peer: the median of the turns' ratios when the turns came
  // in pairs, else the ratio of the median turns; 0 without a peer figure.
  double ratio() const {
    if (ours_.size() == peer_.size() && !ours_.empty()) {
      std::vector<double> each;
      each.reserve(ours_.size());
      for (std::size_t i = 0; i < ours_.size(); ++i) {
        if (peer_[i] <= 0) return 0;
        each.push_back(ours_[i] / peer_[i]);
      }
      return median(std::move(each));
    }
    const double peer = peer_ms();
    return peer > 0 ? ours_ms() / peer : 0;
  }
  Clock clock() const { return clock_; }

  static double median(std::vector<double> figures) {
    if (figures.empty()) return 0;
    const auto middle = figures.begin() + static_cast<std::ptrdiff_t>(figures.size() / 2);
    std::nth_element(figures.begin(), middle, figures.end());
    if (figures.size() % 2 == 1) return *middle;
    return (*middle + *std::max_element(figures.begin(), middle)) / 2;
  }

 private:
  double now_ms() const {
    if (clock_ == Clock::wall)
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    timespec t{};
    ::clock_gettime(clock_ == Clock::thread_cpu ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }
  template <class F>
  double timed(F& work) {
    const double began = now_ms();
    work();
    return now_ms() - began;
  }
  Clock clock_;
  std::vector<double> peer_;
  std::vector<double> ours_;
};

// Ours against its peer: the run fails when ours took more than `at_most`
// times the peer, or when there is no peer figure (0: not measured). Sets
// the counters per iteration; returns whether this trial held it.
bool hold(benchmark::State& state, const Pair& pair, double at_most, const std::string& peer_name);

// The same from two figures of one kind (times, bytes, CPU seconds)
// measured in the same run.
bool hold_ratio(benchmark::State& state, double ours, double peer, double at_most,
                const std::string& peer_name);

// A count that has no peer because the sound figure is a small constant
// (pages faulted a fetch, calls made): fails when `value` exceeds `at_most`.
bool hold_at_most(benchmark::State& state, const std::string& what, double value, double at_most);

// A figure kept by one benchmark for a later one of the same program that
// measures against it (benchmarks run in the order they are registered).
// Returns 0 when it was not measured, e.g. filtered out; a ratio to it fails.
void keep_peer(const std::string& name, double value);
double kept_peer(const std::string& name);

// Wall milliseconds an iteration took, for a loop begun at `began`: the
// figure one benchmark keeps for a later one that measures against it.
inline double ms_per_iteration_since(const benchmark::State& state,
                                     std::chrono::steady_clock::time_point began) {
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  return state.iterations() > 0 ? ms / static_cast<double>(state.iterations()) : 0;
}

// Minor page faults of the whole process so far.
inline long minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace benchbudget
