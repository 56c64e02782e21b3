#include "runtime/forms.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  const int code = lark::run_larkspan(argc, argv);
  rt::shutdown_forms();
  return code;
}
