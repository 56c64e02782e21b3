/*
 * Starts the program with kIdentity. Options are answered first. Only when that gives no exit code
 * does the shell run, after which the forms runtime is shut down and the shell's code is returned.
 */
#include "program_info.h"
#include "runtime/forms.h"
#include "runtime/forms_identity.h"
#include "shell/startup.h"

namespace {

const rt::ProgramIdentity kIdentity = {
    .name = "larkspan",
    .version = lark::kProgramVersion,
    .help =
        "用法：larkspan [选项]\n"
        "拼多多商品采集、编辑与发布工具；整店采集由同一文件夹（或 PATH）中的 tallyfold 完成。\n"
        "\n"
        "选项：\n"
        "  -h, --help     显示本帮助并退出\n"
        "  --version      显示版本并退出\n"
        "  Qt 的窗口选项（如 -platform offscreen）照常可用。\n"
        "\n"
        "数据文件夹：$LARKSPAN_HOME，未设置时为 $XDG_DATA_HOME/larkspan（~/.local/share/larkspan），\n"
        "其中有设置文件 Config.ini、商品数据 goods、图片 download 和店铺数据 shop。\n"
        "\n"
        "卖家指南（中文，附窗口图片）：安装目录的 share/larkspan/guide/卖家指南.md，\n"
        "软件包装在 /usr/share/larkspan/guide；主窗口“使用说明”页的“看教程”也可打开。\n",
};

}  // namespace

int main(int argc, char** argv) {
  // A code of zero or more ends the program at once, skipping both the shell and shutdown_forms.
  if (const int code = rt::answer_program_options(argc, argv, kIdentity); code >= 0) return code;
  const int code = lark::run_larkspan(argc, argv, kIdentity);
  rt::shutdown_forms();
  return code;
}
