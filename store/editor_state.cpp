/*
 * Holds the editor state and the editor's routines for code that cannot reach the editor itself.
 * The state is read, replaced or changed in place through one guarded value. Each routine sits in
 * a named hook that the editor fills; each call fetches it into a local and runs it only when one
 * is installed, so calls before then do nothing.
 */
#include "store/editor_state.h"

#include "runtime/guarded.h"
#include "runtime/hooks.h"

namespace lark {
namespace {

rt::Guarded<EditorState> g_state;
rt::Hook<std::function<void()>> g_clear{"set_clear_product_editor"};
rt::Hook<std::function<void()>> g_release{"set_release_product_editor"};
rt::Hook<std::function<void()>> g_reload{"set_reload_product_editor"};
rt::Hook<std::function<void()>> g_follow{"set_editor_follow_list"};
rt::Hook<std::function<bool(const rt::Window&)>> g_settle{"set_settle_unsaved_editor_changes"};

}  // namespace

EditorState editor_state() { return g_state.get(); }

void set_editor_state(const EditorState& state) { g_state.set(state); }

// The change works on the held state, not on a copy, so two updates of different fields keep both,
// where a get then set could lose one.
void update_editor_state(const std::function<void(EditorState&)>& change) { g_state.with(change); }

void set_clear_product_editor(std::function<void()> routine) { g_clear.set(std::move(routine)); }

void clear_product_editor() {
  if (const std::function<void()> routine = g_clear.get()) routine();
}

void set_release_product_editor(std::function<void()> routine) { g_release.set(std::move(routine)); }

void release_product_editor() {
  if (const std::function<void()> routine = g_release.get()) routine();
}

void set_reload_product_editor(std::function<void()> routine) { g_reload.set(std::move(routine)); }

void reload_product_editor() {
  if (const std::function<void()> routine = g_reload.get()) routine();
}

void set_editor_follow_list(std::function<void()> routine) { g_follow.set(std::move(routine)); }

void editor_follow_list() {
  if (const std::function<void()> routine = g_follow.get()) routine();
}

void set_settle_unsaved_editor_changes(std::function<bool(const rt::Window&)> routine) {
  g_settle.set(std::move(routine));
}

bool settle_unsaved_editor_changes(const rt::Window& owner) {
  const std::function<bool(const rt::Window&)> routine = g_settle.get();
  // With no routine installed there is nothing unsaved to ask about, so the writer may go on.
  return !routine || routine(owner);
}

}  // namespace lark
