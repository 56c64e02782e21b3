#include "shopscan/seller_collection.h"

#include "foundation/codings.h"
#include "foundation/misc_helpers.h"
#include "foundation/numbers.h"
#include "foundation/text_helpers.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "runtime/jobs.h"
#include "shopscan/collector_request.h"
#include "shopscan/companion_hosts.h"
#include "shopscan/companion_services.h"
#include "shopscan/list_tools.h"
#include "shopscan/script_json.h"

namespace lark {
namespace {

rt::Guarded<std::function<std::time_t()>> g_clock;

constexpr const char* kVisitorCookie = "miid=492017386650213948";
constexpr long long kItemPagePauseUs = 2'000'000;
constexpr long long kSellerPauseUs = 1'000'000;

std::string seller_search_headers(const std::string& host) {
  return "Host: " + host +
         "\r\nConnection: keep-alive"
         "\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8"
         "\r\nUpgrade-Insecure-Requests: 1"
         "\r\nUser-Agent: Mozilla/5.0 (Linux; Android 8.0; MI 6 Build/OPR1.170623.027; wv) "
         "AppleWebKit/537.36 "
         "(KHTML, like Gecko) Version/4.0 Chrome/48.0.2564.116 Mobile Safari/537.36 T7/9.1 "
         "baidubrowser/7.18.20.0 "
         "(Baidu; P1 8.0.0)"
         "\r\nAccept-Language: zh-CN,en-US;q=0.8";
}

constexpr const char* kItemSearchUserAgent =
    "User-Agent:Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/55.0.2883.87 "
    "Safari/537.36\r\n";

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// An item id is kept exactly when it is a JSON integer or a string of digits.
std::string item_id_of(const ScriptJson& page, int index) {
  const ScriptJson id = page.child("items[" + std::to_string(index) + "]['item_id']");
  const int type = id.type_of();
  if (type == kScriptJsonNumber) {
    const std::string digits = id.to_json();
    return all_digits(digits) ? digits : std::string();
  }
  if (type == kScriptJsonString) {
    const std::string quoted = id.to_json();
    const std::string inner = quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string();
    return all_digits(inner) ? inner : std::string();
  }
  return {};
}

// A seller row's state is written only while the row still holds that seller:
// the list may be edited while the run goes on.
void write_seller_state(const rt::Window& window, int row, const std::string& seller,
                        const std::string& state) {
  rt::run_on_window_thread([&] {
    rt::ListView list = window.list_view("超级列表框2");
    if (list.cell(row, 1) == seller) list.set_cell(row, 2, state);
  });
}

SellerEnd stopped_seller() { return {.state = "采集已停止", .count = SellerEnd::Count::stopped}; }

// "12条链接未能保存（<why>）".
std::string links_lost_text(std::int64_t links, const std::string& why) {
  return std::to_string(links) + "条链接未能保存（" + why + "）";
}

// The sellers of a run by what came of them, for its end line.
struct SellerTally {
  int collected = 0;
  int not_found = 0;
  int stopped = 0;
  int not_reached = 0;
  rt::JobTally failures;
  std::int64_t links_not_saved = 0;
  std::string first_links_failure;

  void add(const std::string& seller, const SellerEnd& end) {
    if (end.links_not_saved > 0 && links_not_saved == 0) first_links_failure = end.links_failure;
    links_not_saved += end.links_not_saved;
    switch (end.count) {
      case SellerEnd::Count::collected:
        ++collected;
        break;
      case SellerEnd::Count::not_found:
        ++not_found;
        break;
      case SellerEnd::Count::stopped:
        ++stopped;
        break;
      case SellerEnd::Count::failed:
        failures.fail(seller + " " + end.state);
        break;
    }
  }
  // "卖家 5 个：已采集 2，未找到店铺 1，中途停止 1，未采集 1，失败 0": a seller
  // the search did not find, or the run did not finish, is not collected.
  std::string text() const {
    const int sellers = collected + not_found + stopped + not_reached + failures.failed;
    std::string done = "卖家 " + std::to_string(sellers) + " 个：已采集 " + std::to_string(collected);
    const std::pair<const char*, int> apart[] = {
        {"未找到店铺", not_found}, {"中途停止", stopped}, {"未采集", not_reached}};
    for (const auto& [what, n] : apart)
      if (n > 0) done += "，" + std::string(what) + " " + std::to_string(n);
    const std::string told = failures.text(done);
    return links_not_saved == 0 ? told : told + "，" + links_lost_text(links_not_saved, first_links_failure);
  }
};

constexpr const char* kSellerWaiting = "等待采集";

// Every row with a seller this run will work waits from the start, so that a
// row not reached yet never shows what an earlier run left in it. Returns the
// row count the run goes through.
int mark_sellers_waiting(const rt::Window& window) {
  int rows = 0;
  rt::run_on_window_thread([&] {
    rt::ListView list = window.list_view("超级列表框2");
    rows = list.row_count();
    for (int i = 0; i < rows; ++i)
      if (!list.cell(i, 1).empty()) list.set_cell(i, 2, kSellerWaiting);
  });
  return rows;
}

// A row still waiting once the run is over was never reached: the run was
// stopped first, or the seller's edits moved the row onto a place the run
// had passed. Returns how many rows that is.
int tell_sellers_not_reached(const rt::Window& window, bool stopped) {
  int not_reached = 0;
  rt::run_on_window_thread([&] {
    rt::ListView list = window.list_view("超级列表框2");
    for (int i = 0; i < list.row_count(); ++i)
      if (list.cell(i, 2) == kSellerWaiting) {
        list.set_cell(i, 2, stopped ? "未采集（已停止）" : "未采集（列表已改动）");
        ++not_reached;
      }
  });
  return not_reached;
}

}  // namespace

std::string companion_date_time_text(const std::tm& t) {
  std::string text = std::to_string(t.tm_year + 1900) + "年" + std::to_string(t.tm_mon + 1) + "月" +
                     std::to_string(t.tm_mday) + "日";
  if (t.tm_sec != 0) {
    text +=
        std::to_string(t.tm_hour) + "时" + std::to_string(t.tm_min) + "分" + std::to_string(t.tm_sec) + "秒";
  } else if (t.tm_min != 0) {
    text += std::to_string(t.tm_hour) + "时" + std::to_string(t.tm_min) + "分";
  } else if (t.tm_hour != 0) {
    text += std::to_string(t.tm_hour) + "时";
  }
  return text;
}

void set_companion_clock(std::function<std::time_t()> clock) { g_clock.set(std::move(clock)); }

std::string item_link_file_path() {
  const std::function<std::time_t()> clock = g_clock.get();
  const std::time_t now = clock ? clock() : std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return rt::join_path(rt::program_folder(),
                       "goods_url/宝贝链接-采集时间：" + companion_date_time_text(local) + ".txt");
}

std::string resolve_seller(const std::string& seller, std::string& user_id, std::string& shop_id) {
  const std::string host = companion_host(CompanionHost::MobileShopSearch);
  const std::string url =
      "https://" + host + "/shop/shop_search.htm?q=" + url_encode(seller, false, true) +
      "&_input_charset=utf-8&topSearch=1&atype=b&sid=&searchfrom=&action=RedirectAppAction&"
      "event_submit_do_search_shop=%E6%90%9C+%E7%B4%A2";
  std::string cookies = kVisitorCookie;
  std::string headers = seller_search_headers(host);
  const HttpResult result = collector_request(url, {.cookies = &cookies, .headers = &headers});
  const std::string page = utf8_to_ansi(result.body);
  // The page carries these links inside a script string, hence the backslashes.
  user_id = text_between_first(
      page, "http://" + host + "/shop/shopsearch/shop_rate_json.do?userid=", "\\\" ></div>");
  shop_id = text_between_first(page, "http://" + host + "/shop/shop_index.htm?shop_id=", "\\\"");
  return result.cause();
}

namespace {

// The links of one seller's kept items as the link file took them.
struct LinkSaving {
  std::int64_t saved = 0;
  std::int64_t not_saved = 0;
  std::string failure;  // the first link's

  void save(const std::string& link_file, const std::string& link) {
    if (write_text_file(link_file, link))
      ++saved;
    else if (not_saved++ == 0)
      failure = rt::file_write_failure("链接", link_file);
  }
};

SellerEnd collect_shop_pages(const rt::Window& window, const std::string& user_id, const std::string& shop_id,
                             int row, const std::string& seller, const std::string& link_file,
                             int save_to_local, LinkSaving& links) {
  const std::string mall = companion_host(CompanionHost::MallItemSearch);
  const std::string item_host = companion_host(CompanionHost::ItemPage);
  rt::ListView items = window.list_view("超级列表框_宝贝列表");
  const rt::Radio take_all = window.radio("单选框_全部采集");
  const rt::Radio take_sold = window.radio("单选框_采集有销量");
  std::int64_t seen = 0;
  // The shop's items came to their end: the row says how many the shop has,
  // and where the links went when the list did not receive them.
  const auto came_to_end = [&](std::int64_t items_in_shop) {
    std::string state = std::to_string(items_in_shop) + "个商品";
    if (save_to_local != 0) state += "，" + std::to_string(links.saved) + "条链接已保存到本地";
    return SellerEnd{.state = state};
  };
  for (int page = 1; !rt::job_stop_requested(); ++page) {
    const std::string url = "https://" + mall + "/shop/shop_auction_search.do?spm=&suid=" + user_id +
                            "&sort=d&p=" + std::to_string(page) + "&page_size=12&from=h5&shop_id=" + shop_id +
                            "&ajson=1&_tm_source=tmallsearch&callback=jsonp_61154" +
                            std::to_string(random_int_in_range(100, 999));
    std::string headers = kItemSearchUserAgent;
    const HttpResult result =
        collector_request(url, {.headers = &headers, .transfer = {.kind = rt::HttpBodyKind::Json}});
    const std::string text = utf8_to_ansi(result.body);
    if (rt::job_stop_requested()) return stopped_seller();
    // A page that did not come is no end of the shop's items: the row says why it stopped.
    if (!result.ok()) return {.state = result.cause(), .count = SellerEnd::Count::failed};
    const std::string payload = text_between_first(text + "@#jiequzifu#@", "(", ")@#jiequzifu#@");
    ScriptJson answer = make_script_json();
    answer.parse(payload);
    const int count = answer.count("items");
    const std::int64_t total = text_to_integer(answer.get_text("['total_results']"));
    if (count == 0) return came_to_end(total);
    write_seller_state(window, row, seller, "采集第" + std::to_string(page) + "页");
    for (int i = 0; i < count; ++i) {
      if (rt::job_stop_requested()) return stopped_seller();
      const std::string at = "items[" + std::to_string(i) + "]";
      ++seen;
      const std::string id = item_id_of(answer, i);
      if (id.empty()) continue;
      std::string title = answer.get_text(at + ".title");
      title = replace_all(replace_all(title, "\r", ""), "\n", "");
      const std::int64_t sales = text_to_integer(answer.get_text(at + ".sold"));
      const bool take = take_all.checked() || (take_sold.checked() && sales > 0);
      if (!take) continue;
      const std::string price = answer.get_text(at + ".price");
      const std::string link = "https://" + item_host + "/item.htm?id=" + id;
      if (save_to_local == 0) {
        const int added = items.add_rows({{"", title, price, std::to_string(sales), link}}, true);
        items.scroll_to(added);
      }
      links.save(link_file, link);
    }
    // More items than the answer's total (none given reads as 0) end the
    // shop here; the items seen are then what the row can tell of it.
    if (seen > total) return came_to_end(seen);
    if (!rt::job_pause(kItemPagePauseUs)) return stopped_seller();
  }
  return stopped_seller();
}

}  // namespace

SellerEnd collect_shop_items(const rt::Window& window, const std::string& user_id, const std::string& shop_id,
                             int row, const std::string& seller, const std::string& link_file,
                             int save_to_local) {
  LinkSaving links;
  SellerEnd end = collect_shop_pages(window, user_id, shop_id, row, seller, link_file, save_to_local, links);
  end.links_not_saved = links.not_saved;
  end.links_failure = links.failure;
  return end;
}

void run_seller_collection(const rt::Window& window, const std::string& link_file, int save_to_local) {
  rt::ListView sellers = window.list_view("超级列表框2");
  const int rows = mark_sellers_waiting(window);
  SellerTally tally;
  for (int i = 0; i < rows && !rt::job_stop_requested(); ++i) {
    const std::string seller = sellers.cell(i, 1);
    if (!seller.empty()) {
      write_seller_state(window, i, seller, "开始采集");
      set_status_text("正在采集第" + std::to_string(i + 1) + "个店铺   店铺名称：" + seller);
      std::string user_id, shop_id;
      const std::string failure = resolve_seller(seller, user_id, shop_id);
      // Every seller begun ends its row with what came of it, never a step
      // that reads as still going on.
      SellerEnd end;
      if (rt::job_stop_requested())
        end = stopped_seller();
      else if (!failure.empty())
        end = {.state = failure, .count = SellerEnd::Count::failed};
      else if (user_id.empty())
        end = {.state = "未找到店铺", .count = SellerEnd::Count::not_found};
      else
        end = collect_shop_items(window, user_id, shop_id, i, seller, link_file, save_to_local);
      // Links lost on the way to the file are told whatever else ended the seller.
      write_seller_state(window, i, seller,
                         end.links_not_saved == 0
                             ? end.state
                             : end.state + "，" + links_lost_text(end.links_not_saved, end.links_failure));
      tally.add(seller, end);
    }
    if (!rt::job_pause(kSellerPauseUs)) break;
  }
  tally.not_reached = tell_sellers_not_reached(window, rt::job_stop_requested());
  // The end line and the status left say which sellers failed, or which
  // links were lost, and why, not a plain "done".
  const std::string outcome = tally.text();
  rt::job_log_outcome(outcome);
  // A run the seller stopped did not complete: its status says it stopped.
  const std::string ended =
      std::string("软件已停止工作       ") + (rt::job_stop_requested() ? "采集已停止" : "采集完成");
  const bool all_well = tally.failures.failed == 0 && tally.links_not_saved == 0;
  set_status_text(all_well ? ended : ended + "：" + outcome);
}

void start_seller_collection(SellerCollection& run, const rt::Window& window, int save_to_local) {
  // A run that was stopped is let go to its end first, so two never overlap.
  if (run.job.valid()) run.job.wait();
  run.window = window;
  run.link_file = item_link_file_path();
  run.save_to_local = save_to_local;
  run.stop = 0;
  const int generation = ++run.generation;
  rt::Button start = window.button("按钮_开始");
  rt::Button stop = window.button("按钮_停止");
  start.set_enabled(false);
  stop.set_enabled(true);
  const std::string link_file = run.link_file;
  run.job = window.start_job(
      [window, link_file, save_to_local] { run_seller_collection(window, link_file, save_to_local); },
      {.name = "按卖家采集宝贝",
       .stop_flag = &run.stop,
       .on_finished = [&run, generation, start, stop]() mutable {
         // A later run owns the buttons once it has started.
         if (run.generation != generation) return;
         start.set_enabled(true);
         stop.set_enabled(false);
       }});
}

void stop_seller_collection(SellerCollection& run) {
  if (run.window.loaded()) {
    run.window.button("按钮_开始").set_enabled(true);
    run.window.button("按钮_停止").set_enabled(false);
  }
  if (run.job.valid()) run.job.request_stop();
}

}  // namespace lark
