// The back office's login, sign-in and authorisation pages and the mall
// page, at their real names, for the journeys that open the embedded
// browser. Made once per process: the engine takes the host map once, when
// it starts, so the pages it reaches must outlive every run of every such
// journey in the same process. Left to the end of the process on purpose.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "platform/browser_binding.h"
#include "runtime/browser.h"
#include "runtime/text.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_vendor.h"
#include "tests/support/pump_until.h"

namespace journey {

inline constexpr const char* kBackOffice = "mms.pinduoduo.com";

class BackOfficePages {
 public:
  BackOfficePages() {
    using testsupport::FakeReply;
    using testsupport::FakeRequest;
    // Laid out as a login page, since the seller's guide shows it.
    site.on("GET", kBackOffice, "/login.html", [this](const FakeRequest&) {
      return FakeReply{
          .body =
              u8R"(<html><head><meta charset="utf-8"><title>商家后台登录</title></head>)"
              u8R"(<body style="font-family:sans-serif;text-align:center;padding-top:32px" data-run=")" +
              run() +
              u8R"("><h2>商家后台</h2><form><p><input id="usernameId" placeholder="账号名/手机号"></p>)"
              u8R"(<p><input id="passwordId" type="password" placeholder="密码"></p>)"
              u8R"(<p><button type="button">登录</button></p></form></body></html>)"};
    });
    site.on("GET", kBackOffice, "/signin", [this](const FakeRequest&) {
      return FakeReply{.status = 302,
                       .headers = {{"Location", "/Pdd.html#/index"},
                                   {"Set-Cookie", session() + "; Path=/; Secure; HttpOnly"}}};
    });
    site.on("GET", kBackOffice, "/Pdd.html", FakeReply{.body = "<html><body>home</body></html>"});
    site.on("GET", kBackOffice, "/open.html", [this](const FakeRequest& r) {
      if ("PASS_ID=" + r.cookie("PASS_ID").value_or("") != session())
        return FakeReply{.status = 302, .headers = {{"Location", "/login.html"}}};
      const std::string state = r.query.substr(r.query.find("state=") + 6);
      return FakeReply{.status = 302,
                       .headers = {{"Location", std::string("http://") + testsupport::FakeVendor::kHost +
                                                    "/brdapp/pdd/open.php?code=code-77&state=" + state}}};
    });
    site.on("GET", "apiv3.yangkeduo.com", "/mall/*",
            FakeReply{.body = rt::gb_to_utf8(R"({"mall_name":"甲店铺"})")});
    site.start();
  }
  // The running journey, counted in the process. Its session cookie: the
  // engine keeps the one an earlier run signed in with, which does not
  // count. Its login page says which run it is: the browser still shows an
  // earlier run's when the window opens again.
  std::string run() {
    std::lock_guard lock(mu_);
    return std::to_string(runs_);
  }
  std::string session() { return "PASS_ID=first-day-" + run(); }
  void new_run() {
    std::lock_guard lock(mu_);
    ++runs_;
  }

 private:
  std::mutex mu_;
  int runs_ = 0;
  testsupport::FakeHttpServer site{testsupport::FakeHttpServer::Https};
};

inline BackOfficePages& back_office_pages() {
  static auto* made = new BackOfficePages;
  return *made;
}

// What `script` gives in the login window's page, "" when the page does not
// answer within a few seconds.
inline std::string evaluate_in_login_page(const std::string& script) {
  using namespace std::chrono_literals;
  std::string result;
  std::atomic<bool> done{false};
  rt::browser_evaluate(lark::browser_from_window(lark::BrowserWindowHandle).main_frame().id(), script,
                       [&](const std::string& r) {
                         result = r;
                         done = true;
                       });
  testsupport::pump_until([&] { return done.load(); }, 5s * testsupport::kCheckerSlowdown);
  return result;
}

}  // namespace journey
