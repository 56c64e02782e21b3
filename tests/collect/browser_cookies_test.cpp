// The login browser's cookie lists as the collector keeps them: site by site,
// replacing what the browser gave before, and never starting a shop
// registration outside shop authorisation.
#include <gtest/gtest.h>

#include <string>

#include "collect/site_cookies.h"
#include "platform/platform_login_window.h"
#include "platform/shop_registration.h"
#include "platform/shop_session_globals.h"
#include "store/app_flags.h"
#include "store/shop_store.h"

namespace {

// Builds one cookie as the JSON object the browser hands over, always with path "/" and expires 0;
// host_only and secure default to false.
std::string cookie(const std::string& name, const std::string& value, const std::string& domain,
                   bool host_only = false, bool secure = false) {
  return R"({"name":")" + name + R"(","value":")" + value + R"(","domain":")" + domain +
         R"(","path":"/","secure":)" + (secure ? "true" : "false") + R"(,"expires":0,"host_only":)" +
         (host_only ? "true" : "false") + "}";
}

// Joins the cookies with commas only between them, inside {"cookies":[...]}; no cookies gives
// {"cookies":[]}.
std::string cookie_list(std::initializer_list<std::string> cookies) {
  std::string text = R"({"cookies":[)";
  bool first = true;
  for (const std::string& c : cookies) {
    if (!first) text += ",";
    first = false;
    text += c;
  }
  return text + "]}";
}

class BrowserCookies : public ::testing::Test {
 protected:
  void SetUp() override {
    lark::site_cookie_store().clear();
    lark::take_browser_cookies();
  }
  // Puts back every process-wide setting these tests change (cookie sink, store, login mode,
  // current shop, authorised flag), so the next test starts from the same state.
  void TearDown() override {
    lark::set_browser_cookie_sink({});
    lark::site_cookie_store().clear();
    lark::PlatformLoginMode = 0;
    lark::set_current_shop({});
    lark::ShopAuthorisedFlag = 0;
  }
  // Waits for shop registration after each hand-over so a registration the call started has ended
  // before anything is checked; the tests read a return of 0 as no registration started.
  static int give(const std::string& text, int count) {
    const int started = lark::on_browser_cookies(text, count, 0);
    lark::wait_shop_registration();
    return started;
  }
};

TEST_F(BrowserCookies, EachHostGetsItsOwnCookiesFirstOfANameOnly) {
  give(cookie_list({cookie("a", "1", ".taobao.com"), cookie("b", "2", ".taobao.com"),
                    cookie("a", "3", ".taobao.com"), cookie("c", "9", "www.1688.com", true, true)}),
       4);
  const lark::SiteCookieStore& store = lark::site_cookie_store();
  EXPECT_EQ(store.header_for_host("item.taobao.com"), "a=1; b=2");
  EXPECT_EQ(store.header_for_host("www.1688.com"), "c=9");
  EXPECT_EQ(store.header_for_host("detail.1688.com"), "");      // host-only
  EXPECT_EQ(store.header_for_url("http://www.1688.com/"), "");  // Secure
}

// The collector's own entry from set() survives a new list, while the browser's "old" cookie is
// replaced by "new".
TEST_F(BrowserCookies, ANewListReplacesTheBrowsersOldCookiesAndKeepsTheCollectorsOwn) {
  lark::SiteCookieStore& store = lark::site_cookie_store();
  give(cookie_list({cookie("old", "1", ".taobao.com")}), 1);
  store.set("taobao.com", "mine=7");
  give(cookie_list({cookie("new", "2", ".taobao.com")}), 1);
  EXPECT_EQ(store.header_for_host("www.taobao.com"), "mine=7; new=2");
  // A count of 0 changes nothing.
  give(cookie_list({}), 0);
  // The count decides, not the text: a list holding a cookie but given with a count of 0 still
  // changes nothing.
  give(cookie_list({cookie("x", "1", ".taobao.com")}), 0);
  EXPECT_EQ(store.header_for_host("www.taobao.com"), "mine=7; new=2");
}

// The shop keeps its own PASS_ID through every mode, while the platform's PASS_ID still reaches
// the store for mms.pinduoduo.com.
TEST_F(BrowserCookies, SourceSiteSignInsNeverRegisterAShop) {
  lark::CurrentShop shop;
  shop.shop_id = "445566";
  shop.cookie = "PASS_ID=shop-own";
  lark::set_current_shop(shop);
  lark::OAuthCode.set("leftover-code");
  const std::string platform = cookie_list({cookie("PASS_ID", "other", ".pinduoduo.com", false, true)});
  for (int mode : {0, 1, 2}) {
    lark::PlatformLoginMode = mode;
    EXPECT_EQ(give(platform, 1), 0) << mode;
  }
  EXPECT_EQ(lark::current_shop().cookie, "PASS_ID=shop-own");
  EXPECT_EQ(lark::site_cookie_store().header_for_host("mms.pinduoduo.com"), "PASS_ID=other");
  // Mode 3 without any cookie of the back office has nothing to register either.
  lark::PlatformLoginMode = 3;
  EXPECT_EQ(give(cookie_list({cookie("t", "1", ".taobao.com")}), 1), 0);
  // Clears the OAuth code, which TearDown does not reset.
  lark::OAuthCode.set({});
}

}  // namespace
