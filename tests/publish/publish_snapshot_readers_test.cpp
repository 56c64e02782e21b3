#include "publish/publish_snapshot_readers.h"

#include <gtest/gtest.h>

#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "tests/support/scoped_time_zone.h"

namespace lark {
namespace {

class PublishSnapshotReaders : public ::testing::Test {
 protected:
  void SetUp() override { rt::testing::reset(); }
  void TearDown() override {
    window_.destroy();
    rt::wait_pumping(1000);
  }
  rt::Window window_;
};

TEST_F(PublishSnapshotReaders, MainWindowHoldsTheUnitsRead) {
  EXPECT_EQ(rt::check_form_units("main_window", production_date_units()), std::vector<std::string>{});
}

TEST_F(PublishSnapshotReaders, SnapshotTakesWhatTheSellerPicked) {
  window_ = rt::Window::load("main_window", {}, {.visible = false});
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
  const ProductionDates dates = compute_production_dates(snapshot.production_dates, 1'776'000'000);
  EXPECT_EQ(dates.shelf_life_text, "180");
  EXPECT_EQ(dates.start, 1'772'294'400);  // 2026-03-01 00:00:00 +08:00
  EXPECT_EQ(dates.end, 1'773'158'399);    // 2026-03-10 23:59:59 +08:00
}

}  // namespace
}  // namespace lark
