// The publish window "发布商品": the products chosen in the main list, the
// publish settings, start and stop, the log, and a popup on published rows.
//
// Shell opens it with the products of the selected rows and hands it what
// lies above this module through hooks, so publish/ includes no shell code.
#pragma once

#include <functional>
#include <vector>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"

namespace lark {

struct PublishWindowHooks {
  // Hides the collect window when it shows (a one-click move opens this one over it).
  std::function<void()> hide_collect_window;
};
void set_publish_window_hooks(PublishWindowHooks hooks);

inline constexpr std::string_view kPublishWindowForm = "publish_window";
inline constexpr std::string_view kPublishList = "超级列表框_发布商品列表";
inline constexpr std::string_view kPublishLog = "编辑框_发布日志";
inline constexpr std::string_view kStartPublishButton = "按钮_开始发布";
inline constexpr std::string_view kStopPublishButton = "按钮_停止发布";
inline constexpr std::string_view kPublishedGoodsMenu = "发布的商品";

const std::vector<rt::UnitSpec>& publish_window_units();

// Shows the window with these products; a window already open comes to the
// front, its list refilled only while no worker runs. After a one-click move
// (PublishAfterMoveFlag) publishing starts at once.
rt::Window show_publish_window(const TextArray& queue);
// The window while it is loaded, else an empty handle.
rt::Window publish_window();
// The queue the window's list shows, which its worker publishes.
TextArray shown_publish_queue();

// The seller has looked in the shop: the held products of these publish-list
// rows (a goods request went out and got no usable answer) become unpublished
// again in their records, their rows and the main list, so the next run sends
// them. A product whose goods request a running program (this one or another
// on the folder) still waits on stays held, and its row says so. One whose
// sender cannot be looked at (a program of another computer, or the copy of
// a product that was on its way) is released only when the seller says so
// in a box that names the computer and when the request left. Rows of other
// products are left alone.
struct HeldRelease {
  int released = 0;
  int still_out = 0;  // left held: the answer is still awaited
  int kept = 0;       // left held: the seller said the goods may be in the shop
  int failed = 0;     // left held: the release could not be written
  // What the seller is told of those failures, each text once; none where
  // the store has told the seller itself.
  TextArray failures;
};
HeldRelease release_held_products(const std::vector<int>& rows);

}  // namespace lark
