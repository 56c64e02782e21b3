// Tallyfold's window ("整店采集（淘宝\天猫）"): its start-up, the status
// counters, the popup menus of its three lists and its end.
//
// One copy runs per program folder: a second start says so and ends. Closing
// the window stops every run, cancels the requests in flight and ends the
// program.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"
#include "runtime/forms_identity.h"
#include "runtime/forms_text_files.h"
#include "shopscan/seller_collection.h"
#include "shopscan/shop_search.h"

namespace lark {

// The version the companion shows in its title ("V" before it) and answers
// to --version: its own, not the main program's.
inline constexpr char kCompanionVersion[] = "1.0.9";

// What 通用对话框1 keeps between uses: the kind of the last dialog (0 open,
// 1 save) and what it showed.
struct CompanionDialogState {
  int type = 0;
  std::string title;
  std::string filter;
  std::string file_name;
  std::string folder;
};

struct CompanionWindow {
  rt::Window window;
  TextArray arguments;
  std::string progress_file;  // "进度保存.ini": the seller blacklist
  int save_to_local_flag = 0;
  CompanionDialogState dialog;
  ShopSearchState shop_search;
  SellerCollection sellers;
  // The files last read at each place that reads one, for taking back the
  // answer about a file's encoding there; and the lines the last 导入黑名单
  // added, which a new reading of that file replaces.
  rt::ChosenTextFile word_list_file, blacklist_file, sellers_file;
  std::string blacklist_added;
  // The popup items' actions by menu and caption; an item without one does nothing.
  std::map<std::string, std::map<std::string, std::function<void()>>> popup_actions;
};

// Binds the list tools, the popup items and the seller collection's buttons.
void bind_list_tools(const std::shared_ptr<CompanionWindow>& companion);

// The popup menus and their items, in order.
const std::map<std::string, std::vector<std::string>>& companion_popup_items();

// "<argument 1>-整店采集（淘宝\天猫）V1.0.9", without the prefix when there is no argument.
std::string companion_title(const TextArray& arguments, std::string_view form_title);

// Loads and shows the window with these arguments. The returned object lives
// as long as the window.
std::shared_ptr<CompanionWindow> open_companion_window(const TextArray& arguments);
// The window's object while it is open, else null.
std::shared_ptr<CompanionWindow> companion_window_state();

// The program folder file whose lock keeps a second copy from starting.
std::string companion_lock_path();

// The program: one copy per folder, the window, the message loop.
int run_companion(int argc, char** argv, const rt::ProgramIdentity& identity);

}  // namespace lark
