/*
 * Tests main_window_readers against the "main_window" form, loaded hidden. It checks that the form
 * holds every unit the readers use and that filling the two spec combos selects the Config.ini
 * choice without writing it. It checks that only a seller's choice is stored. It also checks that
 * read_publish_defaults turns the radios, combos and edit boxes into a PublishDefaults snapshot
 * that the read_* helpers render as request fields, including when a worker thread reads it. Each
 * test starts from rt::testing::reset, and TearDown destroys every window it loaded, then pumps
 * events.
 */
#include "store/main_window_readers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/service_settings.h"
#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/ini.h"

namespace lark {
namespace {

// The combos list these after "请选择", so a stored "1" selects 口味 (1219) and item 4 carries 尺码's
// 1226. The defaults for "请选择" are 颜色 for the first combo and 尺码 for the second.
const std::vector<PlatformSpec> kPlatformSpecs = {
    {"口味", 1219}, {"款式", 1218}, {"颜色", 1215}, {"尺码", 1226}};

// "<missing>" tells an absent key apart from any value a test or the code wrote.
std::string stored(std::string_view key) { return rt::ini_read(config_path(), "设置", key, "<missing>"); }

class MainWindowReaders : public ::testing::Test {
 protected:
  void SetUp() override { rt::testing::reset(); }
  void TearDown() override {
    for (auto& w : windows_) w.destroy();
    rt::wait_pumping(1000);
  }
  rt::Window main_window() {
    // Keeping each window in windows_ is what lets TearDown destroy it.
    windows_.push_back(rt::Window::load("main_window", {}, {.visible = false}));
    return windows_.back();
  }
  std::vector<rt::Window> windows_;
};

TEST_F(MainWindowReaders, MainWindowHoldsTheUnitsRead) {
  std::vector<rt::UnitSpec> units = publish_default_units();
  units.insert(units.end(), spec_units().begin(), spec_units().end());
  // An empty result means check_form_units reported no unit of the combined list.
  EXPECT_EQ(rt::check_form_units("main_window", units), std::vector<std::string>{});
}

TEST_F(MainWindowReaders, StartUpFillSelectsTheStoredSpecsAndWritesNothing) {
  struct Case {
    const char* spec1;  // stored "规格1"; nullptr: no Config.ini key
    const char* spec2;
    int index1, index2;
    const char *label1, *label2, *id1, *id2;
  } cases[] = {
      {nullptr, nullptr, 0, 0, "颜色:", "尺码:", "1215", "1226"},  // "请选择" stands for the defaults
      {"1", "2", 1, 2, "口味:", "款式:", "1219", "1218"},
      {"-1", "4", 0, 4, "颜色:", "尺码:", "1215", "1226"},
      {"5", "99", 0, 0, "颜色:", "尺码:", "1215", "1226"},  // beyond the items: item 0
      {"3", "abc", 3, 0, "颜色:", "尺码:", "1215", "1226"},
  };
  // Tracing the cases: "-1", "99" and "abc" select item 0 with the default labels, "4" selects the
  // last item, and "3" selects 颜色.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.spec1 ? c.spec1 : "-") + "/" + (c.spec2 ? c.spec2 : "-"));
    // Both keys are deleted first so no case sees a value stored by the previous one.
    rt::ini_delete_key(config_path(), "设置", "规格1");
    rt::ini_delete_key(config_path(), "设置", "规格2");
    if (c.spec1) {
      EXPECT_TRUE(rt::ini_write(config_path(), "设置", "规格1", c.spec1));
    }
    if (c.spec2) {
      EXPECT_TRUE(rt::ini_write(config_path(), "设置", "规格2", c.spec2));
    }
    // The values read before loading are what the end of the loop compares against, showing that
    // filling wrote nothing.
    const std::string before1 = stored("规格1"), before2 = stored("规格2");

    rt::Window window = main_window();
    const SpecChoice choice = fill_spec_combos(window, kPlatformSpecs);
    rt::Combo spec1 = window.combo("组合框_规格1"), spec2 = window.combo("组合框_规格2");
    EXPECT_EQ(spec1.count(), 5);
    EXPECT_EQ(spec1.item_text(0), "请选择");
    EXPECT_EQ(spec2.item_data(4), 1226);
    EXPECT_EQ(spec1.current(), c.index1);
    EXPECT_EQ(spec2.current(), c.index2);
    EXPECT_EQ(window.label("标签_商品属性_SKU1").text(), c.label1);
    EXPECT_EQ(window.label("标签_商品属性_SKU2").text(), c.label2);
    EXPECT_EQ(current_spec_names().spec1_id, c.id1);
    EXPECT_EQ(current_spec_names().spec2_id, c.id2);
    EXPECT_EQ(choice.spec1_label, c.label1);
    // Filling and selecting from code store nothing.
    EXPECT_EQ(stored("规格1"), before1);
    EXPECT_EQ(stored("规格2"), before2);
  }
}

TEST_F(MainWindowReaders, SellersChoiceIsStoredAndShownCodeChangesAreNot) {
  rt::Window window = main_window();
  // Binding must come before the choices below so that testing::choose reaches the handlers that
  // store the key.
  bind_spec_combos(window);
  fill_spec_combos(window, kPlatformSpecs);
  rt::Combo spec1 = window.combo("组合框_规格1"), spec2 = window.combo("组合框_规格2");

  // A selection made from code stores nothing, even with the handlers bound.
  spec1.set_current(2);
  spec2.set_current(1);
  EXPECT_EQ(stored("规格1"), "<missing>");
  EXPECT_EQ(stored("规格2"), "<missing>");

  rt::testing::choose(spec1, 2);
  EXPECT_EQ(stored("规格1"), "2");
  EXPECT_EQ(stored("规格2"), "<missing>");
  EXPECT_EQ(window.label("标签_商品属性_SKU1").text(), "款式:");
  // The other combo goes back to its stored item (none: "请选择").
  EXPECT_EQ(spec2.current(), 0);
  EXPECT_EQ(window.label("标签_商品属性_SKU2").text(), "尺码:");
  EXPECT_EQ(current_spec_names().spec1_name, "款式");
  EXPECT_EQ(current_spec_names().spec1_id, "1218");

  rt::testing::choose(spec2, 1);
  EXPECT_EQ(stored("规格2"), "1");
  EXPECT_EQ(window.label("标签_商品属性_SKU2").text(), "口味:");
  EXPECT_EQ(current_spec_names().spec2_id, "1219");

  // Choosing "请选择" stores "0" rather than deleting the key, and falls back to 颜色 1215. The second
  // combo keeps the 口味 chosen before.
  rt::testing::choose(spec1, 0);  // "请选择"
  EXPECT_EQ(stored("规格1"), "0");
  EXPECT_EQ(window.label("标签_商品属性_SKU1").text(), "颜色:");
  EXPECT_EQ(current_spec_names().spec1_name, "颜色");
  EXPECT_EQ(current_spec_names().spec1_id, "1215");
  EXPECT_EQ(current_spec_names().spec2_name, "口味");
}

TEST_F(MainWindowReaders, PublishDefaultsAreWhatTheControlsShow) {
  rt::Window window = main_window();
  rt::Combo countries = window.combo("组合框_国家列表");
  countries.add_item("日本", 11);
  countries.add_item("韩国", 12);
  countries.set_current(1);
  window.combo("组合框_商品分类").add_item("食品-零食|饼干|6311|1");
  window.combo("组合框_运费模板").add_item("包邮|778|1");
  // The freight combo ends with 偏远 at index 1, which is the one selected and later read back by
  // index 1.
  window.combo("组合框_运费模板").add_item("偏远|779|2", 0);
  window.combo("组合框_运费模板").set_current(1);

  // The form's own state: ordinary goods, no pre-sale, 48 hours, return yes, compensation no.
  PublishDefaults shown = read_publish_defaults(window);
  EXPECT_TRUE(shown.goods_type_ordinary);
  EXPECT_EQ(read_goods_type(shown), "1|0|0|0|0");
  EXPECT_EQ(read_presale_flag(shown), "0");
  // 48 hours is 172800 seconds, and without pre-sale the given time does not enter the result.
  EXPECT_EQ(read_shipping_time(shown, 1'700'000'000), "172800");
  EXPECT_EQ(read_seven_day_return(shown), "1");
  EXPECT_EQ(read_fake_compensation(shown), "0");

  // Each radio pair excludes only its twin.
  rt::testing::click(window.radio("单选框_商品类型_进口"));
  rt::testing::click(window.radio("单选框_商品预售_是"));
  rt::testing::click(window.radio("单选框_发货时间_24小时"));
  rt::testing::click(window.radio("单选框_七天退货_否"));
  rt::testing::click(window.radio("单选框_假一赔十_是"));
  shown = read_publish_defaults(window);
  // The last part follows the selected country's index, 1 for 韩国 here and 0 for 日本 in the worker
  // test.
  EXPECT_EQ(read_goods_type(shown), "2|韩国|12|国内仓|1");
  EXPECT_EQ(read_presale_flag(shown), "1");
  EXPECT_EQ(shown.presale_days_text, "");
  EXPECT_FALSE(shown.shipping_48_hours);
  EXPECT_EQ(read_seven_day_return(shown), "0");
  EXPECT_EQ(read_fake_compensation(shown), "1");
  int count = 0;
  EXPECT_EQ(get_combo_text(shown.category, 1, count), "食品-零食|饼干|6311|1");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(get_combo_text(shown.freight_template, 1, count), "偏远|779|2");

  // Pre-sale with an empty day box: 15 days; a typed count counts from the same now.
  constexpr std::int64_t kNow = 1'700'000'000;
  // An empty day box counts 15 days, so 1,700,000,000 + 1,296,000 = 1,701,296,000.
  EXPECT_EQ(read_shipping_time(shown, kNow), std::to_string(kNow + 15 * 86400));
  rt::testing::type_text(window.edit_box("编辑框_预售时间"), "7");
  EXPECT_EQ(read_shipping_time(read_publish_defaults(window), kNow), std::to_string(kNow + 7 * 86400));
  rt::testing::click(window.radio("单选框_商品预售_否"));
  // With pre-sale off and the 24-hour radio on, the result is a fixed 86400, not an offset from
  // now.
  EXPECT_EQ(read_shipping_time(read_publish_defaults(window), kNow), "86400");
}

TEST_F(MainWindowReaders, WorkerReadsTheSameSnapshot) {
  rt::Window window = main_window();
  window.combo("组合框_国家列表").add_item("日本", 11);
  window.combo("组合框_国家列表").set_current(0);
  rt::testing::click(window.radio("单选框_商品类型_进口"));
  rt::testing::type_text(window.edit_box("编辑框_预售时间"), "3");

  PublishDefaults from_worker;
  std::atomic<bool> finished{false};
  // The worker reads the controls while the main thread keeps pumping events, up to 5000 rounds,
  // until the read finishes.
  std::thread worker([&] {
    from_worker = read_publish_defaults(window);
    finished = true;
  });
  for (int i = 0; i < 5000 && !finished; ++i) rt::wait_pumping(1000);
  worker.join();
  EXPECT_EQ(read_goods_type(from_worker), "2|日本|11|国内仓|0");
  EXPECT_EQ(from_worker.presale_days_text, "3");
}

}  // namespace
}  // namespace lark
