#include "shopscan/shop_search.h"

#include <chrono>
#include <future>
#include <tuple>
#include <vector>

#include "foundation/codings.h"
#include "foundation/numbers.h"
#include "foundation/regex_matcher.h"
#include "foundation/text_helpers.h"
#include "foundation/typed_numbers.h"
#include "images/window_search.h"
#include "runtime/events.h"
#include "runtime/forms_commands.h"
#include "runtime/jobs.h"
#include "shopscan/collector_request.h"
#include "shopscan/companion_hosts.h"
#include "shopscan/companion_services.h"

namespace lark {
namespace {

constexpr long long kPauseUs = 500'000;

constexpr const char* kShopRecordPattern =
    R"RX({"uid":"(.*?)","title":"(.*?)","nick":"(.*?)","provcity":"(.*?)","totalsold":(.*?),"procnt":(.*?),"encodeNick":"(.*?)","goodratePercent":"(.*?)","shopUrl":"(.*?)")RX";
// The all-items link is the second href whose closing quote is followed by a CR.
constexpr const char* kShopLinkPattern = "href=\"(.*?)\"\r";

bool stopping(const ShopSearchRun& run) { return run.stop != 0 || run.cancel != 0; }

// Takes a worker slot, waiting while all are taken; false when the run stops first.
bool take_worker_slot(ShopSearchRun& run) {
  std::unique_lock lock(run.mutex);
  run.changed.wait(lock, [&] { return stopping(run) || run.workers < kShopSearchWorkerLimit; });
  if (stopping(run)) return false;
  ++run.workers;
  ++run.pages_started;
  if (run.workers > run.peak_workers) run.peak_workers = run.workers;
  return true;
}

void free_worker_slot(ShopSearchRun& run) {
  std::lock_guard lock(run.mutex);
  --run.workers;
  run.changed.notify_all();
}

// The all-items link of a shop's home page, "" when there is none.
ShopLink fetch_all_items_link(RegexMatcher& matcher, const std::string& shop_url) {
  if (!fetchable_shop_url(shop_url)) return {};
  rt::job_pause(kPauseUs);
  const HttpResult fetched = collector_request("https:" + shop_url);
  const std::string& page = fetched.body;
  if (!fetched.ok()) return {.failure = fetched.cause()};
  rt::job_pause(kPauseUs);
  const std::string section = text_between_first(page, "所有分类", "按新品");
  rt::job_pause(kPauseUs);
  if (!matcher.execute(kShopLinkPattern, section, false, true, true)) return {};
  return {.link = matcher.submatch(2, 1)};
}

// A shop met again on another page or keyword gets its row again, with the
// link its page gave the first time: each shop page is fetched once a run,
// and a page meeting a shop that another page is fetching waits for it.
// Only the first fetch counts a failure.
std::string all_items_link(ShopSearchRun& run, RegexMatcher& matcher, const std::string& shop_url,
                           const std::string& nick) {
  std::promise<ShopLink> fetched;
  std::shared_future<ShopLink> link;
  bool first = false;
  {
    std::lock_guard lock(run.mutex);
    auto [at, inserted] = run.shop_links.try_emplace(shop_url);
    if (inserted) at->second = fetched.get_future().share();
    link = at->second;
    first = inserted;
  }
  if (first) {
    ShopLink found = fetch_all_items_link(matcher, shop_url);
    if (!found.failure.empty() && run.cancel == 0) {
      {
        std::lock_guard lock(run.mutex);
        if (run.failed_shop_pages++ == 0) run.first_shop_failure = found.failure;
      }
      set_status_text("店铺页面获取失败（" + found.failure + "）：" + nick);
    }
    fetched.set_value(std::move(found));
  }
  return link.get().link;
}

// Empty when every page came.
std::string failure_summary(ShopSearchRun& run, std::string_view head) {
  std::lock_guard lock(run.mutex);
  std::string text;
  if (run.failed_search_pages > 0)
    text += "，" + std::to_string(run.failed_search_pages) + "页搜索结果获取失败（" +
            run.first_search_failure + "）";
  if (run.failed_shop_pages > 0)
    text +=
        "，" + std::to_string(run.failed_shop_pages) + "个店铺页面获取失败（" + run.first_shop_failure + "）";
  return text.empty() ? text : std::string(head) + text;
}

}  // namespace

std::string shop_search_url(std::string_view keyword, int page) {
  std::string url = "https://" + companion_host(CompanionHost::ShopSearch) + "/search?";
  url += "app=shopsearch&q=" + url_encode(keyword, true, true) +
         "&imgfile=&commend=all&ssid=s5-e&search_type=shop&sourceId=tb.index&spm=a21bo.2017.201856-taobao-"
         "item.1&ie="
         "utf8&initiative_id=tbindexz_20170306&isb=0&shop_type=&ratesum=&s=" +
         std::to_string((static_cast<long long>(page) - 1) * 20);
  return url;
}

bool fetchable_shop_url(std::string_view shop_url) {
  if (!shop_url.starts_with("//")) return false;
  const std::string_view rest = shop_url.substr(2);
  const std::size_t end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  if (authority.empty()) return false;
  bool port = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    const char c = authority[i];
    if (c == ':' && i > 0 && !port) {
      port = true;
      continue;
    }
    const bool host_char =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (port ? !(c >= '0' && c <= '9') : !host_char) return false;
  }
  // The rest of the link may not carry blanks or control characters either.
  for (char c : rest) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return false;
  }
  return true;
}

void search_page_worker(const std::shared_ptr<ShopSearchRun>& run, int page, const std::string& keyword) {
  // A stop lets the page finish; only closing the window ends its requests and pauses.
  rt::JobStopScope scope([run] { return run->cancel.load() != 0; });
  RegexMatcher records;
  RegexMatcher links;
  const HttpResult fetched = collector_request(shop_search_url(keyword, page));
  const std::string& body = fetched.body;
  if (!fetched.ok() && run->cancel == 0) {
    {
      std::lock_guard lock(run->mutex);
      if (run->failed_search_pages++ == 0) run->first_search_failure = fetched.cause();
    }
    set_status_text(keyword + " 第" + std::to_string(page) + "页获取失败（" + fetched.cause() + "）");
    rt::job_log_outcome("获取失败（" + fetched.cause() + "）");
  }
  const std::string text = utf8_to_ansi(body);
  if (run->cancel == 0 && fetched.ok() && records.execute(kShopRecordPattern, text, false, true, true)) {
    rt::ListView list = run->window.list_view("超级列表框_店铺列表");
    const int matches = records.match_count();
    for (int i = 1; i <= matches && run->cancel == 0; ++i) {
      const std::string nick = records.submatch(i, 3);
      const std::string item_count = records.submatch(i, 6);
      const std::string sales = records.submatch(i, 5);
      const std::string shop_url = records.submatch(i, 9);
      if (text_to_integer(item_count) < run->min_item_count || text_to_integer(sales) < run->min_shop_sales)
        continue;
      const std::string link = all_items_link(*run, links, shop_url, nick);
      if (run->cancel != 0) break;
      const int row = list.add_rows({{"", nick, item_count, sales, "https:" + link}}, true);
      list.scroll_to(row);
    }
  }
  if (run->cancel != 0) rt::job_log_stopped();
  free_worker_slot(*run);
}

void run_shop_search(const std::shared_ptr<ShopSearchRun>& run, rt::JobGroup& workers) {
  rt::JobStopScope scope([run] { return stopping(*run); });
  const rt::Window& window = run->window;
  rt::EditBox current = window.edit_box("编辑框正在进行");
  for (const std::string& keyword : split_text(window.edit_box("编辑框关键词").text(), "\r\n")) {
    current.set_text(keyword);
    // Read again for every keyword; a box mid-typing keeps the pages it had.
    const std::int64_t pages =
        read_typed_whole(window.edit_box("编辑框采集页数").text(), kPageNumber).value_or(run->pages);
    run->pages = pages;
    for (std::int64_t page = 1; page <= pages && !stopping(*run); ++page) {
      set_status_text("正在采集 " + current.text() + " 第" + std::to_string(page) + "页");
      if (!take_worker_slot(*run)) break;
      workers.start([run, page = static_cast<int>(page), keyword] { search_page_worker(run, page, keyword); },
                    "店铺采集：" + keyword + " 第" + std::to_string(page) + "页");
      if (stopping(*run)) break;
      rt::job_pause(kPauseUs);
    }
    if (stopping(*run)) break;
    rt::job_pause(kPauseUs);
  }
  {
    std::unique_lock lock(run->mutex);
    run->changed.wait(lock, [&] { return run->workers == 0; });
  }
  // A worker's write is only queued: the summary is written on the window
  // thread and waited for, so it lands after every page's own message and
  // before the run counts as ended.
  // The end line says what the run did, failed pages included.
  const std::string head = stopping(*run) ? "采集已停止" : "采集结束";
  const std::string summary = failure_summary(*run, head);
  int pages = 0;
  {
    std::lock_guard lock(run->mutex);
    pages = run->pages_started;
  }
  rt::job_log_outcome("搜索结果页 " + std::to_string(pages) + " 个" +
                      (summary.empty() ? "" : "，" + summary));
  if (stopping(*run)) rt::job_log_stopped();
  // Nothing runs any more: the status, the box of what is going on and the
  // caption say so, rather than the last page or keyword begun and a "结束"
  // that reads as a run still going. Set before the run counts as ended, so
  // a press after it starts a new run.
  if (run->cancel == 0)
    rt::run_on_window_thread([&] {
      set_status_text(summary.empty() ? head : summary);
      current.set_text("");
      window.button("按钮开始").set_text("开始");
    });
  {
    std::lock_guard lock(run->mutex);
    run->ended = true;
    run->changed.notify_all();
  }
  // A stopped run's button comes back once its last worker has gone.
  rt::Window owner = run->window;
  rt::post_to_window_thread([owner] { owner.button("按钮开始").set_enabled(true); });
}

void toggle_shop_search(const rt::Window& window, ShopSearchState& state) {
  rt::Button button = window.button("按钮开始");
  if (button.text() == "开始") {
    if (trim_blanks(window.edit_box("编辑框关键词").text()).empty()) {
      show_owned_message_box("请填写关键词", 48, "提示", &window);
      return;
    }
    auto run = std::make_shared<ShopSearchRun>();
    run->window = window;
    // Thresholds that do not read would keep every shop or none of them.
    for (const auto& [box, label, kind, out] :
         {std::tuple{"编辑框宝贝数量", "宝贝数量", &kCountNumber, &run->min_item_count},
          std::tuple{"编辑框整店销量", "店铺销量", &kCountNumber, &run->min_shop_sales},
          std::tuple{"编辑框采集页数", "采集页数", &kPageNumber, &run->pages}}) {
      const std::string typed = window.edit_box(box).text();
      const std::optional<std::int64_t> value = read_typed_whole(typed, *kind);
      if (!value) {
        show_owned_message_box(typed_number_refusal(label, typed, *kind), 48, "提示", &window);
        return;
      }
      *out = *value;
    }
    state.run = run;
    button.set_text("结束");
    ShopSearchState::Controllers& controllers = state.controllers;
    ++controllers.started;
    ++controllers.running;
    rt::JobGroup& jobs = state.jobs;
    jobs.start(
        [run, &controllers, &jobs] {
          run_shop_search(run, jobs);
          --controllers.running;
        },
        "店铺采集");
    return;
  }
  button.set_text("开始");
  const auto run = state.run;
  if (!run) return;
  std::lock_guard lock(run->mutex);
  if (run->ended) return;
  button.set_enabled(false);
  run->stop = 1;
  run->changed.notify_all();
}

namespace {
void cancel_run(ShopSearchRun& run) {
  std::lock_guard lock(run.mutex);
  run.stop = 1;
  run.cancel = 1;
  run.changed.notify_all();
}
}  // namespace

ShopSearchState::~ShopSearchState() {
  // The jobs read the run and these counters: they end (cancelled, so at
  // once) before either goes.
  if (run) cancel_run(*run);
  jobs.stop_all();
}

bool cancel_shop_search(ShopSearchState& state, int wait_ms) {
  const auto run = state.run;
  if (!run) return true;
  cancel_run(*run);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    {
      std::lock_guard lock(run->mutex);
      if (run->ended) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
    // Workers may be waiting for the window thread: keep it answering.
    rt::wait_pumping(10'000);
  }
}

}  // namespace lark
