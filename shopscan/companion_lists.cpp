// The handlers of the list tools and the seller collection in the window.
#include <memory>

#include "foundation/service_settings.h"
#include "images/window_search.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_text_files.h"
#include "runtime/ini.h"
#include "runtime/text.h"
#include "shopscan/companion_services.h"
#include "shopscan/companion_window.h"
#include "shopscan/list_tools.h"

namespace lark {
namespace {

// This is the style every warning box in these handlers passes to show_owned_message_box; the
// success boxes pass 0.
constexpr int kWarningStyle = 48;

using Self = std::shared_ptr<CompanionWindow>;

// A handler that runs only while the window's object lives.
template <class F>
std::function<void()> with_self(const std::weak_ptr<CompanionWindow>& weak, F f) {
  // Holding only a weak pointer keeps these handlers, stored in the companion's own popup_actions
  // and window, from keeping that companion alive. A click after the companion is gone does
  // nothing.
  return [weak, f] {
    if (const auto self = weak.lock()) f(*self);
  };
}

// One read of the list, the tool, one write back.
template <class F>
void edit_list(rt::ListView list, F tool) {
  // The tool works on a copy of every row, and the whole list is written back even when the tool
  // changed nothing.
  ListRows rows = list.all_rows();
  tool(rows);
  list.replace_rows(rows);
}

void warn(CompanionWindow& self, std::string_view text) {
  show_owned_message_box(text, kWarningStyle, "提示", &self.window);
}

// A tool that refuses its box's value leaves the list as it was, and says why.
template <class F>
void refuse_or_edit(CompanionWindow& self, rt::ListView list, F tool) {
  // A non-empty return from the tool is the refusal: the edited copy is dropped and only the
  // warning is shown.
  ListRows rows = list.all_rows();
  if (const std::string refusal = tool(rows); !refusal.empty())
    warn(self, refusal);
  else
    list.replace_rows(rows);
}

// With nothing selected the list is untouched. Otherwise the rows left are renumbered, and only
// column 0 is rewritten, so the other cells keep their text.
void delete_selected(rt::ListView list) {
  const std::vector<int> selected = list.selected_rows();
  if (selected.empty()) return;
  list.delete_rows(selected);
  ListRows rows = list.all_rows();
  renumber_rows(rows);
  std::vector<std::string> numbers;
  for (const auto& row : rows) numbers.push_back(row[0]);
  list.set_column_texts(0, numbers);
}

void open_row_link(const rt::ListView& list) {
  const int row = list.current_row();
  if (row < 0) return;
  // Column 4 holds the row's link. Having no current row (-1) or an empty link does nothing.
  const std::string link = list.cell(row, 4);
  if (!link.empty()) rt::open_url(link);
}

void bind_sort_headers(rt::ListView list) {
  list.on_column_clicked([list](int column) {
    // Column 1 sorts as text and columns 2 and 3 sort as numbers; clicks on other headers do
    // nothing.
    if (column == 1) sort_list_by_column(list, column, compare_text_cells);
    if (column == 2 || column == 3) sort_list_by_number(list, column);
  });
}

void export_shop_links(CompanionWindow& self) {
  rt::ListView shops = self.window.list_view("超级列表框_店铺列表");
  if (shops.row_count() == 0) return;
  // Marks the dialog as a save dialog and records its filter and folder. import_blacklist later
  // reuses that filter and folder.
  self.dialog = {.type = 1, .filter = "*.txt|*.txt", .folder = rt::program_folder()};
  std::string path = rt::save_file_dialog(
      {.filter = self.dialog.filter, .folder = self.dialog.folder, .owner = &self.window});
  if (path.empty()) return;
  // Any ".txt" in the path counts: "a.txt.bak" is written as chosen, while "a" becomes "a.txt".
  if (path.find(".txt") == std::string::npos) path += ".txt";
  self.dialog.file_name = path;
  if (!rt::write_file(path, shop_links_text(shops.all_rows()))) {
    set_status_text("宝贝地址导出失败！");
    show_owned_message_box(rt::with_failure_cause("导出失败", rt::file_write_failure("宝贝地址", path)),
                           kWarningStyle, "提示", &self.window);
    return;
  }
  set_status_text("宝贝地址导出成功！");
}

std::string blacklist_lines(std::string_view text) {
  std::string lines;
  // Each line gets CR LF, so the text appended to the box ends in a line break.
  for (const std::string& line : rt::split_lines(text)) lines += line + "\r\n";
  return lines;
}

void import_blacklist(CompanionWindow& self) {
  // Always an open dialog: after an export the dialog would otherwise save.
  self.dialog.type = 0;
  const std::string path = rt::open_file_dialog(
      {.filter = self.dialog.filter, .folder = self.dialog.folder, .owner = &self.window});
  if (path.empty()) return;
  self.dialog.file_name = path;
  // The exact text appended is remembered, so read_blacklist_again can find it in the box and
  // replace it.
  self.blacklist_added =
      blacklist_lines(self.blacklist_file.read(path, rt::read_file(path), &self.window).text);
  self.window.edit_box("编辑框黑名单").append_text(self.blacklist_added);
}

// Another reading of the last imported blacklist takes the place of the
// lines that import added, where the box still holds them; lines the seller
// typed around them stay. Lines since edited are the seller's too: the new
// reading is added after them.
void read_blacklist_again(CompanionWindow& self) {
  const auto read = self.blacklist_file.ask_again(&self.window);
  if (!read) return;
  rt::EditBox box = self.window.edit_box("编辑框黑名单");
  std::string text = box.text();
  const std::string lines = blacklist_lines(read->text);
  // rfind picks the last copy of the added lines. For example, a box of "x\r\na\r\n" with "a\r\n"
  // added, read again as "b\r\n", becomes "x\r\nb\r\n". When the added lines are no longer found,
  // the new reading is appended instead.
  const std::size_t at = self.blacklist_added.empty() ? std::string::npos : text.rfind(self.blacklist_added);
  if (at == std::string::npos)
    text += lines;
  else
    text.replace(at, self.blacklist_added.size(), lines);
  // The new reading becomes what a later re-read looks for.
  self.blacklist_added = lines;
  box.set_text(text);
}

void export_items(CompanionWindow& self, bool to_file, bool with_titles) {
  rt::ListView items = self.window.list_view("超级列表框_宝贝列表");
  // Copying goes straight to the clipboard with no dialog and leaves self.dialog as it was.
  if (!to_file) {
    rt::set_clipboard_text(export_item_links(items.all_rows(), with_titles));
    show_owned_message_box("复制成功！", 0, "提示", &self.window);
    return;
  }
  // This overwrites the dialog settings, so a later blacklist import opens with this filter and
  // the program folder.
  self.dialog = {.type = 1, .filter = "文本文件（.txt）|*.txt", .folder = rt::program_folder()};
  const std::string path = rt::save_file_dialog({.filter = self.dialog.filter,
                                                 .folder = self.dialog.folder,
                                                 .default_suffix = ".txt",
                                                 .owner = &self.window});
  if (path.empty()) return;
  self.dialog.file_name = path;
  if (!rt::write_file(path, export_item_links(items.all_rows(), with_titles))) {
    show_owned_message_box(rt::with_failure_cause("导出失败", rt::file_write_failure("宝贝链接", path)),
                           kWarningStyle, "提示", &self.window);
    return;
  }
  show_owned_message_box("导出成功！", 0, "提示", &self.window);
}

void import_sellers(CompanionWindow& self) {
  // No folder is given, so this open dialog starts in the dialog's default folder. Its result
  // replaces the seller list instead of adding to it.
  self.dialog = {.type = 0, .filter = "文本文件（*.txt）|*.txt"};
  const std::string path = rt::open_file_dialog({.filter = self.dialog.filter, .owner = &self.window});
  if (path.empty()) return;
  self.dialog.file_name = path;
  self.window.list_view("超级列表框2")
      .replace_rows(
          import_seller_names(self.sellers_file.read(path, rt::read_file(path), &self.window).text));
}

void read_sellers_again(CompanionWindow& self) {
  // A new reading of the same file replaces the seller list, just as the first import did.
  if (const auto read = self.sellers_file.ask_again(&self.window))
    self.window.list_view("超级列表框2").replace_rows(import_seller_names(read->text));
}

void add_seller(CompanionWindow& self) {
  // Cancelling the input box returns without a word; only an empty name is refused with a warning.
  const auto name = rt::input_box("请输入旺旺号", "添加旺旺号", {}, &self.window);
  if (!name) return;
  if (name->empty()) {
    warn(self, "旺旺号不能为空");
    return;
  }
  rt::ListView sellers = self.window.list_view("超级列表框2");
  sellers.add_rows({{"", *name, "未执行"}}, true);
}

void add_shop_name_check(CompanionWindow& self) {
  rt::ListView sellers = self.window.list_view("超级列表框2");
  const int row = sellers.current_row();
  if (row < 0) {
    warn(self, "请先选择旺旺");
    return;
  }
  const auto name = rt::input_box("请输入店铺名称全称", "添加店名校验", {}, &self.window);
  if (!name) return;
  if (name->empty()) {
    warn(self, "店名不能为空");
    return;
  }
  // Column 3 of the selected seller row takes the full shop name.
  sellers.set_cell(row, 3, *name);
}

void bind_shop_tab(const Self& companion) {
  const std::weak_ptr<CompanionWindow> weak = companion;
  rt::Window& window = companion->window;
  rt::ListView shops = window.list_view("超级列表框_店铺列表");
  auto& actions = companion->popup_actions["店铺采集"];
  // Handlers that touch only a list copy capture it directly. Those that need the window, the
  // dialog or the files go through with_self.
  actions["全部选择"] = [shops] { set_selection(1, shops); };
  actions["全部反选"] = [shops] { set_selection(0, shops); };
  actions["删除选定"] = [shops] { delete_selected(shops); };
  actions["导出宝贝地址(txt)"] = with_self(weak, export_shop_links);
  actions["导入黑名单"] = with_self(weak, import_blacklist);
  actions["把列表旺旺导入黑名单"] = with_self(weak, [shops](CompanionWindow& self) {
    std::string lines;
    // Column 1 of each selected shop row is appended to the blacklist box, one line each.
    for (int row : shops.selected_rows()) lines += shops.cell(row, 1) + "\r\n";
    self.window.edit_box("编辑框黑名单").append_text(lines);
  });
  actions["把旺旺名导入宝贝采集中"] = with_self(weak, [shops](CompanionWindow& self) {
    ListRows rows;
    // Each selected shop becomes a seller row with an empty number cell and its column-1 name.
    for (int row : shops.selected_rows()) rows.push_back({"", shops.cell(row, 1)});
    if (!rows.empty()) self.window.list_view("超级列表框2").add_rows(rows, true);
  });
  actions["删除重复"] = [shops] {
    edit_list(shops, [](ListRows& rows) { remove_duplicate_shops(rows); });
    set_status_text("删除重复完成！");
  };
  // mutable lets clear() run on the list copy captured by value.
  actions["清空列表"] = [shops]() mutable {
    shops.clear();
    set_status_text("列表已清空！");
  };
  window.button("按钮黑名单").on_click(with_self(weak, [shops](CompanionWindow& self) {
    // Splitting the box text on CR LF gives one blacklist entry per line.
    const TextArray blacklist = split_text(self.window.edit_box("编辑框黑名单").text(), "\r\n");
    edit_list(shops, [&](ListRows& rows) { remove_blacklisted_shops(rows, blacklist); });
  }));
  window.button("按钮保存").on_click(with_self(weak, [](CompanionWindow& self) {
    save_blacklist(self.window.edit_box("编辑框黑名单").text(), self.progress_file);
  }));
  window.button("按钮删除").on_click(with_self(weak, [shops](CompanionWindow& self) {
    const std::string threshold = self.window.edit_box("编辑框删除").text();
    // The threshold goes in as raw text; a refusal from delete_shops_by_sales leaves the list
    // unchanged.
    refuse_or_edit(self, shops, [&](ListRows& rows) { return delete_shops_by_sales(rows, threshold); });
  }));
  bind_sort_headers(shops);
  shops.on_row_double_clicked([shops](int, int) { open_row_link(shops); });
}

void bind_item_tab(const Self& companion) {
  const std::weak_ptr<CompanionWindow> weak = companion;
  rt::Window& window = companion->window;
  rt::ListView items = window.list_view("超级列表框_宝贝列表");
  rt::ListView sellers = window.list_view("超级列表框2");
  auto& item_actions = companion->popup_actions["宝贝采集"];
  item_actions["全选"] = [items] { set_selection(1, items); };
  item_actions["反选"] = [items] { set_selection(0, items); };
  item_actions["删除选中宝贝"] = [items] { delete_selected(items); };
  item_actions["清空所有"] = [items]() mutable { items.clear(); };
  item_actions["导出宝贝链接"] =
      with_self(weak, [](CompanionWindow& self) { export_items(self, true, false); });
  item_actions["复制宝贝链接"] =
      with_self(weak, [](CompanionWindow& self) { export_items(self, false, false); });
  item_actions["带标题导出宝贝链接"] =
      with_self(weak, [](CompanionWindow& self) { export_items(self, true, true); });
  item_actions["带标题复制宝贝链接"] =
      with_self(weak, [](CompanionWindow& self) { export_items(self, false, true); });

  auto& seller_actions = companion->popup_actions["导入旺旺"];
  seller_actions["导入旺旺名"] = with_self(weak, import_sellers);
  seller_actions["添加一个"] = with_self(weak, add_seller);
  seller_actions["删除该旺旺"] = [sellers]() mutable {
    // The row is read before the list is, so the bound check protects the erase if the rows are
    // fewer; the rows left are then renumbered.
    const int row = sellers.current_row();
    if (row < 0) return;
    edit_list(sellers, [row](ListRows& rows) {
      if (row < static_cast<int>(rows.size())) rows.erase(rows.begin() + row);
      renumber_rows(rows);
    });
  };
  seller_actions["清空旺旺名"] = [sellers]() mutable { sellers.clear(); };
  seller_actions["添加店名校验"] = with_self(weak, add_shop_name_check);

  window.button("按钮_筛选并删除_价格").on_click(with_self(weak, [items](CompanionWindow& self) {
    const std::string sales = self.window.edit_box("编辑框_销量小于").text();
    const std::string price = self.window.edit_box("编辑框_价格小于").text();
    refuse_or_edit(self, items,
                   [&](ListRows& rows) { return delete_items_by_sales_price(rows, sales, price); });
  }));
  // One loop binds both keyword buttons, each with its own keep flag copied into the handler. A
  // blank-only filter is refused before the list is read.
  for (const auto& [name, keep] :
       {std::pair{"按钮_过滤并删除_关键词", false}, std::pair{"按钮_过滤并保留_关键词", true}}) {
    window.button(name).on_click(with_self(weak, [items, keep = keep](CompanionWindow& self) {
      const std::string filter = self.window.edit_box("编辑框_关键词过滤").text();
      if (trim_blanks(filter).empty()) {
        warn(self, "请填写关键词");
        return;
      }
      edit_list(items, [&](ListRows& rows) { filter_items_by_keywords(rows, filter, keep); });
    }));
  }
  window.button("按钮_标题替换").on_click(with_self(weak, [items](CompanionWindow& self) {
    const std::string find = self.window.edit_box("编辑框_标题替换_原").text();
    // The text to find is checked untrimmed, so a run of spaces is accepted. The replacement is
    // trimmed first.
    if (find.empty()) {
      warn(self, "请填写要替换的内容");
      return;
    }
    const std::string replacement = trim_blanks(self.window.edit_box("编辑框_标题替换_后").text());
    edit_list(items, [&](ListRows& rows) { replace_in_titles(rows, find, replacement); });
  }));
  bind_sort_headers(items);
  items.on_row_double_clicked([items](int, int) { open_row_link(items); });

  window.check_box("选择框_采集后保存到本地").on_click(with_self(weak, [](CompanionWindow& self) {
    const bool on = self.window.check_box("选择框_采集后保存到本地").checked();
    // The setting is written on every click as "1" or "0", and a failed write is shown in a
    // warning owned by this window.
    if (const rt::IniWritten written = write_program_setting("采集后保存到本地", on ? "1" : "0"); !written)
      tell_setting_not_saved(written, [&self](const std::string& text) {
        show_owned_message_box(text, kWarningStyle, "提示", &self.window);
      });
  }));
  window.button("按钮_打开保存位置").on_click([] {
    rt::open_folder(rt::join_path(rt::program_folder(), "goods_url"));
  });
  // The classic form had handlers here that did nothing.
  window.radio("单选框_采集有销量").on_click([] {});
  window.group("分组框1").on_left_down([] {});

  window.button("按钮_开始").on_click(with_self(weak, [](CompanionWindow& self) {
    // The seller collection gets the companion's sellers, the window and its save flag.
    start_seller_collection(self.sellers, self.window, self.save_to_local_flag);
  }));
  window.button("按钮_停止").on_click(with_self(weak, [](CompanionWindow& self) {
    stop_seller_collection(self.sellers);
  }));
  window.button("按钮_停止").set_enabled(false);
}

}  // namespace

// Both tabs are bound before the two ChosenTextFile objects exist. This is fine because the import
// handlers read blacklist_file and sellers_file only when clicked. Each object is built from its
// encoding label and re-select button.
void bind_list_tools(const std::shared_ptr<CompanionWindow>& companion) {
  bind_shop_tab(companion);
  bind_item_tab(companion);
  const std::weak_ptr<CompanionWindow> weak = companion;
  rt::Window& window = companion->window;
  companion->blacklist_file =
      rt::ChosenTextFile(window.label("标签_黑名单文件编码"), window.button("按钮_黑名单文件重新选择编码"));
  companion->sellers_file =
      rt::ChosenTextFile(window.label("标签_旺旺名文件编码"), window.button("按钮_旺旺名文件重新选择编码"));
  // These buttons re-read the last imported file through its ChosenTextFile.
  window.button("按钮_黑名单文件重新选择编码").on_click(with_self(weak, read_blacklist_again));
  window.button("按钮_旺旺名文件重新选择编码").on_click(with_self(weak, read_sellers_again));
}

}  // namespace lark
