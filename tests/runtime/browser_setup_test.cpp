// The browser's preparation, which the test main runs before the window
// system as the program does: the touch switch added to the engine's flags
// without losing the ones already there, and nothing of the browser or the
// GL driver loaded until a browser starts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <fstream>
#include <string>

#include "runtime/browser.h"
#include "runtime/forms.h"

namespace {

std::string mapped_files() {
  std::ifstream maps("/proc/self/maps");
  std::string all, line;
  while (std::getline(maps, line)) all += line + '\n';
  return all;
}

TEST(BrowserSetup, PreparedBeforeTheWindowSystemKeepingTheGivenFlags) {
  const char* flags = ::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  ASSERT_NE(flags, nullptr);
  const std::string text = flags;
  EXPECT_NE(text.find("--touch-events=enabled"), std::string::npos);
  // Preparing again adds nothing.
  rt::prepare_browser_engine();
  EXPECT_EQ(::getenv("QTWEBENGINE_CHROMIUM_FLAGS"), text);

  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
  rt::prepare_browser_engine();
  EXPECT_STREQ(::getenv("QTWEBENGINE_CHROMIUM_FLAGS"), "--disable-gpu --touch-events=enabled");
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", text.c_str(), 1);
}

// Opening windows must not pull in the browser engine, the scene graph or a
// GL context: the form loader would otherwise load the designer plugins
// installed beside Qt, and a shared context made at start loads the driver.
TEST(BrowserSetup, WindowsOpenWithoutLoadingTheBrowserOrTheGlDriver) {
  if (rt::browser_engine_started()) GTEST_SKIP() << "a browser already ran in this process";
  for (const char* form : {"main_window", "companion_window"}) {
    auto w = rt::Window::load(form);
    ASSERT_TRUE(w.loaded()) << form;
    w.destroy();
  }
  const std::string maps = mapped_files();
  for (const char* library : {"libQt6WebEngineCore", "libQt6Quick", "/designer/", "libGLX_mesa", "_dri.so"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
  EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);
}

}  // namespace
