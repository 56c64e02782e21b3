// The batch edit's rules: character counting, the value rules, item codes,
// stock and the switches of "其他" over real products, and the backup names.
#include "store/batch_edit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <tuple>

#include "foundation/numbers.h"
#include "foundation/text_helpers.h"
#include "runtime/file_lock.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/hooks.h"
#include "runtime/process.h"
#include "runtime/recorddb.h"
#include "store/amount_formula.h"
#include "store/data_transfer.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_editor_logic.h"
#include "store/product_fields.h"
#include "store/product_record.h"
#include "store/product_records.h"
#include "store/sku_map.h"
#include "tests/support/lock_holder.h"
#include "tests/support/property.h"
#include "tests/support/pump_until.h"
#include "tests/support/seller_rights.h"

namespace {

using lark::TextArray;

const std::string kEmoji = "\x94\x39\xFC\x36";  // a four-byte GB18030 character

TEST(BatchEditCharacters, KeepOrOmitCountsCharactersNotBytes) {
  struct Case {
    std::string text;
    bool keep, from_tail;
    int n;
    std::string expected;
  } cases[] = {
      {"abcdef", true, true, 3, "def"},
      {"abcdef", false, true, 2, "abcd"},
      {"abcdef", true, false, 2, "ab"},
      {"abcdef", false, false, 2, "cdef"},
      {"abc", true, false, 3, "abc"},
      {"abc", true, true, 9, "abc"},
      {"abc", false, false, 3, ""},
      {"abc", false, true, 9, ""},
      {"a\r\nb", true, false, 2, "a\r\n"},
      {"a\r\nb", false, true, 2, "a"},
      {"中文ab", true, false, 1, "中"},
      {"ab中文", true, true, 1, "文"},
      {"X" + kEmoji + "Y", false, false, 2, "Y"},
      {"X" + kEmoji + "Y", true, true, 2, kEmoji + "Y"},
      {"X" + kEmoji, false, true, 1, "X"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lark::keep_or_omit_characters(c.text, c.keep, c.from_tail, c.n), c.expected)
        << c.text << " keep " << c.keep << " tail " << c.from_tail << " n " << c.n;
}

TEST(BatchEditCharacters, ClassesTakeWholeCharacters) {
  const std::string text = "A0中-b1" + kEmoji + "é";
  EXPECT_EQ(lark::extract_chars_of_class(text, 0), "A0中b1");
  EXPECT_EQ(lark::extract_chars_of_class(text, 1), "中");
  EXPECT_EQ(lark::extract_chars_of_class(text, 2), "Ab");
  EXPECT_EQ(lark::extract_chars_of_class(text, 3), "01");
}

TEST(BatchEditValues, TextModes) {
  using M = lark::BatchMode;
  const struct {
    std::string current;
    lark::BatchEditSettings settings;
    std::string expected;
  } cases[] = {
      {"旧标题", {.mode = M::ReplaceAll, .replacement = "新标题"}, "新标题"},
      {"连衣裙", {.mode = M::Affix, .prefix = "【新】", .suffix = "包邮"}, "【新】连衣裙包邮"},
      {"连衣裙", {.mode = M::Affix, .prefix = "【新】"}, "【新】连衣裙"},
      {"连衣裙", {.mode = M::Affix, .suffix = "包邮"}, "连衣裙包邮"},
      {"夏季连衣裙夏季", {.mode = M::FindReplace, .replacement = "秋季", .find = "夏季"}, "秋季连衣裙秋季"},
      // absent: unchanged, still written
      {"连衣裙", {.mode = M::FindReplace, .replacement = "秋季", .find = "毛衣"}, "连衣裙"},
      // empty replacement deletes
      {"夏季连衣裙", {.mode = M::FindReplace, .find = "夏季"}, "连衣裙"},
      {"连衣裙", {.mode = M::Switches, .replacement = "y", .find = "x"}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lark::apply_batch_edit_to_value(c.settings, c.current), c.expected)
        << static_cast<int>(c.settings.mode) << " " << c.current;
}

TEST(BatchEditFiles, BackupNamesCutOnlyAFinalDat) {
  const std::pair<std::string, std::string> cases[] = {
      {"/h/my.data/x.dat", "/h/my.data/x-【批量编辑前备份】.dat"},
      {"/h/goods/x.DAT", "/h/goods/x-【批量编辑前备份】.dat"},
      {"/h/in/商品", "/h/in/商品-【批量编辑前备份】.dat"},
      {"/h/in/a.dat.old", "/h/in/a.dat.old-【批量编辑前备份】.dat"},
  };
  for (const auto& [path, backup] : cases) EXPECT_EQ(lark::batch_edit_backup_path(path, ".dat"), backup);
  EXPECT_EQ(lark::batch_edit_backup_path("/h/x.dat", ".EDT"), "/h/x-【批量编辑前备份】.EDT");
  EXPECT_EQ(lark::batch_edit_files({"0---/a.dat---1---t", "1---/b.dat---1---t", "2---/a.dat---2---t", "bad"}),
            (TextArray{"/a.dat", "/b.dat"}));
}

// A run over the products a window was opened with asks first when the
// list no longer shows them so; a product on two rows counts once.
TEST(BatchEditDrift, NamesWhatLeftTheListOrTheSelection) {
  const TextArray opened = {"0---/a.dat---1---甲", "1---/a.dat---2---乙", "4---/a.dat---2---乙"};
  const std::string ask = "\r\n是否仍修改打开时选中的这 2 个商品？选“否”不修改任何商品。";
  const struct {
    const char* what;
    std::vector<std::string> listed, selected;
    lark::BatchEditDrift drift;
    std::string question;
  } cases[] = {
      {"as opened",
       {"/a.dat---1", "/a.dat---2", "/a.dat---3"},
       {"/a.dat---1", "/a.dat---2"},
       {2, 0, 0, 0},
       ""},
      {"one row of the twice-listed product unselected",
       {"/a.dat---1", "/a.dat---2", "/a.dat---2"},
       {"/a.dat---1", "/a.dat---2"},
       {2, 0, 0, 0},
       ""},
      {"deleted from the list",
       {"/a.dat---2"},
       {"/a.dat---2"},
       {2, 1, 0, 0},
       "本窗口打开时选中了 2 个商品，其中 1 个已不在商品列表中。" + ask},
      {"another row selected instead",
       {"/a.dat---1", "/a.dat---2", "/a.dat---3"},
       {"/a.dat---3"},
       {2, 0, 2, 1},
       "本窗口打开时选中了 2 个商品，其中 2 个已不再选中；现在选中的另外 1 个商品不会修改。" + ask},
      {"another list imported",
       {"/b.dat---1"},
       {},
       {2, 2, 0, 0},
       "本窗口打开时选中了 2 个商品，其中 2 个已不在商品列表中。" + ask},
      {"one gone, one unselected",
       {"/a.dat---2"},
       {},
       {2, 1, 1, 0},
       "本窗口打开时选中了 2 个商品，其中 1 个已不在商品列表中，1 个已不再选中。" + ask},
      {"a row added to the selection",
       {"/a.dat---1", "/a.dat---2", "/a.dat---3"},
       {"/a.dat---1", "/a.dat---2", "/a.dat---3"},
       {2, 0, 0, 1},
       "本窗口打开时选中了 2 个商品；现在选中的另外 1 个商品不会修改。" + ask},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const lark::BatchEditDrift drift = lark::batch_edit_drift(opened, c.listed, c.selected);
    EXPECT_EQ(drift.products, c.drift.products);
    EXPECT_EQ(drift.unlisted, c.drift.unlisted);
    EXPECT_EQ(drift.unselected, c.drift.unselected);
    EXPECT_EQ(drift.others, c.drift.others);
    EXPECT_EQ(lark::batch_edit_drift_question(drift), c.question);
  }
  EXPECT_EQ(lark::batch_edit_count_text(lark::batch_edit_keys(opened).size()), "将修改 2 个商品");
}

// The account of a run says what each of its lists is: SKUs that kept their
// value belong to edited products, never to products left as they were.
TEST(BatchEditReport, SaysWhatEachListIs) {
  const std::string kept = "商品“甲”：SKU“红 S”团购价计算后不大于0，保持原值";
  const std::string left = "商品“乙”：商品不存在";
  const auto ten_of = [](const std::string& line) {
    std::string lines;
    for (int i = 0; i < 10; ++i) lines += "\r\n" + line;
    return lines;
  };
  const auto more = [](int n) { return "\r\n……还有 " + std::to_string(n) + " 个商品未列出"; };
  const struct {
    int edited, skipped;
    std::vector<std::string> unchanged, kept;
    std::string text;
  } cases[] = {
      {3, 0, {}, {}, ""},
      {3, 0, {}, {kept}, "已修改 3 个商品，其中 1 个有SKU保持原值：\r\n" + kept},
      {2, 1, {left}, {}, "已修改 2 个商品，未修改 1 个：\r\n" + left},
      {2,
       1,
       {left},
       {kept},
       "已修改 2 个商品，未修改 1 个：\r\n" + left + "\r\n已修改的商品中 1 个有SKU保持原值：\r\n" + kept},
      {0,
       12,
       std::vector<std::string>(12, left),
       {},
       "已修改 0 个商品，未修改 12 个：" + ten_of(left) + more(2)},
      // A list past its lines leaves the next one its own.
      {1,
       12,
       std::vector<std::string>(12, left),
       {kept},
       "已修改 1 个商品，未修改 12 个：" + ten_of(left) + more(2) +
           "\r\n已修改的商品中 1 个有SKU保持原值：\r\n" + kept},
      {11,
       1,
       {left},
       std::vector<std::string>(11, kept),
       "已修改 11 个商品，未修改 1 个：\r\n" + left + "\r\n已修改的商品中 11 个有SKU保持原值：" +
           ten_of(kept) + more(1)},
  };
  for (const auto& c : cases) {
    lark::BatchEditSummary summary;
    summary.edited = c.edited;
    summary.skipped = c.skipped;
    summary.unchanged = c.unchanged;
    summary.kept = c.kept;
    EXPECT_EQ(lark::batch_edit_report_text(summary), c.text);
  }
}

// Each list of the account shows its first products, at most ten, in run
// order, and counts the ones it leaves out: every product is listed or
// counted once, whatever the length of the other list.
LARKSPAN_PROPERTY(BatchEditReport, ListsOrCountsEveryProductOfEachList, 500,
                  (std::uint8_t left_count, std::uint8_t kept_count)) {
  lark::BatchEditSummary summary;
  for (int i = 0; i < left_count % 40; ++i)
    summary.unchanged.push_back("商品“乙" + std::to_string(i) + "”：商品不存在");
  for (int i = 0; i < kept_count % 40; ++i)
    summary.kept.push_back("商品“甲" + std::to_string(i) + "”：SKU“红 S”团购价计算后不大于0，保持原值");
  summary.skipped = static_cast<int>(summary.unchanged.size());
  summary.edited = static_cast<int>(summary.kept.size());
  const std::string text = lark::batch_edit_report_text(summary);
  if (summary.unchanged.empty() && summary.kept.empty()) {
    RC_ASSERT(text.empty());
    return;
  }
  const std::string more = "……还有 ";
  std::vector<std::string> shown_left, shown_kept;
  std::size_t more_left = 0, more_kept = 0;
  std::vector<std::string>* last = nullptr;
  for (const std::string& line : lark::split_text(text, "\r\n")) {
    if (line.starts_with("商品“乙")) {
      shown_left.push_back(line);
      last = &shown_left;
    } else if (line.starts_with("商品“甲")) {
      shown_kept.push_back(line);
      last = &shown_kept;
    } else if (line.starts_with(more)) {
      // Told right after the lines of its own list, once.
      RC_ASSERT(last != nullptr);
      std::size_t& counted = last == &shown_left ? more_left : more_kept;
      RC_ASSERT(counted == 0u);
      counted = std::stoul(line.substr(more.size()));
      RC_ASSERT(line == more + std::to_string(counted) + " 个商品未列出");
    }
  }
  for (const auto& [shown, counted, all] : {std::tuple{&shown_left, more_left, &summary.unchanged},
                                            std::tuple{&shown_kept, more_kept, &summary.kept}}) {
    RC_ASSERT(shown->size() == std::min<std::size_t>(all->size(), 10));
    RC_ASSERT(std::equal(shown->begin(), shown->end(), all->begin()));
    RC_ASSERT(shown->size() + counted == all->size());
  }
}

// A run that ends with products it never wrote (their write failed, or the
// seller stopped it) tells them in the account beside the ones it left: the
// counts of a run's products are never fewer than it was asked to change.
TEST(BatchEditReport, CountsProductsAWriteFailureOrAStopLeft) {
  const std::string left = "商品“乙”：商品不存在";
  const struct {
    int edited, skipped, failed;
    bool stopped, disk_full;
    const char* said;  // what the account says of the products not written
  } cases[] = {
      {2, 1, 2, false, false, "失败"},
      {2, 1, 0, true, false, "停止"},
      {2, 1, 1, false, true, "停止"},
  };
  for (const auto& c : cases) {
    lark::BatchEditSummary summary;
    summary.edited = c.edited;
    summary.skipped = c.skipped;
    summary.failed = c.failed;
    summary.stopped = c.stopped;
    summary.disk_full = c.disk_full;
    summary.unchanged = {left};
    const std::string text = lark::batch_edit_report_text(summary);
    SCOPED_TRACE(text);
    EXPECT_NE(text.find(c.said), std::string::npos);
    // "未修改 1 个" over a run that also left failed products undercounts them.
    if (c.failed > 0) {
      EXPECT_EQ(text.find("未修改 " + std::to_string(c.skipped) + " 个："), std::string::npos);
    }
  }
}

// Whatever left them, the account's two counts add up to every product the
// run was given: none goes uncounted, none is counted twice.
LARKSPAN_PROPERTY(BatchEditReport, CountsAddUpToEveryProductOfTheRun, 300,
                  (std::uint8_t edited, std::uint8_t skipped, std::uint8_t failed, std::uint8_t unreached,
                   bool stopped)) {
  lark::BatchEditSummary summary;
  summary.edited = edited % 30;
  summary.skipped = 1 + skipped % 30;
  summary.failed = failed % 30;
  summary.unreached = unreached % 30;
  summary.stopped = stopped;
  summary.unchanged.assign(static_cast<std::size_t>(summary.skipped), "商品“乙”：商品不存在");
  const std::string text = lark::batch_edit_report_text(summary);
  const auto count_after = [&text](const std::string& words) {
    const std::size_t at = text.find(words);
    RC_ASSERT(at != std::string::npos);
    return std::stoi(text.substr(at + words.size()));
  };
  RC_ASSERT(count_after("已修改 ") + count_after("未修改 ") ==
            summary.edited + summary.skipped + summary.failed + summary.unreached);
  RC_ASSERT((text.find("停止") != std::string::npos) == stopped);
}

// The whole account of a run that left products unwritten: every product
// not changed is counted once, the failed and unreached ones named apart
// from the listed ones.
TEST(BatchEditReport, CountsEachProductLeftOnceWhateverLeftIt) {
  const std::string left = "商品“乙”：商品不存在";
  const std::string kept = "商品“甲”：SKU“红 S”团购价计算后不大于0，保持原值";
  const struct {
    int failed, unreached;
    bool stopped, disk_full;
    std::vector<std::string> unchanged, kept;
    std::string text;
  } cases[] = {
      {2,
       0,
       false,
       false,
       {left},
       {},
       "已修改 2 个商品，未修改 3 个（写入失败 2 个），其余 1 个：\r\n" + left},
      {0,
       3,
       true,
       false,
       {left},
       {},
       "已修改 2 个商品，未修改 4 个（批量编辑已停止，未处理 3 个），其余 1 个：\r\n" + left},
      {1,
       2,
       false,
       true,
       {left},
       {},
       "已修改 2 个商品，未修改 4 个（写入失败 1 个；批量编辑已停止，未处理 2 个），其余 1 个：\r\n" + left},
      // Nothing listed as left: the kept SKUs follow under their own heading.
      {0,
       3,
       true,
       false,
       {},
       {kept},
       "已修改 2 个商品，未修改 3 个（批量编辑已停止，未处理 3 个）\r\n已修改的商品中 1 "
       "个有SKU保持原值：\r\n" +
           kept},
      // A failure alone has been told by its own message.
      {2, 0, false, false, {}, {}, ""},
  };
  for (const auto& c : cases) {
    lark::BatchEditSummary summary;
    summary.edited = 2;
    summary.skipped = static_cast<int>(c.unchanged.size());
    summary.failed = c.failed;
    summary.unreached = c.unreached;
    summary.stopped = c.stopped;
    summary.disk_full = c.disk_full;
    summary.unchanged = c.unchanged;
    summary.kept = c.kept;
    EXPECT_EQ(lark::batch_edit_report_text(summary), c.text);
  }
}

// Products in a day file of the test's program folder.
// A stock formula as the window reads it; the rounding a price would take
// is on, and a stock must not follow it.
lark::BatchEditSettings stock_formula(lark::PriceRule rule, const char* operand) {
  lark::BatchEditSettings s;
  s.target = lark::BatchTarget::Stock;
  s.mode = lark::BatchMode::Formula;
  s.sku_part = lark::kSkuPartStock;
  s.formula = {.rule = rule,
               .operand = lark::parse_amount(operand),
               .rounding = lark::PriceRounding::kWholeYuan,
               .stock = true};
  return s;
}

class BatchEditRun : public ::testing::Test {
 protected:
  void SetUp() override { lark::local_store().make_working_folders(); }
  void TearDown() override { rt::recorddb_release_all(); }

  std::string add(const std::string& item_code, const std::string& sku_map) {
    const lark::ProductReservation r = lark::reserve_product(lark::local_store());
    EXPECT_EQ(r.result, lark::ProductResult::Done);
    EXPECT_EQ(
        lark::append_product(lark::local_store(), r.key,
                             {{1, std::to_string(r.number)}, {4, "标题"}, {6, item_code}, {11, sku_map}}),
        lark::ProductResult::Done);
    return r.key;
  }
  static std::string item(const std::string& key, int row = 0) {
    return std::to_string(row) + "---" + key + "---标题";
  }
  static TextArray items(const std::vector<std::string>& keys) {
    TextArray out;
    for (const std::string& key : keys) out.push_back(item(key));
    return out;
  }
  static std::string field(const std::string& key, int n) {
    return lark::read_product_field(lark::local_store(), key, n).value;
  }
  // A product of one SKU at 10.00 whose 市场价 is `market`.
  std::string add_with_market_price(const std::string& market) {
    const lark::ProductReservation r = lark::reserve_product(lark::local_store());
    EXPECT_EQ(r.result, lark::ProductResult::Done);
    EXPECT_EQ(lark::append_product(lark::local_store(), r.key,
                                   {{lark::kProductNumberField, std::to_string(r.number)},
                                    {lark::kTitleField, "标题"},
                                    {lark::kSkuMapField, sku("10.00", "7")},
                                    {lark::kMarketPriceField, market}}),
              lark::ProductResult::Done);
    return r.key;
  }
  static lark::BatchEditSettings market_price_formula(lark::PriceRule rule, const std::string& operand) {
    lark::BatchEditSettings s;
    s.target = lark::BatchTarget::Price;
    s.price = lark::BatchPrice::Market;
    s.mode = lark::BatchMode::Formula;
    s.market_price = true;
    s.formula = {.rule = rule, .operand = lark::parse_amount(operand)};
    return s;
  }
  static std::string sku(const std::string& price, const std::string& stock) {
    return "0*M*-*FG3*红色*M*-*FG3*S*M*-*FG3*0*M*-*FG3*" + price + "*M*-*FG3*" + price + "*M*-*FG3*" + stock +
           "*M*-*FG3*0";
  }
};

TEST_F(BatchEditRun, ItemCodesUniformOrCounting) {
  const std::vector<std::string> keys = {add("x", ""), add("x", ""), add("x", "")};
  lark::BatchEditSettings counting;
  counting.target = lark::BatchTarget::ItemCode;
  counting.mode = lark::BatchMode::ItemCode;
  counting.counting = true;
  counting.letters = lark::extract_chars_of_class("A001", 2);
  counting.digits = lark::extract_chars_of_class("A001", 3);
  counting.step = "1";
  EXPECT_EQ(lark::run_batch_edit_items(counting, items(keys), {}, {}).edited, 3);
  EXPECT_EQ(field(keys[0], 6), "A2");
  EXPECT_EQ(field(keys[1], 6), "A3");
  EXPECT_EQ(field(keys[2], 6), "A4");

  lark::BatchEditSettings uniform;
  uniform.target = lark::BatchTarget::ItemCode;
  uniform.mode = lark::BatchMode::ItemCode;
  uniform.replacement = "KX-9";
  lark::run_batch_edit_items(uniform, items(keys), {}, {});
  for (const std::string& key : keys) EXPECT_EQ(field(key, 6), "KX-9");
}

// A stock is whole, cut as the editor's 批量设置 cuts it (7 x 1.5 is 10).
TEST_F(BatchEditRun, StockFormulasGiveWholeUnitsAndSumTheTotal) {
  const std::string key = add("x", sku("10", "7") + "*M*-*FG2*" + sku("20", "10"));
  lark::BatchEditSettings s = stock_formula(lark::PriceRule::kMultiply, "1.5");
  lark::run_batch_edit_items(s, items({key}), {}, {});
  TextArray stocks;
  lark::get_sku_column(field(key, 11), 0, lark::kSkuPartStock, stocks);
  EXPECT_EQ(stocks, (TextArray{"10", "15"}));
  EXPECT_EQ(field(key, 53), "25");
  EXPECT_EQ(field(key, 7), "10.00-20.00");  // prices untouched

  s.formula = stock_formula(lark::PriceRule::kSet, "5").formula;
  lark::run_batch_edit_items(s, items({key}), {}, {});
  lark::get_sku_column(field(key, 11), 0, lark::kSkuPartStock, stocks);
  EXPECT_EQ(stocks, (TextArray{"5", "5"}));
  EXPECT_EQ(field(key, 53), "10");

  // Sold out: the total the list shows is what the platform will get, not the default stock.
  s.formula.operand = 0;
  lark::run_batch_edit_items(s, items({key}), {}, {});
  lark::get_sku_column(field(key, 11), 0, lark::kSkuPartStock, stocks);
  EXPECT_EQ(stocks, (TextArray{"0", "0"}));
  EXPECT_EQ(field(key, 53), "0");
}

// A formula whose result a record cannot hold (below 0, past 999999999) is
// no price or stock the seller asked for: 批量设置 in the editor keeps such a
// cell or refuses, and the batch edit window must not store it either.
TEST_F(BatchEditRun, FormulasNeverStoreAnAmountPastWhatARecordHolds) {
  const struct {
    const char* what;
    lark::BatchTarget target;
    lark::BatchPrice which_price;
    int sku_part;
    lark::PriceRule rule;
    const char* operand;
    const char* price;  // each SKU's group price, or the market price
    const char* stock;
  } cases[] = {
      {"group price below 0", lark::BatchTarget::Price, lark::BatchPrice::Group, lark::kSkuPartGroupPrice,
       lark::PriceRule::kSubtract, "20", "10.00", "7"},
      {"group price past the bound", lark::BatchTarget::Price, lark::BatchPrice::Group,
       lark::kSkuPartGroupPrice, lark::PriceRule::kAdd, "100", "999999990.00", "7"},
      {"stock past the bound", lark::BatchTarget::Stock, lark::BatchPrice::None, lark::kSkuPartStock,
       lark::PriceRule::kMultiply, "7", "10.00", "999999999"},
      {"market price below 0", lark::BatchTarget::Price, lark::BatchPrice::Market, 0,
       lark::PriceRule::kSubtract, "20", "10.00", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const lark::ProductReservation r = lark::reserve_product(lark::local_store());
    ASSERT_EQ(r.result, lark::ProductResult::Done);
    ASSERT_EQ(lark::append_product(lark::local_store(), r.key,
                                   {{1, std::to_string(r.number)},
                                    {4, "标题"},
                                    {11, sku(c.price, c.stock)},
                                    {24, c.price},
                                    {53, c.stock}}),
              lark::ProductResult::Done);
    const std::string map = field(r.key, 11), market = field(r.key, 24);
    lark::BatchEditSettings s;
    s.target = c.target;
    s.price = c.which_price;
    s.mode = lark::BatchMode::Formula;
    s.formula = {.rule = c.rule,
                 .operand = lark::parse_amount(c.operand),
                 .stock = c.target == lark::BatchTarget::Stock};
    s.sku_part = c.sku_part;
    s.market_price = c.which_price == lark::BatchPrice::Market;
    lark::run_batch_edit_items(s, items({r.key}), {}, {});
    EXPECT_EQ(field(r.key, 11), map);
    EXPECT_EQ(field(r.key, 24), market);
  }
}

// A blank 市场价 (an older or imported record) is no price for a formula to
// start from, as a blank SKU price is none in the editor's 批量设置: adding
// to it would send the shop a 市场价 the seller never gave.
LARKSPAN_PROPERTY(BatchEditMarketPrice, AFormulaMakesNoPriceOfABlankOne, 300,
                  (std::uint32_t cents, std::uint8_t rule_at, std::uint8_t blank_at)) {
  static constexpr lark::PriceRule kRules[] = {lark::PriceRule::kAdd, lark::PriceRule::kSubtract,
                                               lark::PriceRule::kMultiply, lark::PriceRule::kDivide};
  static const char* const kBlanks[] = {"", " ", "\t", "  "};
  const lark::PriceRule rule = kRules[rule_at % std::size(kRules)];
  const std::string operand = lark::cents_text(1 + static_cast<std::int64_t>(cents % 100000));
  lark::AmountFormula formula;
  RC_ASSERT(lark::read_amount_formula(rule, operand, false, lark::PriceRounding::kNone, "加减乘除的数值",
                                      formula) == "");
  const std::string blank = kBlanks[blank_at % std::size(kBlanks)];
  const lark::FormulaValueResult market = lark::apply_amount_formula_to_value(formula, blank, "市场价");
  RC_ASSERT(market.value.empty());
  RC_ASSERT(market.refusal.find("市场价") != std::string::npos);
}

// The window's road over a record whose 市场价 came blank: the product is
// left as it was and told, never given "5.00".
TEST_F(BatchEditRun, AFormulaLeavesABlankMarketPriceBlank) {
  const struct {
    lark::PriceRule rule;
    const char* operand;
  } formulas[] = {
      {lark::PriceRule::kAdd, "5"}, {lark::PriceRule::kAdd, "0.01"}, {lark::PriceRule::kDivide, "0.5"}};
  for (const auto& f : formulas) {
    SCOPED_TRACE(f.operand);
    const std::string key = add_with_market_price("");
    const lark::BatchEditSummary summary =
        lark::run_batch_edit_items(market_price_formula(f.rule, f.operand), items({key}), {}, {});
    EXPECT_EQ(field(key, 24), "");
    EXPECT_EQ(summary.edited, 0);
    ASSERT_EQ(summary.unchanged.size(), 1u);
    EXPECT_NE(summary.unchanged[0].find("市场价"), std::string::npos) << summary.unchanged[0];
  }
}

// A 市场价 kept as a range is priced from the high end publishing sends and
// the editor shows: the text after its dash, whatever the numbers on either
// side of it.
TEST_F(BatchEditRun, AFormulaPricesAMarketPriceRangeFromWhatPublishingReads) {
  const struct {
    const char* market;
    const char* high_end;  // as publishing and the editor read it
    const char* after;     // + 5
  } cases[] = {
      {"30.00-60.00", "60.00", "65.00"}, {"0.00-40.00", "40.00", "45.00"}, {"40.00-0", "0", "5.00"},
      {"-5.00", "5.00", "10.00"},        {"12.50", "12.50", "17.50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.market);
    std::string unused_flag;
    EXPECT_EQ(lark::split_price_range(c.market, 2, unused_flag), c.high_end);
    const std::string key = add_with_market_price(c.market);
    EXPECT_EQ(
        lark::run_batch_edit_items(market_price_formula(lark::PriceRule::kAdd, "5"), items({key}), {}, {})
            .edited,
        1);
    EXPECT_EQ(field(key, lark::kMarketPriceField), c.after);
  }
}

// The same stock formula gives the same stock whether the seller runs it in
// the editor's 批量设置 or in the batch edit window: 7 ÷ 2 is not 3 in one
// and 4 in the other.
TEST_F(BatchEditRun, AStockFormulaGivesWhatTheEditorsBatchSetGives) {
  for (const auto& [rule, operand] :
       {std::pair{lark::PriceRule::kDivide, "2"}, {lark::PriceRule::kMultiply, "1.5"}}) {
    SCOPED_TRACE(operand);
    const std::string key = add("x", sku("10.00", "7"));
    const lark::BatchEditSettings s = stock_formula(rule, operand);
    lark::run_batch_edit_items(s, items({key}), {}, {});
    TextArray stocks;
    lark::get_sku_column(field(key, 11), 0, lark::kSkuPartStock, stocks);

    lark::SkuGrid grid = lark::sku_grid_from_map(sku("10.00", "7"));
    ASSERT_EQ(
        lark::apply_to_sku_column(grid, lark::kGridStock, rule, operand, lark::PriceRounding::kNone, false),
        "");
    ASSERT_EQ(stocks.size(), 1u);
    EXPECT_EQ(lark::text_to_integer(stocks[0]), lark::text_to_integer(grid.rows[0][lark::kGridStock]));
  }
}

TEST_F(BatchEditRun, OtherWithNothingTickedChangesNothing) {
  const std::vector<std::string> keys = {add("x", ""), add("y", "")};
  const std::string saved = field(keys[0], 54);
  lark::BatchEditSettings s;
  s.target = lark::BatchTarget::Other;
  s.mode = lark::BatchMode::Switches;
  const lark::BatchEditSummary summary = lark::run_batch_edit_items(s, items(keys), {}, {});
  EXPECT_EQ(summary.edited, 0);
  EXPECT_EQ(summary.skipped, 2);
  EXPECT_EQ(field(keys[0], 54), saved);

  s.switch_pairs = {"45*M*-*FG4*1", "10*M*-*FG4*S,M"};
  EXPECT_EQ(lark::run_batch_edit_items(s, items(keys), {}, {}).edited, 2);
  EXPECT_EQ(field(keys[1], 45), "1");
  EXPECT_EQ(field(keys[1], 10), "S,M");
  EXPECT_NE(field(keys[1], 54), "");
}

// A change that leaves the field as it was is no edit: the product is told
// among those not changed, with why, and keeps its saved time, so neither
// the count "已修改 n 个商品" nor a publish run that read it before hears of
// a change that never happened.
TEST_F(BatchEditRun, AChangeToTheSameValueIsNoEdit) {
  const auto title_replace = [] {
    lark::BatchEditSettings s;
    s.target = lark::BatchTarget::Title;
    s.mode = lark::BatchMode::FindReplace;
    s.find = "春款";
    s.replacement = "夏款";
    return s;
  };
  const auto title_keep = [] {
    lark::BatchEditSettings s;
    s.target = lark::BatchTarget::Title;
    s.mode = lark::BatchMode::KeepCharacters;
    s.characters = 5;  // "标题" is two characters
    return s;
  };
  const auto same_item_code = [] {
    lark::BatchEditSettings s;
    s.target = lark::BatchTarget::ItemCode;
    s.mode = lark::BatchMode::ItemCode;
    s.replacement = "x";
    return s;
  };
  const struct {
    const char* change;
    lark::BatchEditSettings settings;
  } rows[] = {
      {"替换标题中没有的文字", title_replace()},
      {"保留的字数不少于标题", title_keep()},
      {"货号改为原来的货号", same_item_code()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.change);
    const std::string key = add("x", "");
    const std::string saved = field(key, 54);
    const lark::BatchEditSummary summary = lark::run_batch_edit_items(row.settings, items({key}), {}, {});
    EXPECT_EQ(summary.edited, 0);
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(field(key, 54), saved);
    EXPECT_EQ(field(key, 4), "标题");
  }
}

TEST_F(BatchEditRun, OmittingEverythingLeavesTheProductAlone) {
  const std::string key = add("x", "");
  lark::BatchEditSettings s;
  s.target = lark::BatchTarget::Title;
  s.mode = lark::BatchMode::OmitCharacters;
  s.characters = 2;  // "标题" is two characters
  const lark::BatchEditSummary summary =
      lark::run_batch_edit_items(s, {item(key), "broken item", item(key + "9")}, {}, {});
  EXPECT_EQ(summary.edited, 0);
  EXPECT_EQ(summary.skipped, 3);
  EXPECT_EQ(field(key, 4), "标题");
}

TEST_F(BatchEditRun, BackupIsAVerifiedCopyAndAFailureKeepsTheOldOne) {
  const std::string key = add("x", "");
  std::string path, number;
  ASSERT_TRUE(lark::split_product_key(key, path, number));
  const std::string backup = lark::batch_edit_backup_path(path, ".dat");
  ASSERT_EQ(lark::backup_product_files({path, path + ".missing"}).result, lark::ProductResult::Done);
  rt::RecordDb copy;
  ASSERT_TRUE(copy.open(backup, lark::product_table_password()));
  EXPECT_EQ(copy.record_count(), 1);
  ASSERT_TRUE(copy.first());
  EXPECT_EQ(copy.read(6), "x");
  copy.close();
  rt::recorddb_release(backup);

  // A copy that is no product data file is never put in place.
  const std::string junk = rt::join_path(rt::program_folder(), "goods/junk.dat");
  ASSERT_TRUE(rt::write_file(junk, "not a table"));
  const std::string before = rt::read_file(backup);
  EXPECT_EQ(lark::backup_product_data_file(junk, backup).result, lark::ProductResult::Failed);
  EXPECT_EQ(rt::read_file(backup), before);
}

// A day file the seller may not read stops the backup: the seller is told
// that file and why, not a part-made copy that is gone again.
TEST_F(BatchEditRun, ABackupOfADayFileThatCannotBeReadNamesThatFile) {
  std::string path, number;
  ASSERT_TRUE(lark::split_product_key(add("x", ""), path, number));
  rt::recorddb_release_all();
  ASSERT_EQ(::chmod(rt::native_path(path).c_str(), 0), 0);
  lark::ProductCall backed_up;
  testsupport::with_seller_rights([&] {
    backed_up = lark::backup_product_files({path});
    return true;
  });
  ASSERT_EQ(::chmod(rt::native_path(path).c_str(), 0600), 0);
  EXPECT_EQ(backed_up.result, lark::ProductResult::Failed);
  EXPECT_NE(backed_up.cause.find(path), std::string::npos) << backed_up.cause;
  EXPECT_EQ(backed_up.cause.find(".part"), std::string::npos) << backed_up.cause;
}

// A product file imported from elsewhere sits among the seller's own files
// (the Desktop): a backup removes only cut-off copies of its own backup, and
// the start-up sweep of the goods folder only cut-off batch-edit backups.
TEST_F(BatchEditRun, OnlyTheProgramsOwnCutOffCopiesAreRemoved) {
  std::string day, number;
  ASSERT_TRUE(lark::split_product_key(add("x", ""), day, number));
  rt::recorddb_release(day);
  const std::string desktop = rt::join_path(rt::program_folder(), "Desktop");
  ASSERT_TRUE(rt::ensure_dir(desktop));
  const std::string imported = rt::join_path(desktop, "导入的商品.dat");
  ASSERT_TRUE(rt::copy_file(day, imported, false));
  const std::string backup = lark::batch_edit_backup_path(imported, ".dat");
  const std::string goods = rt::join_path(rt::program_folder(), "goods");
  const std::string own = std::to_string(rt::current_process_id());
  struct Case {
    std::string path;
    bool removed;
  } cases[] = {
      {desktop + "/holiday-video.part1", false},
      {desktop + "/holiday-video.part2", false},
      {desktop + "/其它-【批量编辑前备份】.dat.part1", false},  // another file's: not this run's to judge
      {backup + ".part1", true},                                // an older version's, cut off
      {backup + ".part999999999-1", true},                      // of a program that has ended
      {backup + ".part" + own + "-77", false},                  // being made right now
      {backup + ".partial", false},
      {goods + "/我的备份.part2", false},
      {lark::batch_edit_backup_path(day, ".dat") + ".part3", true},
  };
  for (const Case& c : cases) ASSERT_TRUE(rt::write_file(c.path, "bytes")) << c.path;

  ASSERT_EQ(lark::backup_product_files({imported}).result, lark::ProductResult::Done);
  lark::remove_interrupted_batch_edit_backups(goods);
  for (const Case& c : cases) EXPECT_EQ(rt::file_exists(c.path), !c.removed) << c.path;
  EXPECT_TRUE(rt::file_exists(backup));
}

// Another program stopped in the middle of a write to the day file: the
// run's products all live there, so the seller waits out the holder once
// and is told once, not once more for every product after the first.
TEST_F(BatchEditRun, AHolderOfTheDayFileIsWaitedForOnceARun) {
  const std::vector<std::string> keys = {add("x", ""), add("x", ""), add("x", "")};
  rt::recorddb_release_all();
  const std::string day_file = lark::split_text(keys[0], "---")[0];
  const auto holder = testsupport::LockHolder::table_writer(rt::native_path(day_file));
  ASSERT_TRUE(holder->holding());
  std::atomic<int> waits_run_out{0};
  // Stretched on a checker build, where an ordinary turn may take longer.
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(50 * testsupport::kCheckerSlowdown));
  rt::testing::set_before_holder_look([&] { ++waits_run_out; });
  lark::BatchEditSettings uniform;
  uniform.target = lark::BatchTarget::ItemCode;
  uniform.mode = lark::BatchMode::ItemCode;
  uniform.replacement = "KX-9";
  std::vector<std::string> told;
  lark::BatchEditCallbacks callbacks;
  callbacks.message = [&](std::string_view text) { told.emplace_back(text); };
  const lark::BatchEditSummary summary = lark::run_batch_edit_items(uniform, items(keys), {}, callbacks);
  rt::testing::set_before_holder_look({});
  rt::testing::set_lock_wait_bound({});
  EXPECT_EQ(summary.edited, 0);
  EXPECT_EQ(waits_run_out.load(), 1) << "each product waited for the holder again";
  ASSERT_EQ(told.size(), 1u) << "the same holder was told of once for each product";
  EXPECT_NE(told[0].find(holder->as_told()), std::string::npos) << told[0];
}

// An import of a file another program is in the middle of writing gives up
// as a pick or an export does: the seller is told which program holds
// which file, not only that the file did not open.
TEST_F(BatchEditRun, AnImportThatGivesUpOnAWriterNamesIt) {
  const std::string path = rt::join_path(rt::program_folder(), "导入的商品.dat");
  ASSERT_TRUE(lark::create_product_data_file(path));
  rt::recorddb_release_all();
  const auto holder = testsupport::LockHolder::table_writer(rt::native_path(path));
  ASSERT_TRUE(holder->holding());
  rt::testing::reset();
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(50));
  lark::import_products_from(path);
  rt::testing::set_lock_wait_bound({});
  std::vector<std::string> told;
  for (const auto& d : rt::testing::shown_dialogs())
    if (d.kind == "message") told.push_back(d.text);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(holder->as_told()), std::string::npos) << told[0];
  EXPECT_NE(told[0].find(path), std::string::npos) << told[0];
}

// An export whose file cannot be made says why, as the read of the same
// export does: another program making a file in the chosen folder, stuck
// there, is named with the folder, not only that the file did not open.
TEST_F(BatchEditRun, AnExportThatGivesUpOnTheFoldersCreatorNamesIt) {
  const rt::testing::QuietHooks quiet{"set_data_job_hooks"};  // no main window's buttons here
  const std::string key = add("x", "");
  rt::Window::Options hidden;
  hidden.visible = false;
  rt::Window main = rt::Window::load("main_window", {}, hidden);
  lark::set_main_list_window(main);
  const lark::ProductFields product = lark::read_product(lark::local_store(), key, "\n");
  ASSERT_EQ(product.result, lark::ProductResult::Done);
  lark::append_list_rows(lark::main_product_list(), {lark::list_row_cells(product.values, "未发布", key)});
  const std::string folder = rt::join_path(rt::program_folder(), "导出");
  ASSERT_TRUE(rt::ensure_dir(folder));
  testsupport::LockHolder other(rt::native_path(folder));
  ASSERT_TRUE(other.holding());
  rt::testing::reset();
  rt::testing::set_lock_wait_bound(std::chrono::milliseconds(50));
  lark::export_products(true, folder);
  rt::testing::set_lock_wait_bound({});
  lark::set_main_list_window(rt::Window());
  main.destroy();
  std::vector<std::string> told;
  for (const auto& d : rt::testing::shown_dialogs())
    if (d.kind == "message") told.push_back(d.text);
  // The failure, then the count of what was exported.
  ASSERT_EQ(told.size(), 2u) << testing::PrintToString(told);
  EXPECT_EQ(told[0].rfind("打开导出商品数据失败", 0), 0u) << told[0];
  EXPECT_NE(told[0].find(other.as_told()), std::string::npos) << told[0];
  EXPECT_NE(told[0].find(folder), std::string::npos) << told[0];
}

}  // namespace
