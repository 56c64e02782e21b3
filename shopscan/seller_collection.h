// The item collection of the "宝贝采集" tab: for every seller of 超级列表框2
// the seller's user and shop ids are looked up, the shop's items are read
// page by page, and every kept item goes to 超级列表框_宝贝列表 (unless the
// links go to the file only) and as one line to the run's link file, which
// Larkspan imports as a URL list.
//
// The worker is a job of the window. Stopping sets its flag and cancels the
// request in flight; it ends at its next safe point, so the link file only
// ever holds whole lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "runtime/forms.h"

namespace lark {

// "<year>年<month>月<day>日" and the time as far as it is not zero.
std::string companion_date_time_text(const std::tm& local);
// The clock that names link files; tests pin it. None: the real clock.
void set_companion_clock(std::function<std::time_t()> clock);

// "<program folder>/goods_url/宝贝链接-采集时间：<date-time text>.txt" for now.
std::string item_link_file_path();

struct SellerIds {
  std::string user_id;
  std::string shop_id;
};

struct SellerCollection {
  rt::Window window;
  std::string link_file;
  int save_to_local = 0;
  std::atomic<int> stop{0};
  int generation = 0;  // window thread only
  rt::Job job;
};

// 按钮_开始 and 按钮_停止.
void start_seller_collection(SellerCollection& run, const rt::Window& window, int save_to_local);
void stop_seller_collection(SellerCollection& run);

// The worker's body.
void run_seller_collection(const rt::Window& window, const std::string& link_file, int save_to_local);
// The seller's ids from the mobile shop search; returns why the search page
// could not be fetched ("" when it came).
std::string resolve_seller(const std::string& seller, std::string& user_id, std::string& shop_id);
// What came of one seller: the state its row ends with (before the links
// lost, which the row tells after it), and what the run's outcome counts the
// seller as (a failure's cause is its state).
struct SellerEnd {
  enum class Count { collected, not_found, stopped, failed };
  std::string state;
  Count count = Count::collected;
  // Kept links the link file did not take, and why the first did not.
  std::int64_t links_not_saved = 0;
  std::string links_failure;
};
// The seller's items into the list and `link_file`; the end is the shop's
// item count when its items came to their end, why a page did not come, or
// that the run stopped, with the links the file did not take and why.
SellerEnd collect_shop_items(const rt::Window& window, const std::string& user_id, const std::string& shop_id,
                             int row, const std::string& seller, const std::string& link_file,
                             int save_to_local);

}  // namespace lark
