#include "runtime/forms.h"

int main(int argc, char** argv) {
  rt::init_forms(argc, argv);
  rt::Window::load("companion_window", [](rt::Window& window) { window.centre(); });
  const int code = rt::run_event_loop();
  rt::shutdown_forms();
  return code;
}
