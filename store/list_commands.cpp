#include "store/list_commands.h"

#include <mutex>
#include <optional>

#include "foundation/service_settings.h"
#include "runtime/forms_commands.h"
#include "runtime/hooks.h"
#include "store/batch_edit_window.h"
#include "store/data_transfer.h"
#include "store/editor_state.h"
#include "store/goods_link.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_fields.h"
#include "store/product_record.h"
#include "store/product_records.h"
#include "store/seller_store_calls.h"
#include "store/store_jobs.h"

namespace lark {
namespace {

constexpr int kTipCopied = 3;

rt::Hook<std::function<void(int)>> g_tip{"set_tip_routine"};

// The source address of the product on show in the editor; none when no
// product is on show, or when it cannot be read, which the seller is told
// as `what` failing: a copy that failed quietly would leave another
// product's address on the clipboard for the seller to paste.
std::optional<std::string> editor_source_url(std::string_view what) {
  const std::string key = editor_state().EditorProductKey;
  if (key.empty()) return std::nullopt;
  SellerStoreCall teller(main_list_window());
  const ProductFieldRead read = read_product_field(local_store(), key, kSourceUrlField);
  if (read.result == ProductResult::Done) return trim_blanks(read.value);
  if (!store_told_the_seller(read.result))
    teller.tell(
        with_product_store_cause(what, read.result == ProductResult::NotFound ? "商品不存在" : read.cause),
        read.cause, read.met_in_front);
  return std::nullopt;
}

}  // namespace

TextArray selected_products() {
  rt::ListView list = main_product_list();
  std::vector<int> rows;
  if (get_selected_rows(list, rows) == 0) {
    const rt::Window owner = main_list_window();
    rt::warn("还未选择商品，请选择", owner.loaded() ? &owner : nullptr);
    return {};
  }
  // Only the chosen rows' cells are read: the whole list may be far longer.
  const std::vector<std::string> keys = list.column_texts(kColumnProductKey, rows);
  const std::vector<std::string> titles = list.column_texts(kColumnTitle, rows);
  TextArray items;
  items.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    items.push_back(std::to_string(rows[i]) + std::string(kProductKeySeparator) + keys[i] +
                    std::string(kProductKeySeparator) + titles[i]);
  return items;
}

int select_or_invert_rows(bool select_all) {
  rt::ListView list = main_product_list();
  const int count = list.row_count();
  if (select_all) {
    list.select_all(true);
  } else {
    list.invert_selection();
  }
  return count;
}

void select_rows_thread(bool select_all) {
  start_store_job([select_all] { select_or_invert_rows(select_all); }, select_all ? "全选商品" : "反选商品");
}

void remove_selected_rows() {
  rt::ListView list = main_product_list();
  // Taken out and numbered again in one step, so the rows' key index is made
  // again once and the view hears of no row's caption one at a time.
  list.delete_rows(list.selected_rows(), true);
  editor_follow_list();
}

// Both empty the editor: typing on show is asked about first, as an import
// asks, and the emptied editor is bound to no product.
void clear_selected_rows() {
  if (!settle_unsaved_editor_changes(main_list_window())) return;
  clear_row_colours();
  release_product_editor();
  start_store_job(remove_selected_rows, "移除选中的商品");
}

void clear_all_rows() {
  if (!settle_unsaved_editor_changes(main_list_window())) return;
  clear_row_colours();
  main_product_list().clear();
  release_product_editor();
}

void open_source_url() {
  const std::optional<std::string> url = editor_source_url("打开原商品网址失败");
  if (url && !url->empty()) rt::open_url(*url);
}

void copy_source_url() {
  const std::optional<std::string> url = editor_source_url("复制原商品网址失败");
  if (!url) return;
  rt::set_clipboard_text(*url);
  show_tip(kTipCopied);
}

std::string goods_page_url(std::string_view goods_id) {
  return "https://" + service_setting("移动商品主机", "mobile.yangkeduo.com") +
         "/goods.html?goods_id=" + std::string(goods_id);
}

std::string goods_editor_url(std::string_view commit_id) {
  return "https://" + service_setting("商家后台主机", "mms.pinduoduo.com") +
         "/Pdd.html#/goods/goods_edit/index?id=" + std::string(commit_id);
}

std::string goods_list_url() {
  return "https://" + service_setting("商家后台主机", "mms.pinduoduo.com") +
         "/Pdd.html#/goods/goods_list/index";
}

void open_or_copy_goods_link(int mode) {
  const GoodsLinkContext link = goods_link_context();
  switch (mode) {
    case 0:
      if (!link.GoodsLinkGoodsId.empty()) rt::open_url(goods_page_url(link.GoodsLinkGoodsId));
      return;
    case 1:
      return rt::set_clipboard_text(link.GoodsLinkGoodsId);
    case 2:
      if (!link.GoodsLinkCommitId.empty()) rt::open_url(goods_editor_url(link.GoodsLinkCommitId));
      return;
    case 3:
      rt::open_url(goods_list_url());
      return;
    case 4:
      return rt::set_clipboard_text(link.GoodsLinkTitle);
    case 5:
      return rt::set_clipboard_text(goods_editor_url(link.GoodsLinkCommitId));
  }
}

void set_tip_routine(std::function<void(int kind)> routine) { g_tip.set(std::move(routine)); }

void show_tip(int kind) {
  if (const std::function<void(int)> tip = g_tip.get()) tip(kind);
}

void bind_main_list(const rt::Window& main_window) {
  set_main_list_window(main_window);
  rt::Menu menu = main_window.popup_menu(kMainListPopup);
  menu.clear();
  const std::pair<const char*, std::function<void()>> entries[] = {
      {"全部选中", [] { select_rows_thread(true); }},
      {"反向选中", [] { select_rows_thread(false); }},
      {"清空选中", clear_selected_rows},
      {"清空全部", clear_all_rows},
      {"删除选中", [] { soft_delete_thread(false); }},
      {"删除全部", [] { soft_delete_thread(true); }},
      {"打开原商品网址", open_source_url},
      {"复制原商品网址", copy_source_url},
      {"商品预览", [] { open_or_copy_goods_link(0); }},
      {"复制商品ID", [] { open_or_copy_goods_link(1); }},
      {"在网页后台编辑", [] { open_or_copy_goods_link(2); }},
      {"打开编辑列表页", [] { open_or_copy_goods_link(3); }},
      {"复制商品标题", [] { open_or_copy_goods_link(4); }},
      {"复制网页编辑网址", [] { open_or_copy_goods_link(5); }},
  };
  for (const auto& [caption, handler] : entries) menu.add_item(caption, handler);
  add_batch_edit_entries(menu.add_submenu("批量编辑"));
  add_data_job_entries(menu);
  main_window.list_view(kMainListUnit).on_right_click([window = main_window](rt::Point) {
    read_goods_link_before_popup(window);
    window.popup_menu(kMainListPopup).popup();
  });
}

}  // namespace lark
