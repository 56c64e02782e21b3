// A shop whose tokens the loopback platform knows, a store clock the test
// moves, and the session's globals put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "foundation/misc_helpers.h"
#include "foundation/vendor_service.h"
#include "platform/session_jobs.h"
#include "platform/shop_session.h"
#include "platform/shop_session_globals.h"
#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "store/app_flags.h"
#include "store/local_store.h"
#include "store/shop_store.h"
#include "tests/fakes/fake_back_office.h"
#include "tests/fakes/fake_token_server.h"
#include "tests/fakes/fake_vendor.h"
#include "tests/support/test_home.h"

namespace sessiontest {

inline constexpr long long kNow = 1'800'000'000;
inline constexpr const char* kShopId = "1234567";
inline constexpr const char* kCookie = "PASS_ID=sess-77aa";

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    lark::set_store_clock([] { return kNow * 1000; });
    lark::local_store().make_working_folders();
    office.set_session_cookie(kCookie);
    rt::testing::reset();
  }

  void TearDown() override {
    lark::stop_session_jobs();
    if (window.loaded()) window.destroy();
    lark::set_session_window_hooks({});
    lark::set_store_clock({});
    lark::set_current_shop({});
    lark::set_version_info({});
    for (lark::SharedText* text :
         {&lark::TokenOwnerId, &lark::TokenOwnerName, &lark::OAuthCode, &lark::CategoryShopId,
          &lark::WorkingShopId, &lark::BackOfficeUserId, &lark::CaptchaToken, &lark::SessionCheckedAt})
      text->set({});
    lark::ShopAuthorisedFlag = 0;
    lark::ReloginRequested = 0;
    lark::CategoriesLoadedFlag = 0;
    lark::CategoryJobRunning = 0;
    lark::BackOfficeSessionOk = 0;
    rt::testing::reset();
  }

  // The shop, stored and current, with the platform's view of its tokens.
  void give_shop(long long access_left, long long refresh_left) {
    platform.set_tokens("acc-0", "ref-0");
    lark::ShopRecord record;
    record.shop_id = kShopId;
    record.shop_name = "测试店";
    record.token = "acc-0";
    record.token_expiry = std::to_string(kNow + access_left);
    record.refresh_token = "ref-0";
    record.refresh_expiry = std::to_string(kNow + refresh_left);
    record.selected = "1";
    record.cookie = kCookie;
    ASSERT_FALSE(lark::shop_call_failed(lark::local_store().shop_record(lark::ShopMode::Save, record)));
    ASSERT_EQ(lark::local_store().shop_record(lark::ShopMode::Current), lark::ShopResult::Done);
    lark::TokenOwnerId.set(kShopId);
  }

  // The shop as the store holds it now (the current shop is put back).
  lark::CurrentShop stored_shop() {
    const lark::CurrentShop current = lark::current_shop();
    EXPECT_EQ(lark::local_store().shop_record(lark::ShopMode::Current), lark::ShopResult::Done);
    const lark::CurrentShop stored = lark::current_shop();
    lark::set_current_shop(current);
    return stored;
  }

  // The real main window with the session's units bound; `*fired` counts
  // the openings of the platform login and of the shop manager.
  void open_main_window() {
    window = rt::Window::load("main_window", [](rt::Window& w) { lark::bind_session_units(w); });
    window.timer(lark::kReloginTimer, [this] {
      window.timer(lark::kReloginTimer).stop();
      ++relogins;
    });
    window.timer(lark::kLoginWindowTimer, [this] {
      window.timer(lark::kLoginWindowTimer).stop();
      ++shop_manager_openings;
    });
    lark::SessionWindowHooks hooks;
    hooks.main_window = [this] { return window; };
    hooks.set_main_buttons_enabled = [this](bool disabled) { buttons_disabled += disabled ? 1 : 0; };
    lark::set_session_window_hooks(hooks);
  }

  // No program-folder file but the shop store and "Config.ini", no dialog and
  // no progress line holds a token, the secret or the back-office cookie.
  void expect_no_secrets() {
    const std::vector<std::string> secrets = {"acc-", "ref-", testsupport::FakeTokenServer::kSecret,
                                              "sess-77aa", "code-"};
    auto check = [&](const std::string& where, const std::string& text) {
      for (const std::string& secret : secrets)
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where;
    };
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(rt::native_path(testsupport::home()))) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      if (name == "shops.dat" || name == "Config.ini") continue;
      check(entry.path().string(), rt::read_file(rt::from_native_path(entry.path().string())));
    }
    for (const auto& box : rt::testing::shown_dialogs()) check("dialog", box.text);
    if (window.loaded()) check("progress box", window.edit_box(lark::kRefreshProgressBox).text());
  }

  // Lets queued window work and 1 ms timers run.
  static void pump() { lark::delay_us(50000); }

  testsupport::FakeTokenServer platform;
  testsupport::FakeBackOffice office;
  rt::Window window;
  std::atomic<int> relogins{0};
  std::atomic<int> shop_manager_openings{0};
  std::atomic<int> buttons_disabled{0};
};

}  // namespace sessiontest
