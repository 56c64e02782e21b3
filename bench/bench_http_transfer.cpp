// Bodies of 64 KB to 8 MB over loopback, plain and over TLS, with a length
// and chunked: the runtime's transfer (as every request of the program
// makes it) against plain libcurl in the same process, each iteration
// timing one of each against the same server, so the ratio holds when the
// machine's speed drifts. Counters: ours_ms and curl_ms a transfer, ratio =
// ours / curl, faults = pages faulted in by one of ours.
// Budgets: ours at most twice plain libcurl, and at most 10 pages
// faulted a transfer up to 2 MB once the thread has made one (an item page
// sent chunked grew its body anew each time and faulted a thousand), also
// right after a page over the size a thread keeps; and a job's first fetch,
// on a new thread, at most that many pages more than libcurl's first.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>
#include <sys/resource.h>

#include <string>
#include <thread>
#include <vector>

#include "bench/bench_budget.h"
#include "foundation/http_requests.h"
#include "runtime/http.h"
#include "tests/fakes/fake_http_server.h"

namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeReply;

std::string body_of(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = char('a' + i * 131 % 26);
  return body;
}

struct Site {
  FakeHttpServer http{FakeHttpServer::Http, {.pool_size = 4, .keep_alive = true}};
  FakeHttpServer https{FakeHttpServer::Https, {.pool_size = 4, .keep_alive = true}};
  Site() {
    for (FakeHttpServer* server : {&http, &https}) {
      for (std::size_t kb : {64, 256, 1024, 2048, 8192}) {
        server->on("GET", "*", "/body" + std::to_string(kb), FakeReply{.body = body_of(kb * 1024)});
        server->on("GET", "*", "/chunked" + std::to_string(kb),
                   FakeReply{.body = body_of(kb * 1024), .chunked = true});
      }
      server->start();
    }
  }
};

Site& site() {
  static Site s;
  return s;
}

std::size_t append_to(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// What a plain libcurl client does: one handle kept for its connection, the
// body appended to a string.
struct PlainCurl {
  CURL* easy = curl_easy_init();
  std::string body;
  ~PlainCurl() { curl_easy_cleanup(easy); }
  const std::string& get(const std::string& url) {
    body.clear();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, FakeHttpServer::ca_file().c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append_to);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(easy);
    return body;
  }
};

// Minor page faults of the calling thread so far.
long thread_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

constexpr double kCurlBudget = 2.0;
constexpr double kFaultBudget = 10;
constexpr std::int64_t kFaultBudgetUpToKb = 2048;

void BM_HttpBody(benchmark::State& state) {
  const std::int64_t kb = state.range(0);
  const std::size_t size = static_cast<std::size_t>(kb) * 1024;
  const FakeHttpServer& server = state.range(1) ? site().https : site().http;
  const std::string url = server.base_url() + (state.range(2) ? "/chunked" : "/body") + std::to_string(kb);
  PlainCurl plain;
  const auto ours_once = [&] {
    // A request object of its own, as every request of the program has.
    rt::WinHttpRequest ours;
    ours.open("GET", url);
    return ours.send("") && ours.response_body().size() == size;
  };
  // The thread's first transfer sets up what every later one reuses.
  if (!ours_once() || plain.get(url).size() != size) state.SkipWithError("short body");
  benchbudget::Pair pair;
  long faults = 0;
  for (auto _ : state) {
    pair.peer([&] {
      if (plain.get(url).size() != size) state.SkipWithError("plain libcurl: short body");
    });
    const long faults_before = benchbudget::minor_faults();
    pair.ours([&] {
      if (!ours_once()) state.SkipWithError("short body");
    });
    faults += benchbudget::minor_faults() - faults_before;
    if (state.error_occurred()) return;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(2 * size));
  // Pages faulted in a transfer of ours: a body's allocations handed back
  // and taken again show here first. Bodies past what a thread keeps for
  // its next request are allocated afresh, and fault as they fill.
  const double faults_each = static_cast<double>(faults) / static_cast<double>(state.iterations());
  if (kb <= kFaultBudgetUpToKb)
    benchbudget::hold_at_most(state, "faults", faults_each, kFaultBudget);
  else
    state.counters["faults"] = faults_each;
  benchbudget::hold(state, pair, kCurlBudget, "curl");
}
// Arguments: the body's size in KB, 0 for http and 1 for https, 0 for a
// body with a length and 1 for one sent chunked.
BENCHMARK(BM_HttpBody)
    ->ArgsProduct({{64, 256, 1024, 2048, 8192}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// A page as the collectors fetch it: on a job's thread, which has a heap of
// its own, with request headers and cookies, the answer handed back as a
// string; against plain libcurl on the same thread.
void BM_PageFetch(benchmark::State& state) {
  const std::int64_t kb = state.range(0);
  const std::size_t size = static_cast<std::size_t>(kb) * 1024;
  const std::string url =
      site().http.base_url() + (state.range(1) ? "/chunked" : "/body") + std::to_string(kb);
  benchbudget::Pair pair;
  long faults = 0;
  std::thread job([&] {
    PlainCurl plain;
    if (lark::http_request(url).body.size() != size) state.SkipWithError("short body");
    for (auto _ : state) {
      pair.peer([&] {
        if (plain.get(url).size() != size) state.SkipWithError("plain libcurl: short body");
      });
      const long faults_before = thread_faults();
      pair.ours([&] {
        if (lark::http_request(url).body.size() != size) state.SkipWithError("short body");
      });
      faults += thread_faults() - faults_before;
      if (state.error_occurred()) return;
    }
  });
  job.join();
  if (state.error_occurred()) return;
  benchbudget::hold_at_most(
      state, "faults", static_cast<double>(faults) / static_cast<double>(state.iterations()), kFaultBudget);
  benchbudget::hold(state, pair, kCurlBudget, "curl");
}
// Arguments: the page's size in KB, then 0 with a length and 1 chunked.
BENCHMARK(BM_PageFetch)
    ->ArgsProduct({{256, 2048}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// The first page of a job, as a one-link collect fetches it: every job is a
// thread of its own, so its first fetch is the one a seller waits for.
// Each iteration starts a thread for plain libcurl and then one for ours,
// each fetching the page once. Budget: ours faults at most kFaultBudget
// pages more than libcurl does on a new thread of its own (the median
// pair), and takes at most twice its time.
void BM_FirstFetchOfAJob(benchmark::State& state) {
  const std::int64_t kb = state.range(0);
  const std::size_t size = static_cast<std::size_t>(kb) * 1024;
  const std::string url =
      site().http.base_url() + (state.range(1) ? "/chunked" : "/body") + std::to_string(kb);
  benchbudget::Pair pair;
  std::vector<double> more_faults;
  for (auto _ : state) {
    long peer_faults = 0, our_faults = 0;
    bool whole = true;
    pair.peer([&] {
      std::thread([&] {
        const long before = thread_faults();
        PlainCurl plain;
        whole = plain.get(url).size() == size && whole;
        peer_faults = thread_faults() - before;
      }).join();
    });
    pair.ours([&] {
      std::thread([&] {
        const long before = thread_faults();
        whole = lark::http_request(url).body.size() == size && whole;
        our_faults = thread_faults() - before;
      }).join();
    });
    if (!whole) return state.SkipWithError("short body");
    more_faults.push_back(static_cast<double>(our_faults - peer_faults));
  }
  benchbudget::hold_at_most(state, "faults_over_curl", benchbudget::Pair::median(more_faults), kFaultBudget);
  benchbudget::hold(state, pair, kCurlBudget, "curl");
}
// Arguments: the page's size in KB, then 0 with a length and 1 chunked.
BENCHMARK(BM_FirstFetchOfAJob)
    ->ArgsProduct({{256, 2048}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// Pages faulted by a request's body when the allocator gives every large
// block from new pages, as it does until the process hands one back (its
// threshold for them then rises): pinned here, so the figure does not hang
// on what the process did before. Registered last, since the pin stays.
void BM_BodyFaultsOnAFreshHeap(benchmark::State& state) {
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const std::int64_t kb = state.range(0);
  const std::size_t size = static_cast<std::size_t>(kb) * 1024;
  const std::string url =
      site().http.base_url() + (state.range(1) ? "/chunked" : "/body") + std::to_string(kb);
  const auto fetch = [&] {
    rt::WinHttpRequest ours;
    ours.open("GET", url);
    return ours.send("") && ours.response_body().size() == size;
  };
  if (!fetch()) state.SkipWithError("short body");
  long faults = 0;
  for (auto _ : state) {
    const long faults_before = thread_faults();
    if (!fetch()) state.SkipWithError("short body");
    faults += thread_faults() - faults_before;
    if (state.error_occurred()) return;
  }
  benchbudget::hold_at_most(
      state, "faults", static_cast<double>(faults) / static_cast<double>(state.iterations()), kFaultBudget);
}
// Arguments: the body's size in KB, then 0 with a length and 1 chunked.
BENCHMARK(BM_BodyFaultsOnAFreshHeap)
    ->ArgsProduct({{256, 2048}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 2 MB chunked page after each 8 MB one, on the same fresh heap: the big
// page outgrows the buffer the thread keeps between requests, and that
// buffer must still be there for the 2 MB page that follows.
void BM_BodyFaultsAfterABigPage(benchmark::State& state) {
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const std::string big = site().http.base_url() + (state.range(0) ? "/chunked8192" : "/body8192");
  const std::string page = site().http.base_url() + "/chunked2048";
  const auto fetch = [](const std::string& url, std::size_t size) {
    rt::WinHttpRequest ours;
    ours.open("GET", url);
    return ours.send("") && ours.response_body().size() == size;
  };
  if (!fetch(page, 2048 * 1024)) state.SkipWithError("short body");
  long faults = 0;
  for (auto _ : state) {
    if (!fetch(big, 8192 * 1024)) state.SkipWithError("short body of the big page");
    const long faults_before = thread_faults();
    if (!fetch(page, 2048 * 1024)) state.SkipWithError("short body");
    faults += thread_faults() - faults_before;
    if (state.error_occurred()) return;
  }
  benchbudget::hold_at_most(
      state, "faults", static_cast<double>(faults) / static_cast<double>(state.iterations()), kFaultBudget);
}
// Argument: the big page 0 with a length, 1 chunked.
BENCHMARK(BM_BodyFaultsAfterABigPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
