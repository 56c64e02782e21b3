/*
 * Tests the companion window's shop search against a fake HTTPS server that answers search result
 * pages by page number from `pages_` and shop home pages by host from `shop_pages_`, or else with
 * a built GBK page. Each test opens the window through the fixture, fills its four boxes and
 * clicks the start button. It then pumps until the run ends and checks what the server was asked,
 * the list rows, the status bar and the program log. `SetUp` must register both routes before
 * `open()` starts the server. Stalled replies hold a run mid-flight so that stopping, closing and
 * dropping the window's state can be checked.
 */
#include "shopscan/shop_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/jobs.h"
#include "runtime/text.h"
#include "shopscan/companion_window.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/program_log_scope.h"
#include "tests/support/pump_until.h"
#include "tests/support/refusing_port.h"

namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;

// All fields are text, so a test can put a count that does not read, such as "abc", into a record.
struct Shop {
  std::string nick;
  std::string procnt;
  std::string totalsold;
  std::string shop_url;
};

// One shop record as the search page embeds it (program text).
std::string record(const Shop& s) {
  // `totalsold` and `procnt` are spliced in unquoted, so their text lands in the JSON as given;
  // the title is "店" followed by the nick.
  return R"({"uid":"7","title":"店)" + s.nick + R"(","nick":")" + s.nick +
         R"(","provcity":"浙江 杭州","totalsold":)" + s.totalsold + R"(,"procnt":)" + s.procnt +
         R"(,"encodeNick":"x","goodratePercent":"99.8%","shopUrl":")" + s.shop_url + R"("})";
}

// A search page: UTF-8, like the marketplace's.
std::string search_page(const std::vector<Shop>& shops) {
  // Every record is followed by a comma, the last one too, so the search must read a list with a
  // trailing comma; an empty vector gives `"shopItems":[]`.
  std::string page = "<script>g_page_config = {\"shopItems\":[";
  for (const Shop& s : shops) page += record(s) + ",";
  page += "]};</script>";
  return rt::gb_to_utf8(page);
}

// A shop home page in GBK whose all-items link is the second link ended by a CR.
std::string shop_page(const std::string& host) {
  return "<div>所有分类</div><a href=\"//" + host + "/index.htm\"\r\n<a href=\"//" + host +
         "/search.htm?search=y\"\r\n<span>按新品</span>";
}

// Reads the offset after the last `&s=`, 20 results to a page: s=0 gives page 1 and s=40 gives
// page 3. Without `&s=` it returns -1, which no test sets, so the empty page is served.
int page_of(const FakeRequest& r) {
  const std::size_t at = r.query.rfind("&s=");
  return at == std::string::npos ? -1 : std::stoi(r.query.substr(at + 3)) / 20 + 1;
}

class ShopSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::testing::reset();
    // Unset pages get an empty search page, so pages past those a test sets yield no shops rather
    // than an error.
    search_.on("GET", "shopsearch.taobao.com", "/search", [this](const FakeRequest& r) {
      std::lock_guard lock(mutex_);
      const auto it = pages_.find(page_of(r));
      return it == pages_.end() ? FakeReply{.body = search_page({})} : it->second;
    });
    // Shop home pages default to the GBK page built for the request's host, served with a gbk
    // content type.
    search_.on("GET", "*", "/", [this](const FakeRequest& r) {
      std::lock_guard lock(mutex_);
      const auto it = shop_pages_.find(r.host);
      if (it != shop_pages_.end()) return FakeReply{.body = it->second};
      return FakeReply{.body = shop_page(r.host), .content_type = "text/html; charset=gbk"};
    });
  }
  void TearDown() override {
    // The window is destroyed before the runtime's test state is reset.
    if (companion_) companion_->window.destroy();
    rt::testing::reset();
  }

  // Locked because the server's handlers read `pages_` on its pool threads.
  void set_page(int page, FakeReply reply) {
    std::lock_guard lock(mutex_);
    pages_[page] = std::move(reply);
  }
  void add_shop_hosts(const std::vector<std::string>& hosts) {
    for (const std::string& h : hosts) search_.add_host(h);
  }

  // The box values are typed in as text, so tests can give full-width digits or units; minimums
  // default to "0" so that every shop passes.
  rt::Window open(const std::string& keywords, const std::string& pages, const std::string& min_items = "0",
                  const std::string& min_sales = "0") {
    search_.start();
    companion_ = lark::open_companion_window({"Larkspan"});
    rt::Window w = companion_->window;
    w.edit_box("编辑框关键词").set_text(keywords);
    w.edit_box("编辑框采集页数").set_text(pages);
    w.edit_box("编辑框宝贝数量").set_text(min_items);
    w.edit_box("编辑框整店销量").set_text(min_sales);
    return w;
  }
  // Starts a run of `pages` result pages that all stall, and waits until
  // every one of them is in flight.
  // A stalled run that ends within this was cancelled: uncancelled, its
  // requests wait for their own limit of 15 seconds. Far above what a cancel
  // takes, on a busy machine too.
  static constexpr auto kCancelled = std::chrono::seconds(10);
  // Each page stalls 20 seconds, past the requests' own 15-second limit. Returns false if the pump
  // gives up before every page request has reached the server.
  bool start_stalled_run(const rt::Window& w, int pages) {
    for (int page = 1; page <= pages; ++page)
      set_page(page, {.body = search_page({}), .stall = std::chrono::seconds(20)});
    rt::testing::click(w.button("按钮开始"));
    return testsupport::pump_until(
        [&] { return search_.request_count() == static_cast<std::size_t>(pages); });
  }
  std::shared_ptr<lark::ShopSearchRun> run() const { return companion_->shop_search.run; }
  // False while no run exists, so a pump started before the first click keeps waiting; `ended` is
  // read under the run's mutex because its jobs write it.
  bool ended() const {
    const auto r = run();
    if (!r) return false;
    std::lock_guard lock(r->mutex);
    return r->ended;
  }
  std::vector<FakeRequest> requests_to(std::string_view host) const {
    std::vector<FakeRequest> out;
    for (const FakeRequest& r : search_.requests())
      if (r.host == host) out.push_back(r);
    return out;
  }
  // Every row, sorted, so that the order the workers finish in does not matter.
  static std::vector<std::vector<std::string>> rows_of(const rt::Window& w) {
    const rt::ListView list = w.list_view("超级列表框_店铺列表");
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < list.row_count(); ++i) {
      auto row = list.row(i);
      row[0].clear();
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::mutex mutex_;
  std::map<int, FakeReply> pages_;
  std::map<std::string, std::string> shop_pages_;  // by host; others get shop_page()
  // After what its handlers read: members go in reverse order, so the server
  // stops (and its handler threads end) before the pages are freed.
  FakeHttpServer search_{FakeHttpServer::Https, {.pool_size = 24}};
  // Declared after the server, so it is destroyed before it.
  std::shared_ptr<lark::CompanionWindow> companion_;
};

// Shop 乙 has one item fewer than the minimum of 10, and 丙's item count does not read, so neither
// passes.
TEST_F(ShopSearch, OneKeywordOverThreePages) {
  add_shop_hosts({"shop1.taobao.com", "shop4.taobao.com", "shop5.taobao.com", "shop2.taobao.com"});
  set_page(1, {.body = search_page({{"甲", "10", "100", "//shop1.taobao.com"},
                                    {"乙", "9", "100", "//shop2.taobao.com"},  // one item short
                                    {"丙", "abc", "100", "//shop2.taobao.com"}})});
  set_page(2, {.body = search_page({{"甲", "10", "100", "//shop1.taobao.com"},  // met on page 1 already
                                    {"丁", "50", "101", "//shop4.taobao.com"}})});
  set_page(3, {.body = search_page({{"戊", "11", "5000", "//shop5.taobao.com"}})});
  // Records the pauses the run makes, checked further down.
  rt::testing::RecordPauses pauses;
  // Typed as sellers type them: full-width digits, a unit after a count.
  rt::Window w = open("女装 A1", "３", "１０", "100件");

  rt::testing::click(w.button("按钮开始"));
  EXPECT_EQ(w.button("按钮开始").text(), "结束");
  ASSERT_TRUE(testsupport::pump_until([&] { return ended(); }));
  // Pumps 50 ms with a predicate that never holds, so requests arriving just after the end are
  // counted below.
  testsupport::pump_until([] { return false; }, std::chrono::milliseconds(50));

  const auto searches = requests_to("shopsearch.taobao.com");
  std::set<int> pages;
  for (const FakeRequest& r : searches) {
    pages.insert(page_of(r));
    // The keywords are sent as UTF-8 percent-encoding, with the space as `%20`.
    EXPECT_NE(r.query.find("app=shopsearch&q=%E5%A5%B3%E8%A3%85%20A1&imgfile="), std::string::npos)
        << r.query;
  }
  EXPECT_EQ(pages, (std::set<int>{1, 2, 3}));
  EXPECT_EQ(searches.size(), 3u);
  // Shop 甲 is listed on pages 1 and 2: its home page is fetched once, yet it gives a row per
  // match.
  EXPECT_EQ(requests_to("shop1.taobao.com").size(), 1u) << "a shop met twice is fetched once";
  EXPECT_TRUE(requests_to("shop2.taobao.com").empty()) << "shops below the thresholds are not opened";

  const std::vector<std::vector<std::string>> expected = {
      {"", "丁", "50", "101", "https://shop4.taobao.com/search.htm?search=y"},
      {"", "戊", "11", "5000", "https://shop5.taobao.com/search.htm?search=y"},
      {"", "甲", "10", "100", "https://shop1.taobao.com/search.htm?search=y"},
      {"", "甲", "10", "100", "https://shop1.taobao.com/search.htm?search=y"},  // a row per match
  };
  auto sorted_expected = expected;
  std::sort(sorted_expected.begin(), sorted_expected.end());
  EXPECT_EQ(rows_of(w), sorted_expected);
  const rt::ListView list = w.list_view("超级列表框_店铺列表");
  // Column 0 numbers the rows 1 to n in list order, whatever order the workers finished in.
  for (int i = 0; i < list.row_count(); ++i) EXPECT_EQ(list.cell(i, 0), std::to_string(i + 1));

  // Nothing runs: neither the last page or keyword begun nor a "结束" to press is left.
  EXPECT_EQ(w.status_bar("状态条1").part_text(0), "采集结束");
  EXPECT_EQ(w.edit_box("编辑框正在进行").text(), "");
  EXPECT_EQ(w.button("按钮开始").text(), "开始");
  EXPECT_TRUE(w.button("按钮开始").enabled());
  const auto made = pauses.pauses();
  EXPECT_FALSE(made.empty());
  // Every pause the run made is 500,000 microseconds.
  EXPECT_TRUE(std::all_of(made.begin(), made.end(), [](long long us) { return us == 500'000; }));

  // So the next press starts the next search at once.
  const auto first = run();
  rt::testing::click(w.button("按钮开始"));
  EXPECT_EQ(w.button("按钮开始").text(), "结束");
  EXPECT_NE(run(), first);
  ASSERT_TRUE(testsupport::pump_until([&] { return ended(); }));
  EXPECT_EQ(requests_to("shopsearch.taobao.com").size(), 6u);
  EXPECT_EQ(w.button("按钮开始").text(), "开始");
}

TEST_F(ShopSearch, NothingToSearch) {
  rt::testing::RecordPauses pauses;
  // Keywords of ASCII and full-width spaces count as none, so the warning is shown and no run
  // starts.
  rt::Window w = open("  　", "3");
  rt::testing::click(w.button("按钮开始"));
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "请填写关键词");
  EXPECT_EQ(shown[0].title, "提示");
  EXPECT_EQ(shown[0].icon, rt::Icon::Warning);
  EXPECT_EQ(shown[0].owner, "companion_window");
  EXPECT_EQ(w.button("按钮开始").text(), "开始");

  // With two keywords and no pages to search, a run still starts and ends without any request.
  for (const char* pages : {"", "0"}) {
    // The previous run is dropped and the button reset, so `ended()` waits on this loop's run, not
    // on one that has already ended.
    companion_->shop_search.run.reset();
    w.button("按钮开始").set_text("开始");
    w.edit_box("编辑框关键词").set_text("连衣裙\r\n衬衫");
    w.edit_box("编辑框采集页数").set_text(pages);
    rt::testing::click(w.button("按钮开始"));
    ASSERT_TRUE(testsupport::pump_until([&] { return ended(); }));
    EXPECT_EQ(w.edit_box("编辑框正在进行").text(), "") << "every keyword is walked, and nothing goes on";
  }
  EXPECT_EQ(search_.request_count(), 0u);
}

// A box that does not read starts nothing: read as its leading digits it
// would search the wrong pages or keep the wrong shops.
TEST_F(ShopSearch, BoxesThatDoNotReadStartNothing) {
  rt::Window w = open("连衣裙", "3");
  // Each row leaves the other boxes valid, so the refusal shown is for that box alone.
  const struct {
    const char* box;
    const char* typed;
    const char* told;
  } rows[] = {
      {"编辑框采集页数", "1,0", "采集页数“1,0”无法识别为页码"},
      {"编辑框采集页数", "-5", "采集页数“-5”无法识别为页码"},
      {"编辑框宝贝数量", "1e2", "宝贝数量“1e2”无法识别为数量"},
      {"编辑框整店销量", "12345678901", "店铺销量“12345678901”无法识别为数量"},
      {"编辑框整店销量", "1.5", "店铺销量“1.5”无法识别为数量"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.typed);
    // The box's text is restored after each row so later rows meet only their own bad value.
    const std::string kept = w.edit_box(r.box).text();
    w.edit_box(r.box).set_text(r.typed);
    rt::testing::click(w.button("按钮开始"));
    const auto shown = rt::testing::shown_dialogs();
    ASSERT_FALSE(shown.empty());
    // Position 0 means the dialog's text begins with the expected message.
    EXPECT_EQ(shown.back().text.find(r.told), 0u) << shown.back().text;
    EXPECT_EQ(w.button("按钮开始").text(), "开始");
    EXPECT_EQ(run(), nullptr);
    w.edit_box(r.box).set_text(kept);
  }
  EXPECT_EQ(search_.request_count(), 0u);
}

TEST_F(ShopSearch, StopLetsRunningPagesFinishAndStartsNoOther) {
  std::vector<std::string> hosts;
  // Each page holds one shop on its own host, so every finished page adds exactly one row and one
  // shop fetch.
  for (int page = 1; page <= 25; ++page) {
    const std::string host = "slow" + std::to_string(page) + ".taobao.com";
    hosts.push_back(host);
    // Long enough that no page ends between the last worker starting and the stop.
    set_page(page, {.body = search_page({{"店" + std::to_string(page), "5", "5", "//" + host}}),
                    .stall = std::chrono::milliseconds(700) * testsupport::kCheckerSlowdown});
  }
  add_shop_hosts(hosts);
  rt::testing::RecordPauses pauses;
  rt::Window w = open("连衣裙", "25");
  rt::testing::click(w.button("按钮开始"));
  // Waits until the worker limit is reached, so the stop lands while every started page is in
  // flight.
  ASSERT_TRUE(testsupport::pump_until([&] {
    std::lock_guard lock(run()->mutex);
    return run()->workers == lark::kShopSearchWorkerLimit;
  }));
  EXPECT_EQ(w.edit_box("编辑框正在进行").text(), "连衣裙");

  // The second click stops the run: the button reads "开始" at once but stays disabled while workers
  // are still running.
  rt::testing::click(w.button("按钮开始"));
  EXPECT_EQ(w.button("按钮开始").text(), "开始");
  EXPECT_FALSE(w.button("按钮开始").enabled());
  int started = 0;
  {
    std::lock_guard lock(run()->mutex);
    started = run()->pages_started;
  }
  // No page starts after the stop, so the pages begun equal the worker limit.
  EXPECT_EQ(started, lark::kShopSearchWorkerLimit);
  ASSERT_TRUE(testsupport::pump_until([&] {
    std::lock_guard lock(run()->mutex);
    if (run()->workers > 0) {
      EXPECT_FALSE(w.button("按钮开始").enabled());
    }
    return run()->ended;
  }));
  ASSERT_TRUE(testsupport::pump_until([&] { return w.button("按钮开始").enabled(); }));
  EXPECT_EQ(w.status_bar("状态条1").part_text(0), "采集已停止");
  EXPECT_EQ(w.edit_box("编辑框正在进行").text(), "") << "a stopped run goes on with nothing";

  EXPECT_EQ(run()->peak_workers, lark::kShopSearchWorkerLimit);
  EXPECT_EQ(requests_to("shopsearch.taobao.com").size(), static_cast<std::size_t>(started));
  EXPECT_EQ(w.list_view("超级列表框_店铺列表").row_count(), started)
      << "running pages finish, shop pages included";
  // Twice the pages started: one search request and one shop page for each.
  EXPECT_EQ(search_.request_count(), static_cast<std::size_t>(2 * started));

  // Restarting at once runs exactly one controller.
  const auto& controllers = companion_->shop_search.controllers;
  // A click right after the run ended starts a second controller, and only one runs; the next
  // click stops it.
  rt::testing::click(w.button("按钮开始"));
  EXPECT_EQ(controllers.running.load(), 1);
  EXPECT_EQ(controllers.started.load(), 2);
  rt::testing::click(w.button("按钮开始"));
  ASSERT_TRUE(testsupport::pump_until([&] { return controllers.running == 0; }));
}

TEST_F(ShopSearch, ClosingCancelsEverythingAndEnds) {
  rt::testing::RecordPauses pauses;
  rt::Window w = open("连衣裙", "5");
  // Five stalled pages keep the run busy when the window is closed.
  ASSERT_TRUE(start_stalled_run(w, 5));
  const auto the_run = run();
  const auto started = std::chrono::steady_clock::now();
  w.close();
  ASSERT_TRUE(testsupport::pump_until([] { return rt::testing::end_requested(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - started, kCancelled);
  // The run was cancelled once, and its stalled requests ended well under their 15-second limit.
  EXPECT_EQ(the_run->cancel.load(), 1);
  {
    std::lock_guard lock(the_run->mutex);
    EXPECT_TRUE(the_run->ended) << "the requests in flight were cancelled";
  }
  // The window's state is dropped here; the fixture's `TearDown` then does nothing for it.
  companion_.reset();
}

// The program's data goes after the window's state: no part of a run may
// still be running then, stalled requests included.
TEST_F(ShopSearch, DroppingTheStateCancelsAndJoinsEveryJob) {
  rt::testing::RecordPauses pauses;
  rt::Window w = open("连衣裙", "3");
  ASSERT_TRUE(start_stalled_run(w, 3));
  const std::weak_ptr<lark::ShopSearchRun> the_run = run();
  const auto started = std::chrono::steady_clock::now();
  // Dropping the window's state must cancel and join every job of the run: the weak pointer
  // expiring here shows that none still holds it.
  companion_.reset();
  EXPECT_TRUE(the_run.expired()) << "a job of the run still holds it";
  EXPECT_LT(std::chrono::steady_clock::now() - started, kCancelled);
  w.destroy();
}

TEST_F(ShopSearch, BadPagesAndLinksGiveNoRowsOrBareLinks) {
  std::string hostile = "{\"uid\":\"";
  // 20,000 repeats of a record's opening that never closes, a long page with no complete record.
  for (int i = 0; i < 20000; ++i) hostile += "a\",\"title\":\"b\",\"nick\":\"c\",\"provcity\":\"";
  // Only the first 120 bytes of a record, cut mid-value.
  const std::string truncated = rt::gb_to_utf8(record({"断", "5", "5", "//cut.taobao.com"}).substr(0, 120));
  set_page(1, {.body = ""});
  set_page(2, {.status = 500, .body = "Internal Server Error"});
  // A declared length larger than the body, so the reply arrives cut off.
  set_page(3, {.body = search_page({{"半", "5", "5", "//half.taobao.com"}}), .declared_length = 100000});
  set_page(4, {.body = "\xff\xfe garbage \x01\x02"});
  set_page(5, {.body = truncated});
  set_page(6, {.body = hostile});
  // Each of these links leaves the row with a bare "https:". The full URL and the one with user
  // information are never fetched; `utf8` answers in UTF-8 and `lf` with LF-only line ends.
  set_page(7, {.body = search_page({{"外", "5", "5", "https://x.taobao.com/a"},
                                    {"户", "5", "5", "//u@h.taobao.com/"},
                                    {"脚", "5", "5", "javascript:alert(1)"},
                                    {"码", "5", "5", "//utf8.taobao.com"},
                                    {"换", "5", "5", "//lf.taobao.com"}})});
  add_shop_hosts({"utf8.taobao.com", "lf.taobao.com", "h.taobao.com", "x.taobao.com"});
  shop_pages_["utf8.taobao.com"] = rt::gb_to_utf8(shop_page("utf8.taobao.com"));
  shop_pages_["lf.taobao.com"] = "所有分类<a href=\"//lf/1\"\n<a href=\"//lf/2\"\n按新品";
  rt::testing::RecordPauses pauses;
  rt::Window w = open("连衣裙", "7");
  rt::testing::click(w.button("按钮开始"));
  // 30 seconds because the long hostile page must be read too.
  ASSERT_TRUE(testsupport::pump_until([&] { return ended(); }, std::chrono::seconds(30)));

  const std::vector<std::vector<std::string>> expected = {
      {"", "户", "5", "5", "https:"}, {"", "外", "5", "5", "https:"}, {"", "换", "5", "5", "https:"},
      {"", "码", "5", "5", "https:"}, {"", "脚", "5", "5", "https:"},
  };
  auto sorted_expected = expected;
  std::sort(sorted_expected.begin(), sorted_expected.end());
  EXPECT_EQ(rows_of(w), sorted_expected);
  EXPECT_TRUE(requests_to("x.taobao.com").empty());
  EXPECT_TRUE(requests_to("h.taobao.com").empty()) << "a link with user information is not fetched";
  EXPECT_EQ(requests_to("lf.taobao.com").size(), 1u);
  // The 500 and the cut-off page did not come; the empty one did.
  EXPECT_TRUE(w.status_bar("状态条1").part_text(0).starts_with("采集结束，2页搜索结果获取失败（"))
      << w.status_bar("状态条1").part_text(0);
}

// A page that does not come is no page without shops: the run's end says
// how many did not come and why.
TEST_F(ShopSearch, PagesThatDoNotComeAreCountedWithTheirCause) {
  const testsupport::ProgramLogScope program_log("tallyfold");
  // `gone.taobao.com` is mapped to a port that refuses connections, so its shop page cannot be
  // reached.
  testsupport::RefusingPort closed;
  ASSERT_GT(closed.port(), 0);
  closed.map_host("gone.taobao.com", 443);
  add_shop_hosts({"shop1.taobao.com"});
  // A 502 page whose body holds records: none of them may become a row.
  set_page(1, {.status = 502, .body = search_page({{"坏", "5", "5", "//shop1.taobao.com"}})});
  set_page(
      2,
      {.body = search_page({{"去", "5", "5", "//gone.taobao.com"}, {"甲", "5", "5", "//shop1.taobao.com"}})});
  rt::testing::RecordPauses pauses;
  rt::Window w = open("女装", "2");
  rt::testing::click(w.button("按钮开始"));
  ASSERT_TRUE(testsupport::pump_until([&] { return ended(); }));

  EXPECT_EQ(w.status_bar("状态条1").part_text(0),
            "采集结束，1页搜索结果获取失败（服务器返回 502），1个店铺页面获取失败（无法连接服务器）");
  std::vector<std::vector<std::string>> expected = {
      {"", "去", "5", "5", "https:"},
      {"", "甲", "5", "5", "https://shop1.taobao.com/search.htm?search=y"},
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows_of(w), expected) << "an error page's records are not taken";
  // The end lines say what the run and the failed page did; the run's is
  // written as its controller ends, just after the window heard of it.
  std::string log;
  // Polls the program log until it holds the text, because the run's end line is written after the
  // window has heard of the end.
  const auto logged = [&log](const std::string& text) {
    return testsupport::pump_until([&] {
      log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
      return log.find(text) != std::string::npos;
    });
  };
  EXPECT_TRUE(
      logged(" 毫秒）：搜索结果页 2 个，采集结束，1页搜索结果获取失败（服务器返回 502），1个店铺页面获取"
             "失败（无法连接服务器）\n"))
      << log;
  // Each failed search page gets its own log line with its time and cause.
  EXPECT_TRUE(logged("第1页（用时 ")) << log;
  EXPECT_TRUE(logged(" 毫秒）：获取失败（服务器返回 502）\n")) << log;
}

}  // namespace
