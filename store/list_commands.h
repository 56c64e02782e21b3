// The main list's popup "商品列表": selecting, clearing, soft deletion, the
// product's source page and its goods pages on the marketplace, and the
// routine that turns the selected rows into the work list of the batch editor
// and of the publisher.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"

namespace lark {

// The popup's name; its entries are listed in bind_main_list.
inline constexpr std::string_view kMainListPopup = "商品列表";

// The selected rows as work items "<row>---<ProductKey>---<title>" (row
// 0-based, in ascending order); none, after saying "还未选择商品，请选择", when
// nothing is selected. Split at "---" an item gives row, file path, product
// number and title (more pieces when the title holds "---"; intake never
// makes such one).
TextArray selected_products();
// Selects every row, or inverts the selection; returns the row count.
int select_or_invert_rows(bool select_all);
void select_rows_thread(bool select_all);

// Removes the selected rows (or all of them) from the list, never the products
// from their files; colours are cleared and the editor emptied first, and the
// remaining rows are numbered 1, 2, 3 … again with nothing selected.
void clear_selected_rows();
void clear_all_rows();
void remove_selected_rows();

// The product on show in the editor: its source page (field 28) opened in the
// browser when it is an http(s) address, or put on the clipboard.
void open_source_url();
void copy_source_url();

// The goods link entries on the goods link context (store/goods_link.h):
// 0 open the mobile goods page, 1 copy the goods id, 2 open the back office's
// goods editor, 3 open the back office's goods list, 4 copy the title, 5 copy
// the goods editor address. Other modes do nothing.
void open_or_copy_goods_link(int mode);
// The addresses those entries use (hosts from section "服务" of "Config.ini":
// "商家后台主机", default mms.pinduoduo.com, and "移动商品主机", default
// mobile.yangkeduo.com).
std::string goods_page_url(std::string_view goods_id);
std::string goods_editor_url(std::string_view commit_id);
std::string goods_list_url();

// The tip label's routine (kind 3 "已复制"), installed by the main window's
// frame; none by default.
void set_tip_routine(std::function<void(int kind)> routine);
void show_tip(int kind);

// Hands the main window to the store (set_main_list_window), builds the popup
// "商品列表" with the entries above and opens it on a right click on
// 超级列表框_商品列表, after the goods link reader has run.
void bind_main_list(const rt::Window& main_window);

}  // namespace lark
