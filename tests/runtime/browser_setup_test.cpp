// The browser's preparation, which the test main runs before the window
// system as the program does: shared OpenGL contexts, and the touch switch
// added to the engine's flags without losing the ones already there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <string>

#include "runtime/browser.h"

namespace {

TEST(BrowserSetup, PreparedBeforeTheWindowSystemKeepingTheGivenFlags) {
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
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

}  // namespace
