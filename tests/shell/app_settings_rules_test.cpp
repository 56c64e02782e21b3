/*
 * Checks how stored setting text becomes typed AppSettings. It covers each reading rule on its
 * own, then read_app_settings fed through a key lookup, including the notes it records for values
 * that fall back to a default. It also covers how check boxes and edit boxes turn into stored
 * text, and load_settings filling both the app settings and the store settings from the config
 * file.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/service_settings.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "shell/app_settings.h"
#include "store/local_store_settings.h"
#include "tests/support/test_home.h"

namespace {

using lark::AppSettings;

// Any key not in the map is looked up as an empty string, which every rule reads like a missing
// value. The home folder "/home/seller" is where the default image folder comes from.
AppSettings read_from(const std::map<std::string, std::string>& stored) {
  return lark::read_app_settings(
      [&](std::string_view key) {
        auto it = stored.find(std::string(key));
        return it == stored.end() ? std::string() : it->second;
      },
      "/home/seller");
}

TEST(SettingRules, OneStoredTextThroughEveryRule) {
  struct Row {
    const char* text;
    int integer;
    bool nonzero, exactly_one, inverted;
    int at_least_one_200;
    const char* shelf_life;
  };
  // One text is traced through every rule. "1" is nonzero and exactly one, so inverted is false.
  // "2" is nonzero but not exactly one. "-5" is nonzero, but read_at_least_one gives the default
  // 200 because it is below 1, while the shelf life keeps "-5". Full-width "１", a leading space
  // and the comma in "1,200" all still read. Text that overflows a 32-bit integer reads as 0, the
  // same as missing.
  const Row rows[] = {
      {"", 0, false, false, true, 200, "365"},
      {"0", 0, false, false, true, 200, "365"},
      {"1", 1, true, true, false, 1, "1"},
      {"2", 2, true, false, false, 2, "2"},
      {"-5", -5, true, false, false, 200, "-5"},
      {"abc", 0, false, false, true, 200, "365"},
      {" 7", 7, true, false, false, 7, "7"},
      {"1,200", 1200, true, false, false, 1200, "1200"},
      {"１", 1, true, true, false, 1, "1"},
      // Not one whole number: read as missing, never as the leading digits.
      {"12abc", 0, false, false, true, 200, "365"},
      {"1.5", 0, false, false, true, 200, "365"},
      {"1e2", 0, false, false, true, 200, "365"},
      {"12元", 0, false, false, true, 200, "365"},
      {"99999999999", 0, false, false, true, 200, "365"},
      {"-99999999999", 0, false, false, true, 200, "365"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(lark::setting_integer(r.text), r.integer);
    EXPECT_EQ(lark::read_nonzero(r.text), r.nonzero);
    EXPECT_EQ(lark::read_exactly_one(r.text), r.exactly_one);
    EXPECT_EQ(lark::read_inverted(r.text), r.inverted);
    EXPECT_EQ(lark::read_at_least_one(r.text, 200), r.at_least_one_200);
    EXPECT_EQ(lark::read_shelf_life(r.text), r.shelf_life);
  }
}

// Each number key read with its own kind; a value that does not read is the
// key's default and a note names the key and the value.
TEST(SettingRules, NumberKeysReadTheirKindAndNoteWhatFellBack) {
  struct Row {
    const char* key;
    const char* stored;
    // A pointer to a member lets one table check a different AppSettings field on each row.
    std::int32_t AppSettings::*field;
    std::int32_t expected;
    // Tells whether exactly one unreadable note is expected; otherwise there must be none.
    bool noted;
  };
  // The keys read more loosely than setting_integer. "100件" gives 100 for the stock, and "12元" or
  // "￥12" gives 12 for the group markup. Yet "12元" for the stock falls back to 200 with a note. A
  // value that reads but is out of range, such as "-5" for the single-buy markup, takes the
  // default 30 silently. The group markup's default is 0.
  const Row rows[] = {
      {"商品_默认库存", "1,200", &AppSettings::default_stock, 1200, false},
      {"商品_默认库存", "１２", &AppSettings::default_stock, 12, false},
      {"商品_默认库存", "100件", &AppSettings::default_stock, 100, false},
      {"商品_默认库存", "", &AppSettings::default_stock, 200, false},
      {"商品_默认库存", "1.5", &AppSettings::default_stock, 200, true},
      {"商品_默认库存", "12元", &AppSettings::default_stock, 200, true},
      {"商品_默认库存", "1e2", &AppSettings::default_stock, 200, true},
      {"商品_默认库存", "abc5", &AppSettings::default_stock, 200, true},
      {"商品_默认库存", "12345678901", &AppSettings::default_stock, 200, true},
      {"商品_默认库存", "0.004", &AppSettings::default_stock, 200, true},
      {"团购价_采加", "12元", &AppSettings::group_price_markup, 12, false},
      {"团购价_采加", "￥12", &AppSettings::group_price_markup, 12, false},
      {"团购价_采加", "-5", &AppSettings::group_price_markup, -5, false},
      {"团购价_采加", "1.5", &AppSettings::group_price_markup, 0, true},
      {"市场价_团加", "1e2", &AppSettings::market_price_markup, 200, true},
      {"市场价_团加", "1,000", &AppSettings::market_price_markup, 1000, false},
      {"单买价_团加", "-5", &AppSettings::single_price_markup, 30, false},
      {"图片_过滤杂图_图片宽高", "1.5", &AppSettings::small_image_size, 250, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " = " + r.stored);
    const AppSettings s = read_from({{r.key, r.stored}});
    // Reads whichever field this row names.
    EXPECT_EQ(s.*r.field, r.expected);
    if (r.noted) {
      ASSERT_EQ(s.unreadable_notes.size(), 1u);
      // find returning 0 means the note begins with the quoted key and quoted value; the rest of
      // the note is not checked.
      EXPECT_EQ(
          s.unreadable_notes[0].find("设置“" + std::string(r.key) + "”的值“" + r.stored + "”无法识别为"), 0u)
          << s.unreadable_notes[0];
    } else {
      EXPECT_TRUE(s.unreadable_notes.empty());
    }
  }
}

TEST(SettingRules, NothingStoredGivesEveryDefault) {
  // An empty map stands for a config with nothing stored. The image folder then becomes the home
  // folder plus "/download/".
  const AppSettings s = read_from({});
  EXPECT_FALSE(s.notice_panel_hidden);
  EXPECT_TRUE(s.auto_choose_category);
  EXPECT_TRUE(s.allow_republish);
  EXPECT_EQ(s.small_image_size, 250);
  EXPECT_EQ(s.split_image_height, 960);
  EXPECT_EQ(s.default_stock, 200);
  EXPECT_EQ(s.market_price_markup, 200);
  EXPECT_EQ(s.single_price_markup, 30);
  EXPECT_EQ(s.shelf_life_text, "365");
  EXPECT_EQ(s.image_save_folder, "/home/seller/download/");
  EXPECT_EQ(s.export_products_per_file, 0);
  EXPECT_EQ(s.group_price_markup, 0);
  // Each listed flag must default to off.
  for (bool off : {s.merge_specs_into_one,
                   s.save_network_images_locally,
                   s.limit_price_markup,
                   s.second_hand_goods,
                   s.unlimited_title_length,
                   s.sku_image_per_size,
                   s.item_id_as_item_code,
                   s.item_code_as_sku_code,
                   s.keep_default_stock,
                   s.first_carousel_as_main_image,
                   s.drop_first_main_image,
                   s.skip_zero_stock_skus,
                   s.import_keeps_list,
                   s.import_hides_published,
                   s.filter_small_images,
                   s.split_tall_images,
                   s.markup_includes_pinduoduo,
                   s.encoding_compatible,
                   s.tray_mode,
                   s.edge_docking,
                   s.translucent_main_window})
    EXPECT_FALSE(off);
}

TEST(SettingRules, EachKeyUsesItsOwnRule) {
  // The same stored "2" turns one key off under the exactly-one rule and another on under the
  // nonzero rule. "-3" for the export size reads as 0. The image folder is trimmed of both
  // full-width and ASCII spaces.
  const AppSettings s = read_from({
      {"图片_自动分离", "2"},            // exactly 1: off
      {"图片_过滤杂图", "2"},            // nonzero: on
      {"采集_采集后自动优选分类", "0"},  // inverted: on
      {"发布设置_发布成功的商品允许再次发布", "1"},
      {"市场价_团加", "-5"},  // at least 1: default
      {"单买价_团加", "0"},
      {"团购价_采加", "-5"},  // used as read
      {"商品_默认库存", "abc"},
      {"数据备份_导出数据每份商品个数", "-3"},
      {"提示_主界面", "13"},
      {"图片_保存目录", "　 /data/pictures/ "},
      {"发布设置_保质期", "30"},
      {"主界面_透明化", "1"},
  });
  EXPECT_FALSE(s.split_tall_images);
  EXPECT_TRUE(s.filter_small_images);
  EXPECT_TRUE(s.auto_choose_category);
  EXPECT_FALSE(s.allow_republish);
  EXPECT_EQ(s.market_price_markup, 200);
  EXPECT_EQ(s.single_price_markup, 30);
  EXPECT_EQ(s.group_price_markup, -5);
  EXPECT_EQ(s.default_stock, 200);
  EXPECT_EQ(s.export_products_per_file, 0);
  EXPECT_TRUE(s.notice_panel_hidden);
  EXPECT_EQ(s.image_save_folder, "/data/pictures/");
  EXPECT_EQ(s.shelf_life_text, "30");
  EXPECT_TRUE(s.translucent_main_window);
  // For the notice panel, "13" hides it but "12" does not.
  EXPECT_FALSE(read_from({{"提示_主界面", "12"}}).notice_panel_hidden);
  // Under the inverted rule, stored "1" turns auto-choose off.
  EXPECT_FALSE(read_from({{"采集_采集后自动优选分类", "1"}}).auto_choose_category);
}

// The default stock and the three markups become every collected item's
// stock and prices: typed as a seller types an amount, they are read as the
// editor's boxes read one, never "1,000" as 1 or "１００" as nothing.
TEST(SettingRules, StockAndMarkupsReadAsTypedAmounts) {
  // Each typed form must give the same amount for the stock and all three markups.
  for (const auto& [typed, value] : {std::pair{"1,000", 1000}, {"１００", 100}, {" 100 ", 100}}) {
    SCOPED_TRACE(typed);
    const AppSettings s = read_from(
        {{"商品_默认库存", typed}, {"市场价_团加", typed}, {"单买价_团加", typed}, {"团购价_采加", typed}});
    EXPECT_EQ(s.default_stock, value);
    EXPECT_EQ(s.market_price_markup, value);
    EXPECT_EQ(s.single_price_markup, value);
    EXPECT_EQ(s.group_price_markup, value);
  }
}

TEST(SettingRules, ControlValuesCarryNoLineBreaks) {
  // The second argument inverts the box: a checked inverted box stores "0".
  EXPECT_EQ(lark::check_box_value(true, false), "1");
  EXPECT_EQ(lark::check_box_value(false, false), "0");
  EXPECT_EQ(lark::check_box_value(true, true), "0");
  EXPECT_EQ(lark::check_box_value(false, true), "1");
  // Line breaks are removed and the ends are trimmed of ASCII and full-width spaces, so "  12\r\n3
  // " becomes "123".
  EXPECT_EQ(lark::edit_box_value("  12\r\n3 "), "123");
  EXPECT_EQ(lark::edit_box_value("　abc　"), "abc");

  // write_setting strips the line breaks too, so "5\r\n00" is stored as "500" under the 设置
  // section.
  ASSERT_TRUE(lark::write_setting("商品_默认库存", "5\r\n00"));
  EXPECT_EQ(rt::ini_read(lark::config_path(), "设置", "商品_默认库存"), "500");
  // The section then lists only the key just written.
  EXPECT_EQ(rt::ini_keys(lark::config_path(), "设置"), std::vector<std::string>{"商品_默认库存"});
}

TEST(SettingRules, LoadWithoutWindowFillsTheSettingsAndTheStore) {
  // With no stored image folder, both settings objects take the test home's download folder with a
  // trailing slash.
  lark::load_settings(rt::Window(), false);
  EXPECT_EQ(lark::app_settings().image_save_folder, testsupport::home_path("download") + "/");
  EXPECT_EQ(lark::store_settings().image_save_folder, testsupport::home_path("download") + "/");

  ASSERT_TRUE(lark::write_setting("图片_保存目录", "/data/pictures/"));
  ASSERT_TRUE(lark::write_setting("商品_默认库存", "80"));
  // Values written since the last load appear only after load_settings runs again. The store
  // settings get the same image folder as the app settings.
  lark::load_settings(rt::Window(), false);
  EXPECT_EQ(lark::app_settings().default_stock, 80);
  EXPECT_EQ(lark::store_settings().image_save_folder, "/data/pictures/");
}

}  // namespace
