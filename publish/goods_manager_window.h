// The goods manager: the current shop's goods as picture tiles, five to a
// row, each with a check box under it; the ticked goods are listed, unlisted
// or deleted in one run. One window at a time; its state is one set.
//
// Pages are read on a job, the tiles are laid out on the window thread by the
// thumbnail grid, whose loader job fills in the pictures; a bulk run is a job
// too, and reads each check box as it comes to it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"

namespace lark {

// 1 from the first thumbnail of a load until its loader has ended.
inline std::atomic<int> ImageLoadingFlag{0};
// Set by the stop button: the stop flags of the page job and of the loader.
inline std::atomic<int> StopGoodsLoadFlag{0};
inline std::atomic<int> StopImageLoadFlag{0};
// 1 while a bulk run (or the back-office check before it) is going.
inline std::atomic<int> GoodsBulkRunningFlag{0};

// Opens the goods manager owned by `main_window` (whose re-login timer it
// arms and whose always-on-top state it switches off), hiding the collect
// window when it is visible; an open one is brought to the front.
rt::Window open_goods_manager(const rt::Window& main_window, const rt::Window& collect_window);
// The open goods manager, or an empty handle.
rt::Window goods_manager_window();

// The load button's work after its checks: bulk radios, the page job, then
// the tiles and their thumbnails.
void load_goods_tiles();
// The scroll bar's position change: the tile pages follow it.
void place_tile_panels();

// One bulk run over the check boxes of the loaded tiles, on the calling job.
struct GoodsBulkRun {
  rt::Window window;
  std::string mode;  // "1" list, "2" unlist, "3" delete
  TextArray ids;
  bool has_goods = false;
  std::vector<rt::CheckBox> checks;  // checks[i] belongs to ids[i]
};
void run_goods_bulk_operation(const GoodsBulkRun& run);

// What the window holds after a load (window thread).
int managed_goods_count();
TextArray managed_goods_ids();
int current_tile_index();

const std::vector<rt::UnitSpec>& goods_manager_units();

}  // namespace lark
