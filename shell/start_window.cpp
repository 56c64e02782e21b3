#include "shell/start_window.h"

#include "program_info.h"

#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/version_check.h"
#include "shell/window_slot.h"
#include "store/local_store.h"

namespace lark {
namespace {

WindowSlot g_start_window;

void on_created(rt::Window& window) {
  g_start_window.set(window);
  window.set_always_on_top(true);
  attach_skin(kStartSkin);
  local_store().make_working_folders();
  // Shown before the vendor is asked: a slow or silent vendor host leaves the
  // seller looking at the start window, not at nothing.
  window.show();
  if (!check_version(kAppCode, kProgramVersion, vendor_pages(), kMinVersionFields, kProductName)) return;
  // Closed by the seller while the vendor was being asked: that is leaving.
  if (!window.loaded()) {
    rt::end_program(0);
    return;
  }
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
