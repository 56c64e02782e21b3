// The machine's proxy settings carry the programs' own requests, as they
// carry the embedded browser's; a proxy named by the caller comes first.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "runtime/http.h"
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

}  // namespace
