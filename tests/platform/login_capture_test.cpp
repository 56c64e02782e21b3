// The login window's decisions that need no browser: which addresses yield
// an authorisation code, which pages get the shop's login, and the scripts
// that carry it.
#include <gtest/gtest.h>

#include <string>

#include "foundation/service_settings.h"
#include "foundation/vendor_service.h"
#include "platform/open_platform_settings.h"
#include "platform/platform_login_window.h"
#include "runtime/crypto.h"
#include "runtime/forms_testing.h"
#include "tests/support/property.h"

namespace {

constexpr const char* kCallback = "http://vendor.example/brdapp/pdd/open.php";
constexpr const char* kState = "5f2b7c0e9a1d4e3f8b6a0c2d4e6f8a1b";

TEST(LoginCapture, OnlyTheCallbackWithItsStateYieldsACode) {
  struct Case {
    std::string url;
    bool callback;
    std::string code;
  };
  const std::string s = kState;
  const Case cases[] = {
      {std::string(kCallback) + "?code=ABC&state=" + s, true, "ABC"},
      {std::string(kCallback) + "?state=" + s + "&code=a%2Bb%3D", true, "a+b="},
      {"HTTP://Vendor.Example/brdapp/pdd/open.php?code=ABC&state=" + s + "#top", true, "ABC"},
      // The callback, but nothing to take: refused all the same.
      {std::string(kCallback) + "?code=ABC&state=1", true, ""},
      {std::string(kCallback) + "?code=ABC", true, ""},
      {std::string(kCallback) + "?code=&state=" + s, true, ""},
      {std::string(kCallback) + "?qrcode=ABC&state=" + s, true, ""},
      {std::string(kCallback), true, ""},
      // Look-alikes are ordinary pages.
      {"http://vendor.example.evil.test/brdapp/pdd/open.php?code=ABC&state=" + s, false, ""},
      {"http://vendor.example@evil.test/brdapp/pdd/open.php?code=ABC&state=" + s, false, ""},
      {"https://vendor.example/brdapp/pdd/open.php?code=ABC&state=" + s, false, ""},
      {"http://vendor.example/brdapp/pdd/open.php.html?code=ABC&state=" + s, false, ""},
      {"http://vendor.example:8080/brdapp/pdd/open.php?code=ABC&state=" + s, false, ""},
      {"https://mms.pinduoduo.com/login?redirect=" + std::string(kCallback) + "%3Fcode%3DABC", false, ""},
  };
  for (const Case& c : cases) {
    const lark::CodeCapture got = lark::capture_oauth_code(c.url, kCallback, kState);
    EXPECT_EQ(got.callback, c.callback) << c.url;
    EXPECT_EQ(got.code, c.code) << c.url;
  }
  // Before any authorisation page there is no state to match.
  EXPECT_EQ(lark::capture_oauth_code(std::string(kCallback) + "?code=ABC&state=", kCallback, "").code, "");
}

TEST(LoginCapture, FillScriptsCarryValuesAsStringLiterals) {
  struct Case {
    std::string value;
    std::string literal;
  };
  const Case cases[] = {
      {"seller01", R"("seller01")"},
      {"it's", R"("it\u0027s")"},
      {R"(a"b)", R"("a\u0022b")"},
      {R"(c:\d)", R"("c:\u005cd")"},
      {"</script><script>alert(1)", R"x("\u003c/script\u003e\u003cscript\u003ealert(1)")x"},
      {"x\r\ny", R"("x\u000d\u000ay")"},
      // Characters leave as escapes (written without raw literals, which
      // would read "\u" themselves): one whose second byte looks like a
      // backslash stays whole, one outside the BMP becomes a surrogate pair.
      {"\x81\x5c", "\"\\u4e57\""},
      {"店主", "\"\\u5e97\\u4e3b\""},
      {"\x95\x32\x82\x36", "\"\\ud840\\udc00\""},
      // Bytes that start no valid character become "?" and never take the
      // next byte with them, so a quote after them is escaped all the same.
      {"\x81\"+alert(1)//", R"("?\u0022+alert(1)//")"},
      {"\x81\x7f\"", R"("?\u007f\u0022")"},
      {"\xff\"", R"("?\u0022")"},
      {"\x81\x30\"", R"("?0\u0022")"},
      {"\x81\x30\x81\"", R"("?0?\u0022")"},
      {"a\x81", R"("a?")"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lark::fill_value_script("#usernameId", c.value),
              "document.querySelector(\"#usernameId\")['value']=" + c.literal + ";")
        << c.value;
  EXPECT_EQ(lark::focus_script("#passwordId"), "document.querySelector(\"#passwordId\").focus();");
}

TEST(LoginCapture, OnlyTheBackOfficeLoginOverHttpsInModeThreeIsFilled) {
  struct Case {
    std::string url;
    int mode;
    bool fill;
  };
  const Case cases[] = {
      {"https://mms.pinduoduo.com/login.html", 3, true},
      {"https://mms.pinduoduo.com/Pdd.html#/Login", 3, true},
      {"https://mms.pinduoduo.com/login.html", 0, false},
      {"http://mms.pinduoduo.com/login.html", 3, false},
      {"https://login.taobao.com/member/login.jhtml", 3, false},
      {"https://mms.pinduoduo.com.evil.test/login", 3, false},
      {"https://mms.pinduoduo.com/Pdd.html#/index", 3, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lark::may_fill_login(c.url, c.mode), c.fill) << c.url << " " << c.mode;
}

TEST(LoginCapture, TheAuthorisationPageNeedsClientAndCallback) {
  EXPECT_EQ(lark::authorisation_page_url("s1"), "");
  EXPECT_TRUE(lark::set_service_setting(lark::kClientIdKey, "0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(lark::authorisation_page_url("s1"), "");  // no vendor, no callback
  EXPECT_TRUE(lark::set_service_setting(lark::kVendorHostKey, "vendor.example"));
  EXPECT_EQ(
      lark::authorisation_page_url("s1"),
      "https://mms.pinduoduo.com/open.html?response_type=code&client_id=0123456789abcdef0123456789abcdef"
      "&redirect_uri=http://vendor.example/brdapp/pdd/open.php&state=s1");
  EXPECT_TRUE(lark::set_service_setting(lark::kOAuthCallbackKey, "https://cb.example/done"));
  EXPECT_NE(lark::authorisation_page_url("s1").find("&redirect_uri=https://cb.example/done&state=s1"),
            std::string::npos);

  const std::string a = lark::new_authorisation_state();
  const std::string b = lark::new_authorisation_state();
  EXPECT_EQ(a.size(), 32u);  // 128 bits
  EXPECT_NE(a, b);
}

// The callback address reported for each code of `codes` in turn, as the
// engine reports it; how many of them the window took. No engine runs here,
// so each taken code finds no back-office cookies and the seller is told so.
int codes_taken(const std::vector<std::string>& codes) {
  EXPECT_TRUE(lark::set_service_setting(lark::kOAuthCallbackKey, kCallback));
  const std::string state = lark::new_authorisation_state();
  rt::testing::reset();
  for (const std::string& code : codes)
    EXPECT_FALSE(
        lark::login_address_change({}, {}, std::string(kCallback) + "?code=" + code + "&state=" + state));
  int taken = 0;
  for (const rt::testing::ShownDialog& box : rt::testing::shown_dialogs())
    taken += box.text.find("未取得店铺后台的登录信息") != std::string::npos;
  rt::testing::reset();
  return taken;
}

// Codes no earlier case used: the window keeps the codes it took until it
// is opened again, which these cases never do.
std::vector<std::string> fresh_codes(const std::vector<int>& picks) {
  const std::string run = rt::random_hex(8);
  std::vector<std::string> codes;
  for (const int pick : picks) codes.push_back("code-" + run + "-" + std::to_string(pick));
  return codes;
}

// A code is good for one exchange: the callback seen again (a redirect
// reported twice, the landing reached again after the registration ended)
// never sends it to a second one, while a different code is taken.
TEST(LoginCapture, EachCodeIsTakenOnce) {
  struct Case {
    std::vector<int> codes;
    int taken;
  };
  const Case cases[] = {
      {{1}, 1}, {{1, 1}, 1}, {{1, 1, 1}, 1}, {{1, 2}, 2}, {{1, 2, 1}, 2}, {{1, 1, 2, 2}, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codes_taken(fresh_codes(c.codes)), c.taken) << testing::PrintToString(c.codes);
}

LARKSPAN_PROPERTY(LoginCapture, AnyRunOfCallbacksTakesEachCodeOnce, 300, ()) {
  const auto picks = *rc::gen::container<std::vector<int>>(rc::gen::inRange(0, 4));
  const std::set<int> distinct(picks.begin(), picks.end());
  RC_ASSERT(codes_taken(fresh_codes(picks)) == static_cast<int>(distinct.size()));
}

TEST(LoginCapture, ShopAuthorisationWithoutSettingsSaysWhatToConfigure) {
  rt::testing::reset();
  lark::open_platform_login(3);
  EXPECT_FALSE(lark::platform_login_window().loaded());
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find(lark::kClientIdKey), std::string::npos);
  EXPECT_NE(shown[0].text.find(lark::kOAuthCallbackKey), std::string::npos);
  rt::testing::reset();
}

}  // namespace
