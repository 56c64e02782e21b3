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

using testsupport::FakeHttpServer;
using testsupport::FakeReply;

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
    EXPECT_EQ(rt::http_last_failure_cause(), cause) << named;
  }
  const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  rt::end_program_log(0);
  EXPECT_NE(log.find("传输失败：https://shop.example.com/p " + cause), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

}  // namespace
