// A shop for the goods-management tests: the loopback platform, back office
// and picture host with the shop model behind them, and a current shop whose
// back-office session is open.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shop_session_globals.h"
#include "store/app_flags.h"
#include "store/shop_store.h"
#include "tests/fakes/fake_shop.h"

namespace goodstest {

inline constexpr const char* kShopId = "445566";
inline constexpr const char* kSessionCookie = "PASS_ID=goods-session";

// A bare window standing in for the main window that owns the goods windows.
inline constexpr const char* kOwnerForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>owner</class><widget class="QWidget" name="owner">
 <property name="geometry"><rect><x>0</x><y>0</y><width>200</width><height>100</height></rect></property>
</widget><resources/><connections/></ui>)";

// The lines of a log box, without their CR LF.
inline std::vector<std::string> log_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

class GoodsShopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_.start();
    office_.set_session_cookie(kSessionCookie);
    lark::update_current_shop([](lark::CurrentShop& shop) {
      shop.shop_id = kShopId;
      shop.login_name = "小店主";
      shop.cookie = kSessionCookie;
      return true;
    });
    lark::WorkingShopId.set(kShopId);
    lark::BackOfficeUserId.set("9001");
    lark::ShopAuthorisedFlag = 1;
  }
  void TearDown() override {
    lark::ShopAuthorisedFlag = 0;
    lark::WorkingShopId.set("");
    lark::BackOfficeUserId.set("");
    lark::set_current_shop({});
  }

  testsupport::FakeOpenPlatform platform_;
  testsupport::FakeBackOffice office_;
  testsupport::FakeShop shop_{platform_, office_};
};

}  // namespace goodstest
