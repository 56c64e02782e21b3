#include "store/editor_state.h"

#include <mutex>

namespace lark {
namespace {

std::mutex g_mutex;
EditorState g_state;
std::function<void()> g_clear;
std::function<void()> g_reload;

void run(const std::function<void()>& slot) {
  std::function<void()> routine;
  {
    std::lock_guard lock(g_mutex);
    routine = slot;
  }
  if (routine) routine();
}

}  // namespace

EditorState editor_state() {
  std::lock_guard lock(g_mutex);
  return g_state;
}

void set_editor_state(const EditorState& state) {
  std::lock_guard lock(g_mutex);
  g_state = state;
}

void update_editor_state(const std::function<void(EditorState&)>& change) {
  std::lock_guard lock(g_mutex);
  change(g_state);
}

void set_clear_product_editor(std::function<void()> routine) {
  std::lock_guard lock(g_mutex);
  g_clear = std::move(routine);
}

void clear_product_editor() { run(g_clear); }

void set_reload_product_editor(std::function<void()> routine) {
  std::lock_guard lock(g_mutex);
  g_reload = std::move(routine);
}

void reload_product_editor() { run(g_reload); }

}  // namespace lark
