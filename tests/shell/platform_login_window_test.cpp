// The platform-login window with a live browser, offscreen, against loopback
// stand-ins of the back office (login page, a sign-in that sets an HttpOnly
// session cookie, the authorisation page), the token path, the mall-info page
// and the vendor's callback page, all at their real host names.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "collect/site_cookies.h"
#include "foundation/service_settings.h"
#include "foundation/vendor_service.h"
#include "platform/browser_binding.h"
#include "platform/open_platform_settings.h"
#include "platform/platform_login_window.h"
#include "platform/shop_manager_window.h"
#include "platform/shop_registration.h"
#include "platform/shop_session_globals.h"
#include "runtime/browser.h"
#include "runtime/forms_testing.h"
#include "runtime/hooks.h"
#include "runtime/text.h"
#include "store/app_flags.h"
#include "store/local_store.h"
#include "store/shop_store.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_token_server.h"
#include "tests/support/pump_until.h"

namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::pump_until;
using namespace std::chrono_literals;

constexpr const char* kBackOffice = "mms.pinduoduo.com";
constexpr const char* kVendor = "vendor.example";
constexpr const char* kLoginName = "店主'\"</script>";
constexpr const char* kPassword = R"(p\w"d'1)";

const char* kLoginPage =
    "<html><body><form><input id=\"usernameId\"><input id=\"passwordId\" "
    "type=\"password\"></form></body></html>";

// The loopback sites, made once per process: the engine takes the host map
// once, when it starts, so the servers must outlive every test that runs in
// the same process. Left to the end of the process on purpose.
struct Sites {
  Sites() {
    // The login page says which test's session it belongs to: the window
    // opens again on the page an earlier test left.
    site.on("GET", kBackOffice, "/login.html", [this](const FakeRequest&) {
      std::string page = kLoginPage;
      page.insert(page.find("<body") + 5, " data-session=\"" + session() + "\"");
      return FakeReply{.body = page};
    });
    site.on("GET", kBackOffice, "/signin", [this](const FakeRequest&) {
      return FakeReply{.status = 302,
                       .headers = {{"Location", "/Pdd.html#/index"},
                                   {"Set-Cookie", "PASS_ID=" + session() + "; Path=/; Secure; HttpOnly"},
                                   {"Set-Cookie", "api_uid=u1; Domain=pinduoduo.com; Path=/"}}};
    });
    site.on("GET", kBackOffice, "/Pdd.html", FakeReply{.body = "<html><body>home</body></html>"});
    site.on("GET", kBackOffice, "/open.html", [this](const FakeRequest& r) {
      if (r.cookie("PASS_ID") != session())
        return FakeReply{.status = 302, .headers = {{"Location", "/login.html"}}};
      const std::string state = r.query.substr(r.query.find("state=") + 6);
      return FakeReply{.status = 302,
                       .headers = {{"Location", std::string("http://") + kVendor +
                                                    "/brdapp/pdd/open.php?code=code-77&state=" + state}}};
    });
    site.on("GET", "www.taobao.com", "/login.html", FakeReply{.body = kLoginPage});
    site.on("GET", "www.taobao.com", "/item", FakeReply{.body = "item"});
    site.on("GET", "apiv3.yangkeduo.com", "/mall/*",
            FakeReply{.body = rt::gb_to_utf8(R"({"mall_name":"甲店铺"})")});
    site.start();
    vendor.on("*", kVendor, "*", FakeReply{.body = "callback page"});
    vendor.start();
  }
  // The back office's session of the running test: a sign-in of an earlier
  // test in the same process does not count.
  std::string session() {
    std::lock_guard lock(mu);
    return current_session;
  }
  void new_session() {
    std::lock_guard lock(mu);
    current_session = "sess-77aa-" + std::to_string(++sessions);
  }

  std::mutex mu;
  std::string current_session;
  int sessions = 0;
  FakeHttpServer site{FakeHttpServer::Https};
  FakeHttpServer vendor{FakeHttpServer::Http};
  testsupport::FakeTokenServer tokens;
};

// The loads the engine ended without success, for a test that must not
// leave one in flight.
class FailedLoads : public lark::BrowserEventHandler {
 public:
  void on_load_end(const lark::BrowserObject& browser, const lark::BrowserFrame& frame, int status,
                   int flag) override {
    if (flag == 0) ++ended;
    BrowserEventHandler::on_load_end(browser, frame, status, flag);
  }
  std::atomic<int> ended{0};
};

Sites& sites() {
  static Sites* made = new Sites;
  return *made;
}

class LoginBrowser : public ::testing::Test {
  // Run without the shell, which installs these.
  const rt::testing::QuietHooks quiet_{"set_session_window_hooks"};

 protected:
  void SetUp() override {
    rt::testing::reset();
    lark::local_store().make_working_folders();
    EXPECT_TRUE(lark::set_service_setting(lark::kVendorHostKey, kVendor));
    EXPECT_TRUE(lark::set_service_setting(lark::kTaobaoLoginPageKey, "https://www.taobao.com/login.html"));
    // Each test has a fresh program folder: the token server's client goes into it again.
    EXPECT_TRUE(lark::set_service_setting(lark::kClientIdKey, testsupport::FakeTokenServer::kClientId));
    EXPECT_TRUE(lark::set_service_setting(lark::kClientSecretKey, testsupport::FakeTokenServer::kSecret));
    lark::take_browser_cookies();
    lark::CurrentShop shop;
    shop.login_name = kLoginName;
    shop.password = kPassword;
    lark::set_current_shop(shop);
    tokens.set_code("code-77");
    tokens.set_owner("778899", "店主甲");
    site.clear_requests();
    vendor.clear_requests();
    sites().new_session();
  }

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
    lark::ShopAuthorisedFlag = 0;
    lark::PlatformLoginMode = 0;
    lark::set_browser_event_handler({});
    rt::testing::reset();
  }

  static lark::BrowserFrame frame() {
    return lark::browser_from_window(lark::BrowserWindowHandle).main_frame();
  }

  // A script's result in the login browser, once it has one.
  static std::string evaluate(const std::string& script) {
    std::string result;
    std::atomic<bool> done{false};
    rt::browser_evaluate(frame().id(), script, [&](const std::string& r) {
      result = r;
      done = true;
    });
    pump_until([&] { return done.load(); }, 5s);
    return result;
  }
  static bool page_shows(const std::string& url_part, const std::string& script, const std::string& value) {
    return pump_until(
        [&] { return frame().get_url().find(url_part) != std::string::npos && evaluate(script) == value; },
        20s);
  }

  // The back office's login page of this test, with the shop's login filled in.
  static bool shows_this_tests_login() {
    return page_shows("/login.html",
                      "document.body.dataset.session + '|' + document.querySelector('#usernameId').value",
                      sites().session() + "|" + kLoginName);
  }

  FakeHttpServer& site = sites().site;
  FakeHttpServer& vendor = sites().vendor;
  testsupport::FakeTokenServer& tokens = sites().tokens;
};

TEST_F(LoginBrowser, SigningInFromAddShopRegistersTheShopWithoutVisitingTheCallback) {
  rt::Window manager = lark::open_shop_manager(nullptr);
  rt::testing::click(manager.button("按钮_添加店铺"));
  rt::Window login = lark::platform_login_window();
  ASSERT_TRUE(login.loaded());
  EXPECT_EQ(login.caption(), "请先获取授权");
  EXPECT_TRUE(login.button("按钮_平台登录_复制账号").visible());
  EXPECT_EQ(login.button("按钮_平台登录_已登录").text(), "我已授权");

  // Without a session the authorisation page sends the seller to the login
  // page, which gets the shop's login exactly as stored.
  ASSERT_TRUE(shows_this_tests_login());
  EXPECT_EQ(evaluate("document.querySelector('#passwordId').value"), kPassword);

  // The seller signs in; the back office lands on its index page, the window
  // goes on to the authorisation, and the redirect's code is taken.
  evaluate("location.href='/signin'; 'ok'");
  ASSERT_TRUE(pump_until(
      [] { return lark::shop_manager_window().list_view(lark::kShopListUnit).row_count() == 1; }, 30s));
  lark::wait_shop_registration();
  EXPECT_FALSE(login.visible());
  EXPECT_EQ(vendor.request_count(), 0u);
  EXPECT_EQ(rt::testing::shown_dialogs().size(), 0u);
  const rt::ListView shops = lark::shop_manager_window().list_view(lark::kShopListUnit);
  EXPECT_EQ(shops.cell(0, 1), "甲店铺");
  EXPECT_EQ(shops.cell(0, 2), "778899");
  EXPECT_EQ(shops.cell(0, 5), "正常");
  const std::string session = "PASS_ID=" + sites().session();
  EXPECT_EQ(lark::current_shop().cookie, session + "; api_uid=u1");

  // The collector keeps the back office's cookies under their domains and
  // sends none of them to another site.
  EXPECT_EQ(lark::site_cookie_store().header_for_host(kBackOffice), session + "; api_uid=u1");
  site.clear_requests();
  EXPECT_EQ(
      lark::request_with_site_cookies("https://www.taobao.com/item", {}, &lark::site_cookie_store()).body,
      "item");
  ASSERT_EQ(site.request_count(), 1u);
  EXPECT_FALSE(site.requests()[0].cookie("PASS_ID"));
  EXPECT_FALSE(site.requests()[0].cookie("api_uid"));

  // A redirect with the wrong state is refused and registers nothing.
  const int exchanges = tokens.token_requests("authorization_code");
  tokens.set_code("code-88");
  evaluate(std::string("location.href='http://") + kVendor +
           "/brdapp/pdd/open.php?code=code-88&state=forged'; 'ok'");
  pump_until([] { return false; }, 1500ms);
  EXPECT_EQ(lark::OAuthCode.get(), "");
  EXPECT_EQ(tokens.token_requests("authorization_code"), exchanges);
  EXPECT_EQ(vendor.request_count(), 0u);
}

TEST_F(LoginBrowser, TheWindowHidesOnCloseAndReopensAtTheModesStartPage) {
  lark::open_platform_login(3);
  rt::Window login = lark::platform_login_window();
  ASSERT_TRUE(login.loaded());
  login.close();
  EXPECT_TRUE(login.loaded());
  EXPECT_FALSE(login.visible());

  lark::open_platform_login(0);
  EXPECT_TRUE(login.visible());
  EXPECT_EQ(login.caption(), std::string("请先登录淘宝 - ") + lark::kLoginSteps);
  EXPECT_FALSE(login.button("按钮_平台登录_复制账号").visible());
  EXPECT_EQ(login.button("按钮_平台登录_已登录").text(), "我已登录");
  // Another site's login page gets nothing of the shop's login.
  ASSERT_TRUE(page_shows("www.taobao.com/login.html", "document.querySelector('#passwordId') ? 'ready' : ''",
                         "ready"));
  pump_until([] { return false; }, 500ms);
  EXPECT_EQ(evaluate("document.querySelector('#usernameId').value + '|' + "
                     "document.querySelector('#passwordId').value"),
            "|");

  // Confirming a source-site login hands its cookies to the collector only.
  const int exchanges = tokens.token_requests("authorization_code");
  rt::testing::push_answer(rt::Answer::Yes);
  rt::testing::click(login.button("按钮_平台登录_已登录"));
  EXPECT_FALSE(login.visible());
  EXPECT_EQ(rt::testing::shown_dialogs().back().title, "是否已登录成功？");
  pump_until([] { return false; }, 500ms);
  EXPECT_EQ(lark::current_shop().cookie, "");
  EXPECT_EQ(tokens.token_requests("authorization_code"), exchanges);
}

// A code that arrives while the window serves a source site (the back office
// sent the seller on to the authorisation page) registers the shop as mode 3
// would; it is never left behind for a later exchange.
TEST_F(LoginBrowser, ACodeCapturedInASourceSiteModeRegistersTheShop) {
  lark::open_platform_login(0);
  rt::Window login = lark::platform_login_window();
  ASSERT_TRUE(login.loaded());
  ASSERT_TRUE(page_shows("www.taobao.com/login.html", "document.querySelector('#passwordId') ? 'ready' : ''",
                         "ready"));
  const int exchanges = tokens.token_requests("authorization_code");
  // The seller goes on to the back office and signs in there.
  frame().load_url(std::string("https://") + kBackOffice + "/signin");
  ASSERT_TRUE(pump_until([] { return lark::current_shop().shop_id == "778899"; }, 30s));
  lark::wait_shop_registration();
  EXPECT_FALSE(login.visible());
  EXPECT_EQ(lark::OAuthCode.get(), "");
  EXPECT_EQ(tokens.token_requests("authorization_code"), exchanges + 1);
  EXPECT_EQ(lark::current_shop().shop_name, "甲店铺");
  EXPECT_EQ(rt::testing::shown_dialogs().size(), 0u);
  lark::ShopRecord stored;
  stored.shop_id = "778899";
  EXPECT_EQ(lark::local_store().shop_record(lark::ShopMode::Login, stored), lark::ShopResult::Done);
}

// A sign-in page that opens a pop-up gets one, over the login browser and
// under the same rules: the pop-up's sign-in lands, goes on to the
// authorisation and its code registers the shop.
TEST_F(LoginBrowser, ASignInThroughAPopUpRegistersTheShop) {
  lark::open_platform_login(3);
  rt::Window login = lark::platform_login_window();
  ASSERT_TRUE(login.loaded());
  ASSERT_TRUE(shows_this_tests_login());
  EXPECT_EQ(evaluate("window.open('/signin', 'signin') ? 'opened' : 'blocked'"), "opened");
  ASSERT_TRUE(pump_until([] { return lark::current_shop().shop_id == "778899"; }, 30s));
  lark::wait_shop_registration();
  EXPECT_FALSE(login.visible());
  EXPECT_EQ(lark::current_shop().cookie, "PASS_ID=" + sites().session() + "; api_uid=u1");
  // The sign-in happened in the pop-up; the login browser stayed where it was.
  EXPECT_NE(frame().get_url().find("/login.html"), std::string::npos);
  EXPECT_EQ(vendor.request_count(), 0u);
}

// The engine's own pages speak Chinese, as the seller's program does.
TEST_F(LoginBrowser, TheEnginesOwnPagesUseTheChineseLocale) {
  lark::open_platform_login(0);
  ASSERT_TRUE(lark::platform_login_window().loaded());
  ASSERT_TRUE(page_shows("www.taobao.com/login.html", "'ready'", "ready"));
  auto failed = std::make_shared<FailedLoads>();
  lark::set_browser_event_handler(failed);
  // Nothing listens on port 1: the engine shows its error page.
  frame().load_url("http://127.0.0.1:1/");
  const std::string language = "document.documentElement.lang.slice(0, 2)";
  EXPECT_TRUE(pump_until([&] { return evaluate(language) == "zh"; }, 10s)) << evaluate(language);
  // The error page shows before the engine ends its load. A page the next
  // test loads meanwhile would be taken into this load, whose end is the
  // failure alone: that page's end never comes, nor the login it fills in.
  EXPECT_TRUE(pump_until([&] { return failed->ended.load() > 0; }, 10s));
}

}  // namespace
