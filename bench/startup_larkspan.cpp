// Larkspan's own start-up, ending as soon as its main window is usable (the
// start-up timer has run and enabled it), for the start-up benchmark.
#include "runtime/forms.h"
#include "runtime/forms_commands.h"
#include "shell/main_window.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  lark::set_startup_observer([](std::string_view step) {
    if (step != "run_event_loop") return;
    lark::main_window()
        .timer("基准_可用",
               [] {
                 if (lark::main_window().enabled()) rt::end_program(0);
               })
        .set_interval(1);
  });
  const int code = lark::run_larkspan(argc, argv);
  rt::shutdown_forms();
  return code;
}
