#include "shopscan/companion_window.h"

#include "foundation/process_helpers.h"
#include "foundation/service_settings.h"
#include "foundation/typed_numbers.h"
#include "images/window_search.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms_commands.h"
#include "runtime/forms_text_files.h"
#include "runtime/guarded.h"
#include "runtime/ini.h"
#include "runtime/process.h"
#include "runtime/program_log.h"
#include "runtime/text.h"
#include "shopscan/companion_services.h"

namespace lark {
namespace {

// How long closing waits for the workers before the program ends anyway.
constexpr int kCloseWaitMs = 2000;

rt::Guarded<std::weak_ptr<CompanionWindow>> g_state;

void load_blacklist(CompanionWindow& companion) {
  const std::string saved = rt::ini_read(companion.progress_file, "保存进度", "当前进度");
  std::string lines;
  for (const std::string& piece : split_text(saved, "\\")) {
    if (!piece.empty()) lines += piece + "\r\n";
  }
  companion.window.edit_box("编辑框黑名单").set_text(lines);
}

void update_counters(const rt::Window& window) {
  rt::StatusBar bar = window.status_bar("状态条1");
  bar.set_part_text(1, "旺旺号总数：" + std::to_string(window.list_view("超级列表框2").row_count()) + "个");
  bar.set_part_text(
      2, "当前已采集：" + std::to_string(window.list_view("超级列表框_宝贝列表").row_count()) + "个");
  const std::size_t words = split_text(window.edit_box("编辑框_关键词过滤").text(), "\r\n").size();
  bar.set_part_text(3, "违规词数量：" + std::to_string(words) + "个");
}

// Ends the companion when the program that started it is gone. The form
// never arms its timer, and neither does this code.
void watchdog(const CompanionWindow& companion) {
  if (companion.arguments.empty()) return;
  if (find_process_id(companion.arguments[0] + ".exe", false) == 0) terminate_process();
}

void build_popups(const std::shared_ptr<CompanionWindow>& companion) {
  const std::weak_ptr<CompanionWindow> weak = companion;
  const std::pair<const char*, const char*> lists[] = {
      {"超级列表框_店铺列表", "店铺采集"}, {"超级列表框_宝贝列表", "宝贝采集"}, {"超级列表框2", "导入旺旺"}};
  for (const auto& [list, menu_name] : lists) {
    rt::Menu menu = companion->window.popup_menu(menu_name);
    for (const std::string& caption : companion_popup_items().at(menu_name)) {
      menu.add_item(caption, [weak, menu = std::string(menu_name), caption] {
        const auto self = weak.lock();
        if (!self) return;
        const auto& actions = self->popup_actions[menu];
        const auto it = actions.find(caption);
        if (it != actions.end() && it->second) it->second();
      });
    }
    companion->window.list_view(list).on_right_click([menu](rt::Point) { menu.popup(); });
  }
}

void window_created(const std::shared_ptr<CompanionWindow>& companion) {
  rt::Window& window = companion->window;
  set_companion_main_window(window);
  window.set_caption(companion_title(companion->arguments, window.caption()));
  window.status_bar("状态条1").set_parts({360, 140, 140, 0});

  const std::string folder = rt::program_folder();
  companion->progress_file = rt::join_path(folder, "进度保存.ini");
  load_blacklist(*companion);
  const std::string words_path = rt::join_path(folder, "违规词.txt");
  companion->word_list_file =
      rt::ChosenTextFile(window.label("标签_违规词编码"), window.button("按钮_违规词重新选择编码"));
  window.edit_box("编辑框_关键词过滤")
      .set_text(rt::crlf_lines(
          companion->word_list_file.read(words_path, rt::read_file(words_path), &window).text));
  const std::string stored_flag = rt::ini_read(config_path(), "设置", "采集后保存到本地");
  const std::optional<std::int64_t> flag = read_typed_whole(stored_flag, kSettingNumber);
  companion->save_to_local_flag = flag && *flag != 0 ? 1 : 0;
  // A hand-edited value that does not read is off; the seller is told, not left guessing.
  if (!flag)
    show_owned_message_box(
        unreadable_number_text("设置“采集后保存到本地”的值", stored_flag, kSettingNumber) + "，按未勾选处理",
        48, "提示", &window);
  window.check_box("选择框_采集后保存到本地").set_checked(companion->save_to_local_flag != 0);
  rt::ensure_dir(rt::join_path(folder, "goods_url"));

  const std::weak_ptr<CompanionWindow> weak = companion;
  window
      .timer("时钟1",
             [weak] {
               if (const auto self = weak.lock()) update_counters(self->window);
             })
      .set_interval(1000);
  window.timer("时钟2", [weak] {
    if (const auto self = weak.lock()) watchdog(*self);
  });
  build_popups(companion);
  bind_list_tools(companion);
  window.button("按钮_违规词重新选择编码").on_click([weak] {
    const auto self = weak.lock();
    if (!self) return;
    if (const auto read = self->word_list_file.ask_again(&self->window))
      self->window.edit_box("编辑框_关键词过滤").set_text(rt::crlf_lines(read->text));
  });

  window.button("按钮开始").on_click([weak] {
    if (const auto self = weak.lock()) toggle_shop_search(self->window, self->shop_search);
  });
  window.button("按钮清空").on_click([weak] {
    if (const auto self = weak.lock()) self->window.edit_box("编辑框关键词").set_text("");
  });

  window.on_destroyed([weak] {
    const auto self = weak.lock();
    if (self) {
      cancel_shop_search(self->shop_search, kCloseWaitMs);
      self->sellers.stop = 1;
    }
    set_companion_main_window({});
    rt::end_program(0);
  });
}

}  // namespace

const std::map<std::string, std::vector<std::string>>& companion_popup_items() {
  static const std::map<std::string, std::vector<std::string>> items = {
      {"店铺采集",
       {"全部选择", "全部反选", "删除选定", "导出宝贝地址(txt)", "导入黑名单", "把列表旺旺导入黑名单",
        "把旺旺名导入宝贝采集中", "删除重复", "清空列表"}},
      {"宝贝采集",
       {"全选", "反选", "删除选中宝贝", "清空所有", "导出宝贝链接", "复制宝贝链接", "带标题导出宝贝链接",
        "带标题复制宝贝链接"}},
      {"导入旺旺", {"导入旺旺名", "添加一个", "删除该旺旺", "清空旺旺名", "添加店名校验"}},
  };
  return items;
}

std::string companion_title(const TextArray& arguments, std::string_view form_title) {
  std::string title;
  if (!arguments.empty()) title = arguments[0] + "-";
  title += form_title;
  title += "V";
  title += kCompanionVersion;
  return title;
}

std::shared_ptr<CompanionWindow> open_companion_window(const TextArray& arguments) {
  auto companion = std::make_shared<CompanionWindow>();
  companion->arguments = arguments;
  g_state.set(companion);
  rt::Window::load("companion_window", [companion](rt::Window& window) {
    companion->window = window;
    window_created(companion);
    window.centre();
  });
  return companion;
}

std::shared_ptr<CompanionWindow> companion_window_state() {
  // loaded() waits for the window thread: asked of a copy, outside the lock.
  const std::shared_ptr<CompanionWindow> state = g_state.get().lock();
  return state && state->window.loaded() ? state : nullptr;
}

std::string companion_lock_path() { return rt::join_path(rt::program_folder(), "tallyfold.lock"); }

int run_companion(int argc, char** argv, const rt::ProgramIdentity& identity) {
  // Before any thread exists: a thread inherits the signals its maker holds,
  // and one the window system starts unheld would take a SIGTERM and end
  // the program before its log could say so.
  rt::hold_termination_signals();
  rt::init_forms(argc, argv);
  rt::apply_program_identity(identity);
  // From here a session's end reaches every loop, the wait for the lock and
  // its message box included, and the log (once begun) says so.
  rt::end_on_termination_signals();
  // Two copies on one folder would save their blacklists over each other. A
  // copy that is ending (or anyone looking at the lock) lets go within a
  // moment, so a held lock is asked again for a second before giving up.
  bool locked = rt::take_program_lock(companion_lock_path());
  for (int i = 0; !locked && i < 20; ++i) {
    rt::wait_pumping(50000);
    locked = rt::take_program_lock(companion_lock_path());
  }
  if (!locked) {
    rt::message_box("整店采集已经在运行", "提示", {.icon = rt::Icon::Information});
    rt::shutdown_forms();
    return 0;
  }
  // The window must outlive the loop: handlers reach it through weak handles.
  rt::start_program_log("tallyfold");
  const auto companion = open_companion_window(read_command_line(argc, argv));
  const int code = rt::run_event_loop();
  rt::end_program_log(code);
  rt::shutdown_forms();
  return code;
}

}  // namespace lark
