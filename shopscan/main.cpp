/*
 * Program entry: the help and version options are answered from a fixed identity, and any other
 * run starts the companion window with that same identity.
 */
#include "runtime/forms_identity.h"
#include "shopscan/companion_window.h"

namespace {

const rt::ProgramIdentity kIdentity = {
    .name = "tallyfold",
    .version = lark::kCompanionVersion,
    .help =
        "用法：tallyfold [产品名] [选项]\n"
        "整店采集：按关键词查找淘宝店铺、按卖家采集宝贝，把宝贝链接写入 goods_url 文件夹，供 Larkspan "
        "导入。\n"
        "产品名显示在窗口标题前；由 Larkspan 启动时为 Larkspan。\n"
        "\n"
        "选项：\n"
        "  -h, --help     显示本帮助并退出\n"
        "  --version      显示版本并退出\n"
        "\n"
        "数据文件夹与 Larkspan 相同：$LARKSPAN_HOME，未设置时为 "
        "$XDG_DATA_HOME/larkspan（~/.local/share/larkspan）。\n"
        "使用方法见卖家指南：安装目录的 share/larkspan/guide/卖家指南.md（软件包装在 "
        "/usr/share/larkspan/guide）。\n",
};

}  // namespace

int main(int argc, char** argv) {
  // A non-negative code means the options were answered here and the program exits with it; a
  // negative one falls through to the window.
  if (const int code = rt::answer_program_options(argc, argv, kIdentity); code >= 0) return code;
  return lark::run_companion(argc, argv, kIdentity);
}
