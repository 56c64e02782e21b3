// The first day: Larkspan on an empty program folder opens the shop
// manager; 添加店铺 signs the seller in through the embedded browser against
// the back office's pages on loopback; the shop is stored and signed in, and
// its categories and freight templates fill the main window's lists.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "collect/site_cookies.h"
#include "foundation/vendor_service.h"
#include "platform/browser_binding.h"
#include "platform/platform_login_window.h"
#include "platform/shop_manager_window.h"
#include "platform/shop_registration.h"
#include "runtime/browser.h"
#include "runtime/text.h"
#include "tests/fakes/fake_token_server.h"
#include "tests/fakes/fake_vendor.h"
#include "tests/journeys/journey_fixture.h"

namespace journey {
namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;

constexpr const char* kBackOffice = "mms.pinduoduo.com";

// The back office's login, sign-in and authorisation pages and the mall
// page, at their real names. Made once per process: the engine takes the
// host map once, when it starts, so the pages it reaches must outlive every
// run of the journey in the same process. Left to the end of the process on
// purpose.
class BackOfficePages {
 public:
  BackOfficePages() {
    site.on("GET", kBackOffice, "/login.html", [this](const FakeRequest&) {
      return FakeReply{.body = "<html><body data-run=\"" + run() +
                               "\"><form><input id=\"usernameId\"><input id=\"passwordId\" "
                               "type=\"password\"></form></body></html>"};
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
  FakeHttpServer site{FakeHttpServer::Https};
};

BackOfficePages& back_office_pages() {
  static auto* made = new BackOfficePages;
  return *made;
}

class FirstDay : public Journey {
 protected:
  void TearDown() override {
    lark::wait_shop_registration();
    if (auto w = lark::shop_manager_window(); w.loaded()) w.destroy();
    if (auto w = lark::platform_login_window(); w.loaded()) w.hide();
    // The engine may still hand over the cookies of a page it finished late
    // (a busy machine): they go nowhere rather than to an uninstalled sink.
    lark::set_browser_cookie_sink([](const std::vector<lark::BrowserCookie>&) {});
    lark::site_cookie_store().clear();
    lark::set_current_shop({});
    lark::OAuthCode.set({});
    lark::PlatformLoginMode = 0;
    Journey::TearDown();
  }
  static std::string evaluate(const std::string& script) {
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
};

TEST_F(FirstDay, SigningInStoresTheShopAndLoadsItsListsAndTemplates) {
  BackOfficePages& pages = back_office_pages();
  pages.new_run();
  // The token server answers the exchange of the sign-in's code and the
  // router calls of the new shop; the vendor has the category list.
  testsupport::FakeTokenServer tokens;
  tokens.set_code("code-77");
  tokens.set_owner("778899", "店主甲");
  testsupport::FakeVendor vendor;
  vendor.set_category_list("女装|连衣裙|50010850|1\r\n");
  tokens.on_method("pdd.goods.logistics.template.get", [](const auto&) {
    return std::string(
        R"({"goods_logistics_template_get_response":{"logistics_template_list":[{"template_id":11,"template_name":"全国包邮"}]}})");
  });
  EXPECT_TRUE(lark::set_service_setting(lark::kClientIdKey, testsupport::FakeTokenServer::kClientId));
  EXPECT_TRUE(lark::set_service_setting(lark::kClientSecretKey, testsupport::FakeTokenServer::kSecret));
  lark::take_browser_cookies();

  // Start-up without a shop opened the shop manager, with no shop in it.
  const rt::Window manager = lark::shop_manager_window();
  ASSERT_TRUE(manager.loaded());
  EXPECT_EQ(manager.list_view(lark::kShopListUnit).row_count(), 0);

  // 添加店铺: the embedded browser shows the back office's login; the
  // seller signs in and the authorisation's code comes back.
  rt::testing::click(manager.button("按钮_添加店铺"));
  ASSERT_TRUE(lark::platform_login_window().loaded());
  // This run's login page, not the address alone: a sign-in started from
  // the page before it would be cut off when it comes.
  ASSERT_TRUE(testsupport::pump_until(
      [&pages] { return evaluate("document.body ? document.body.dataset.run : ''") == pages.run(); }, 30s));
  evaluate("location.href='/signin'; 'ok'");
  ASSERT_TRUE(testsupport::pump_until(
      [] { return lark::shop_manager_window().list_view(lark::kShopListUnit).row_count() == 1; },
      30s * testsupport::kCheckerSlowdown));
  lark::wait_shop_registration();

  // The shop is stored and signed in.
  const rt::ListView shops = lark::shop_manager_window().list_view(lark::kShopListUnit);
  EXPECT_EQ(shops.cell(0, 1), "甲店铺");
  EXPECT_EQ(shops.cell(0, 2), "778899");
  EXPECT_EQ(shops.cell(0, 5), "正常");
  EXPECT_EQ(lark::ShopAuthorisedFlag.load(), 1);
  EXPECT_EQ(lark::current_shop().cookie, pages.session());
  lark::set_current_shop({});
  ASSERT_EQ(lark::local_store().shop_record(5), 1);
  EXPECT_EQ(lark::current_shop().shop_id, "778899");
  EXPECT_EQ(lark::current_shop().shop_name, "甲店铺");

  // Its categories and freight template fill the main window's lists.
  ASSERT_TRUE(testsupport::pump_until(
      [this] {
        return main.combo("组合框_商品分类").count() > 0 && main.combo("组合框_运费模板").count() > 0;
      },
      30s))
      << testing::PrintToString(warnings());
  EXPECT_EQ(main.combo("组合框_商品分类").item_text(0), "女装|连衣裙|50010850|1");
  EXPECT_EQ(main.combo("组合框_运费模板").item_text(0), "全国包邮|11|1");
  EXPECT_EQ(tokens.token_requests("authorization_code"), 1);
}

}  // namespace
}  // namespace journey
