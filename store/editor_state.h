// The product on show in the main window's single-product editor. The editor
// loader sets it; the editor's save, the batch edit, the import and the list
// commands read it. Copies are taken and replaced whole under a lock, so a
// reader on another thread never sees half of a load.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace rt {
class Window;
}

namespace lark {

struct EditorState {
  std::string EditorProductKey;           // key of the product on show; empty before any load
  std::int32_t EditorRow = -1;            // 0-based list row it was loaded from
  std::string EditorSaveTime;             // field 54 as loaded; "0" forces the next pick to reload
  std::string EditorSkuMap;               // field 11 as loaded
  std::string EditorLoadedGroupPrice;     // field 7 as loaded
  std::string EditorLoadedSinglePrice;    // field 8 as loaded
  std::int32_t EditorRangePriceFlag = 0;  // 1 when the product on show has range prices
  // Field 54 as the store held it when this editor last read or wrote the
  // product; "0" resets above leave it alone. A save refuses to overwrite a
  // product whose stored time differs: someone else changed it since.
  std::string EditorStoredTime;
};

EditorState editor_state();
void set_editor_state(const EditorState& state);
// Changes the state in place, one writer at a time.
void update_editor_state(const std::function<void(EditorState&)>& change);

// Empties the editor's boxes, previews, SKU grid and image list (the editor
// state itself keeps its values). The editor installs the routine; until then
// this does nothing.
void set_clear_product_editor(std::function<void()> routine);
void clear_product_editor();

// Empties the editor and lets its product go, so that nothing typed there
// afterwards is saved into a product the seller no longer sees (the list
// commands that remove rows). Window thread or not; nothing until installed.
void set_release_product_editor(std::function<void()> routine);
void release_product_editor();

// Shows the product on show again as it is stored, for writers that changed
// it behind the editor (or empties the editor when it is gone). Runs on the
// window thread and waits for it; does nothing until the editor installs it.
void set_reload_product_editor(std::function<void()> routine);
void reload_product_editor();

// The main list lost rows (an import, 移除, 清空): an editor whose product is
// no longer listed lets it go and empties, so no save writes into a product
// the seller cannot see. Window thread or not; nothing until installed.
void set_editor_follow_list(std::function<void()> routine);
void editor_follow_list();

// Before a writer changes the product on show and shows it again: when the
// seller has typed into the editor since it was shown or saved, asks (owned
// by `owner`) whether to save first, discard, or not go on. True when the
// writer may go on. Window thread; true until the editor installs it.
void set_settle_unsaved_editor_changes(std::function<bool(const rt::Window& owner)> routine);
bool settle_unsaved_editor_changes(const rt::Window& owner);

}  // namespace lark
