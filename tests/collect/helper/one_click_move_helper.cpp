// A test build that runs 一键搬家 headless, for the tests that kill it at
// chosen moments: the real main and collect windows offscreen, the move of
// the lines it is given and the publish run the move starts, pauses skipped,
// the loopback fakes reached through the test's environment. Never shipped.
//
//   one_click_move_helper <line file> <shop token> <shop id> <listed file>
// The line file holds the collect window's URL list (program text). The
// listed file is rewritten whole whenever the main list shows more rows: the
// keys of its rows, one a line, which is what the seller was shown.
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "collect/collect_window.h"
#include "publish/publish_settings.h"
#include "publish/publish_window.h"
#include "publish/publish_worker.h"
#include "runtime/browser.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/jobs.h"
#include "runtime/recorddb.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "store/app_flags.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/shop_store.h"
#include "tests/support/http_environment.h"

namespace {

// Replaced in one move, so that a kill leaves the last whole list.
void write_listed(const std::string& path, const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) text += key + "\n";
  const std::string temp = path + ".new";
  if (rt::write_file(temp, text) && rt::move_file(temp, path)) return;
  std::exit(5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testsupport::http_settings_from_environment();
  rt::prepare_browser_engine();
  rt::init_forms(argc, argv);
  // Nobody answers a box here.
  rt::testing::script_dialogs(true);
  std::string lines;
  if (!rt::read_file(argv[1], lines)) return 3;
  const std::string listed_file = argv[4];

  lark::load_skin_kit();
  lark::local_store().make_working_folders();
  rt::Window main = lark::load_main_window();
  rt::testing::fire(main.timer("时钟_初始化"));
  lark::wait_startup_shop_check();
  // The shop as a finished session check leaves it.
  lark::CurrentShop shop = lark::current_shop();
  shop.token = argv[2];
  shop.shop_id = argv[3];
  lark::set_current_shop(shop);
  lark::ShopAuthorisedFlag = 1;
  rt::Combo categories = main.combo("组合框_商品分类");
  categories.add_item("女装/女士精品-连衣裙|连衣裙|50010850|12");
  rt::testing::choose(categories, 0);
  rt::Combo templates = main.combo("组合框_运费模板");
  templates.add_item("全国包邮|11|1");
  rt::testing::choose(templates, 0);

  rt::testing::RecordPauses no_waits;
  rt::Window collect = lark::load_collect_window();
  rt::testing::choose_tab(collect.tab_control("选择夹1"), 1);
  collect.edit_box("编辑框_商品网址_多个").set_text(lines);
  rt::testing::click(collect.button("按钮_一键搬家"));

  // Until the move and the publish run it opens have ended.
  const rt::ListView list = main.list_view(lark::kMainListUnit);
  std::vector<std::string> listed;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (;;) {
    rt::wait_pumping(5);
    if (std::vector<std::string> keys = list.column_texts(lark::kColumnProductKey); keys != listed) {
      listed = std::move(keys);
      write_listed(listed_file, listed);
    }
    if (lark::CollectingFlag.load() == 0 && lark::publish_window().loaded() &&
        lark::PublishAfterMoveFlag.load() == 0 && lark::PublishingFlag.load() == 0)
      break;
    if (std::chrono::steady_clock::now() > until) return 4;
  }
  lark::wait_collect_run();
  lark::wait_publishing();
  write_listed(listed_file, list.column_texts(lark::kColumnProductKey));
  if (rt::Window w = lark::publish_window(); w.loaded()) w.destroy();
  main.destroy();
  rt::wait_pumping(100);
  rt::recorddb_release_all();
  rt::shutdown_forms();
  return 0;
}
