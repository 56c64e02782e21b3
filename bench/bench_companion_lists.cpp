// Tallyfold's list tools on its real lists, shown and painted offscreen: the
// item list and the shop list filled with 20,000 rows (30 % of the shop
// links repeated, a 1,000-name blacklist), and each tool run as its handler
// runs it (one read of the list, the tool, one write back, the repaint),
// beside the tool alone on the same rows. Each is timed in turns with the
// same on 10,000 rows. Budgets (fail the run): each tool at 20,000 rows at
// most 0.5 s with the list (a click a seller waits on) and 50 ms of CPU
// without it, and at most 3 times its time on half the rows.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/bench_budget.h"
#include "bench/bench_windows.h"
#include "runtime/events.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "shopscan/companion_window.h"
#include "shopscan/list_tools.h"

namespace {

using lark::ListRows;

enum class Tool { SalesPrice, Keywords, Replace, TextSort, NumberSort, Duplicates, Blacklist };

constexpr int kBlacklistNames = 1'000;

// Titles are built from these; the keyword filter and the replacement hit a few of them.
const std::vector<std::string>& title_words() {
  static const std::vector<std::string> words = {
      "2024", "春季",   "新款", "女装", "韩版",   "宽松", "百搭", "长袖", "连衣裙", "显瘦",
      "气质", "中长款", "纯棉", "短袖", "T恤",    "男士", "休闲", "运动", "裤子",   "加绒",
      "加厚", "保暖",   "外套", "夹克", "牛仔裤", "高腰", "直筒", "阔腿", "雪纺",   "衬衫",
      "针织", "开衫",   "毛衣", "羊毛", "大码",   "潮流", "ins",  "风",   "学生",   "百褶"};
  return words;
}

// 50 words: two occur in titles, the rest make every title walk the whole list.
std::string keyword_box() {
  std::string box = "加绒\r\n雪纺";
  for (int k = 0; k < 48; ++k) box += "\r\n不在标题里的词" + std::to_string(k);
  return box;
}

ListRows item_rows(int n) {
  std::mt19937 random(20240315);
  const auto& words = title_words();
  std::uniform_int_distribution<std::size_t> word(0, words.size() - 1);
  std::uniform_int_distribution<int> length(4, 8), cents(100, 50'000), sales(0, 5'000);
  ListRows rows;
  rows.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::string title;
    for (int k = length(random); k > 0; --k) title += words[word(random)];
    const int price = cents(random);
    std::string price_text =
        std::to_string(price / 100) + "." + std::to_string(price % 100 / 10) + std::to_string(price % 10);
    rows.push_back({"", title, price_text, std::to_string(sales(random)),
                    "https://item.taobao.com/item.htm?id=" + std::to_string(600'000'000'000LL + i * 7919LL)});
  }
  return rows;
}

ListRows shop_rows(int n) {
  std::mt19937 random(20240316);
  std::uniform_int_distribution<int> percent(0, 99), count(1, 2'000), sales(0, 100'000);
  ListRows rows;
  rows.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::string link = "https://shop" + std::to_string(100'000'000 + i) + ".taobao.com";
    if (i > 0 && percent(random) < 30) link = rows[std::uniform_int_distribution<int>(0, i - 1)(random)][4];
    rows.push_back(
        {"", "卖家" + std::to_string(i), std::to_string(count(random)), std::to_string(sales(random)), link});
  }
  return rows;
}

// Names spread over 20,000 rows; at 10,000 rows half of them are on the list.
std::string blacklist_box() {
  std::string box;
  for (int k = 0; k < kBlacklistNames; ++k) box += "卖家" + std::to_string(k * 20) + "\r\n";
  return box;
}

bool on_shop_list(Tool tool) { return tool == Tool::Duplicates || tool == Tool::Blacklist; }

lark::CompanionWindow& companion() {
  static std::shared_ptr<lark::CompanionWindow> window = [] {
    bench_windows::start_offscreen("bench_companion_lists");
    rt::testing::script_dialogs(true);
    auto opened = lark::open_companion_window({"Larkspan"});
    rt::Window w = opened->window;
    w.edit_box("编辑框_销量小于").set_text("100");
    w.edit_box("编辑框_价格小于").set_text("49.99");
    w.edit_box("编辑框_关键词过滤").set_text(keyword_box());
    w.edit_box("编辑框_标题替换_原").set_text("连衣裙");
    w.edit_box("编辑框_标题替换_后").set_text("半身裙");
    w.edit_box("编辑框黑名单").set_text(blacklist_box());
    // Shown, as a seller has it: what a tool changes is painted, and the
    // repaint is part of the time.
    bench_windows::show_painted(w);
    return opened;
  }();
  return *window;
}

// The tool as its button, header or popup item runs it.
void run_handler(lark::CompanionWindow& self, Tool tool) {
  rt::Window& w = self.window;
  switch (tool) {
    case Tool::SalesPrice:
      rt::testing::click(w.button("按钮_筛选并删除_价格"));
      break;
    case Tool::Keywords:
      rt::testing::click(w.button("按钮_过滤并删除_关键词"));
      break;
    case Tool::Replace:
      rt::testing::click(w.button("按钮_标题替换"));
      break;
    case Tool::TextSort:
      rt::testing::click_column(w.list_view("超级列表框_宝贝列表"), 1);
      break;
    case Tool::NumberSort:
      rt::testing::click_column(w.list_view("超级列表框_宝贝列表"), 2);
      break;
    case Tool::Duplicates:
      self.popup_actions["店铺采集"]["删除重复"]();
      break;
    case Tool::Blacklist:
      rt::testing::click(w.button("按钮黑名单"));
      break;
  }
}

// The same tool on rows in memory, with the box texts the handler reads.
void run_operation(ListRows& rows, Tool tool) {
  static const std::string keywords = keyword_box();
  static const lark::TextArray blacklist = lark::split_text(blacklist_box(), "\r\n");
  switch (tool) {
    case Tool::SalesPrice:
      lark::delete_items_by_sales_price(rows, "100", "49.99");
      break;
    case Tool::Keywords:
      lark::filter_items_by_keywords(rows, keywords, false);
      break;
    case Tool::Replace:
      lark::replace_in_titles(rows, "连衣裙", "半身裙");
      break;
    case Tool::TextSort:
      lark::bubble_sort_rows(rows, 1, lark::compare_text_cells);
      break;
    case Tool::NumberSort:
      lark::sort_rows_by_number(rows, 2);
      break;
    case Tool::Duplicates:
      lark::remove_duplicate_shops(rows);
      break;
    case Tool::Blacklist:
      lark::remove_blacklisted_shops(rows, blacklist);
      break;
  }
}

ListRows filled_rows(Tool tool, int n) {
  ListRows rows = on_shop_list(tool) ? shop_rows(n) : item_rows(n);
  lark::renumber_rows(rows);
  return rows;
}

// The same tool on half the rows, in turns, is the peer: no tool may grow
// faster than its rows (budget 3 times for twice the rows: twice for the
// rows, and half as much again for a sort's n log n and the rows no longer
// in the cache).
constexpr int kRows = 20'000;
constexpr double kTwiceTheRowsBudget = 3.0;

void BM_Handler(benchmark::State& state, Tool tool) {
  lark::CompanionWindow& self = companion();
  const int n = static_cast<int>(state.range(0));
  const ListRows half = filled_rows(tool, n / 2), rows = filled_rows(tool, n);
  rt::ListView list =
      self.window.list_view(on_shop_list(tool) ? "超级列表框_店铺列表" : "超级列表框_宝贝列表");
  int left = 0;
  benchbudget::Pair pair;
  const auto on = [&](const ListRows& filled) {
    state.PauseTiming();
    list.replace_rows(filled);
    rt::process_events();
    state.ResumeTiming();
    return [&] {
      run_handler(self, tool);
      // Whatever the write back left for the window thread, its repaint
      // among it, counts too.
      rt::process_events();
    };
  };
  for (auto _ : state) {
    pair.peer(on(half));
    pair.ours(on(rows));
    state.PauseTiming();
    left = list.row_count();
    state.ResumeTiming();
  }
  list.clear();
  state.counters["rows_left"] = left;
  benchbudget::hold(state, pair, kTwiceTheRowsBudget, "half_the_rows");
  benchbudget::hold_at_most(state, "ours_ms", pair.ours_ms(), 500);
}

void BM_Operation(benchmark::State& state, Tool tool) {
  const int n = static_cast<int>(state.range(0));
  const ListRows half = filled_rows(tool, n / 2), rows = filled_rows(tool, n);
  std::size_t left = 0;
  benchbudget::Pair pair(benchbudget::Clock::thread_cpu);
  for (auto _ : state) {
    state.PauseTiming();
    ListRows few = half, work = rows;
    state.ResumeTiming();
    pair.peer([&] { run_operation(few, tool); });
    pair.ours([&] { run_operation(work, tool); });
    benchmark::DoNotOptimize(work.data());
    left = work.size();
  }
  state.counters["rows_left"] = static_cast<double>(left);
  benchbudget::hold(state, pair, kTwiceTheRowsBudget, "half_the_rows");
  benchbudget::hold_at_most(state, "ours_cpu_ms", pair.ours_ms(), 50);
}

#define LIST_TOOL(name, tool)                                                           \
  BENCHMARK_CAPTURE(BM_Handler, name, tool)->Arg(kRows)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_Operation, name, tool)->Arg(kRows)->Unit(benchmark::kMillisecond)

LIST_TOOL(sales_price, Tool::SalesPrice);
LIST_TOOL(keywords50, Tool::Keywords);
LIST_TOOL(title_replace, Tool::Replace);
LIST_TOOL(text_sort, Tool::TextSort);
LIST_TOOL(number_sort, Tool::NumberSort);
LIST_TOOL(duplicates, Tool::Duplicates);
LIST_TOOL(blacklist, Tool::Blacklist);

}  // namespace
