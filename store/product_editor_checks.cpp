#include "store/product_editor_session.h"

#include "runtime/events.h"
#include "store/editor_state.h"
#include "store/main_list.h"
#include "store/product_editor.h"

namespace lark::editor_session {

void show_line_notes(const rt::Window& window) {
  const Session& kept = session();
  std::string text = kept.category.note;
  if (!kept.freight.note.empty()) text += (text.empty() ? "" : "\n") + kept.freight.note;
  rt::Label label = window.label(kLineNoteLabel);
  label.set_text(text);
  label.set_text_colour(kColourRed);
}

namespace {

// The item of today's list that is `line`: the same line or one with its id
// (the line's last but one "|"-part, leaf or template id: the running number
// changes whenever the list is refreshed); -1 when there is none.
int find_line(const rt::Combo& combo, const std::string& line) {
  const TextArray parts = split_text(line, "|");
  const std::string id = parts.size() >= 2 ? parts[parts.size() - 2] : std::string();
  for (int i = 0; i < combo.count(); ++i) {
    const std::string item = combo.item_text(i);
    const TextArray item_parts = split_text(item, "|");
    if (item == line || (!id.empty() && item_parts.size() >= 2 && item_parts[item_parts.size() - 2] == id))
      return i;
  }
  return -1;
}

}  // namespace

// Shows the line the product holds (find_line). Without one the combo shows
// no item and the returned note names the stored line, which a save keeps and
// publishing sends.
std::string show_stored_line(const rt::Window& window, std::string_view unit, std::string_view what,
                             std::string_view line) {
  rt::Combo combo = window.combo(unit);
  const std::string stored = trim_blanks(line);
  if (stored.empty() || stored == "0") {
    combo.set_current(-1);
    return std::string(what) + "未设置，请选择";
  }
  const int at = find_line(combo, stored);
  combo.set_current(at);
  if (at >= 0) return {};
  return std::string(what) + "不在当前列表，商品保存的是：" + stored + "（保存、发布都用它，要换请重新选择）";
}

namespace {

// A refill of the combos (a template load, a category update, a shop switch)
// selects the seller's default, which the product on show need not hold:
// the combo shows again the line the seller chose, while today's list has
// it, or else what the product holds, as after a pick.
void show_lines_after_refill(const rt::Window& window) {
  if (editor_state().EditorProductKey.empty()) return;
  const auto reshow = [&window](std::string_view unit, std::string_view what, ShownLine& line) {
    rt::Combo combo = window.combo(unit);
    if (line.chosen) {
      const int at = find_line(combo, line.choice);
      if (at >= 0) {
        combo.set_current(at);
        return;
      }
      line.chosen = false;
    }
    line.note = show_stored_line(window, unit, what, line.stored);
  };
  reshow(kEditorCategoryCombo, "商品分类", session().category);
  reshow(kEditorFreightCombo, "运费模板", session().freight);
  show_line_notes(window);
}

void start_hint(const rt::Window& window, std::string_view box, int column, std::string_view text) {
  window.edit_box(box).set_enabled(false);
  window.tab_control("高级选择夹1").set_current(1);
  for (int i = 0; i < 3; ++i) window.radio(kColumnRadios[i]).set_checked(i == column);
  window.edit_box(kValueBox).set_focus();
  window.label(kHintLabel).set_text(text);
  flash_hint_label();
}

}  // namespace

void bind_hints(const rt::Window& window) {
  window.edit_box(kStockBox).on_left_down([] {
    const rt::Window w = editor_window();
    if (!trim_blanks(w.edit_box(kStockBox).text()).empty())
      start_hint(w, kStockBox, 2, "↑↑↑ 【提示】库存可以在这里修改  ↑↑↑");
  });
  const auto price_hint = [&window](std::string_view box, int column) {
    window.edit_box(box).on_left_down([box, column] {
      if (editor_state().EditorRangePriceFlag == 1)
        start_hint(editor_window(), box, column, "↑↑↑ 【提示】区间价可以在这里修改  ↑↑↑");
    });
  };
  price_hint(kGroupPriceBox, 0);
  price_hint(kSinglePriceBox, 1);
}

}  // namespace lark::editor_session

namespace lark {

void note_editor_line_chosen(std::string_view combo) {
  using namespace editor_session;
  session().line_chosen_since_shown = true;
  const rt::Window window = editor_window();
  const auto choice = [&window, combo] {
    return window.loaded() ? window.combo(combo).text() : std::string();
  };
  if (combo == kEditorCategoryCombo) {
    session().category.chosen = true;
    session().category.choice = choice();
    session().category.note.clear();
  }
  if (combo == kEditorFreightCombo) {
    session().freight.chosen = true;
    session().freight.choice = choice();
    session().freight.note.clear();
  }
  if (window.loaded()) show_line_notes(window);
}

void editor_combos_refilled() {
  using namespace editor_session;
  const auto run = [] {
    if (const rt::Window window = editor_window(); window.loaded()) show_lines_after_refill(window);
  };
  // Behind the refill's own writes, which a worker queues in order.
  if (rt::on_window_thread())
    run();
  else
    rt::post_to_window_thread(run);
}

void check_text_length(std::size_t limit, const rt::Window& window, std::string_view box, bool count_bytes) {
  rt::EditBox edit = window.edit_box(box);
  const std::string text = trim_blanks(edit.text());
  const std::size_t length = count_bytes ? text.size() : count_characters(text);
  edit.set_text_colour(length > limit ? kColourRed : 0);
}

void flash_hint_label() {
  using namespace editor_session;
  const rt::Window window = editor_window();
  if (!window.loaded()) return;
  session().hint_round = 0;
  window
      .timer(kHintTimer,
             [] {
               const rt::Window w = editor_window();
               rt::Label label = w.label(kHintLabel);
               if (++session().hint_round > kHintRounds) {
                 w.timer(kHintTimer).stop();
                 label.set_text("");
                 return;
               }
               label.set_text_colour(session().hint_round % 2 == 1 ? kColourGreen : kColourRed);
             })
      .set_interval(300);
}

void update_country_list_visibility(const rt::Window& window) {
  const bool imported = window.radio("单选框_商品类型_进口").checked();
  window.label("标签_国家列表").set_visible(imported);
  window.combo("组合框_国家列表").set_visible(imported);
}

}  // namespace lark
