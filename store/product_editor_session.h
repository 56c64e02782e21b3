// What the product editor's sources share: binding the window
// (product_editor.cpp), showing a product and keeping the seller's typing
// (product_editor_load.cpp), writing it back (product_editor_save.cpp), and
// the live checks of its boxes and combos (product_editor_checks.cpp). Only
// those sources include it.
#pragma once

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/forms.h"
#include "store/product_editor.h"

namespace lark::editor_session {

inline constexpr std::string_view kTitleBox = "编辑框_商品标题";
inline constexpr std::string_view kDescriptionBox = "编辑框_商品描述";
inline constexpr std::string_view kGroupPriceBox = "编辑框_商品价格";
inline constexpr std::string_view kSinglePriceBox = "编辑框_商品单买价";
inline constexpr std::string_view kMarketPriceBox = "编辑框_商品市场价";
inline constexpr std::string_view kStockBox = "编辑框_商品库存";
inline constexpr std::string_view kGroupSizeBox = "编辑框_商品团购人数";
inline constexpr std::string_view kColoursBox = "编辑框_商品颜色";
inline constexpr std::string_view kSizesBox = "编辑框_商品尺码";
inline constexpr std::string_view kItemCodeBox = "编辑框_商品货号";
inline constexpr std::string_view kEditBoxes[] = {
    kTitleBox, kDescriptionBox, kGroupPriceBox, kSinglePriceBox, kMarketPriceBox,
    kStockBox, kGroupSizeBox,   kColoursBox,    kSizesBox,       kItemCodeBox};
inline constexpr std::string_view kCountLabel = "透明标签_商品数据_SKUMAP_当前SKU数量";
inline constexpr std::string_view kHintLabel = "标签_区间价修改提示";
inline constexpr std::string_view kHintTimer = "时钟_区间价修改提示";
inline constexpr std::string_view kValueBox = "编辑框_SKUMAP_设置_数值";
inline constexpr std::string_view kRoundTenths = "选择框_SKUMAP_设置方式_四舍五入到角";
inline constexpr std::string_view kRoundYuan = "选择框_SKUMAP_设置方式_四舍五入到元";
inline constexpr std::string_view kSkipZero = "选择框_SKUMAP_设置_不处理0的";
inline constexpr std::string_view kColumnRadios[] = {"单选框_SKUMAP_设置_团购价", "单选框_SKUMAP_设置_单买价",
                                                     "单选框_SKUMAP_设置_库存"};
// 批量设置's operations in the order they stand; none chosen adds.
inline constexpr std::pair<std::string_view, PriceRule> kOperationRadios[] = {
    {"单选框_SKUMAP_设置方式_加上", PriceRule::kAdd},
    {"单选框_SKUMAP_设置方式_减去", PriceRule::kSubtract},
    {"单选框_SKUMAP_设置方式_设置", PriceRule::kSet},
    {"单选框_SKUMAP_设置方式_乘以", PriceRule::kMultiply},
    {"单选框_SKUMAP_设置方式_除以", PriceRule::kDivide}};
inline constexpr std::string_view kButtons[] = {"按钮_新建商品", "按钮_保存商品", "按钮_保存并发布商品",
                                                "按钮_清空商品信息", "按钮_SKUMAP_设置_批量设置"};
inline constexpr std::string_view kLineNoteLabel = "标签_商品分类模板提示";
inline constexpr std::string_view kSaleRadios[] = {
    "单选框_商品类型_普通",   "单选框_商品类型_进口",   "单选框_商品预售_是", "单选框_商品预售_否",
    "单选框_发货时间_48小时", "单选框_发货时间_24小时", "单选框_七天退货_是", "单选框_七天退货_否",
    "单选框_假一赔十_是",     "单选框_假一赔十_否"};
inline constexpr int kHintRounds = 100;

// Every value the seller can change in the editor, as the controls give it.
// Taken when a product is shown or saved; a later reading that differs holds
// typing that is not stored yet.
struct EditorControls {
  std::vector<std::string> boxes;  // kEditBoxes, in order
  std::vector<bool> radios;        // kSaleRadios, in order
  int country = -1;
  std::string presale_time;
  int grid_rows = 0;  // the header row included
  std::vector<SkuGridRow> grid;
  std::vector<std::string> image_groups, image_locations;

  bool operator==(const EditorControls&) const = default;
};

// A line of the category or the freight-template combo, for the product on
// show.
struct ShownLine {
  // Whether the seller chose a line since the product was shown. A save
  // writes a combo's line only then: a combo still empty, refilled later, or
  // lacking the stored line shows something the product never had.
  bool chosen = false;
  // What the product holds that the combo cannot show ("" when the combo
  // shows the product's own line).
  std::string note;
  // The line the product on show holds, and the line the seller chose since:
  // a refill of the combo shows one of them again.
  std::string stored, choice;
};

// What the editor keeps of the product on show between the window's events:
// one value, session(). Window thread only, but for `pick`.
struct Session {
  ShownLine category, freight;
  // Stored texts that a control cannot hold byte for byte (bytes that are no
  // valid program text), keyed by what the control gives back. A save reads
  // an untouched control as the stored bytes, so a product never loses bytes
  // to being shown.
  std::map<std::string, std::string> stored_bytes;
  std::set<std::string> ambiguous_bytes;  // shown alike for different stored texts: left as shown
  EditorControls shown_controls;          // as the product was shown or saved
  bool line_chosen_since_shown = false;   // a category or freight line since
  // 清空信息 keeps the product bound; a save after it replaces that product
  // whole, which a seller starting a new product does not mean: asked once.
  bool emptied_since_shown = false;
  int hint_round = 0;  // of the hint label's blinking

  // The picks of list rows: the read job and product_editor_loading look at
  // them from other threads.
  struct Picks {
    std::atomic<unsigned> newest{0};  // older reads deliver nothing
    std::atomic<bool> pending{false};
    // The row of the pick under way, from its start until what it read is
    // shown (-1: none). The click's other event, raised meanwhile (a handler
    // pumps between the two), is this same pick: read again, it would wait
    // anew behind a holder the pick gave up on already, and tell that a
    // second time.
    std::atomic<int> row{-1};
    std::atomic<int> reads_running{0};
  } pick;
};

Session& session();

rt::Window editor_window();
void warn(const rt::Window& window, std::string_view text);

// Showing a product (product_editor_load.cpp).
void clear_editor_controls(const rt::Window& window);
// A box's text as stored: the bytes it was given where it cannot hold them.
std::string stored_bytes_of(const std::string& shown);
void set_box_text(const rt::Window& window, std::string_view box, const std::string& text);
std::string box_text(const rt::Window& window, std::string_view box);
EditorControls read_editor_controls(const rt::Window& window);
void note_controls_shown(const rt::Window& window);
void show_hold(const rt::Window& window, bool held);
void forget_shown_product(const rt::Window& window);
void reload_keeping_typing(const rt::Window& window);
void forget_unlisted_product(const rt::Window& window);
bool settle_unsaved_changes(const rt::Window& owner);

// The combos' lines and the boxes' hints (product_editor_checks.cpp).
void show_line_notes(const rt::Window& window);
std::string show_stored_line(const rt::Window& window, std::string_view unit, std::string_view what,
                             std::string_view line);
void bind_hints(const rt::Window& window);

}  // namespace lark::editor_session
