// The publish worker: walks the products the publish window lists, one after
// the other, publishes each, writes its result into the record, both lists
// and the log, and waits the interval before the next.
//
// Everything a run touches comes in a PublishRun, so the same worker runs in
// the window, headless (a test helper, a benchmark) or in a test with its
// own list and log.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/text_helpers.h"
#include "publish/publish_checks.h"
#include "publish/publish_settings.h"
#include "runtime/forms.h"

namespace lark {

class LocalStore;

// 1 asks the worker and everything it calls to stop; cleared by the worker
// once it has stopped (the exit waits for that).
inline std::atomic<int> PublishStopFlag{0};
// 1 from the moment a start is accepted until the worker has ended.
inline std::atomic<int> PublishingFlag{0};

struct PublishRun {
  // "<main-list row>---<product key>---<title>" per product, as listed.
  TextArray queue;
  LocalStore* store = nullptr;  // the program's when null
  // The publish window's units; empty handles write nowhere.
  rt::ListView publish_list;
  rt::EditBox log;
  rt::Button start_button;
  // The main product list, looked up at each result (the list may be emptied
  // and refilled during a run); main_product_list() when empty.
  std::function<rt::ListView()> main_list;
  // Taken before each product, so a box changed mid-run counts from the next one.
  std::function<PublishSnapshot()> snapshot;
  std::function<PublishSettings()> settings;  // publish_settings() when empty
  // Shows the end message; nothing when empty.
  std::function<void(std::string_view text)> end_message;
  // Asks the seller, once before the first product, whether products the
  // current shop may hold already go out as new goods all the same (see
  // publish/goods_in_shop.h); true for 是. Empty: they stay unsent.
  std::function<bool(std::string_view question)> confirm_goods_in_shop;
};

// The worker body. Sets PublishingFlag for the run's length and clears
// PublishStopFlag after a stop. Products that carry goods the current shop
// may hold go out only when confirm_goods_in_shop said 是 for them. Runs on the caller's thread; stop and
// pauses are those of the job it runs in (see run_publish_queue_thread).
void run_publish_queue(const PublishRun& run);

// The publish window's run: its list, log and start button, the queue it
// shows, the settings and the main window's controls. Its job is started with
// PublishStopFlag as a stop source, so the stop button ends everything the run
// calls.
void run_publish_queue_thread();

// Writes one outcome where it belongs: with `record_flag`, fields 2, 3 and 56
// of the record in one write; the result text into column 2 of the publish
// list's row, column 1 of every main-list row holding the key, and the log.
// A record write that fails adds "，结果保存失败" to what the lists and the log
// show. With `read_as` (the whole record as the run read it), the fields are
// written only while 发布状态, 发布结果 and the goods id still hold what it
// read; otherwise nothing is written and kChangedElsewhereResult is shown.
// Returns the text shown; `stored_out`, when given, says whether the record
// holds the result now.
std::string record_publish_result(const PublishRun& run, std::string_view result_text, PublishStatus status,
                                  int publish_row, std::string_view key, bool record_flag,
                                  std::string_view goods_id, const TextArray* read_as = nullptr,
                                  bool* stored_out = nullptr);

// The settings part of a product's snapshot: the publish window's settings
// and those shell keeps (set_publish_settings_filler). The window's run adds
// the main window's controls.
PublishSnapshot settings_snapshot();

// A queue item split at "---" into at most four parts: row, file path,
// product number and the rest as the title (a title may hold "---").
TextArray split_queue_item(std::string_view item);

}  // namespace lark
