// The half of the browser that must run before the window system starts. It
// stays out of the browser library, so programs without a browser link no
// engine for it.
#include <stdlib.h>
#include <QCoreApplication>

#include <string>

#include "runtime/browser.h"

namespace rt {

void prepare_browser_engine() {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  const char* old = ::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  std::string flags = old ? old : "";
  if (flags.find("--touch-events") == std::string::npos) {
    if (!flags.empty()) flags += ' ';
    flags += "--touch-events=enabled";
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  }
}

}  // namespace rt
