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
#include "tests/journeys/back_office_pages.h"
#include "tests/journeys/journey_fixture.h"

namespace journey {
namespace {

class FirstDay : public Journey {
 protected:
  void TearDown() override {
    lark::set_login_callbacks({lark::login_address_change, lark::login_load_end});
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
      [&pages] {
        return evaluate_in_login_page("document.body ? document.body.dataset.run : ''") == pages.run();
      },
      30s));
  evaluate_in_login_page("location.href='/signin'; 'ok'");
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

  // Its categories and freight template fill the main window's lists.
  ASSERT_TRUE(testsupport::pump_until(
      [this] {
        return main.combo("组合框_商品分类").count() > 0 && main.combo("组合框_运费模板").count() > 0;
      },
      30s))
      << testing::PrintToString(warnings());
  EXPECT_EQ(main.combo("组合框_商品分类").item_text(0), "女装|连衣裙|50010850|1");
  EXPECT_EQ(main.combo("组合框_运费模板").item_text(0), "全国包邮|11|1");
  // The store holds it as the current shop. Asked only now: the category
  // timer the sign-in started reads the current shop when it fires, and an
  // emptied one would send it looking for no shop's categories.
  lark::set_current_shop({});
  ASSERT_EQ(lark::local_store().shop_record(lark::ShopMode::Current), lark::ShopResult::Done);
  EXPECT_EQ(lark::current_shop().shop_id, "778899");
  EXPECT_EQ(lark::current_shop().shop_name, "甲店铺");
  EXPECT_EQ(tokens.token_requests("authorization_code"), 1);

  // The engine may report the callback address again after the registration
  // ended: here the landing is reached again and the same code comes back.
  // The platform takes a code once, so it is not sent again and the seller
  // is told of no failure.
  std::atomic<int> callbacks{0};
  lark::set_login_callbacks({[&callbacks](const lark::BrowserObject& browser, const lark::BrowserFrame& frame,
                                          const std::string& url) {
                               if (url.find("/brdapp/pdd/open.php?code=") != std::string::npos) ++callbacks;
                               return lark::login_address_change(browser, frame, url);
                             },
                             lark::login_load_end});
  const std::vector<std::string> told = warnings();
  evaluate_in_login_page("location.href='/signin'; 'ok'");
  ASSERT_TRUE(
      testsupport::pump_until([&callbacks] { return callbacks > 0; }, 30s * testsupport::kCheckerSlowdown));
  // Cookies are answered in the order asked: a registration the callback
  // started has started once this answer is in.
  std::atomic<bool> answered{false};
  lark::request_browser_cookies(
      "", 0,
      [&answered](const std::string&, int, int) {
        answered = true;
        return 0;
      },
      0);
  ASSERT_TRUE(
      testsupport::pump_until([&answered] { return answered.load(); }, 30s * testsupport::kCheckerSlowdown));
  lark::wait_shop_registration();
  EXPECT_EQ(tokens.token_requests("authorization_code"), 1);
  EXPECT_EQ(warnings(), told);
  EXPECT_EQ(lark::ShopAuthorisedFlag.load(), 1);
}

}  // namespace
}  // namespace journey
