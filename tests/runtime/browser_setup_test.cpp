// The browser's preparation, which the test main runs before the window
// system as the program does: the touch switch added to the engine's flags
// without losing the ones already there, and nothing of the browser or the
// GL driver loaded until a browser starts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <cstdio>
#include <cstdlib>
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

// What opening windows loaded, one line each; empty when nothing of the
// browser, the scene graph or the GL driver came in.
std::string loaded_by_windows() {
  std::string told;
  for (const char* form : {"main_window", "companion_window"}) {
    auto w = rt::Window::load(form);
    if (!w.loaded()) told += std::string(form) + " did not load\n";
    w.destroy();
  }
  const std::string maps = mapped_files();
  for (const char* library : {"libQt6WebEngineCore", "libQt6Quick", "/designer/", "libGLX_mesa", "_dri.so"})
    if (maps.find(library) != std::string::npos) told += std::string(library) + " is loaded\n";
  if (QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) told += "contexts are shared\n";
  if (QOpenGLContext::globalShareContext()) told += "a shared GL context exists\n";
  return told;
}

// Opening windows must not pull in the browser engine, the scene graph or a
// GL context: the form loader would otherwise load the designer plugins
// installed beside Qt, and a shared context made at start loads the driver.
// Looked at in a run of its own, as a seller's run starts: a test before it
// in this process may have asked for the browser, which makes the shared
// context on purpose.
TEST(BrowserSetup, WindowsOpenWithoutLoadingTheBrowserOrTheGlDriver) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string told = loaded_by_windows();
        std::fputs(told.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(told.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
