// The open-platform settings a seller can make without editing Config.ini:
// asked for when authorising cannot start, and kept in the file's own encoding.
#include "platform/open_platform_settings_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include "foundation/service_settings.h"
#include "platform/open_platform_settings.h"
#include "platform/platform_login_window.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_testing.h"
#include "tests/support/test_home.h"

namespace {

// Each test starts and ends with rt::testing::reset(), so answers, modal scripts or dialogs that
// one test queued or recorded are never seen by the next.
class OpenPlatformSettings : public ::testing::Test {
 protected:
  void SetUp() override { rt::testing::reset(); }
  void TearDown() override { rt::testing::reset(); }
};

// A Config.ini written by a Linux editor (UTF-8 with a byte-order mark).
const std::string kUtf8Config = "\xEF\xBB\xBF" + std::string(u8"[设置]\n规格1=颜色\n");

// The first half cancels the settings dialog and checks that nothing changed. The second half
// saves through the same dialog and checks that a new [服务] section lands after the file's existing
// UTF-8 content, with the byte-order mark left in front.
TEST_F(OpenPlatformSettings, MissingSettingsNameTheFileAndTheDialogStoresThem) {
  ASSERT_TRUE(rt::write_file(lark::config_path(), kUtf8Config));
  // The queued Yes answers the "现在设置吗？" question, which opens the settings dialog; the modal
  // script queued next then runs inside that dialog.
  rt::testing::push_answer(rt::Answer::Yes);
  rt::testing::push_modal_script([](rt::Window& dialog) {
    EXPECT_EQ(dialog.label("标签_设置文件").text(), "保存到设置文件：" + lark::config_path() + "（服务）");
    rt::testing::click(dialog.button("按钮_取消"));
  });
  lark::open_platform_login(3);
  const auto shown = rt::testing::shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "尚未配置开放平台应用ID或授权回调地址，无法授权店铺。\n设置文件：" +
                               lark::config_path() +
                               "（服务/开放平台应用ID、服务/开放平台授权回调地址）\n现在设置吗？");
  // Cancelling the settings leaves the client id and callback unset, so the login window must not
  // load anything.
  EXPECT_FALSE(lark::platform_login_window().loaded());  // cancelled: no login
  // Byte-for-byte equality, so a cancel that rewrote the file, even in another encoding or without
  // the mark, fails here.
  EXPECT_EQ(rt::read_file(lark::config_path()), kUtf8Config);

  rt::testing::push_modal_script([](rt::Window& dialog) {
    rt::testing::type_text(dialog.edit_box("编辑框_应用ID"), "app-1");
    rt::testing::type_text(dialog.edit_box("编辑框_应用密钥"), "s3cret");
    rt::testing::type_text(dialog.edit_box("编辑框_授权回调地址"), "ftp://x");
    rt::testing::click(dialog.button("按钮_保存"));  // refused, the dialog stays
    EXPECT_TRUE(dialog.visible());
    rt::testing::type_text(dialog.edit_box("编辑框_授权回调地址"), " https://cb.example/open ");
    rt::testing::click(dialog.button("按钮_保存"));
  });
  // True here because the second save succeeds; the refusal from the first save is still the last
  // dialog recorded.
  EXPECT_TRUE(lark::open_platform_settings_dialog(nullptr));
  EXPECT_EQ(rt::testing::shown_dialogs().back().text, "授权回调地址须以 https:// 或 http:// 开头");
  EXPECT_EQ(lark::open_platform_client_id(), "app-1");
  EXPECT_EQ(lark::open_platform_client_secret(), "s3cret");
  // The surrounding spaces typed into the callback field are trimmed before it is stored.
  EXPECT_EQ(lark::oauth_callback_url(), "https://cb.example/open");
  EXPECT_EQ(rt::read_file(lark::config_path()),
            kUtf8Config +
                u8"[服务]\n开放平台应用ID=app-1\n开放平台应用密钥=s3cret\n开放平台授权回调地址=https://"
                u8"cb.example/open\n");
}

// The secret is typed as a password: anyone near the screen sees dots.
TEST_F(OpenPlatformSettings, TheSecretIsEchoedAsAPassword) {
  // Each starts at the opposite of its expected mode, so a field never found fails its check
  // instead of passing by default.
  QLineEdit::EchoMode secret = QLineEdit::Normal, client_id = QLineEdit::Password;
  rt::testing::push_modal_script([&](rt::Window& dialog) {
    // Fields are found by object name among every widget of the application, and their echo mode
    // is read while the dialog is still open.
    for (QWidget* w : QApplication::allWidgets()) {
      auto* line = qobject_cast<QLineEdit*>(w);
      if (!line) continue;
      if (line->objectName() == QString::fromUtf8(u8"编辑框_应用密钥")) secret = line->echoMode();
      if (line->objectName() == QString::fromUtf8(u8"编辑框_应用ID")) client_id = line->echoMode();
    }
    rt::testing::click(dialog.button("按钮_取消"));
  });
  // Cancel makes the dialog return false.
  EXPECT_FALSE(lark::open_platform_settings_dialog(nullptr));
  EXPECT_EQ(secret, QLineEdit::Password);
  EXPECT_EQ(client_id, QLineEdit::Normal);
}

}  // namespace
