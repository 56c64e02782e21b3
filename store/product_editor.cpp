#include "store/product_editor.h"

#include <chrono>
#include <functional>
#include <utility>

#include "runtime/events.h"
#include "runtime/forms_commands.h"
#include "runtime/hooks.h"
#include "store/editor_state.h"
#include "store/list_commands.h"
#include "store/main_list.h"
#include "store/product_editor_session.h"

namespace lark::editor_session {

Session& session() {
  static Session the_session;
  return the_session;
}

rt::Window editor_window() { return main_list_window(); }

void warn(const rt::Window& window, std::string_view text) { rt::warn(text, &window); }

namespace {

rt::Hook<std::function<void()>> g_open_publish_window{"set_open_publish_window"};

void save_and_then(bool publish) {
  // The tip tells of the last 保存: one that did not go through takes down
  // an earlier "已保存" rather than stand under it.
  if (!save_product_from_editor()) return show_tip(0);
  show_tip(1);
  if (!publish) return;
  if (const std::function<void()> open = g_open_publish_window.get()) open();
}

void clear_button() {
  clear_product_editor();
  session().emptied_since_shown = !editor_state().EditorProductKey.empty();
  update_editor_state([](EditorState& state) { state.EditorSaveTime = "0"; });
}

// Emptied on purpose (清空信息, the list commands, 其他): nothing of what
// was shown waits to be saved.
void empty_editor(const rt::Window& window) {
  clear_editor_controls(window);
  note_controls_shown(window);
}

}  // namespace
}  // namespace lark::editor_session

namespace lark {

const std::vector<rt::UnitSpec>& product_editor_units() {
  using namespace editor_session;
  using K = rt::UnitKind;
  static const std::vector<rt::UnitSpec> units = [] {
    std::vector<rt::UnitSpec> list;
    for (std::string_view box : kEditBoxes) list.push_back({std::string(box), K::EditBox});
    for (std::string_view button : kButtons) list.push_back({std::string(button), K::Button});
    for (std::string_view radio : kColumnRadios) list.push_back({std::string(radio), K::Radio});
    for (const auto& [radio, rule] : kOperationRadios) list.push_back({std::string(radio), K::Radio});
    for (std::string_view box : {kSkipZero, kRoundTenths, kRoundYuan})
      list.push_back({std::string(box), K::CheckBox});
    list.push_back({std::string(kValueBox), K::EditBox});
    list.push_back({std::string(kSkuGridUnit), K::Grid});
    list.push_back({std::string(kCountLabel), K::Label});
    list.push_back({std::string(kHintLabel), K::Label});
    list.push_back({std::string(kImageListUnit), K::ListView});
    list.push_back({"图片框_主图预览", K::PictureBox});
    list.push_back({"图片框_详情图预览", K::PictureBox});
    list.push_back({"高级选择夹1", K::TabControl});
    return list;
  }();
  return units;
}

void set_open_publish_window(std::function<void()> routine) {
  editor_session::g_open_publish_window.set(std::move(routine));
}

void bind_product_editor(const rt::Window& window) {
  using namespace editor_session;
  // A new window shows no product yet: what the one before it showed is no
  // measure of what is typed into this one. Kept, it would take a box that
  // holds the last shown product's words for untouched, and 一键搬家 would
  // drop the seller's values without asking.
  session().category.chosen = session().freight.chosen = false;
  note_controls_shown(window);
  const auto on_window_thread = [](void (*routine)(const rt::Window&)) {
    return [routine] {
      const rt::Window w = editor_window();
      if (!w.loaded()) return;
      if (rt::on_window_thread()) return routine(w);
      rt::run_on_window_thread([&w, routine] { routine(w); });
    };
  };
  set_clear_product_editor(on_window_thread(empty_editor));
  set_release_product_editor(on_window_thread(forget_shown_product));
  set_reload_product_editor(on_window_thread(reload_keeping_typing));
  set_editor_follow_list(on_window_thread(forget_unlisted_product));
  set_settle_unsaved_editor_changes(settle_unsaved_changes);
  rt::ListView list = window.list_view(kMainListUnit);
  // A click raises both events; one load (and at most one refusal) follows.
  const auto pick = [] {
    if (main_product_list().current_row() == session().pick.row.load()) return;
    if (session().pick.pending.exchange(true)) return;
    rt::post_to_window_thread([picked = std::chrono::steady_clock::now()] {
      session().pick.pending = false;
      load_product_into_editor(picked);
    });
  };
  // A click whose row is no longer the current one (a pick that failed, or
  // one the seller kept from losing typing, pointed the list back) has been
  // answered already: loading again would read the product on show anew and
  // repeat the answer, or the question.
  list.on_row_clicked([pick](int row, int) {
    if (row == main_product_list().current_row()) pick();
  });
  list.on_selection_changed(pick);

  window.edit_box(kTitleBox).on_edited([] { check_text_length(60, editor_window(), kTitleBox, true); });
  window.edit_box(kDescriptionBox).on_edited([] {
    check_text_length(500, editor_window(), kDescriptionBox, false);
  });
  bind_hints(window);
  window.radio("单选框_商品预售_是").on_click([] {
    const rt::Window w = editor_window();
    if (w.radio("单选框_商品预售_是").checked()) w.panel("画板_预售时间").set_visible(true);
  });
  window.radio("单选框_商品预售_否").on_click([] {
    const rt::Window w = editor_window();
    if (w.radio("单选框_商品预售_否").checked()) w.panel("画板_预售时间").set_visible(false);
  });
  for (std::string_view radio : {"单选框_商品类型_普通", "单选框_商品类型_进口"})
    window.radio(radio).on_click([] { update_country_list_visibility(editor_window()); });

  // The freight combo's own handler (the shop's template setting) reports its choices.
  window.combo(kEditorCategoryCombo).on_selected([](int) { note_editor_line_chosen(kEditorCategoryCombo); });
  window.button("按钮_保存商品").on_click([] { save_and_then(false); });
  window.button("按钮_保存并发布商品").on_click([] { save_and_then(true); });
  window.button("按钮_清空商品信息").on_click(clear_button);
  window.button("按钮_新建商品").on_click(create_blank_product);
  window.button("按钮_SKUMAP_设置_批量设置").on_click(batch_set_sku_column);
  window.check_box(kRoundYuan).on_click([] {
    const rt::Window w = editor_window();
    if (w.check_box(kRoundYuan).checked()) w.check_box(kRoundTenths).set_checked(false);
  });
  window.check_box(kRoundTenths).on_click([] {
    const rt::Window w = editor_window();
    if (w.check_box(kRoundTenths).checked()) w.check_box(kRoundYuan).set_checked(false);
  });
}

}  // namespace lark
