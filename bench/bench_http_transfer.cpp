// Bodies of 64 KB to 8 MB over loopback, plain and over TLS: the runtime's
// transfer (as every request of the program makes it) against plain libcurl
// in the same process,
// each iteration timing one of each against the same server, so the ratio
// holds when the machine's speed drifts. Counters: ours_ms and curl_ms a
// transfer, ratio = ours / curl, faults = pages faulted in by one of ours.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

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
      for (std::size_t kb : {64, 256, 1024, 2048, 8192})
        server->on("GET", "*", "/body" + std::to_string(kb), FakeReply{.body = body_of(kb * 1024)});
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

long minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double ms_since(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
}

void BM_HttpBody(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) * 1024;
  const FakeHttpServer& server = state.range(1) ? site().https : site().http;
  const std::string url = server.base_url() + "/body" + std::to_string(state.range(0));
  PlainCurl plain;
  double ours_ms = 0, curl_ms = 0;
  long faults = 0;
  for (auto _ : state) {
    auto began = std::chrono::steady_clock::now();
    if (plain.get(url).size() != size) state.SkipWithError("plain libcurl: short body");
    curl_ms += ms_since(began);
    began = std::chrono::steady_clock::now();
    const long faults_before = minor_faults();
    // A request object of its own, as every request of the program has.
    rt::WinHttpRequest ours;
    ours.open("GET", url);
    if (!ours.send("") || ours.response_body().size() != size) state.SkipWithError("short body");
    faults += minor_faults() - faults_before;
    ours_ms += ms_since(began);
  }
  const double n = static_cast<double>(state.iterations());
  // Pages faulted in a transfer of ours: a body's allocations handed back
  // and taken again show here first.
  state.counters["faults"] = static_cast<double>(faults) / n;
  state.counters["ours_ms"] = ours_ms / n;
  state.counters["curl_ms"] = curl_ms / n;
  state.counters["ratio"] = curl_ms > 0 ? ours_ms / curl_ms : 0;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(2 * size));
}
// Arguments: the body's size in KB, then 0 for http and 1 for https.
BENCHMARK(BM_HttpBody)
    ->ArgsProduct({{64, 256, 1024, 2048, 8192}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace
