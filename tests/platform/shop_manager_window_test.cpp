// The shop manager window and the shop registration behind it, against the
// loopback token server and a loopback mall-info page; no browser is needed
// here: the cookie list is given as the browser would give it.
#include <gtest/gtest.h>

#include <string>

#include "foundation/service_settings.h"
#include "foundation/time_and_files.h"
#include "platform/platform_login_window.h"
#include "platform/shop_manager_window.h"
#include "platform/shop_registration.h"
#include "runtime/files.h"
#include "runtime/hooks.h"
#include "runtime/recorddb.h"
#include "runtime/text.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/platform/session_fixture.h"
#include "tests/support/pump_until.h"

namespace {

using sessiontest::kNow;
using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::pump_until;

// Id the loopback platform reports as the owner of a newly authorised shop; the fixture's default
// mall reply names the same id.
constexpr const char* kNewShop = "778899";

// Builds the cookie list as a browser reports it: a taobao.com cookie, a host-only PASS_ID on
// mms.pinduoduo.com and api_uid on pinduoduo.com; registration must keep only the last two, giving
// "PASS_ID=<id>; api_uid=u1".
std::string cookie_list(const std::string& pass_id) {
  return R"({"cookies":[{"name":"t","value":"tb","domain":"taobao.com","path":"/","secure":false,"expires":0,"host_only":false},)"
         R"({"name":"PASS_ID","value":")" +
         pass_id +
         R"(","domain":"mms.pinduoduo.com","path":"/","secure":true,"expires":0,"host_only":true},)"
         R"({"name":"api_uid","value":"u1","domain":"pinduoduo.com","path":"/","secure":false,"expires":0,"host_only":false}]})";
}

// Adds a loopback HTTPS mall-info server whose reply a test can swap; mall_mu guards the reply
// because the server's thread reads it while the test writes it.
class ShopManager : public sessiontest::SessionFixture {
  // Run without the shell, which installs these.
  const rt::testing::QuietHooks quiet_{"set_browser_cookie_sink", "set_session_window_hooks"};

 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    // Every GET under /mall/ on that host answers with a copy of mall_reply taken under the lock.
    mall.on("GET", "apiv3.yangkeduo.com", "/mall/*", [this](const FakeRequest&) {
      std::lock_guard lock(mall_mu);
      return mall_reply;
    });
    mall.start();
  }
  void TearDown() override {
    // Registration runs in the background, so it is waited for before the window and the globals
    // it touches are torn down.
    lark::wait_shop_registration();
    if (auto w = lark::shop_manager_window(); w.loaded()) w.destroy();
    // register_with sets the login mode to 3; putting it back to 0 keeps the next test from
    // starting in it.
    lark::PlatformLoginMode = 0;
    SessionFixture::TearDown();
  }

  void set_mall(FakeReply reply) {
    std::lock_guard lock(mall_mu);
    mall_reply = std::move(reply);
  }

  // The browser's cookies after an authorisation that captured `code`.
  void register_with(const std::string& code, const std::string& pass_id) {
    lark::PlatformLoginMode = 3;
    lark::OAuthCode.set(code);
    lark::on_browser_cookies(cookie_list(pass_id), 3, 0);
    // Blocks until the background registration ends, so callers can check the store, the list and
    // dialogs straight away.
    lark::wait_shop_registration();
  }

  // The main window with a category timer that only counts.
  void open_main_with_category_count() {
    open_main_window();
    // Replaces the category timer's handler so a refresh is only counted once, never run.
    window.timer(lark::kCategoryTimer, [this] {
      window.timer(lark::kCategoryTimer).stop();
      ++category_runs;
    });
  }

  rt::Window open_manager() {
    // open_shop_manager returns before the window has loaded; the pump waits until
    // shop_manager_window() reports it loaded.
    rt::Window w = lark::open_shop_manager(&window);
    EXPECT_TRUE(pump_until([] { return lark::shop_manager_window().loaded(); }));
    return w;
  }
  // Looks the window up on every call, so it follows a manager window that was closed and opened
  // again.
  static rt::ListView shops() { return lark::shop_manager_window().list_view(lark::kShopListUnit); }
  // Counts the store's records by listing them through a sink that is called once per row, apart
  // from what the window shows.
  static int stored_shops() {
    int rows = 0;
    lark::ShopListSink sink;
    sink.add_row = [&](const std::vector<std::string>&) { ++rows; };
    EXPECT_FALSE(lark::shop_call_failed(lark::local_store().shop_record(lark::ShopMode::List, {}, &sink)));
    return rows;
  }
  // The last dialog's text, "" when none was shown.
  static std::string last_box() {
    const auto shown = rt::testing::shown_dialogs();
    return shown.empty() ? std::string() : shown.back().text;
  }

  testsupport::FakeHttpServer mall{testsupport::FakeHttpServer::Https};
  std::mutex mall_mu;
  std::atomic<int> category_runs{0};
  // Default reply: the JSON is converted from GB text to UTF-8 and names shop 778899 "甲店铺".
  FakeReply mall_reply{.body = rt::gb_to_utf8(R"({"mall_id":778899,"mall_name":"甲店铺"})")};
};

TEST_F(ShopManager, AnAuthorisationStoresListsAndRefreshesTheShop) {
  open_main_with_category_count();
  platform.set_code("code-1");
  platform.set_owner(kNewShop, "店主甲");
  open_manager();
  // The list view exists only once the window has finished loading.
  ASSERT_TRUE(pump_until([] { return shops().valid(); }));
  EXPECT_EQ(shops().row_count(), 0);

  register_with("code-1", "sess-new1");
  pump();
  EXPECT_EQ(last_box(), "");
  ASSERT_EQ(shops().row_count(), 1);
  // The row's fifth cell is the current shop's stored expiry turned into a date text; "正常" marks a
  // token that has not run out.
  const std::string expiry = lark::current_shop().token_expiry;
  EXPECT_EQ(shops().row(0),
            (std::vector<std::string>{
                "1", "甲店铺", kNewShop, "店主甲",
                lark::time_to_text(lark::unix_time_to_datetime(std::stoll(expiry)), 1, 0), "正常"}));
  const lark::CurrentShop stored = stored_shop();
  EXPECT_EQ(stored.shop_id, kNewShop);
  // The shop's cookie is what the back office is sent, nothing of other sites.
  EXPECT_EQ(stored.cookie, "PASS_ID=sess-new1; api_uid=u1");
  // CategoryShopId is cleared so the category timer counts the new shop as a change, and the
  // counting timer runs once.
  EXPECT_EQ(lark::CategoryShopId.get(), "");
  EXPECT_EQ(lark::ShopAuthorisedFlag.load(), 1);
  EXPECT_TRUE(pump_until([this] { return category_runs == 1; }));

  // A second authorisation of the same shop updates its row.
  platform.set_code("code-2");
  // This reply lacks mall_id; its name still replaces the existing row's, and the store still
  // holds one record.
  set_mall(FakeReply{.body = rt::gb_to_utf8(R"({"mall_name":"甲店铺二"})")});
  register_with("code-2", "sess-new2");
  pump();
  ASSERT_EQ(shops().row_count(), 1);
  EXPECT_EQ(shops().cell(0, 1), "甲店铺二");
  EXPECT_EQ(stored_shops(), 1);
  EXPECT_EQ(stored_shop().cookie, "PASS_ID=sess-new2; api_uid=u1");
  expect_no_secrets();
}

TEST_F(ShopManager, ARefusedOrMissingCodeStoresNothingAndKeepsTheShop) {
  give_shop(7200, 86400);
  lark::ShopAuthorisedFlag = 1;
  lark::CategoryShopId.set(sessiontest::kShopId);
  struct Case {
    std::string code;
    std::string box;
  };
  platform.set_code("good-code");
  // An empty code is refused before any request; "bad-code" differs from the platform's
  // "good-code", so the exchange is refused and the box tells the seller to authorise again.
  const Case cases[] = {{"", "api code为空，请重新获取授权"},
                        {"bad-code", "refresh_token已失效，请重新授权"}};
  for (const Case& c : cases) {
    // Clears the dialogs so last_box shows only this case's.
    rt::testing::reset();
    register_with(c.code, "sess-other");
    EXPECT_EQ(last_box(), c.box) << c.code;
  }
  EXPECT_EQ(stored_shops(), 1);
  EXPECT_EQ(lark::current_shop().cookie, sessiontest::kCookie);
  EXPECT_EQ(lark::current_shop().shop_id, sessiontest::kShopId);
  EXPECT_EQ(lark::CategoryShopId.get(), sessiontest::kShopId);
  EXPECT_EQ(lark::ShopAuthorisedFlag.load(), 1);
}

TEST_F(ShopManager, MallNamesFallBackToTheOwnerThenTheShopId) {
  struct Case {
    FakeReply reply;
    std::string owner;
    std::string name;
  };
  const Case cases[] = {
      {FakeReply{.status = 500, .body = R"({"mall_name":"err"})"}, "店主乙", "店主乙"},
      {FakeReply{.body = R"({"mall_name":"半)"}, "店主乙", "店主乙"},
      {FakeReply{.body = R"({"mall_name":""})"}, "店主乙", "店主乙"},
      {FakeReply{.body = R"({"mall_name":"\u4e59\u5e97"})"}, "店主乙", "乙店"},
      {FakeReply{.status = 500}, "", kNewShop},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new code every round, since a code is spent once it has been exchanged.
    const std::string code = "code-n" + std::to_string(++n);
    platform.set_code(code);
    platform.set_owner(kNewShop, c.owner);
    set_mall(c.reply);
    register_with(code, "sess-n");
    EXPECT_EQ(stored_shop().shop_name, c.name) << n;
  }
  // An id that is not all digits never reaches the path.
  mall.clear_requests();
  // The id itself comes back as the name, and the server counts no request.
  EXPECT_EQ(lark::fetch_mall_name("12/../x"), "12/../x");
  EXPECT_EQ(mall.request_count(), 0u);
}

TEST_F(ShopManager, ButtonsNeedASelectionAndAskBeforeActing) {
  open_main_with_category_count();
  give_shop(7200, 86400);
  lark::ShopRecord other;
  other.shop_id = "2233";
  other.shop_name = "乙店";
  other.token_expiry = std::to_string(kNow);  // runs out this second: 失效
  // Added rather than Updated, because 2233 is new to the store.
  ASSERT_EQ(lark::local_store().shop_record(lark::ShopMode::Save, other), lark::ShopResult::Added);
  rt::Window manager = open_manager();
  ASSERT_TRUE(pump_until([] { return shops().row_count() == 2; }));
  EXPECT_EQ(shops().cell(0, 5), "正常");
  EXPECT_EQ(shops().cell(1, 5), "失效");

  // With no row selected, each of the three buttons only shows "请选择店铺".
  for (const char* button : {"按钮_切换店铺", "按钮_重新授权", "按钮_移出店铺"}) {
    rt::testing::reset();
    rt::testing::click(manager.button(button));
    EXPECT_EQ(last_box(), "请选择店铺") << button;
  }

  // Switch: No stays, Yes arms the category timer and closes.
  rt::testing::click_row(shops(), 1);
  // push_answer queues the reply to the next question dialog, here the one asking whether to close
  // after switching.
  rt::testing::push_answer(rt::Answer::No);
  rt::testing::click(manager.button("按钮_切换店铺"));
  EXPECT_EQ(last_box(), "切换成功，是否关闭店铺管理界面？");
  EXPECT_EQ(lark::current_shop().shop_id, "2233");
  EXPECT_TRUE(manager.loaded());
  pump();
  EXPECT_EQ(category_runs, 0);
  rt::testing::push_answer(rt::Answer::Yes);
  // A double-click on a row switches just as the button does; Yes then closes the manager and lets
  // the category timer run once.
  rt::testing::double_click_row(shops(), 0);
  EXPECT_EQ(lark::current_shop().shop_id, sessiontest::kShopId);
  EXPECT_TRUE(pump_until([&] { return !manager.loaded() && category_runs == 1; }));

  // Remove: No keeps everything; Yes drops record and row and the current shop's tokens.
  manager = open_manager();
  ASSERT_TRUE(pump_until([] { return shops().row_count() == 2; }));
  rt::testing::click_row(shops(), 0);
  rt::testing::push_answer(rt::Answer::No);
  rt::testing::click(manager.button("按钮_移出店铺"));
  EXPECT_EQ(last_box(), std::string("您正在移出店铺：") + sessiontest::kShopId + "，是否移出？");
  EXPECT_EQ(shops().row_count(), 2);
  EXPECT_EQ(stored_shops(), 2);
  // Set to 1 so that the removal's reset of the flag to 0 can be seen.
  lark::ShopAuthorisedFlag = 1;
  rt::testing::push_answer(rt::Answer::Yes);
  rt::testing::click(manager.button("按钮_移出店铺"));
  EXPECT_EQ(shops().row_count(), 1);
  EXPECT_EQ(shops().cell(0, 2), "2233");
  EXPECT_EQ(stored_shops(), 1);
  EXPECT_EQ(lark::current_shop().token, "");
  EXPECT_EQ(lark::ShopAuthorisedFlag.load(), 0);
  // With the record gone, saving the session finds nothing to update and adds no record back.
  EXPECT_EQ(lark::save_shop_session(false), lark::ShopResult::NotFound);
  EXPECT_EQ(stored_shops(), 1);

  // Esc closes.
  rt::testing::press_key(manager, 27);
  EXPECT_TRUE(pump_until([&] { return !manager.loaded(); }));
}

// The store tells why a switch failed, naming the file; a second box with a
// bare number after it tells the seller nothing more and nothing they can act on.
TEST_F(ShopManager, AFailedSwitchIsToldOnceByTheStoreWithoutANumber) {
  give_shop(7200, 86400);
  lark::ShopRecord other;
  other.shop_id = "2233";
  other.shop_name = "乙店";
  ASSERT_EQ(lark::local_store().shop_record(lark::ShopMode::Save, other), lark::ShopResult::Added);
  rt::Window manager = open_manager();
  ASSERT_TRUE(pump_until([] { return shops().row_count() == 2; }));
  std::vector<std::string> store_told;
  lark::set_store_message_box([&store_told](std::string_view text) { store_told.emplace_back(text); });
  // A folder in the settings file's place: the store's key cannot be read.
  const std::string settings = lark::config_path();
  // The real settings file is kept aside under this name and moved back after the click.
  const std::string kept = settings + ".kept";
  ASSERT_TRUE(rt::move_file(settings, kept));
  ASSERT_TRUE(rt::ensure_dir(settings));
  // Releases the open record databases so the store must open them again and meets the folder.
  rt::recorddb_release_all();
  rt::testing::reset();
  rt::testing::click_row(shops(), 1);
  rt::testing::click(manager.button("按钮_切换店铺"));
  // Lets the switch's work finish before the message sink is removed.
  pump();
  lark::set_store_message_box({});
  // The folder goes and the file returns before the assertions, so a failed assertion cannot leave
  // the folder behind.
  ASSERT_TRUE(rt::remove_dir(settings, false));
  ASSERT_TRUE(rt::move_file(kept, settings));
  ASSERT_EQ(store_told.size(), 1u);
  EXPECT_NE(store_told[0].find(settings), std::string::npos) << store_told[0];
  // The failed switch keeps the old shop, and last_box stays empty because no second box with a
  // number follows the store's message.
  EXPECT_EQ(lark::current_shop().shop_id, sessiontest::kShopId);
  EXPECT_EQ(last_box(), "") << last_box();
}

TEST_F(ShopManager, ReauthorisingWithoutALoginWindowKeepsTheCurrentShopsOwnLogin) {
  give_shop(7200, 86400);
  lark::ShopRecord other;
  other.shop_id = "2233";
  other.login_name = "乙账号";
  other.cookie = "PASS_ID=other-shop";
  ASSERT_EQ(lark::local_store().shop_record(lark::ShopMode::Save, other), lark::ShopResult::Added);
  rt::Window manager = open_manager();
  ASSERT_TRUE(pump_until([] { return shops().row_count() == 2; }));
  rt::testing::click_row(shops(), 1);
  // A stale code is set so the test can see the reauthorise click clear it.
  lark::OAuthCode.set("stale");
  rt::testing::click(manager.button("按钮_重新授权"));
  // No callback is configured here, so the login window says so and stays shut.
  EXPECT_NE(last_box().find(lark::kOAuthCallbackKey), std::string::npos);
  EXPECT_EQ(lark::OAuthCode.get(), "");
  // The current shop keeps its own cookie and empty login name; none of shop 2233's login values
  // are copied over.
  EXPECT_EQ(lark::current_shop().cookie, sessiontest::kCookie);
  EXPECT_EQ(lark::current_shop().login_name, "");
}

}  // namespace
