// The machine's proxy settings carry the programs' own requests, as they
// carry the embedded browser's; a proxy named by the caller comes first.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "runtime/files.h"
#include "runtime/http.h"
#include "runtime/program_log.h"
#include "runtime/text.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/raw_proxies.h"
#include "tests/support/refusing_port.h"

using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::RefusingPort;

namespace {

class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (value.empty())
      ::unsetenv(name);
    else
      ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

std::string get(const std::string& url, const std::string& named_proxy) {
  rt::HttpTransfer transfer;
  transfer.set_method("GET");
  transfer.set_url(url);
  if (!named_proxy.empty()) transfer.set_proxy(named_proxy);
  if (!transfer.start() || transfer.status() != 200) return "failed";
  std::string body(256, '\0');
  const long n = transfer.read(body.data(), body.size());
  body.resize(n > 0 ? std::size_t(n) : 0);
  return body;
}

TEST(HttpProxy, TheEnvironmentsProxyServesTransfersWithoutOneOfTheirOwn) {
  FakeHttpServer machine_proxy, named_proxy, site;
  machine_proxy.on("GET", "*", "/p", FakeReply{.body = "machine proxy"});
  named_proxy.on("GET", "*", "/p", FakeReply{.body = "named proxy"});
  site.on("GET", "*", "/p", FakeReply{.body = "direct"});
  machine_proxy.start();
  named_proxy.start();
  site.start();

  struct Case {
    const char* name;
    std::string http_proxy, no_proxy, named, want;
  } cases[] = {
      {"the machine's proxy", "http://" + machine_proxy.authority(), "", "", "machine proxy"},
      {"a named proxy first", "http://" + machine_proxy.authority(), "", named_proxy.authority(),
       "named proxy"},
      {"no_proxy keeps a host direct", "http://" + machine_proxy.authority(), "127.0.0.1", "", "direct"},
      {"no proxy at all", "", "", "", "direct"},
  };
  for (const Case& c : cases) {
    const ScopedVariable http_proxy("http_proxy", c.http_proxy);
    const ScopedVariable no_proxy("no_proxy", c.no_proxy);
    EXPECT_EQ(get(site.base_url() + "/p", c.named), c.want) << c.name;
  }
  EXPECT_EQ(machine_proxy.request_count(), 1u);
}

// A proxy that refuses the tunnel is one cause, naming the proxy, in what
// the seller reads and in the log alike; also when the proxy is the machine's.
TEST(HttpProxy, AProxyThatRefusesTheTunnelIsNamed) {
  // The loopback server knows no CONNECT: it answers every tunnel with 400.
  FakeHttpServer proxy;
  proxy.start();
  rt::start_program_log("larkspan");
  const std::string cause = "代理服务器拒绝连接（" + proxy.authority() + " 返回 400）";
  for (const bool named : {true, false}) {
    const ScopedVariable https_proxy("https_proxy", named ? "" : "http://user:secret@" + proxy.authority());
    rt::HttpTransfer transfer;
    transfer.set_method("GET");
    transfer.set_url("https://shop.example.com/p");
    if (named) transfer.set_proxy(proxy.authority());
    EXPECT_FALSE(transfer.start());
    EXPECT_EQ(transfer.failure(), rt::HttpFailure::CouldNotConnect) << named;
    EXPECT_EQ(transfer.failure_text(), cause) << named;
    EXPECT_EQ(transfer.outcome().cause, cause) << named;
  }
  const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  rt::end_program_log(0);
  EXPECT_NE(log.find("传输失败：https://shop.example.com/p " + cause), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

// The proxy a failure names is the one libcurl used for the hop that failed,
// however it decided it: the machine's no_proxy keeps hosts direct by name,
// domain, address and address range, and never the seller's own proxy,
// which carries every hop. Each case runs twice against what libcurl truly
// does: once with a closed proxy and a live site, once with a proxy that
// takes the connection and a closed site; whichever failed going direct or
// to the closed proxy must name what it tried.
TEST(HttpProxy, AFailureNamesTheProxyTheHopUsedAndNoOther) {
  const testsupport::RawProxy live_proxy(testsupport::RawProxy::Kind::Silent);
  FakeHttpServer site;
  site.on("GET", "*", "/*", FakeReply{.body = "direct"});
  site.start();
  const RefusingPort closed_proxy, closed_site;
  constexpr const char* kHost = "shop.example.com";
  struct Case {
    const char* name;
    const char* no_proxy;
    bool own;        // the proxy is the seller's own, not the machine's
    bool host_name;  // the site is reached by kHost, else by 127.0.0.1
    bool through_proxy;
  } cases[] = {
      {"no list", "", false, false, true},
      {"an address", "127.0.0.1", false, false, false},
      {"another address", "127.0.0.2", false, false, true},
      {"an address range", "127.0.0.0/8", false, false, false},
      {"a range beside", "10.0.0.0/8", false, false, true},
      {"entries parted by blanks", "localhost 127.0.0.1", false, false, false},
      {"a domain with a trailing dot", "example.com.", false, true, false},
      {"a domain with a leading dot", ".EXAMPLE.com", false, true, false},
      {"a name that only ends alike", "op.example.com", false, true, true},
      {"an asterisk among entries", "localhost,*", false, true, true},
      {"an asterisk alone", "*", false, true, false},
      {"the seller's own proxy beside a matching list", "127.0.0.0/8", true, false, true},
      {"the seller's own proxy beside an asterisk", "*", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedVariable no_proxy("no_proxy", c.no_proxy);
    for (const bool proxy_lives : {false, true}) {
      const std::string proxy =
          proxy_lives ? live_proxy.authority() : "127.0.0.1:" + std::to_string(closed_proxy.port());
      const int site_port = proxy_lives ? closed_site.port() : site.port();
      const ScopedVariable http_proxy("http_proxy", c.own ? "" : "http://" + proxy);
      std::string url = "http://127.0.0.1:" + std::to_string(site_port) + "/p";
      if (c.host_name) {
        rt::http_map_host(kHost, 80, "127.0.0.1", site_port);
        url = std::string("http://") + kHost + "/p";
      }
      const int proxied_before = live_proxy.accepted();
      rt::HttpTransfer transfer;
      transfer.set_method("GET");
      transfer.set_url(url);
      if (c.own) transfer.set_proxy(proxy);
      const bool answered = transfer.start();
      if (c.host_name) rt::http_unmap_host(kHost, 80);
      // Where libcurl went: the proxy that takes connections took this one,
      // or the live site answered.
      const bool went_through = proxy_lives ? live_proxy.accepted() > proxied_before : !answered;
      EXPECT_EQ(went_through, c.through_proxy) << proxy_lives;
      if (!c.through_proxy && proxy_lives) {
        EXPECT_EQ(transfer.failure_text(), "无法连接服务器");
      }
      if (c.through_proxy && !proxy_lives) {
        EXPECT_EQ(transfer.failure_text(), "无法连接代理服务器（" + proxy + "）");
      }
    }
  }
}

// A redirect's hop is told by where it went: sent on direct from a proxy it
// names no proxy, and sent on to a host the proxy serves it names the proxy.
TEST(HttpProxy, ARedirectsHopNamesTheProxyOfThatHop) {
  const RefusingPort closed;
  const std::string closed_proxy = "127.0.0.1:" + std::to_string(closed.port());
  FakeHttpServer proxy, site;
  proxy.on("GET", "*", "/away", FakeReply{.status = 302, .headers = {{"Location", closed.url("/goods")}}});
  site.on("GET", "*", "/away",
          FakeReply{.status = 302, .headers = {{"Location", "http://shop.example.com/goods"}}});
  proxy.start();
  site.start();
  const ScopedVariable no_proxy("no_proxy", "127.0.0.1");
  struct Case {
    std::string proxy, url, cause;
  } cases[] = {
      // Through the proxy, then direct to a closed port.
      {proxy.authority(), "http://shop.example.com/away", "无法连接服务器"},
      // Direct, then to a host whose hop goes through a closed proxy.
      {closed_proxy, site.base_url() + "/away", "无法连接代理服务器（" + closed_proxy + "）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const ScopedVariable http_proxy("http_proxy", "http://" + c.proxy);
    rt::HttpTransfer transfer;
    transfer.set_method("GET");
    transfer.set_url(c.url);
    EXPECT_FALSE(transfer.start());
    ASSERT_FALSE(transfer.answers().empty());
    EXPECT_EQ(transfer.failure_text(), c.cause);
  }
}

}  // namespace
