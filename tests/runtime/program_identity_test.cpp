// What the programs bring to the desktop beyond their own windows: Qt's texts
// in Chinese, and a clear word when the browser module cannot be loaded.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/browser.h"
#include "runtime/files.h"
#include "runtime/forms_identity.h"
#include "runtime/forms_testing.h"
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
  for (int attempt = 0; attempt < 2; ++attempt)
    rt::browser_start_engine({.cache_folder = testsupport::home_path("cache")}, {});
  rt::testing::set_executable_folder("");
  EXPECT_FALSE(rt::browser_engine_started());
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 2u);
  for (const auto& dialog : shown) {
    EXPECT_EQ(dialog.title, "提示");
    EXPECT_NE(dialog.text.find("浏览器组件无法加载"), std::string::npos) << dialog.text;
    EXPECT_NE(dialog.text.find(testsupport::home() + "/lib"), std::string::npos) << dialog.text;
    EXPECT_NE(dialog.text.find("/liblarkspan_browser.so"), std::string::npos) << dialog.text;
  }
}

}  // namespace
