#include "runtime/http.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "runtime/http_testing.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/pump_until.h"

using testsupport::FakeHttpServer;
using testsupport::FakeReply;

namespace {

std::string read_whole_body(rt::HttpTransfer& transfer, std::size_t piece = 7000) {
  std::string out(piece, '\0'), all;
  long n;
  while ((n = transfer.read(out.data(), piece)) > 0) all.append(out.data(), std::size_t(n));
  return all;
}

// A TCP listener on a free loopback port (its address in `address`); no
// connection is taken until the test accepts one. -1 when none could be made.
int loopback_listener(sockaddr_in& address) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) ::close(listener);
    return -1;
  }
  return listener;
}

TEST(Http, RealHostNameReachesHttpsFakeWithCertificateChecked) {
  FakeHttpServer site(FakeHttpServer::Https);
  site.on("GET", "shop.example.com", "/goods", FakeReply{.body = "ok"});
  site.start();

  rt::WinHttpRequest request;
  request.open("GET", "https://shop.example.com/goods?id=1");
  ASSERT_TRUE(request.send(""));
  EXPECT_EQ(request.status(), 200);
  EXPECT_EQ(request.response_body(), "ok");
  ASSERT_EQ(site.request_count(), 1u);
  EXPECT_EQ(site.requests()[0].host, "shop.example.com");
  EXPECT_EQ(site.requests()[0].query, "id=1");
}

// A server kept for the whole process answers its host again once the
// servers of single tests that named the same host have gone, in whatever
// order they go.
TEST(Http, AHostGoesBackToTheServerThatStillServesIt) {
  const auto answer = [] {
    rt::WinHttpRequest request;
    request.open("GET", "https://mall.example.com/");
    return request.send("") ? request.response_body() : std::string("no answer");
  };
  const auto server = [](const char* body) {
    auto made = std::make_unique<FakeHttpServer>(FakeHttpServer::Https);
    made->on("GET", "mall.example.com", "/", FakeReply{.body = body});
    made->start();
    return made;
  };
  auto kept = server("kept");
  auto second = server("second");
  auto third = server("third");
  EXPECT_EQ(answer(), "third");
  second.reset();
  EXPECT_EQ(answer(), "third");
  third.reset();
  EXPECT_EQ(answer(), "kept");
}

TEST(Http, CertificateFromUnknownAuthorityIsRefused) {
  FakeHttpServer trusted(FakeHttpServer::Https);  // the trusted CA stays configured
  trusted.start();
  FakeHttpServer rogue(FakeHttpServer::Https, {.untrusted_ca = true});
  rogue.on("GET", "pay.example.com", "/", FakeReply{.body = "secret"});
  rogue.start();

  rt::WinHttpRequest request;
  request.open("GET", "https://pay.example.com/");
  request.set_request_header("Cookie", "token=abc");
  EXPECT_FALSE(request.send(""));
  EXPECT_EQ(request.status(), 0);
  EXPECT_EQ(request.response_body(), "");
  EXPECT_EQ(request.all_response_headers(), "");
  EXPECT_EQ(rogue.request_count(), 0u);
}

TEST(Http, HeadersGoOutAsGivenAndNoOthersAreAdded) {
  FakeHttpServer site;
  site.on("POST", "*", "/echo", FakeReply{.body = "x"});
  site.start();

  rt::HttpTransfer transfer;
  transfer.set_method("POST");
  transfer.set_url(site.base_url() + "/echo");
  transfer.set_header("X-Mixed-Case", "Value  with  blanks");
  transfer.set_header("accept-language", "zh-cn");
  transfer.set_header("User-Agent", " lead blank", false);
  transfer.set_body(std::string("a=1&b=\xB2\xE2", 9));
  ASSERT_TRUE(transfer.start());
  EXPECT_EQ(read_whole_body(transfer), "x");

  auto logged = site.requests().at(0);
  EXPECT_EQ(logged.body, std::string("a=1&b=\xB2\xE2", 9));
  EXPECT_EQ(logged.header("X-Mixed-Case"), "Value  with  blanks");
  bool name_kept = false;
  for (const auto& [name, value] : logged.headers) name_kept |= name == "accept-language";
  EXPECT_TRUE(name_kept);
  EXPECT_EQ(logged.header("User-Agent"), "lead blank");
  for (const char* added : {"Accept", "Content-Type", "Expect", "Accept-Encoding", "Authorization"})
    EXPECT_FALSE(logged.has_header(added)) << added;
  EXPECT_EQ(logged.header("Content-Length"), "9");
}

TEST(Http, BodiesAreNeverDecodedAndLargeOnesStreamInPieces) {
  // Bytes that look gzipped stay as they are, whatever the request accepts.
  std::string gz(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36\x05\x00\x00\x00",
      25);
  std::string big(600 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 131 % 251);
  FakeHttpServer site;
  site.on("GET", "*", "/gz", FakeReply{.headers = {{"Content-Encoding", "gzip"}}, .body = gz});
  site.on("GET", "*", "/big", FakeReply{.body = big, .chunked = true});
  site.start();

  rt::HttpTransfer gzip;
  gzip.set_url(site.base_url() + "/gz");
  gzip.set_header("Accept-Encoding", "gzip, deflate");
  ASSERT_TRUE(gzip.start());
  EXPECT_EQ(read_whole_body(gzip), gz);
  EXPECT_NE(gzip.raw_headers().find("Content-Encoding: gzip\r\n"), std::string::npos);
  // The length the answer announced, as sent: a chunked one announces none.
  EXPECT_EQ(gzip.announced_length(), 25);

  rt::HttpTransfer large;
  large.set_url(site.base_url() + "/big");
  ASSERT_TRUE(large.start());
  EXPECT_TRUE(large.raw_headers().starts_with("HTTP/1.1 200"));
  EXPECT_TRUE(large.raw_headers().ends_with("\r\n\r\n"));
  EXPECT_EQ(large.announced_length(), -1);
  EXPECT_EQ(read_whole_body(large, 5120), big);
  EXPECT_FALSE(large.failed());
}

// A body larger than what the transfer holds for its reader pauses libcurl
// and is resumed as the reader takes it. The loop's socket wait is made far
// longer than any loopback answer needs, so a resumed transfer that still
// waited for it would show as a counted time-out (and a slow test).
TEST(Http, ResumedTransfersNeverWaitForThePollTimeOut) {
  std::string big(2 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 131 % 251);
  FakeHttpServer site;
  site.on("GET", "*", "/sized", FakeReply{.body = big});
  site.on("GET", "*", "/chunked", FakeReply{.body = big, .chunked = true});
  site.start();
  rt::testing::set_http_poll_timeout(5000);

  struct Case {
    const char* path;
    std::size_t piece;
  };
  for (const Case& c : {Case{"/sized", 16384}, Case{"/chunked", 16384}, Case{"/sized", 1 << 20}}) {
    const std::uint64_t before = rt::testing::http_poll_timeouts();
    rt::HttpTransfer transfer;
    transfer.set_url(site.base_url() + c.path);
    ASSERT_TRUE(transfer.start()) << c.path;
    EXPECT_EQ(read_whole_body(transfer, c.piece), big) << c.path;
    EXPECT_FALSE(transfer.failed());
    EXPECT_EQ(rt::testing::http_poll_timeouts() - before, 0u) << c.path << " read in " << c.piece;
  }
  rt::WinHttpRequest request;
  const std::uint64_t before = rt::testing::http_poll_timeouts();
  request.open("GET", site.base_url() + "/sized");
  ASSERT_TRUE(request.send(""));
  EXPECT_EQ(request.response_body(), big);
  EXPECT_EQ(rt::testing::http_poll_timeouts() - before, 0u);
  rt::testing::set_http_poll_timeout(50);
}

// Request objects on one thread pass their body's room on to the next: each
// answer must still read as exactly its own bytes, whether it is shorter or
// longer than the last, sent with a length or chunked, or absent.
TEST(Http, EachAnswerReadsAsItsOwnBytesWhenTheBodyRoomIsReused) {
  const auto bytes = [](std::size_t size, int seed) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = char((i + seed) * 131 % 251);
    return body;
  };
  FakeHttpServer site;
  struct Case {
    std::string path;
    std::string body;
    bool chunked;
  };
  const std::vector<Case> cases = {
      {"/big-chunked", bytes(2 * 1024 * 1024 + 5, 1), true},
      {"/small", bytes(300, 2), false},
      {"/empty", "", true},
      {"/mid-chunked", bytes(70000, 3), true},
      {"/big-sized", bytes(3 * 1024 * 1024, 4), false},
      {"/tiny-chunked", "ok", true},
  };
  for (const Case& c : cases) site.on("GET", "*", c.path, FakeReply{.body = c.body, .chunked = c.chunked});
  site.on("GET", "*", "/gone", FakeReply{.status = 404, .body = "没有"});
  site.start();
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      rt::WinHttpRequest request;
      request.open("GET", site.base_url() + c.path);
      ASSERT_TRUE(request.send("")) << c.path;
      EXPECT_EQ(request.response_body(), c.body) << c.path << " round " << round;
      // The same object asked again, and for an answer with nothing kept.
      request.open("GET", site.base_url() + "/gone");
      ASSERT_TRUE(request.send("")) << c.path;
      EXPECT_EQ(request.status(), 404);
      EXPECT_EQ(request.response_body(), "没有") << c.path;
    }
}

TEST(Http, StalledServerEndsWithinTheTimeoutAsNoAnswer) {
  FakeHttpServer site;
  site.on("GET", "*", "/slow", FakeReply{.body = "late", .stall = std::chrono::seconds(30)});
  site.start();

  rt::WinHttpRequest request;
  request.set_timeouts(1000, 1000, 1000, 1000);
  request.open("GET", site.base_url() + "/slow");
  auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(request.send(""));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
  EXPECT_EQ(request.status(), 0);
  EXPECT_EQ(request.response_body(), "");
  // The request went out: the server may have acted on it.
  EXPECT_EQ(request.outcome().cause, "等待应答超时");
}

// A listener that never takes its connections: the TLS handshake gets no
// answer, so no request went out.
TEST(Http, ConnectionNeverMadeTimesOutAsSuch) {
  sockaddr_in address{};
  const int listener = loopback_listener(address);
  ASSERT_GE(listener, 0);

  rt::WinHttpRequest request;
  request.set_timeouts(1000, 1000, 1000, 1000);
  request.open("GET", "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
  EXPECT_FALSE(request.send(""));
  EXPECT_EQ(request.outcome().cause, "连接超时");
  ::close(listener);
}

TEST(Http, TotalLimitEndsADrippingBodyThatKeepsTheReceiveLimitSatisfied) {
  // A listener that answers every connection with a long body, one byte per 100 ms.
  sockaddr_in address{};
  const int listener = loopback_listener(address);
  ASSERT_GE(listener, 0);
  std::atomic<bool> done{false};
  std::thread dripper([&] {
    const int peer = ::accept(listener, nullptr, nullptr);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    ::send(peer, head.data(), head.size(), MSG_NOSIGNAL);
    for (int i = 0; i < 1000 && !done; ++i) {
      if (::send(peer, "x", 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(peer);
  });

  rt::HttpTransfer transfer;
  transfer.set_url("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/drip");
  transfer.set_timeouts(5000, 5000);
  transfer.set_total_timeout(1000);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(transfer.start());
  read_whole_body(transfer);
  EXPECT_TRUE(transfer.failed());
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  done = true;
  dripper.join();
  ::close(listener);
}

// A host whose answer never ends fills neither memory nor the time: the
// transfer stops at its kind's cap and says so.
TEST(Http, EndlessBodyStopsAtTheCapOfItsKind) {
  FakeHttpServer site;
  site.on("GET", "*", "/endless", FakeReply{.body = std::string(64 * 1024, 'x'), .endless = true});
  site.start();
  const std::string url = site.base_url() + "/endless";

  {
    // The cap is what is checked, not the pages' whole-transfer time: 64 MiB
    // through a checker build on a loaded machine may take most of it, so the
    // page gets the pictures' ten minutes.
    const rt::testing::PageTotalLimit cap_first(10 * 60 * 1000);
    rt::WinHttpRequest page;
    page.open("GET", url);
    EXPECT_FALSE(page.send(""));
    EXPECT_EQ(page.response_body(), "");
    EXPECT_EQ(page.failure(), rt::HttpFailure::OverLimit);
    EXPECT_EQ(page.failure_text(), "页面过大");
    EXPECT_EQ(page.outcome().cause, "页面过大");
  }

  rt::HttpTransfer picture;
  picture.set_url(url);
  picture.set_body_kind(rt::HttpBodyKind::Picture);
  ASSERT_TRUE(picture.start());
  const std::string body = read_whole_body(picture);
  EXPECT_TRUE(picture.failed());
  EXPECT_NE(picture.error().find("over the 64 MiB limit for pictures"), std::string::npos) << picture.error();
  EXPECT_LE(body.size(), std::size_t{64} << 20);
}

// Workers fetching from one host at once, each connection a new one that
// resumes a TLS session met before: sessions are resumed, none is used by two
// threads at once (the thread checker's run sees that), and every answer
// arrives whole.
TEST(Http, ParallelHttpsTransfersToOneHostResumeSessionsSafely) {
  FakeHttpServer site(FakeHttpServer::Https, {.pool_size = 8});
  site.on("GET", "img.example.com", "/*", FakeReply{.body = std::string(20000, 'p')});
  site.start();
  constexpr int kWorkers = 4, kEach = 6;
  std::atomic<int> whole{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        rt::HttpTransfer transfer;
        transfer.set_url("https://img.example.com/" + std::to_string(w) + "/" + std::to_string(i));
        if (transfer.start() && read_whole_body(transfer) == std::string(20000, 'p') && !transfer.failed())
          ++whole;
      }
    });
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(whole, kWorkers * kEach);
  const auto requests = site.requests();
  EXPECT_EQ(requests.size(), std::size_t{kWorkers * kEach});
  const auto resumed = std::count_if(requests.begin(), requests.end(),
                                     [](const testsupport::FakeRequest& r) { return r.resumed_session; });
  EXPECT_GT(resumed, 0) << "no connection resumed a session";
}

// The fake every network test stands on: stopping it ends an answer whose
// client holds the connection without reading, instead of waiting for the
// client to give up.
TEST(Http, AStoppedFakeEndsAnAnswerItsClientDoesNotRead) {
  FakeHttpServer site;
  site.on("GET", "*", "/endless", FakeReply{.body = std::string(64 * 1024, 'x'), .endless = true});
  site.start();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(site.port()));
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET /endless HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::write(client, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  // The answer has filled both ends' buffers once the server has sent it.
  ASSERT_TRUE(testsupport::pump_until([&] { return site.request_count() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto began = std::chrono::steady_clock::now();
  site.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60))
      << "stop waited for the client";
  ::close(client);
}

TEST(Http, OnlyHttpAndHttpsAreSpoken) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
    rt::WinHttpRequest request;
    request.open("GET", url);
    EXPECT_FALSE(request.send("")) << url;
    EXPECT_EQ(request.response_body(), "") << url;
  }
}

// A server that keeps connections open gets later requests on the one it
// already has, except a request that must not reach it twice: libcurl would
// resend that by itself were the kept connection found closed.
TEST(Http, KeptConnectionsCarryOnlyRequestsThatMayRepeat) {
  // Kept far longer than a crowded machine may take between two requests,
  // and closed by the client at the end, so that the server stops at once.
  FakeHttpServer site(FakeHttpServer::Https, {.keep_alive = true, .keep_alive_seconds = 600});
  struct CloseKept {
    ~CloseKept() { rt::testing::close_kept_connections(); }
  } close_kept;
  site.on("*", "api.example.com", "/*", FakeReply{.body = "ok"});
  site.start();
  struct Step {
    const char* method;
    bool repeatable;
    bool kept_connection;  // one an earlier request opened
  } steps[] = {
      {"GET", false, false}, {"GET", false, true},   {"HEAD", false, true},
      {"POST", true, true},  {"POST", false, false}, {"PUT", false, false},
  };
  for (const Step& step : steps) {
    rt::WinHttpRequest request;
    request.open(step.method, "https://api.example.com/call");
    request.set_repeatable(step.repeatable);
    ASSERT_TRUE(
        request.send(std::string(step.method) == "GET" || std::string(step.method) == "HEAD" ? "" : "x"))
        << step.method;
  }
  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), std::size(steps));
  std::set<int> opened;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(opened.count(requests[i].client_port) == 1, steps[i].kept_connection)
        << i << " " << steps[i].method << (steps[i].repeatable ? " repeatable" : "");
    opened.insert(requests[i].client_port);
  }
}

}  // namespace
