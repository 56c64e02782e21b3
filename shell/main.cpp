#include "runtime/forms.h"
#include "runtime/skin.h"

int main(int argc, char** argv) {
  rt::init_forms(argc, argv);
  rt::apply_skin(4);
  rt::Window::load("main_window", [](rt::Window& window) { window.centre(); });
  const int code = rt::run_event_loop();
  rt::shutdown_forms();
  return code;
}
