// The set-up every journey shares: a fresh program folder (the test main's),
// Larkspan's real main window offscreen, the loopback open platform, the
// three source sites of a day's collecting, and the seller's steps as one
// call each (collect, pick, publish), so a journey reads as the seller's day.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "collect/collect_window.h"
#include "foundation/codings.h"
#include "foundation/json_document.h"
#include "foundation/service_settings.h"
#include "platform/open_platform_settings.h"
#include "platform/session_jobs.h"
#include "platform/shop_session.h"
#include "platform/shop_session_globals.h"
#include "publish/goods_request_owner.h"
#include "publish/publish_result_text.h"
#include "publish/publish_settings.h"
#include "publish/publish_window.h"
#include "publish/publish_worker.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/ini.h"
#include "runtime/recorddb.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "store/app_flags.h"
#include "store/data_transfer.h"
#include "store/editor_state.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_editor.h"
#include "store/product_fields.h"
#include "store/product_records.h"
#include "store/shop_store.h"
#include "store/store_jobs.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_open_platform.h"
#include "tests/fakes/fixture_item_sites.h"
#include "tests/publish/publish_queue_products.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"

namespace journey {

using lark::TextArray;
using testsupport::PlatformAnswer;
using testsupport::PlatformRequest;
using namespace std::chrono_literals;

inline constexpr const char* kShopId = "45";
inline constexpr const char* kTaobaoItem = "https://item.taobao.com/item.htm?id=600100";
inline constexpr const char* k1688Item = "https://detail.1688.com/offer/5550.html";
inline constexpr const char* kPinduoduoItem = "https://mobile.yangkeduo.com/goods.html?goods_id=880001";
// The separators of a product's SKU map: between entries, between parts.
// The description the seller gives every moved item: long enough to go to
// the platform as it stands.
inline constexpr const char* kDescription = "纯棉面料，舒适透气，做工精细，欢迎选购。";
inline const std::string kEntries = "*M*-*FG2*";
inline const std::string kParts = "*M*-*FG3*";

// The Taobao item (two colours by two sizes), the 1688 offer and the
// Pinduoduo goods of tests/fixtures/collect at their real host names, every
// picture answering with one JPEG large enough to publish.
struct SourceSites {
  // `picture` on every picture host; the Taobao item's picture host answers
  // `taobao_picture` instead when given, a byte every `taobao_drip` when
  // that is above 0.
  explicit SourceSites(const std::string& picture, const std::string& taobao_picture = {},
                       std::chrono::milliseconds taobao_drip = {})
      : taobao(taobao_picture.empty() ? picture : taobao_picture, taobao_drip) {
    others.on("GET", "detail.1688.com", "/offer/5550.html",
              testsupport::FakeReply{.body = testsupport::read_fixture("collect/alibaba_item.html")});
    others.on("GET", "m.1688.com", "/offer/5550.html",
              testsupport::FakeReply{.body = testsupport::read_fixture("collect/alibaba_mobile.html")});
    others.on("GET", "desc.1688.example-cdn.com", "/offer/5550.js",
              testsupport::FakeReply{.body = testsupport::read_fixture("collect/alibaba_desc.js")});
    others.on("GET", "mobile.yangkeduo.com", "/goods.html",
              testsupport::FakeReply{.body = testsupport::read_fixture("collect/pinduoduo_item.html")});
    others.on("GET", "apiv3.yangkeduo.com", "/v3/goods/880001",
              testsupport::FakeReply{.body = testsupport::read_fixture("collect/pinduoduo_goods.json")});
    const testsupport::FakeReply reply{.body = picture, .content_type = "image/jpeg"};
    for (const char* host : {"cbu01.example-cdn.com", "img.pdd.example-cdn.com"}) {
      others.on("GET", host, "/*", reply);
      plain.on("GET", host, "/*", reply);
    }
    others.start();
    plain.start();
  }
  std::size_t requests() const {
    return taobao.https.request_count() + taobao.http.request_count() + others.request_count() +
           plain.request_count();
  }

  testsupport::FixtureItemSites taobao;
  testsupport::FakeHttpServer others{testsupport::FakeHttpServer::Https};
  testsupport::FakeHttpServer plain{testsupport::FakeHttpServer::Http};
};

inline bool is_goods_request(const PlatformRequest& r) {
  return r.method == "pdd.goods.add" || r.method == "pdd.goods.edit.goods.commit";
}

class Journey : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::testing::reset();
    lark::load_skin_kit();
    lark::local_store().make_working_folders();
    write_settings();
    lark::set_store_message_box([this](std::string_view text) { store_messages.emplace_back(text); });
    platform.watch_requests([this](const PlatformRequest& r) {
      if (is_goods_request(r)) note_goods_request();
    });
    platform.start();
    // The shop's categories (one leaf, 女装 > 连衣裙) and freight template, as
    // the session check probes them and start-up loads them.
    platform.on_method("pdd.goods.authorization.cats", [](const PlatformRequest& r) {
      const std::string parent = r.param("parent_cat_id");
      std::string cats;
      if (parent.empty() || parent == "0") cats = u8R"({"cat_id":12,"cat_name":"女装","leaf":false})";
      if (parent == "12") cats = u8R"({"cat_id":50010850,"cat_name":"连衣裙","leaf":true})";
      return R"({"goods_auth_cats_get_response":{"goods_cats_list":[)" + cats + "]}}";
    });
    platform.on_method("pdd.goods.logistics.template.get", [](const PlatformRequest&) {
      return std::string(R"({"goods_logistics_template_get_response":{"logistics_template_list":[)"
                         u8R"({"template_id":11,"template_name":"全国包邮"}]}})");
    });
    start_larkspan();
  }
  void TearDown() override {
    expect_no_goods_sent_twice();
    close_larkspan();
  }

  // Whatever a journey did, the platform received at most one goods request
  // for each of the seller's goods: a goods request leaves only once its
  // product file holds the mark of it, which names the sending program and
  // request, so the marks of the requests awaited when each one came are the
  // requests, product by product. The goods are told apart as the platform
  // would see them (goods_identity), so a copy brought back through
  // 导出全部 → 导入数据 is the goods it was copied from.
  void expect_no_goods_sent_twice() {
    note_copies();
    std::set<std::string> requests;
    std::map<std::string, std::set<std::string>> by_goods;
    std::map<std::string, std::string> products_of;
    for (const auto& [product, owners] : goods_request_owners()) {
      const std::string goods = goods_identity(product);
      by_goods[goods].insert(owners.begin(), owners.end());
      products_of[goods] += "\n  " + lark::gbk_to_utf8(product);
      requests.insert(owners.begin(), owners.end());
    }
    for (const auto& [goods, owners] : by_goods)
      EXPECT_LE(owners.size(), 1u) << "goods sent more than once:" << products_of[goods];
    std::string told;
    for (const auto& [product, owners] : goods_request_owners())
      for (const std::string& owner : owners) told += "\n" + lark::gbk_to_utf8(product) + " <- " + owner;
    {
      std::lock_guard lock(ledger_lock);
      for (const std::string& path : unread_files) told += "\nnever read: " + lark::gbk_to_utf8(path);
    }
    EXPECT_EQ(requests.size(), goods_requests().size()) << "marks seen:" << told;
  }
  // The goods a product stands for, as the platform would see them: a
  // product stays the goods it was through every 保存 and rename (its key),
  // and a copy brought back through 导出全部 → 导入数据 is the goods it was
  // copied from, which it matched when it came (note_copies). Two collections
  // of one item are two goods.
  std::string goods_identity(const std::string& product) const {
    std::lock_guard lock(ledger_lock);
    std::string at = product;
    for (auto up = copied_from.find(at); up != copied_from.end(); up = copied_from.find(at)) at = up->second;
    return at;
  }
  // Links every product of the test's folders to the products it matches
  // now in source item and saved time: a copy holds both of its original's
  // when it is made (no two collections share them), and keeps its key when
  // the seller saves it later. Called after every popup entry (an import is
  // one: see menu) and at the end.
  void note_copies() {
    std::map<std::string, std::string> first_of;  // source and saved time: the first product seen
    std::vector<std::string> folders = {testsupport::home()};
    while (!folders.empty()) {
      const std::string folder = folders.back();
      folders.pop_back();
      for (const rt::DirEntry& e : rt::list_dir(folder)) {
        const std::string path = rt::join_path(folder, e.name);
        if (e.is_dir) folders.push_back(path);
        if (e.is_dir || !e.name.ends_with(".dat")) continue;
        lark::ProductFileReader reader(path);
        if (!reader.opened()) continue;
        reader.walk([&](const TextArray& f) {
          if (f.size() < static_cast<std::size_t>(lark::kProductSavedTimeField)) return true;
          const std::string source = lark::trim_blanks(f[lark::kSourceUrlField - 1]);
          const std::string stored = lark::trim_blanks(f[lark::kProductSavedTimeField - 1]);
          if (source.empty() || stored.empty()) return true;
          const std::string key = path + std::string(lark::kProductKeySeparator) + f[0];
          const auto [first, added] = first_of.emplace(source + " @" + stored, key);
          if (!added) link_copy(key, first->second);
          return true;
        });
      }
    }
  }
  // `copy` is the goods `original` is, and so is all it was linked to.
  void link_copy(const std::string& copy, const std::string& original) {
    const std::string from = goods_identity(copy), to = goods_identity(original);
    std::lock_guard lock(ledger_lock);
    if (from != to) copied_from[from] = to;
  }
  // The goods requests by product ("<file>---<number>"): the owners of the marks seen.
  std::map<std::string, std::set<std::string>> goods_request_owners() const {
    std::lock_guard lock(ledger_lock);
    return ledger;
  }
  // On the platform's thread while a goods request waits for its answer: the
  // marks of every product file of the test's folders whose sender still
  // waits (a mark left by a run that died or moved on is no request now).
  void note_goods_request() {
    std::vector<std::string> folders = {testsupport::home()};
    std::vector<std::pair<std::string, std::string>> seen;
    while (!folders.empty()) {
      const std::string folder = folders.back();
      folders.pop_back();
      for (const rt::DirEntry& e : rt::list_dir(folder)) {
        const std::string path = rt::join_path(folder, e.name);
        if (e.is_dir) {
          folders.push_back(path);
          continue;
        }
        if (!e.name.ends_with(".dat")) continue;
        // A file the program is writing at this moment may refuse the read
        // longer than the store's wait on a busy machine: read again rather
        // than miss the marks it holds. Other files (the shop store, a
        // damaged copy) hold no mark to read.
        const auto give_up = std::chrono::steady_clock::now() + 60s * testsupport::kCheckerSlowdown;
        int opened_tries = 0;
        for (;;) {
          std::vector<std::pair<std::string, std::string>> marks;
          lark::ProductFileReader reader(path);
          const bool read = reader.opened() && reader.walk([&](const TextArray& f) {
            const std::string owner = lark::goods_request_mark_owner(f[lark::kProductResultField - 1]);
            // Every program of a journey runs on this computer: a mark of
            // another one was brought in with the folder, no request of now.
            const lark::GoodsRequestSender sender = lark::goods_request_sender(owner);
            if (f[lark::kProductStatusField - 1] == "4" && (sender == lark::GoodsRequestSender::ThisProgram ||
                                                            sender == lark::GoodsRequestSender::Running))
              marks.emplace_back(path + std::string(lark::kProductKeySeparator) + f[0], owner);
            return true;
          });
          if (read) {
            seen.insert(seen.end(), marks.begin(), marks.end());
            break;
          }
          rt::RecordDb probe;
          probe.open(path, lark::product_table_password());
          const rt::RecordDbStatus why = probe.status();
          probe.close();
          // Open now, it refused the read a moment ago: a few more tries, as
          // a file of the product password may lack the products' fields.
          const bool held = why == rt::RecordDbStatus::busy || why == rt::RecordDbStatus::failed;
          if (!held && (why != rt::RecordDbStatus::ok || ++opened_tries > 20)) break;
          if (std::chrono::steady_clock::now() > give_up) {
            std::lock_guard lock(ledger_lock);
            unread_files.insert(path);
            break;
          }
          std::this_thread::sleep_for(50ms);
        }
      }
    }
    std::lock_guard lock(ledger_lock);
    for (const auto& [product, owner] : seen) ledger[product].insert(owner);
  }

  // The seller's settings: collected pictures kept on disk, and goods
  // published once only (the key is inverted: 1 turns republishing off).
  static void write_settings() {
    const std::string config = lark::config_path();
    EXPECT_TRUE(rt::ini_write(config, "设置", "发布设置_价格限加", "1"));
    EXPECT_TRUE(rt::ini_write(config, "设置", "图片_网络图全部保存到本地", "1"));
    EXPECT_TRUE(rt::ini_write(config, "设置", "发布设置_发布成功的商品允许再次发布", "1"));
  }

  // Larkspan as the seller starts it: the main window and its start-up timer.
  // Without a shop start-up asks for the shop manager; the journeys that sign
  // in do so themselves, so that request is forgotten.
  void start_larkspan() {
    main = lark::load_main_window();
    rt::testing::fire(main.timer("时钟_初始化"));
    lark::wait_startup_shop_check();
    rt::testing::reset();
    list = main.list_view(lark::kMainListUnit);
  }
  // Every window closed and every job ended, as when the program exits.
  void close_larkspan() {
    if (rt::Window w = lark::publish_window(); w.loaded()) w.destroy();
    lark::wait_publishing();
    lark::wait_collect_run();
    lark::wait_store_jobs(10000);
    testsupport::pump_until([] { return !lark::product_editor_loading(); });
    lark::stop_session_jobs();
    // A new start knows nothing of the last run's shop check: a sign-in the
    // last run asked for must not keep the next start from loading the
    // shop's categories and freight templates after a check that passed.
    lark::ShopAuthorisedFlag = 0;
    lark::ReloginRequested = 0;
    lark::WorkingShopId.set({});
    lark::PublishAfterMoveFlag = 0;
    lark::PublishStopFlag = 0;
    lark::CollectingFlag = 0;
    if (main.loaded()) main.destroy();
    rt::wait_pumping(1000);
    lark::set_store_message_box({});
    lark::set_editor_state({});
    lark::set_store_clock({});
    rt::recorddb_release_all();
    rt::testing::reset();
  }

  // Larkspan closed and started again on an empty program folder, as on the
  // seller's other computer, with the open platform's client settings and
  // what `carried` puts there of the first folder's.
  void start_in_fresh_folder(std::string_view name, const std::function<void()>& carried = {}) {
    close_larkspan();
    const std::string folder = testsupport::home_path(name);
    ASSERT_TRUE(rt::ensure_dir(folder));
    ::setenv("LARKSPAN_HOME", rt::native_path(folder).c_str(), 1);
    lark::local_store().make_working_folders();
    write_settings();
    const std::string config = lark::config_path();
    EXPECT_TRUE(rt::ini_write(config, "服务", lark::kClientIdKey, platform.client_id()));
    EXPECT_TRUE(rt::ini_write(config, "服务", lark::kClientSecretKey, platform.secret()));
    if (carried) carried();
    start_new_run();
  }
  // Larkspan closed and started again on the same folder; `answers` answer
  // the boxes its start-up shows.
  void restart_larkspan(const std::vector<rt::Answer>& answers = {}) {
    close_larkspan();
    start_new_run(answers);
  }
  // A new run: nothing the last one learnt of the shop store's key is kept.
  void start_new_run(const std::vector<rt::Answer>& answers = {}) {
    lark::forget_shop_store_key();
    lark::set_store_message_box([this](std::string_view text) { store_messages.emplace_back(text); });
    for (const rt::Answer answer : answers) rt::testing::push_answer(answer);
    start_larkspan();
  }

  // The shop with the platform's token, stored and selected, then checked
  // as the main window's session timer checks it.
  void authorise_shop() {
    lark::ShopRecord shop;
    shop.shop_id = kShopId;
    shop.shop_name = "测试店";
    shop.token = platform.token();
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    shop.token_expiry = std::to_string(now + 10 * 86400);
    shop.refresh_token = "refresh-1";
    shop.refresh_expiry = std::to_string(now + 30 * 86400);
    shop.selected = "1";
    ASSERT_FALSE(lark::shop_call_failed(lark::local_store().shop_record(lark::ShopMode::Save, shop)));
    ASSERT_EQ(lark::local_store().shop_record(lark::ShopMode::Current), lark::ShopResult::Done);
    lark::WorkingShopId.set(kShopId);  // as start-up sets it for a stored shop
    lark::session_check_thread(false).wait();
    ASSERT_EQ(lark::ShopAuthorisedFlag.load(), 1);
  }
  // The category and freight template the seller chose, as the session fills them.
  void choose_category_and_template() {
    rt::Combo categories = main.combo("组合框_商品分类");
    if (categories.count() == 0) categories.add_item("女装/女士精品-连衣裙|连衣裙|50010850|12");
    rt::testing::choose(categories, 0);
    rt::Combo templates = main.combo("组合框_运费模板");
    if (templates.count() == 0) templates.add_item("全国包邮|11|1");
    rt::testing::choose(templates, 0);
  }

  // The list tab of the collect window with these lines, then a start
  // button; returns when the run has ended.
  rt::Window collect(const std::vector<std::string>& lines, std::string_view button = "按钮_一键搬家") {
    rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "一键搬家");
    rt::Window window = lark::collect_window();
    EXPECT_TRUE(window.loaded());
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
    rt::testing::choose_tab(window.tab_control("选择夹1"), 1);
    window.edit_box("编辑框_商品网址_多个").set_text(text);
    rt::testing::click(window.button(button));
    lark::wait_collect_run();
    lark::wait_store_jobs(10000);
    rt::process_events();
    return window;
  }
  // The three items of the day, moved with the editor's values as overrides.
  // 一键搬家 then publishes what it moved on its own: that run is a step of
  // its own, waited for here; its publish window is returned.
  rt::Window move_three_items() {
    for (const auto& [box, text] : {std::pair{"编辑框_商品货号", "E1"}, {"编辑框_商品描述", kDescription}})
      main.edit_box(box).set_text(text);
    rt::testing::push_answer(rt::Answer::Yes);  // 使用这些内容搬家
    collect({kTaobaoItem, k1688Item, kPinduoduoItem});
    rt::Window window = finish_move();
    EXPECT_EQ(
        warnings(),
        std::vector<std::string>{
            std::string("一键搬家将把您在编辑框中填写的以下内容用于每个搬家的商品：\n货号：E1\n描述：") +
            kDescription + "\n是：使用这些内容搬家；否：不使用这些内容搬家；取消：不搬家"});
    rt::testing::reset();  // the question asked; the steps after count their own boxes
    return window;
  }
  // Waits for the publish run a finished 一键搬家 starts on its own; returns
  // its publish window.
  rt::Window finish_move() {
    // The collect window's timer opens the publish window, which starts at
    // once and clears the flag as it does (it may have done so already).
    EXPECT_TRUE(testsupport::pump_until(
        [] {
          return lark::publish_window().loaded() && lark::PublishAfterMoveFlag.load() == 0 &&
                 lark::PublishingFlag.load() == 0;
        },
        60s * testsupport::kCheckerSlowdown));
    lark::wait_publishing();
    rt::process_events();
    rt::Window window = lark::publish_window();
    EXPECT_TRUE(window.loaded());
    return window;
  }

  // Clicks a row as the seller does and waits for the editor to show it.
  void pick(int row) {
    rt::testing::click_row(list, row);
    ASSERT_TRUE(testsupport::pump_until([] { return !lark::product_editor_loading(); }));
  }
  // A popup entry of the list, as the seller chooses it. A data job it
  // starts has ended when this returns; the copies an import brought are
  // linked to their originals before any step can save them.
  void menu(std::string_view caption) {
    rt::testing::right_click(list);
    rt::testing::choose_menu_item(rt::testing::last_popup(), caption);
    ASSERT_TRUE(testsupport::pump_until([] { return !lark::data_job_active(); },
                                        30s * testsupport::kCheckerSlowdown));
    rt::process_events();
    note_copies();
  }
  // 导出全部 into a folder, then 导入数据 of the file it wrote: the list
  // holds the file's copies.
  void export_all_and_import() {
    const std::string folder = testsupport::home_path("导出");
    ASSERT_TRUE(rt::ensure_dir(folder));
    rt::testing::push_file(folder);
    menu("导出全部");
    const std::vector<rt::DirEntry> exported = rt::list_dir(folder, "*.dat");
    ASSERT_EQ(exported.size(), 1u);
    rt::testing::push_file(rt::join_path(folder, exported[0].name));
    menu("导入数据");
  }
  void click(std::string_view button) { rt::testing::click(main.button(button)); }
  std::string box(std::string_view name) const { return main.edit_box(name).text(); }

  // 发布商品 on the selected rows and 开始发布; returns the publish window
  // once the run has ended.
  rt::Window publish_selected() {
    rt::testing::click_tool_button(main.tool_bar("工具条_顶部"), "发布商品");
    rt::Window window = lark::publish_window();
    EXPECT_TRUE(window.loaded());
    rt::testing::click(window.button(lark::kStartPublishButton));
    finish_publishing();
    return window;
  }
  static void finish_publishing() {
    EXPECT_TRUE(testsupport::pump_until([] { return lark::PublishingFlag.load() == 0; },
                                        60s * testsupport::kCheckerSlowdown));
    lark::wait_publishing();
    rt::process_events();
  }

  std::vector<PlatformRequest> goods_requests() const {
    std::vector<PlatformRequest> goods;
    for (const PlatformRequest& r : platform.requests())
      if (is_goods_request(r)) goods.push_back(r);
    return goods;
  }
  std::string key(int row) const { return list.cell(row, lark::kColumnProductKey); }
  static TextArray record(const std::string& key) {
    return lark::read_product(lark::local_store(), key).values;
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& d : rt::testing::shown_dialogs())
      if (d.kind == "message") out.push_back(d.text);
    return out;
  }
  // A picture large enough to publish, written once into the program folder.
  static std::string picture_bytes() {
    return rt::read_file(publishtest::write_picture(testsupport::home_path("pic.jpg")));
  }

  mutable std::mutex ledger_lock;
  std::map<std::string, std::set<std::string>> ledger;  // see goods_request_owners
  std::set<std::string> unread_files;                   // product files a check could not read
  std::map<std::string, std::string> copied_from;       // a copy's key: its original's (note_copies)
  testsupport::FakeOpenPlatform platform;
  rt::Window main;
  rt::ListView list;
  std::vector<std::string> store_messages;
};

}  // namespace journey
