#include "shell/start_window.h"

#include <string>

#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/window_slot.h"
#include "store/local_store.h"

namespace lark {
namespace {

WindowSlot g_start_window;

void on_created(rt::Window& window) {
  g_start_window.set(window);
  window.set_always_on_top(true);
  attach_skin(kStartSkin);
  window.set_caption(std::string(kProductName) + "V" + kVersionText);
  local_store().make_working_folders();
  // The version check and the notices come from the vendor service; with none
  // configured the program starts as if the current version had no notice.
  load_main_window();
  window.set_always_on_top(false);
}

}  // namespace

rt::Window load_start_window() {
  rt::Window::Options options;
  return rt::Window::load("start_window", on_created, options);
}

rt::Window start_window() { return g_start_window.get(); }

}  // namespace lark
