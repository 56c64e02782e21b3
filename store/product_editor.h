// The main window's single-product editor: the product of the picked list row
// shown in the editor's boxes, radios, combos, SKU grid and image list, and
// written back by 保存 and 保存发布; the SKU tab's column setting; 新建商品 and
// 清空信息; and the live checks of the editor's boxes.
//
// Threads: the record is read by a job; the controls are filled in one call
// on the window thread, where the save runs too, so a save never reads
// half-filled controls.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/forms.h"
#include "store/product_editor_logic.h"

namespace lark {

inline constexpr std::string_view kSkuGridUnit = "高级表格_SKUMAP";
inline constexpr std::string_view kImageListUnit = "超级列表框_商品图片列表";
inline constexpr std::string_view kEditorCategoryCombo = "组合框_商品分类";
inline constexpr std::string_view kEditorFreightCombo = "组合框_运费模板";
inline constexpr std::string_view kMalformedSkuMessage = "商品SKU数据有误，无法保存";
// A save of a held product keeps the hold (store/publish_hold.h) and says so.
inline constexpr std::string_view kHeldSavedMessage =
    "已保存。此商品上次发布未得到平台应答，仍等待核对，不会再次发布：请到店铺后台核对，"
    "未创建时在发布窗口右键选择“核对后重新发布”";
// What the editor shows beside the shop while a held product is on show.
inline constexpr std::string_view kHoldLabel = "标签_小提示2";
inline constexpr std::string_view kHeldOnShowText = "此商品等待核对，不会再次发布";
inline constexpr std::string_view kUnsavedChangesQuestion =
    "正在编辑的商品有未保存的修改，是否先保存？\n是：保存后继续；否：放弃这些修改；取消：不继续";
inline constexpr std::string_view kDeletedProductMessage = "商品已删除，无法保存";
inline constexpr std::string_view kChangedElsewhereMessage =
    "商品已在别处修改，已重新载入；您改过的内容仍在，请核对后保存";

// The units the editor addresses, for the form check.
const std::vector<rt::UnitSpec>& product_editor_units();

// Opens the publish window with the selected products (shell installs it).
void set_open_publish_window(std::function<void()> routine);
// The text of the box a 保存 of a held product shows, given its 发布结果
// (kHeldSavedMessage while none is set): the program tells whose request
// holds it, as its publish rows do.
void set_held_saved_text(std::function<std::string(std::string_view result)> routine);

// Binds every handler of the editor and installs clear_product_editor.
void bind_product_editor(const rt::Window& main_window);

// Starts showing the product of the list's current row: refused while a data
// job runs; a newer pick supersedes a read still running. `picked`: when the
// seller picked it. A pick made while a store call waited for another program
// is queued behind that call: the pick's own reads end with its give-up,
// however long after it they are made.
void load_product_into_editor(
    std::chrono::steady_clock::time_point picked = std::chrono::steady_clock::now());
// True while a pick waits to be read or shown.
bool product_editor_loading();

// Fills the controls from a record's fields (window thread).
void fill_editor_controls(const rt::Window& window, const TextArray& fields);
void fill_sku_grid(const rt::Window& window, std::string_view sku_map);
void add_image_group_rows(rt::ListView list, const TextArray& images, std::string_view group);
void set_seven_day_radios(const rt::Window& window, std::string_view value);
void set_fake_compensation_radios(const rt::Window& window, std::string_view value);

// The grid's data rows (row 0 is the header) and back.
SkuGrid read_sku_grid(rt::Grid grid);
void write_sku_grid(rt::Grid grid, const SkuGrid& rows);
// The same, remembering stored bytes a cell cannot hold, so that a save of an
// untouched cell writes them unchanged.
void write_sku_grid_keeping_bytes(rt::Grid grid, const SkuGrid& rows);

// What the seller typed into the editor for a one-click move: the 价格, 标题,
// 货号, 描述 and 库存 boxes in that order, each trimmed, and "" where the box
// shows what the product on show holds. Only typing since the product was
// shown (or into an emptied editor) counts: a product's own values, shown
// because its row was picked, are not the seller's values for the move.
// Window thread.
TextArray editor_typed_move_values();
// True when typing besides those five boxes waits to be saved. Window thread.
bool editor_has_other_unsaved_changes();

// Writes the editor back into the product on show; true when it was stored.
// A product stored by another writer since the editor read it is not
// overwritten: it is shown again as stored and the seller is told.
bool save_product_from_editor();
void batch_set_sku_column();
// The seller chose an item of the category or freight-template combo: the
// next save writes that line (until then the product keeps its own).
void note_editor_line_chosen(std::string_view combo);
// The category or freight-template combo was filled anew (any thread): the
// product on show gets its own line shown again, or its note.
void editor_combos_refilled();
void create_blank_product();

// The length colouring of an edit box: red past `limit` bytes (count_bytes)
// or characters, else black.
void check_text_length(std::size_t limit, const rt::Window& window, std::string_view box, bool count_bytes);
// Blinks 标签_区间价修改提示 for 30 s; a second call starts it over.
void flash_hint_label();
void update_country_list_visibility(const rt::Window& window);

}  // namespace lark
