// The shop search of the "店铺采集" tab: a controller walks the keywords and
// their result pages and keeps at most 20 page workers running; each worker
// reads one result page, keeps the shops that reach the thresholds, finds
// the link of each kept shop's all-items page and adds a row to
// 超级列表框_店铺列表.
//
// One run object carries everything of one press of 按钮开始: its stop flag,
// the controller, the worker slots and the shop pages already read. A stop lets
// running workers finish their page and starts no new one; closing the window
// cancels everything at once, requests in flight included.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "runtime/forms.h"
#include "runtime/jobs.h"

namespace lark {

inline constexpr int kShopSearchWorkerLimit = 20;

// What a shop's home page gave: its all-items link, or why the page did not come.
struct ShopLink {
  std::string link;
  std::string failure;  // the fetch's cause in the seller's words; empty when the page came
};

struct ShopSearchRun {
  rt::Window window;
  std::atomic<int> stop{0};    // no new page starts
  std::atomic<int> cancel{0};  // the window is closing: requests and pauses end now
  std::int64_t min_item_count = 0;
  std::int64_t min_shop_sales = 0;
  std::int64_t pages = 0;  // search pages per keyword, as last read

  std::mutex mutex;  // guards what follows
  std::condition_variable changed;
  int workers = 0;        // slots taken: workers started and not yet ended
  int peak_workers = 0;   // the most slots ever taken at once
  int pages_started = 0;  // page workers started
  bool ended = false;     // the controller has seen its last worker end
  // The all-items link of every shop page fetched (or being fetched) in this run, by shop URL.
  std::unordered_map<std::string, std::shared_future<ShopLink>> shop_links;
  // Pages that did not come: a result page that failed is no page without
  // shops, so the run's end says how many failed and the first one's cause.
  int failed_search_pages = 0;
  int failed_shop_pages = 0;
  std::string first_search_failure;
  std::string first_shop_failure;
};

// The window's side of the search: the run of the last start, and the jobs
// of every run, controllers and page workers alike. A controller may end after
// the window: the state cancels what still runs and joins it when it goes, so
// nothing of a run outlives the program's data.
struct ShopSearchState {
  struct Controllers {
    std::atomic<int> running{0};
    std::atomic<int> started{0};
  };
  ShopSearchState() = default;
  ~ShopSearchState();
  ShopSearchState(const ShopSearchState&) = delete;
  ShopSearchState& operator=(const ShopSearchState&) = delete;

  std::shared_ptr<ShopSearchRun> run;
  Controllers controllers;
  // Last, so that it ends first: its jobs read the members above.
  rt::JobGroup jobs;
};

// The click handler of 按钮开始.
void toggle_shop_search(const rt::Window& window, ShopSearchState& state);
// The controller's body, which starts its page workers in `workers`, and a
// page worker's body.
void run_shop_search(const std::shared_ptr<ShopSearchRun>& run, rt::JobGroup& workers);
void search_page_worker(const std::shared_ptr<ShopSearchRun>& run, int page, const std::string& keyword);

// The request URL of one result page.
std::string shop_search_url(std::string_view keyword, int page);
// Whether a shop URL may be fetched: "//" and a host without user information.
bool fetchable_shop_url(std::string_view shop_url);

// Asks every part of the run to end at once, and waits (events running) for
// at most `wait_ms` until it has. True when it ended in time.
bool cancel_shop_search(ShopSearchState& state, int wait_ms);

}  // namespace lark
