// The vendor service on a loopback HTTPS server at a test host.
#pragma once

#include <mutex>
#include <string>

#include "tests/fakes/fake_http_server.h"

namespace testsupport {

// The vendor service at a test host: writes its "服务" setting and serves the
// category list.
class FakeVendor {
 public:
  static constexpr const char* kHost = "vendor.larkspan.test";

  FakeVendor();  // started, and the vendor host configured
  void set_category_list(std::string bytes, int status = 200);
  std::size_t count() const { return server_.request_count(); }
  // For routes of further vendor files.
  FakeHttpServer& server() { return server_; }

 private:
  mutable std::mutex mu_;
  FakeReply list_;
  FakeHttpServer server_{FakeHttpServer::Https};
};

}  // namespace testsupport
