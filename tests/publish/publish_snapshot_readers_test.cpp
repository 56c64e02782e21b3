/*
 * Tests how publish settings reach a PublishSnapshot: read_publish_controls copies the main
 * window's shelf-life text and two date pickers as they stand, and fill_publish_snapshot adds the
 * current shop, the production-date categories and whatever the installed settings filler sets.
 * One test only checks that the main window form has the units production_date_units names. Each
 * test starts from rt::testing::reset(), and any window a test loaded is destroyed afterwards.
 */
#include "publish/publish_snapshot_readers.h"

#include <gtest/gtest.h>

#include "foundation/vendor_service.h"
#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/hooks.h"
#include "store/shop_store.h"
#include "tests/support/scoped_time_zone.h"

namespace lark {
namespace {

class PublishSnapshotReaders : public ::testing::Test {
  // Run without the shell, which installs these.
  const rt::testing::QuietHooks quiet_{"set_publish_settings_filler"};

 protected:
  void SetUp() override { rt::testing::reset(); }
  // The window is destroyed before events are pumped, so whatever its destruction queues is
  // handled before the next test resets the runtime.
  void TearDown() override {
    window_.destroy();
    rt::wait_pumping(1000);
  }
  rt::Window window_;
};

TEST_F(PublishSnapshotReaders, MainWindowHoldsTheUnitsRead) {
  // The check must report an empty list for the units production_date_units lists.
  EXPECT_EQ(rt::check_form_units("main_window", production_date_units()), std::vector<std::string>{});
}

TEST_F(PublishSnapshotReaders, SnapshotTakesWhatTheSellerPicked) {
  window_ = rt::Window::load("main_window", {}, {.visible = false});
  // Spaces are typed on purpose: the reader keeps the raw text, and only compute_production_dates
  // trims it to "180".
  rt::testing::type_text(window_.edit_box("编辑框_发布设置_保质期"), " 180 ");
  ASSERT_TRUE(window_.date_picker("日期框z").set_date_time("2026-03-01"));
  ASSERT_TRUE(window_.date_picker("日期框y").set_date_time("2026-03-10 15:30:00"));

  PublishSnapshot snapshot;
  snapshot.allow_republish = true;
  read_publish_controls(window_, snapshot);
  EXPECT_TRUE(snapshot.allow_republish);  // settings fields are the caller's
  EXPECT_EQ(snapshot.production_dates.shelf_life_text, " 180 ");
  EXPECT_EQ(snapshot.production_dates.start_date, datetime_from_parts({2026, 3, 1, 0, 0, 0}));
  EXPECT_EQ(snapshot.production_dates.end_date, datetime_from_parts({2026, 3, 10, 15, 30, 0}));

  // The picked range stands for a publish a month later: day start to day end, Beijing time.
  testsupport::ScopedTimeZone zone("Asia/Shanghai");
  // The publish time is given in Unix seconds. The end is the start plus nine whole days and 86399
  // seconds: 1'772'294'400 + 777'600 + 86'399 = 1'773'158'399.
  const ProductionDates dates = compute_production_dates(snapshot.production_dates, 1'776'000'000);
  EXPECT_EQ(dates.shelf_life_text, "180");
  EXPECT_EQ(dates.start, 1'772'294'400);  // 2026-03-01 00:00:00 +08:00
  EXPECT_EQ(dates.end, 1'773'158'399);    // 2026-03-10 23:59:59 +08:00
}

TEST_F(PublishSnapshotReaders, UntouchedDateBoxesReadAsToday) {
  window_ = rt::Window::load("main_window", {}, {.visible = false});
  start_production_date_boxes(window_);
  PublishSnapshot snapshot;
  read_publish_controls(window_, snapshot);
  // time_to_text of no value gives the current day, and both sides use the same format arguments,
  // so only the dates are compared and the time of day does not matter.
  const std::string today = time_to_text(std::nullopt, 1, 1);
  EXPECT_EQ(time_to_text(snapshot.production_dates.start_date, 1, 1), today);
  EXPECT_EQ(time_to_text(snapshot.production_dates.end_date, 1, 1), today);
}

TEST_F(PublishSnapshotReaders, FillerAndShopReachTheSnapshot) {
  const CurrentShop saved = current_shop();
  CurrentShop shop = saved;
  shop.shop_id = "778899";
  set_current_shop(shop);
  set_production_date_categories({"保健"});
  // The filler runs inside fill_publish_snapshot; here it is the only thing that sets second_hand.
  set_publish_settings_filler([](PublishSnapshot& s) { s.second_hand = true; });

  PublishSnapshot snapshot;
  fill_publish_snapshot(snapshot);
  EXPECT_TRUE(snapshot.second_hand);
  EXPECT_EQ(snapshot.shop_id, "778899");
  EXPECT_EQ(snapshot.production_date_categories, TextArray{"保健"});

  // With an empty filler installed, second_hand keeps its default of false.
  set_publish_settings_filler({});
  PublishSnapshot plain;
  fill_publish_snapshot(plain);
  EXPECT_FALSE(plain.second_hand);
  // The categories and the shop are global, so they are put back for later tests.
  set_production_date_categories({});
  set_current_shop(saved);
}

}  // namespace
}  // namespace lark
