// What the programs bring to the desktop beyond their own windows: Qt's texts
// in Chinese, and a clear word when the browser module cannot be loaded.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/browser.h"
#include "runtime/files.h"
#include "runtime/forms_identity.h"
#include "runtime/forms_testing.h"
#include "runtime/program_log.h"
#include "runtime/text.h"
#include "tests/support/test_home.h"

namespace {

TEST(ProgramIdentity, QtsOwnButtonsSpeakChinese) {
  ASSERT_TRUE(rt::load_qt_chinese_texts()) << "qt6-translations-l10n is missing";
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Close);
  EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), QString::fromUtf8(u8"确定"));
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(u8"取消"));
  EXPECT_EQ(box.button(QDialogButtonBox::Close)->text(), QString::fromUtf8(u8"关闭"));
  for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
}

bool browser_module_loaded() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("liblarkspan_browser.so") != std::string::npos;
}

// Without its module the login window would stay grey: the seller is told
// which file is missing instead, every time a page is asked for.
TEST(BrowserModule, AMissingModuleIsNamed) {
  if (browser_module_loaded()) GTEST_SKIP() << "an earlier test in this process loaded the module";
  rt::testing::reset();
  const std::string bin = testsupport::home_path("bin");
  rt::ensure_dir(bin);
  rt::testing::set_executable_folder(bin);
  rt::start_program_log("larkspan");
  for (int attempt = 0; attempt < 2; ++attempt)
    rt::browser_start_engine({.cache_folder = testsupport::home_path("cache")}, {});
  const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  rt::end_program_log(0);
  rt::testing::set_executable_folder("");
  EXPECT_FALSE(rt::browser_engine_started());
  EXPECT_NE(log.find("浏览器组件无法加载"), std::string::npos) << log;
  EXPECT_NE(log.find("/liblarkspan_browser.so"), std::string::npos) << log;
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& dialog : shown) {
    EXPECT_EQ(dialog.title, "提示");
    EXPECT_NE(dialog.text.find("浏览器组件无法加载"), std::string::npos) << dialog.text;
    EXPECT_NE(dialog.text.find(testsupport::home() + "/lib"), std::string::npos) << dialog.text;
    EXPECT_NE(dialog.text.find("/liblarkspan_browser.so"), std::string::npos) << dialog.text;
  }
}

// Started by root with its sandbox on, the engine ends the whole process.
// The seller is told why before it starts, the log says so too, and the
// program goes on; with the sandbox switched off by the seller it may start.
TEST(BrowserModule, RootIsToldWhyTheBrowserCannotStart) {
  if (browser_module_loaded()) GTEST_SKIP() << "an earlier test in this process loaded the module";
  rt::testing::reset();
  const char* sandbox_setting = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
  const std::string kept = sandbox_setting ? sandbox_setting : "";
  ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
  rt::testing::set_runs_as_root(1);
  rt::start_program_log("larkspan");
  rt::browser_start_engine({.cache_folder = testsupport::home_path("cache")}, {});
  const std::string log = rt::utf8_to_gb(rt::read_file(rt::program_log_path()));
  rt::end_program_log(0);
  rt::testing::set_runs_as_root(-1);
  if (sandbox_setting) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", kept.c_str(), 1);

  EXPECT_FALSE(rt::browser_engine_started());
  EXPECT_FALSE(browser_module_loaded()) << "the engine was not even loaded";
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "提示");
  EXPECT_NE(shown[0].text.find("root"), std::string::npos) << shown[0].text;
  EXPECT_NE(log.find("浏览器不能以系统管理员（root）身份启动"), std::string::npos) << log;
  rt::testing::reset();
}

// Root's way past the sandbox, "larkspan --webEngineArgs --no-sandbox",
// reaches the engine: the engine reads its command line only without flags
// in its environment, where the program always puts some.
TEST(BrowserModule, SwitchesAfterWebEngineArgsReachTheEngine) {
  const char* before = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const std::string kept = before ? before : "";
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--touch-events=enabled", 1);
  rt::browser_take_command_line_switches(
      {"larkspan", "--no-sandbox-lookalike", "--webEngineArgs", "--no-sandbox", "--user-agent=a b", "x"});
  const std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (before)
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", kept.c_str(), 1);
  else
    ::unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  EXPECT_EQ(flags, "--touch-events=enabled --no-sandbox --user-agent=\"a b\"");
}

}  // namespace
