#include "shopscan/seller_collection.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "foundation/service_settings.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/http_testing.h"
#include "runtime/ini.h"
#include "runtime/jobs.h"
#include "runtime/text.h"
#include "shopscan/companion_window.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/program_log_scope.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;

std::tm local(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

TEST(LinkFileName, DateTimeTextShowsTheTimeAsFarAsItIsNotZero) {
  EXPECT_EQ(lark::companion_date_time_text(local(2024, 3, 5, 0, 0, 0)), "2024年3月5日");
  EXPECT_EQ(lark::companion_date_time_text(local(2024, 3, 5, 10, 0, 5)), "2024年3月5日10时0分5秒");
  EXPECT_EQ(lark::companion_date_time_text(local(2024, 3, 5, 10, 5, 0)), "2024年3月5日10时5分");
  EXPECT_EQ(lark::companion_date_time_text(local(2024, 3, 5, 10, 0, 0)), "2024年3月5日10时");
}

// One item of the mall's answer (program text).
std::string item(const std::string& id_json, const std::string& title, int sold) {
  return R"({"item_id":)" + id_json + R"(,"title":")" + title + R"(","price":"19.90","sold":")" +
         std::to_string(sold) + R"("})";
}

class SellerCollection : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::testing::reset();
    std::tm t = local(2024, 3, 5, 10, 5, 0);
    const std::time_t fixed = std::mktime(&t);
    lark::set_companion_clock([fixed] { return fixed; });
    site_.on("GET", "shop.m.taobao.com", "/shop/shop_search.htm", [this](const FakeRequest& r) {
      std::lock_guard lock(mutex_);
      const std::string name = r.query.substr(2, r.query.find('&') - 2);
      if (const auto failing = failures_.find(name); failing != failures_.end()) return failing->second;
      const auto it = sellers_.find(name);
      if (it == sellers_.end()) return FakeReply{.body = "<html>没有找到</html>"};
      return FakeReply{
          .body = rt::gb_to_utf8(
              "<div data-x=\\\"http://shop.m.taobao.com/shop/shopsearch/shop_rate_json.do?userid=" +
              it->second + "\\\" ></div><a href=\\\"http://shop.m.taobao.com/shop/shop_index.htm?shop_id=S" +
              it->second + "\\\">")};
    });
    site_.on("GET", "shop.m.tmall.com", "/shop/shop_auction_search.do", [this](const FakeRequest& r) {
      std::lock_guard lock(mutex_);
      const std::size_t at = r.query.find("suid=");
      const std::string user = r.query.substr(at + 5, r.query.find('&', at) - at - 5);
      const std::size_t p = r.query.find("&p=");
      const int page = std::stoi(r.query.substr(p + 3));
      if (const auto failing = failures_.find(user + "/" + std::to_string(page)); failing != failures_.end())
        return failing->second;
      const auto it = pages_.find(user + "/" + std::to_string(page));
      const std::string body =
          it == pages_.end() ? "jsonp_61154123({\"total_results\":\"0\",\"items\":[]})" : it->second;
      return FakeReply{.body = rt::gb_to_utf8(body)};
    });
    site_.start();
  }
  void TearDown() override {
    if (companion_) companion_->window.destroy();
    lark::set_companion_clock({});
    rt::testing::reset();
  }

  // A seller's shop: `regular` items over pages of 12, the extra items on
  // page 1, then an empty page; the answers give the whole count as total.
  void add_seller(const std::string& encoded_name, const std::string& user, int regular,
                  const std::vector<std::string>& extra_items = {}) {
    std::lock_guard lock(mutex_);
    sellers_[encoded_name] = user;
    const std::string total = std::to_string(regular + static_cast<int>(extra_items.size()));
    int made = 0, page = 1;
    for (; made < regular || (page == 1 && !extra_items.empty()); ++page) {
      std::string items;
      for (int k = 0; k < 12 && made < regular; ++k, ++made) {
        if (!items.empty()) items += ",";
        items += item(std::to_string(600000 + std::stoi(user) * 1000 + made), "宝贝" + std::to_string(made),
                      made % 2);
      }
      if (page == 1)
        for (const std::string& e : extra_items) items += (items.empty() ? "" : ",") + e;
      pages_[user + "/" + std::to_string(page)] =
          "jsonp_61154123({\"total_results\":\"" + total + "\",\"items\":[" + items + "]})";
    }
    pages_[user + "/" + std::to_string(page)] =
        "jsonp_61154123({\"total_results\":\"" + total + "\",\"items\":[]})";
  }

  rt::Window open(const lark::TextArray& sellers) {
    companion_ = lark::open_companion_window({"Larkspan"});
    rt::ListView list = companion_->window.list_view("超级列表框2");
    for (const std::string& s : sellers) list.add_rows({{"", s, "未开始"}}, true);
    return companion_->window;
  }
  void run_to_end(rt::Window& w) {
    rt::testing::click(w.button("按钮_开始"));
    EXPECT_FALSE(w.button("按钮_开始").enabled());
    ASSERT_TRUE(
        testsupport::pump_until([&] { return w.button("按钮_开始").enabled(); }, std::chrono::seconds(20)));
  }
  // A run the seller stops with the stop button: the pauses recorded with
  // stop_after_first_page(w) press it once the first page is in. The buttons
  // idle at once, before the worker has ended.
  void run_until_stopped(rt::Window& w) {
    rt::testing::click(w.button("按钮_开始"));
    ASSERT_TRUE(testsupport::pump_until([&] { return w.button("按钮_开始").enabled(); }));
    EXPECT_FALSE(w.button("按钮_停止").enabled());
    companion_->sellers.job.wait();
    rt::process_events();
  }
  static std::function<void(long long)> stop_after_first_page(const rt::Window& w) {
    return [w](long long us) {
      if (us != 2'000'000) return;
      rt::post_to_window_thread([w] { rt::testing::click(w.button("按钮_停止")); });
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!rt::job_stop_requested() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
  }
  void close() {
    companion_->window.destroy();
    companion_.reset();
  }
  static void save_to_local(bool on) {
    ASSERT_TRUE(rt::ini_write(lark::config_path(), "设置", "采集后保存到本地", on ? "1" : "0"));
  }
  // `key`: an encoded seller name or "<user>/<page>".
  void fail(const std::string& key, FakeReply reply) {
    std::lock_guard lock(mutex_);
    failures_[key] = std::move(reply);
  }
  // The end line ("完成" or "中途停止") of the `run`-th run (from 0) in the
  // program log; it is written as the job ends, just after the buttons came back.
  static std::string end_line(int run = 0) {
    std::string line;
    EXPECT_TRUE(testsupport::pump_until([&] {
      const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
      std::size_t at = std::string::npos;
      for (int n = 0; n <= run; ++n)
        if ((at = log.find("：按卖家采集宝贝（用时 ", at + 1)) == std::string::npos) return false;
      const std::size_t begin = log.rfind('\n', at) + 1;
      line = log.substr(begin, log.find('\n', at) - begin);
      return true;
    })) << "no end line of run "
        << run;
    return line;
  }
  std::string link_file() const {
    return testsupport::home_path("goods_url/宝贝链接-采集时间：2024年3月5日10时5分.txt");
  }

  std::mutex mutex_;
  std::map<std::string, std::string> sellers_;  // encoded name -> user id
  std::map<std::string, std::string> pages_;    // "<user>/<page>" -> JSONP
  std::map<std::string, FakeReply> failures_;   // encoded name or "<user>/<page>" -> hostile answer
  // After what its handlers read: it stops, and its handler threads end, first.
  FakeHttpServer site_{FakeHttpServer::Https};
  std::shared_ptr<lark::CompanionWindow> companion_;
};

TEST_F(SellerCollection, TwoSellersOverThreePages) {
  add_seller("%61%62%63", "1", 24);
  add_seller(
      "%E7%94%B2", "2", 3,
      {item("\"42\"", "字符串编号", 1), item("1234567890123456789", "长编号", 1),
       item("\"12a\"", "坏编号", 1), R"({"title":"无编号","sold":"1"})", item("7", "a===b\\r\\n下一行", 1)});
  rt::testing::RecordPauses pauses;
  rt::Window w = open({"abc", "甲", "没有"});
  run_to_end(w);

  const rt::ListView sellers = w.list_view("超级列表框2");
  EXPECT_EQ(sellers.cell(0, 2), "24个商品");
  EXPECT_EQ(sellers.cell(1, 2), "8个商品");
  EXPECT_EQ(sellers.cell(2, 2), "未找到店铺") << "a seller without a user id";
  EXPECT_EQ(w.status_bar("状态条1").part_text(0), "软件已停止工作       采集完成");

  std::string file;
  ASSERT_TRUE(rt::read_file(link_file(), file));
  const lark::TextArray lines = lark::split_text(file, "\r\n");
  ASSERT_EQ(lines.size(), 24u + 3u + 3u);
  EXPECT_EQ(lines[0], "https://item.taobao.com/item.htm?id=601000");
  EXPECT_EQ(lines[27], "https://item.taobao.com/item.htm?id=42");
  EXPECT_EQ(lines[28], "https://item.taobao.com/item.htm?id=1234567890123456789");
  EXPECT_EQ(lines[29], "https://item.taobao.com/item.htm?id=7");
  EXPECT_TRUE(file.ends_with("\r\n"));

  const rt::ListView items = w.list_view("超级列表框_宝贝列表");
  EXPECT_EQ(items.row_count(), 30);
  EXPECT_EQ(items.row(29), (std::vector<std::string>{"30", "a===b下一行", "19.90", "1",
                                                     "https://item.taobao.com/item.htm?id=7"}));

  bool searched_abc = false;
  for (const FakeRequest& r : site_.requests()) {
    if (r.host == "shop.m.taobao.com") {
      EXPECT_EQ(r.header("Cookie"), "miid=492017386650213948");
      searched_abc |= r.query.starts_with("q=%61%62%63&_input_charset=utf-8");
    } else {
      EXPECT_FALSE(r.has_header("Cookie")) << "the visitor cookie goes to the seller search only";
      const std::size_t cb = r.query.find("callback=jsonp_61154");
      ASSERT_NE(cb, std::string::npos);
      const int n = std::stoi(r.query.substr(cb + 20));
      EXPECT_TRUE(n >= 100 && n <= 999) << r.query;
      EXPECT_EQ(
          r.header("User-Agent"),
          "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/55.0.2883.87 "
          "Safari/537.36");
    }
  }
  EXPECT_TRUE(searched_abc);
}

TEST_F(SellerCollection, SoldOnlyAndSaveToLocal) {
  add_seller("%61", "3", 12);
  rt::testing::RecordPauses pauses;
  rt::Window w = open({"a"});
  w.radio("单选框_采集有销量").set_checked(true);
  run_to_end(w);
  EXPECT_EQ(w.list_view("超级列表框_宝贝列表").row_count(), 6) << "items without sales are seen, not taken";

  close();
  rt::delete_file(link_file());
  save_to_local(true);
  rt::Window again = open({"a"});
  run_to_end(again);
  EXPECT_EQ(again.list_view("超级列表框_宝贝列表").row_count(), 0);
  EXPECT_EQ(again.list_view("超级列表框2").cell(0, 2), "12个商品，12条链接已保存到本地");
  EXPECT_EQ(lark::split_text(rt::read_file(link_file()), "\r\n").size(), 12u);
}

TEST_F(SellerCollection, AnswersThatAreNotJsonpEndTheSeller) {
  {
    std::lock_guard lock(mutex_);
    sellers_["%61"] = "4";
    pages_["4/1"] = R"({"total_results":"24","items":[)" + item("1", "t", 1) + "]}";
    sellers_["%62"] = "5";
    pages_["5/1"] = R"(jsonp_1({"items":[)" + item("2", "t", 1) + "]});";
    sellers_["%63"] = "6";
    pages_["6/1"] = R"(jsonp_1({"items":[)" + item("3", "t", 1) + "]})";
    pages_["6/2"] = R"(jsonp_1({"items":[)" + item("4", "t", 1) + "]})";
  }
  rt::testing::RecordPauses pauses;
  rt::Window w = open({"a", "b", "c"});
  run_to_end(w);
  const rt::ListView sellers = w.list_view("超级列表框2");
  EXPECT_EQ(sellers.cell(0, 2), "0个商品");
  EXPECT_EQ(sellers.cell(1, 2), "0个商品");
  EXPECT_EQ(sellers.cell(2, 2), "1个商品") << "no total: the first page with items is the last";
  EXPECT_EQ(rt::read_file(link_file()), "https://item.taobao.com/item.htm?id=3\r\n");
}

// A page that does not come is no empty shop: the seller's row says why.
TEST_F(SellerCollection, APageThatDoesNotComeSaysWhyInTheSellersRow) {
  // Shortened from minutes; long enough for the quick answers of this run.
  rt::testing::PageTotalLimit quick(5000);
  add_seller("%61", "8", 3);
  fail("8/1", {.status = 502, .body = "Bad Gateway"});
  fail("%62", {.body = "<html>", .drip = std::chrono::milliseconds(100)});
  rt::testing::RecordPauses pauses;
  rt::Window w = open({"a", "b"});
  run_to_end(w);
  const rt::ListView sellers = w.list_view("超级列表框2");
  EXPECT_EQ(sellers.cell(0, 2), "服务器返回 502");
  EXPECT_EQ(sellers.cell(1, 2), "等待应答超时");
  EXPECT_FALSE(rt::file_exists(link_file()));
}

TEST_F(SellerCollection, StopIdlesTheButtonsAtOnceAndKeepsWholeLines) {
  add_seller("%61", "7", 36);
  rt::Window w = open({"a"});
  rt::testing::RecordPauses pauses(stop_after_first_page(w));
  run_until_stopped(w);
  const std::string file = rt::read_file(link_file());
  EXPECT_TRUE(file.ends_with("\r\n"));
  EXPECT_EQ(lark::split_text(file, "\r\n").size(), 12u) << "the run ended after the page it was on";
  EXPECT_TRUE(testsupport::pump_until([&] {
    return w.status_bar("状态条1").part_text(0) == "软件已停止工作       采集已停止";
  })) << w.status_bar("状态条1").part_text(0);
}

// Once a run has ended or stopped, each seller's row tells what came of it,
// not a step it began ("开始采集", "采集第1页") as though it still went on: a
// seller the search does not find, links saved straight to the local file,
// and a run stopped after a first page.
TEST_F(SellerCollection, ASellersRowTellsWhatCameOfItOnceTheRunIsOver) {
  const auto expect_no_step_left = [](const rt::ListView& sellers, const char* road) {
    for (int row = 0; row < sellers.row_count(); ++row) {
      const std::string state = sellers.cell(row, 2);
      EXPECT_NE(state, "开始采集") << road << ": " << sellers.cell(row, 1);
      EXPECT_FALSE(state.starts_with("采集第")) << road << ": " << sellers.cell(row, 1) << " " << state;
    }
  };
  add_seller("%61", "9", 12);
  add_seller("%62", "7", 36);
  {
    rt::testing::RecordPauses pauses;
    rt::Window w = open({"没有"});
    run_to_end(w);
    expect_no_step_left(w.list_view("超级列表框2"), "a seller not found");
    close();

    save_to_local(true);
    rt::Window local = open({"a"});
    run_to_end(local);
    expect_no_step_left(local.list_view("超级列表框2"), "links saved to the local file");
    close();
    save_to_local(false);
  }

  rt::Window w = open({"b"});
  rt::testing::RecordPauses pauses(stop_after_first_page(w));
  run_until_stopped(w);
  expect_no_step_left(w.list_view("超级列表框2"), "a stopped run");
  EXPECT_EQ(w.list_view("超级列表框2").cell(0, 2), "采集已停止");
}

// A run clears what an earlier run left in the rows it will work ("12个商品"
// from yesterday), so a row it has not reached yet does not read as done;
// a row a stopped run never reached says so. A row without a seller is no
// part of the run and keeps its text.
TEST_F(SellerCollection, RowsARunHasNotReachedNeverShowAnEarlierRunsResult) {
  add_seller("%61", "7", 36);
  add_seller("%62", "8", 12);
  rt::Window w = open({"a", "b", "", "没有"});
  rt::ListView sellers = w.list_view("超级列表框2");
  for (int row = 0; row < sellers.row_count(); ++row) sellers.set_cell(row, 2, "12个商品");
  const auto states = [&] {
    std::vector<std::string> column;
    for (int row = 0; row < sellers.row_count(); ++row) column.push_back(sellers.cell(row, 2));
    return column;
  };
  std::vector<std::string> on_first_page;
  const auto stop = stop_after_first_page(w);
  rt::testing::RecordPauses pauses([&](long long us) {
    if (us == 2'000'000 && on_first_page.empty()) rt::run_on_window_thread([&] { on_first_page = states(); });
    stop(us);
  });
  run_until_stopped(w);
  EXPECT_EQ(on_first_page, (std::vector<std::string>{"采集第1页", "等待采集", "12个商品", "等待采集"}));
  EXPECT_EQ(states(),
            (std::vector<std::string>{"采集已停止", "未采集（已停止）", "12个商品", "未采集（已停止）"}));
}

TEST_F(SellerCollection, AStateNeverLandsOnAnotherSellersRow) {
  add_seller("%61", "8", 24);
  add_seller("%62", "9", 12);
  rt::Window w = open({"a", "b"});
  std::atomic<bool> once{false};  // this run's: a static one stays set for a repeated run
  rt::testing::RecordPauses pauses([&](long long us) {
    // The seller deletes the row being collected after its first page.
    if (us != 2'000'000 || once.exchange(true)) return;
    rt::run_on_window_thread([&] { w.list_view("超级列表框2").delete_row(0); });
  });
  run_to_end(w);
  const rt::ListView sellers = w.list_view("超级列表框2");
  ASSERT_EQ(sellers.row_count(), 1);
  EXPECT_EQ(sellers.cell(0, 1), "b");
  EXPECT_EQ(sellers.cell(0, 2), "未采集（列表已改动）")
      << "seller a's later states are not written into b's row, which moved onto a row the run had passed";
}

TEST_F(SellerCollection, ARunThatKeepsNothingLeavesNoFile) {
  rt::testing::RecordPauses pauses;
  rt::Window w = open({"没有这个人"});
  run_to_end(w);
  EXPECT_FALSE(rt::file_exists(link_file()));
}

// A run whose pages did not come ends as a shop search that failed does:
// its end line in the program log, and the status it leaves, say what
// failed and why, not a plain "done".
TEST_F(SellerCollection, ARunWhosePagesDidNotComeEndsSayingWhy) {
  const testsupport::ProgramLogScope program_log("tallyfold");
  rt::testing::PageTotalLimit quick(5000);
  add_seller("%61", "8", 3);
  fail("8/1", {.status = 502, .body = "Bad Gateway"});
  rt::testing::RecordPauses pauses;
  rt::Window w = open({"a"});
  run_to_end(w);
  ASSERT_EQ(w.list_view("超级列表框2").cell(0, 2), "服务器返回 502");
  const std::string line = end_line();
  EXPECT_NE(line.find(" 完成："), std::string::npos) << line;
  EXPECT_NE(line.find("服务器返回 502"), std::string::npos) << line;
  const std::string status = w.status_bar("状态条1").part_text(0);
  EXPECT_NE(status.find("服务器返回 502"), std::string::npos) << status;
}

// The end line counts a seller as collected only when its shop's items came
// to their end: one the search did not find, one a stop cut short and one
// the run never reached are each counted apart, and all are sellers of it.
TEST_F(SellerCollection, TheEndLineCountsOnlyCollectedSellersAsCollected) {
  const testsupport::ProgramLogScope program_log("tallyfold");
  rt::testing::PageTotalLimit quick(5000);
  add_seller("%61", "7", 36);
  add_seller("%62", "8", 3);
  add_seller("%63", "9", 3);
  fail("9/1", {.status = 502, .body = "Bad Gateway"});
  const struct {
    const char* road;
    lark::TextArray sellers;
    bool stop_after_first_page;
    const char* outcome;
  } roads[] = {
      {"to its end",
       {"b", "没有", "c"},
       false,
       "卖家 3 个：已采集 1，未找到店铺 1，失败 1（首个原因：c 服务器返回 502）"},
      {"stopped", {"a", "b", "没有"}, true, "卖家 3 个：已采集 0，中途停止 1，未采集 2，失败 0"},
  };
  for (int run = 0; run < static_cast<int>(std::size(roads)); ++run) {
    rt::Window w = open(roads[run].sellers);
    if (roads[run].stop_after_first_page) {
      rt::testing::RecordPauses pauses(stop_after_first_page(w));
      run_until_stopped(w);
    } else {
      rt::testing::RecordPauses pauses;
      run_to_end(w);
    }
    const std::string line = end_line(run);
    EXPECT_TRUE(line.ends_with(std::string("：") + roads[run].outcome)) << roads[run].road << ": " << line;
    close();
  }
}

// A link the link file does not take is told, not left out of the saved
// count silently: the seller's row and the run's end line and status say
// how many links were lost, and the file or folder and why.
TEST_F(SellerCollection, LinksTheFileDidNotTakeAreToldWithTheFileAndWhy) {
  const testsupport::ProgramLogScope program_log("tallyfold");
  rt::testing::PageTotalLimit quick(5000);
  struct FreeSpace {
    ~FreeSpace() { rt::testing::set_free_disk_space(-1); }
  } free_space_back;
  add_seller("%61", "3", 12);
  add_seller("%62", "4", 24);
  fail("4/2", {.status = 502, .body = "Bad Gateway"});
  const std::string folder = testsupport::home_path("goods_url");
  const struct {
    const char* road;
    const char* seller;
    bool folder_is_a_file;
    std::int64_t free_bytes;
    std::string cause;
    std::string state;    // the row's before the links lost
    std::string counted;  // the end line's before the links lost
  } roads[] = {
      {"the folder is a file", "a", true, 1LL << 40,
       "链接文件夹不是文件夹，同名文件占用了它的位置：" + folder, "12个商品", "卖家 1 个：已采集 1，失败 0"},
      {"the file is a folder", "a", false, 1LL << 40, "链接文件无法写入：" + link_file(), "12个商品",
       "卖家 1 个：已采集 1，失败 0"},
      {"the disk is full", "a", false, 0, "磁盘空间不足：" + link_file(), "12个商品",
       "卖家 1 个：已采集 1，失败 0"},
      // The lost links are told once, not again inside the failure's cause.
      {"a later page did not come", "b", false, 0, "磁盘空间不足：" + link_file(), "服务器返回 502",
       "卖家 1 个：已采集 0，失败 1（首个原因：b 服务器返回 502）"},
  };
  for (int run = 0; run < static_cast<int>(std::size(roads)); ++run) {
    rt::testing::set_free_disk_space(roads[run].free_bytes);
    rt::Window w = open({roads[run].seller});
    ASSERT_TRUE(rt::remove_dir(folder, true));
    if (roads[run].folder_is_a_file)
      ASSERT_TRUE(rt::write_file(folder, "占位"));
    else
      ASSERT_TRUE(rt::ensure_dir(link_file()));
    rt::testing::RecordPauses pauses;
    run_to_end(w);
    const std::string lost = "，12条链接未能保存（" + roads[run].cause + "）";
    EXPECT_EQ(w.list_view("超级列表框2").cell(0, 2), roads[run].state + lost) << roads[run].road;
    EXPECT_EQ(w.list_view("超级列表框_宝贝列表").row_count(), 12) << "the list keeps the links to export";
    const std::string line = end_line(run);
    EXPECT_TRUE(line.ends_with("：" + roads[run].counted + lost)) << roads[run].road << ": " << line;
    EXPECT_EQ(w.status_bar("状态条1").part_text(0),
              "软件已停止工作       采集完成：" + roads[run].counted + lost)
        << roads[run].road;
    close();
    if (roads[run].folder_is_a_file) rt::delete_file(folder);
  }
}

// A seller whose shop was not found had nothing collected: the status the
// run leaves counts only the sellers whose goods came, so a run of one
// failed and one unfound seller never reads as one seller collected.
TEST_F(SellerCollection, AnUnfoundSellerIsNotCountedAsCollected) {
  rt::testing::PageTotalLimit quick(5000);
  add_seller("%61", "8", 3);
  fail("8/1", {.status = 502, .body = "Bad Gateway"});
  rt::testing::RecordPauses pauses;
  rt::Window w = open({"a", "没有"});
  run_to_end(w);
  const rt::ListView sellers = w.list_view("超级列表框2");
  ASSERT_EQ(sellers.cell(0, 2), "服务器返回 502");
  ASSERT_EQ(sellers.cell(1, 2), "未找到店铺");
  const std::string status = w.status_bar("状态条1").part_text(0);
  EXPECT_NE(status.find("已采集 0"), std::string::npos) << status;
}

}  // namespace
