/*
 * Exercises WinHttpClient against an in-process FakeHttpServer. Each test registers canned replies
 * by method, host and path, then starts the server. It then drives the client through open,
 * optional header, option and proxy calls, send, and the readers for headers, cookies and body.
 * Recorder collects progress callbacks under a mutex so the test thread can inspect them after a
 * transfer returns, and pattern_bytes supplies bodies that expose misplaced data. The order of
 * open, options and send is checked as well, along with what the client reports after a failure.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "foundation/win_http_client.h"
#include "runtime/files.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/test_home.h"

using namespace lark;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;

namespace {

// One progress callback: the user value given to send or save_body_to_file, the three counters at
// that moment, and the thread that made the call.
struct Call {
  int user;
  std::int64_t total, done, elapsed;
  std::thread::id thread;
};

// Records every progress call; safe to read once the transfer returned.
struct Recorder {
  std::mutex lock;
  std::vector<Call> calls;
  // The lambda captures this, so the Recorder must outlive any transfer using the callback; the
  // counters arrive by reference but are only copied here.
  ProgressCallback callback() {
    return [this](int user, std::int64_t& total, std::int64_t& done, std::int64_t& elapsed) {
      std::lock_guard<std::mutex> guard(lock);
      calls.push_back({user, total, done, elapsed, std::this_thread::get_id()});
    };
  }
};

// Cycles through 23 letters, so pattern_bytes(25) ends "wab". Since 23 divides none of the sizes
// used here, a piece written at a wrong offset shows up as a content mismatch.
std::string pattern_bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char('a' + i % 23);
  return s;
}

// The scheme is matched without regard to case and the host comes back lowercased, while path and
// query keep their case. Without a scheme the URL is taken as http on port 80. An empty path
// becomes "/", and a fragment stays in the path.
TEST(WinHttpClient, SplitsUrls) {
  struct Case {
    const char* url;
    bool secure;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"https://shop.example.com", true, "shop.example.com", 443, "/"},
      {"HTTP://Shop.Example.COM:8080/a/B?x=1", false, "shop.example.com", 8080, "/a/B?x=1"},
      {"example.com/x", false, "example.com", 80, "/x"},
      {"http://h/p/Q#F", false, "h", 80, "/p/Q#F"},
  };
  for (const Case& c : cases) {
    WinHttpUrlParts parts = split_winhttp_url(c.url);
    EXPECT_EQ(parts.secure, c.secure) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
  }
}

TEST(WinHttpClient, SendsHeadersAndReadsTheAnswer) {
  FakeHttpServer site;
  // The body is 11 bytes: two three-byte UTF-8 characters, a NUL and "tail". This lets body_text
  // and body be told apart.
  site.on("POST", "*", "/api",
          FakeReply{.headers = {{"Set-Cookie", "a=1; path=/"}, {"Set-Cookie", "b=2; path=/"}},
                    .body = std::string(u8"提示\0tail", 11)});
  site.start();

  WinHttpClient client;
  // A lowercase method is accepted and reaches the server as "POST".
  ASSERT_TRUE(client.open("post", site.base_url() + "/api"));
  EXPECT_TRUE(client.add_header("Accept", "*/*"));
  // The leading space in this value is absent from the header the server records.
  EXPECT_TRUE(client.add_header("User-Agent", " Mozilla/5.0"));
  ASSERT_TRUE(client.send("q=1"));

  auto got = site.requests().at(0);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.body, "q=1");
  EXPECT_EQ(got.header("Accept"), "*/*");
  EXPECT_EQ(got.header("User-Agent"), "Mozilla/5.0");

  // With no arguments, each Set-Cookie pair is joined as "name=value; ", trailer included, and a
  // third argument of 2 drops that trailer. A name with true gives the bare value, and a name
  // alone gives that one pair. An unknown name with 2 falls back to all cookies.
  EXPECT_EQ(client.cookies(), "a=1; b=2; ");
  EXPECT_EQ(client.cookies("", false, 2), "a=1; b=2");
  EXPECT_EQ(client.cookies("b", true), "2");
  EXPECT_EQ(client.cookies("a"), "a=1; ");
  EXPECT_EQ(client.cookies("zz", false, 2), "a=1; b=2");
  // An empty name returns the raw header block from the status line on, and an absent name yields
  // that same block rather than an empty string.
  std::string raw = client.header("");
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(client.header("X-Absent"), raw);
  EXPECT_EQ(client.header("Content-Length"), "11");
  EXPECT_EQ(client.location(), "");
  // body_text stops at the embedded NUL; body keeps all 11 bytes and returns them again on a
  // second read.
  EXPECT_EQ(client.body_text(), "提示");
  EXPECT_EQ(client.body().size(), 11u);  // cached, read again
}

TEST(WinHttpClient, RedirectsAndLocation) {
  FakeHttpServer site;
  // The 301 carries a relative Location, so following it resolves against the first request's
  // server.
  site.on("GET", "*", "/old", FakeReply{.status = 301, .headers = {{"Location", "/new"}}});
  site.on("GET", "*", "/new", FakeReply{.body = "new"});
  site.start();

  WinHttpClient client;
  ASSERT_TRUE(client.open("GET", site.base_url() + "/old"));
  // By default the redirect is followed and the body is the one served at /new.
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.body(), "new");

  ASSERT_TRUE(client.open("GET", site.base_url() + "/old"));
  // Set after open and before send. With this option at 2 the 301 is not followed, and location
  // reports the raw header value.
  EXPECT_TRUE(client.set_option(WinHttpClient::kOptionDisableFeature, 2));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.location(), "/new");
}

TEST(WinHttpClient, UploadProgressFollowsThePieces) {
  FakeHttpServer site;
  site.on("POST", "*", "/up", FakeReply{.body = "done"});
  site.start();

  // For 5000 bytes the calls report 904, 2952, then 5000, in steps of 904, 2048 and 2048. For 4096
  // they report 2048 then 4096. Bodies of 2048 bytes or less, the empty one included, get only the
  // final call.
  struct Case {
    std::size_t size;
    std::vector<std::int64_t> allowed;  // done values the callback may see before the last call
  } cases[] = {{5000, {904, 2952}}, {4096, {2048}}, {1000, {}}, {2048, {}}, {0, {}}};
  for (const Case& c : cases) {
    site.clear_requests();
    Recorder recorder;
    WinHttpClient client;
    ASSERT_TRUE(client.open("POST", site.base_url() + "/up"));
    std::string body = pattern_bytes(c.size);
    ASSERT_TRUE(client.send(body, recorder.callback(), 77));
    EXPECT_EQ(site.requests().at(0).body, body);
    ASSERT_FALSE(recorder.calls.empty()) << c.size;
    const Call& last = recorder.calls.back();
    EXPECT_EQ(last.total, std::int64_t(c.size));
    EXPECT_EQ(last.done, std::int64_t(c.size));
    std::int64_t previous = 0;
    // Every call but the last must report one of the allowed done values, each larger than the one
    // before.
    for (std::size_t i = 0; i + 1 < recorder.calls.size(); ++i) {
      const Call& call = recorder.calls[i];
      EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), call.done), c.allowed.end()) << call.done;
      EXPECT_GT(call.done, previous);
      previous = call.done;
    }
    for (const Call& call : recorder.calls) {
      EXPECT_EQ(call.user, 77);
      // Progress arrives on a thread other than the caller's, and the user value 77 reaches every
      // call unchanged.
      EXPECT_NE(call.thread, std::this_thread::get_id());
    }
  }
}

TEST(WinHttpClient, SaveBodyToFile) {
  std::string package = pattern_bytes(12000);
  FakeHttpServer site;
  site.on("GET", "vendor.example.com", "/ok.zip",
          FakeReply{.body = package, .content_type = "application/zip"});
  site.on("GET", "vendor.example.com", "/missing.zip", FakeReply{.status = 404, .body = "not found page"});
  // cut.zip announces 12000 bytes but sends 7000, and chunked.zip announces no length at all.
  site.on("GET", "vendor.example.com", "/cut.zip",
          FakeReply{.body = package.substr(0, 7000), .declared_length = 12000});
  site.on("GET", "vendor.example.com", "/chunked.zip", FakeReply{.body = package, .chunked = true});
  site.start();
  std::string folder = testsupport::home();

  // last_done is the final progress value expected. It is the full 12000 on success, the 14 bytes
  // of the 404 page, and the 7000 bytes that came before the cut. -1 marks the chunked case, where
  // no progress is expected.
  struct Case {
    const char* path;
    const char* folder_suffix;
    bool saved;
    std::int64_t last_done;
  } cases[] = {{"/ok.zip", "", true, 12000},
               {"/ok.zip", "/", true, 12000},
               {"/missing.zip", "", false, 14},
               {"/cut.zip", "", false, 7000},
               {"/chunked.zip", "", false, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string target = rt::join_path(folder, "pkg_2.zip");
    // A stale file goes in first so the test can tell whether a save replaced it, removed it or
    // left it alone.
    EXPECT_TRUE(rt::write_file(target, "stale"));
    Recorder recorder;
    WinHttpClient client;
    ASSERT_TRUE(client.open("GET", std::string("http://vendor.example.com") + c.path));
    client.add_header("Accept", "*/*");
    ASSERT_TRUE(client.send());
    // folder_suffix checks that a trailing separator on the folder still reaches the same target.
    bool saved = client.save_body_to_file(folder + c.folder_suffix, "pkg_2.zip", recorder.callback(), 123);
    EXPECT_EQ(saved, c.saved);
    if (c.last_done < 0) {
      // No length announced: nothing is read, written or reported.
      EXPECT_EQ(rt::read_file(target), "stale");
      EXPECT_TRUE(recorder.calls.empty());
      EXPECT_EQ(client.body(), package);
      continue;
    }
    // A failed save leaves no target behind, not even the stale content.
    EXPECT_EQ(rt::file_exists(target), c.saved);
    if (c.saved) {
      EXPECT_EQ(rt::read_file(target), package);
    }
    ASSERT_FALSE(recorder.calls.empty());
    const Call& last = recorder.calls.back();
    EXPECT_EQ(last.done, c.last_done);
    std::int64_t previous = 0, previous_elapsed = 0;
    for (std::size_t i = 0; i + 1 < recorder.calls.size(); ++i) {
      EXPECT_GT(recorder.calls[i].done, previous);
      previous = recorder.calls[i].done;
      previous_elapsed = recorder.calls[i].elapsed;
      // Only saved downloads must report the announced 12000 on every call; for failed ones the
      // value is compared with itself.
      EXPECT_EQ(recorder.calls[i].total, c.saved ? 12000 : recorder.calls[i].total);
    }
    if (recorder.calls.size() > 1) {
      // The final call's elapsed value is exactly 50 above the call before it.
      EXPECT_EQ(last.elapsed, previous_elapsed + 50);
    }
    EXPECT_EQ(client.body(), "");  // consumed by the file
  }

  WinHttpClient client;
  ASSERT_TRUE(client.open("GET", "http://vendor.example.com/ok.zip"));
  ASSERT_TRUE(client.send());
  // A folder that does not exist makes the save fail even for a good download.
  EXPECT_FALSE(client.save_body_to_file(rt::join_path(folder, "no-such-folder"), "pkg_2.zip"));
}

TEST(WinHttpClient, DownloadsAroundTheReadSize) {
  FakeHttpServer site;
  // The body length comes from the query string, so one route serves every size.
  site.on("GET", "*", "/f", [](const testsupport::FakeRequest& r) {
    return FakeReply{.body = pattern_bytes(std::stoul(r.query))};
  });
  site.start();
  // The sizes sit just below, at and just above 5120, at twice 5120, at one byte and far above.
  // Each time the final done and total must equal the whole size.
  for (std::size_t size : {1ul, 5119ul, 5120ul, 5121ul, 10240ul, 300000ul}) {
    Recorder recorder;
    WinHttpClient client;
    ASSERT_TRUE(client.open("GET", site.base_url() + "/f?" + std::to_string(size)));
    ASSERT_TRUE(client.send());
    ASSERT_TRUE(client.save_body_to_file(testsupport::home(), "f.bin", recorder.callback(), 5)) << size;
    EXPECT_EQ(rt::read_file(testsupport::home_path("f.bin")), pattern_bytes(size));
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.back().done, std::int64_t(size));
    EXPECT_EQ(recorder.calls.back().total, std::int64_t(size));
  }
}

TEST(WinHttpClient, ProxyServesOnlyTheSessionItWasSetFor) {
  FakeHttpServer proxy, site;
  proxy.on("GET", "*", "/p", FakeReply{.body = "proxy"});
  site.on("GET", "*", "/p", FakeReply{.body = "direct"});
  proxy.start();
  site.start();

  WinHttpClient client;
  // Set before open. The reply body shows which server answered, and the proxy gets a Basic
  // Proxy-Authorization header built from the given user and password.
  client.set_proxy(proxy.authority(), "u", "pw");
  ASSERT_TRUE(client.open("GET", site.base_url() + "/p"));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.body(), "proxy");
  EXPECT_EQ(proxy.requests().at(0).header("Proxy-Authorization"), "Basic dTpwdw==");

  // After close and a new open, the direct site answers and the proxy has still seen only its one
  // request.
  client.close();
  ASSERT_TRUE(client.open("GET", site.base_url() + "/p"));
  ASSERT_TRUE(client.send());
  EXPECT_EQ(client.body(), "direct");
  EXPECT_EQ(proxy.request_count(), 1u);
}

TEST(WinHttpClient, FailuresAndOrder) {
  WinHttpClient client;
  // Before open there is no session, so timeouts, options and send all fail.
  EXPECT_FALSE(client.set_timeouts(1000));  // no session yet
  EXPECT_FALSE(client.set_option(WinHttpClient::kOptionDisableFeature, 2));
  EXPECT_FALSE(client.send());

  FakeHttpServer site;
  site.on("GET", "*", "/slow", FakeReply{.body = "late", .stall = std::chrono::seconds(30)});
  site.start();
  ASSERT_TRUE(client.open("GET", site.base_url() + "/slow"));
  // The server stalls 30 seconds, so with a 1000 timeout send fails first, after which header and
  // body are empty.
  EXPECT_TRUE(client.set_timeouts(1000));
  EXPECT_FALSE(client.send());
  EXPECT_EQ(client.header(""), "");
  EXPECT_EQ(client.body(), "");

  // The copy is made after a failed send, and its own send fails as well.
  WinHttpClient copy = client;
  EXPECT_FALSE(copy.send());  // a copy has no request of its own
}

}  // namespace
