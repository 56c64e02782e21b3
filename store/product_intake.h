// Intake: one collected item (a CollectedItemRecord) becomes a product, with
// processed images, marked-up prices, a record in today's product data file
// and a row at the end of the main list; or, in the download-only mode, a
// folder of its images and "商品信息.txt".
//
// The work is split so that it can be tested without a window: the planner
// works on a snapshot of everything it reads (settings, publish defaults, spec
// names, the category and freight template combos, the category services, the
// clock) and yields the record's 59 field pairs and the row's 14 cells, or the
// download plan; add_product_record takes the snapshot, stores the record and
// appends the row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text_helpers.h"
#include "images/image_pipeline.h"
#include "runtime/forms.h"
#include "store/local_store.h"
#include "store/local_store_settings.h"
#include "store/publish_defaults.h"
#include "store/spec_names.h"

namespace lark {

// How a line of the shop's categories file ("<path>|<leaf name>|<leaf id>|<n>")
// is tested against a key.
enum class CategoryMatch {
  LineHoldsKey,      // the line holds the key
  KeyHoldsLeafName,  // the key holds the line's leaf name
  LeafIdIs,          // the line's leaf id is the key
};

// The shop client's category services, installed by shell when it binds the
// main window (tests install fakes). Without them intake keeps the seller's
// selected category.
struct CategoryServices {
  // The decimal id of the leaf category the platform suggests for a title;
  // "0" when it suggests none or the call fails.
  std::function<std::string(const std::string& title)> suggest_category_by_title;
  // The first line of the shop's categories file that `match` finds for the
  // keyword (KeyHoldsLeafName or LeafIdIs), or "" when none; selects nothing.
  std::function<std::string(const std::string& keyword, CategoryMatch match)> search_categories;
};
void set_category_services(CategoryServices services);
CategoryServices category_services();

// Where intake's failures are shown (the collect window installs its own
// "提示" box); without one they go to the store's message box.
void set_intake_message_box(StoreMessageBox show);
// Where what a stored product lacks is told (a picture that did not come);
// without one it goes to the store's message box.
void set_intake_notice_box(StoreMessageBox show);

// Everything intake reads besides the item itself.
struct IntakeSnapshot {
  StoreSettings settings;
  PublishDefaults defaults;  // with the 组合框_商品分类 and 组合框_运费模板 items
  SpecNames spec_names;
  CategoryServices categories;
  std::int64_t unix_ms = 0;  // now
  std::string program_folder;
  // One image group through the image pipeline: the list (trimmed in place),
  // the work folder, 1 to keep tall pictures whole, the group's name (file
  // name prefix); returns the rebuilt list. Empty: process_image_group with
  // settings.image_options.
  std::function<std::string(std::string& images, const std::string& folder, int keep_whole,
                            const std::string& group)>
      process_images;
};

// The snapshot as the program stands: store settings, the main window's
// controls (read on the window thread), spec names, services and clock.
IntakeSnapshot take_intake_snapshot(const rt::Window& main_window);

// What intake will do with one item.
struct IntakePlan {
  std::string failure;      // set when intake stops: the message to show
  bool stopped = false;     // the job's stop cut the item's pictures: nothing is stored or said
  std::string notice;       // told once the product is stored: a picture of it that did not come
  std::string work_folder;  // "<program folder>/temp/<YYYYMMDD>/<title>…", made by the planner
  int mode = 0;
  // Mode 2: the image folder, its four groups and the lines of "商品信息.txt".
  std::string download_folder;
  std::string main_images, sku_images, detail_images, carousel_images;
  std::string sku_map;   // as collected: its SKUs name the SKU pictures
  TextArray info_lines;  // title, single-buy price, group-buy price as collected
  // Modes 0 and 1: record fields 1..59 (field 1 is filled when the number is
  // reserved) and the list row (column 0 numbered on append, 13 the key).
  TextArray fields;
  // What came of the item's pictures so far; images only (mode 2) adds its
  // downloads before they are judged.
  ItemPictures pictures;
};

// Steps 1 to 8 and 10 to 20 of intake on a snapshot: reads the item, makes the
// work folder and runs the image groups, then either plans the download or
// builds the record. Touches no product file and no window.
IntakePlan plan_product_intake(int mode, const std::string& record, const TextArray& overrides,
                               const IntakeSnapshot& snapshot);

// What an intake came to; its texts were shown as well (the intake message
// box, the notice box), and a caller running many items tallies them.
struct IntakeResult {
  std::string key;      // the new product's key, "" when nothing was stored
  std::string failure;  // why nothing was stored (or, downloading, which picture did not come)
  std::string notice;   // what the stored product lacks
};

// Carries a planned intake out: the download (mode 2) or the record in today's
// data file; then the row at the end of `list` (an empty handle adds none).
IntakeResult run_product_intake(const IntakePlan& plan, rt::ListView list);

// The collector's entry (also the editor's new-product command): mode 0
// collect, 1 one-click move, 2 download images only; `overrides` are the extra
// parts of the item's URL line (price, title, item code, description, stock).
// Runs on any thread; failures are shown in a "提示" box.
IntakeResult add_product_record(int mode, const std::string& record, const TextArray& overrides);

// The values of a collected item record by their positions (the first is 1),
// one name each for every writer and reader of the record.
enum CollectedPosition : int {
  kCollectedUrl = 1,
  kCollectedExists = 2,
  kCollectedTitle = 3,
  kCollectedDescription = 4,
  kCollectedItemCode = 5,
  kCollectedGroupPrice = 6,
  kCollectedSinglePrice = 7,
  kCollectedColours = 8,
  kCollectedSizes = 9,
  kCollectedSkuMap = 10,
  kCollectedAttributes = 11,
  kCollectedMainImages = 12,
  kCollectedSkuImages = 13,
  kCollectedDetailKind = 14,
  kCollectedDetailImages = 15,
  kCollectedCarousel = 16,
  kCollectedWornImages = 17,
  kCollectedWholeImages = 18,
  kCollectedCloseUpImages = 19,
  kCollectedSizeImages = 20,
  kCollectedSizeNote = 21,
  kCollectedSizeTable = 22,
  kCollectedMarketPrice = 23,
  kCollectedCategory = 24,
  kCollectedRangeFlag = 25,
  kCollectedPlatform = 26,
  kCollectedFieldCount = 26,
};

// A collected item record: the 26 fields in their order, each
// "<name>*M*-*FG1*<value>", joined by "*M*-*FG0*". `values` holds the
// position (a CollectedPosition) and value; every other field is "0".
std::string make_collected_item(const std::vector<std::pair<int, std::string>>& values);

// The title without \ / : ? " < > | * # （ ） ( ) and ",", every occurrence;
// the caller's variable holds the result too.
std::string make_title_safe(std::string& title);

}  // namespace lark
