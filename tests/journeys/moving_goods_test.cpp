// Moving goods: three items from three sites become products with their
// pictures on disk and are published by 一键搬家, once each; then the seller
// corrects one in the editor (its category has left the shop's list
// meanwhile), batch-edits all three while one is on show with typing not yet
// saved, saves the editor, saves over another program's save without losing
// either, imports the products back from an export, retouches one
// product's pictures, moves one more item with a product on show and its
// own values typed into the editor, and one after merely looking at a
// product, which lends the move nothing; at last takes too much off every
// price in both windows and is told alike that the prices stay.
#include <gtest/gtest.h>

#include <optional>

#include "images/auto_retouch_window.h"
#include "runtime/file_lock.h"
#include "runtime/http_testing.h"
#include "runtime/image.h"
#include "store/batch_edit_window.h"
#include "store/data_transfer.h"
#include "store/product_record.h"
#include "tests/journeys/journey_fixture.h"
#include "tests/support/hang_guard.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/lock_holder.h"

namespace journey {
namespace {

// The local files a picture field names, "" and "0" (no picture) left out.
std::vector<std::string> pictures_of(const std::string& field) {
  std::vector<std::string> files;
  for (const std::string& p : lark::split_text(field, kEntries))
    if (!p.empty() && p != "0") files.push_back(p);
  return files;
}

class MovingGoods : public Journey {
 protected:
  void run_batch(std::string_view column, const std::function<void(const rt::Window&)>& fill) {
    list.select_all(true);
    menu(std::string("批量编辑/") + std::string(column));
    const rt::Window batch = lark::batch_edit_window();
    ASSERT_TRUE(batch.loaded());
    fill(batch);
    rt::testing::click(batch.button("按钮_批量编辑"));
    ASSERT_TRUE(testsupport::pump_until([] { return lark::BatchEditRunning.load() == 0; },
                                        30s * testsupport::kCheckerSlowdown));
    rt::process_events();
  }
};

TEST_F(MovingGoods, ThreeSitesToEditedRetouchedProducts) {
  SourceSites sites(picture_bytes());
  authorise_shop();
  choose_category_and_template();

  // 一键搬家 of three items, the editor's item code and description going to
  // each; its publish run ends before the seller edits anything.
  const rt::Window publishing = move_three_items();
  ASSERT_EQ(list.row_count(), 3) << testsupport::home();
  ASSERT_EQ(goods_requests().size(), 3u) << publishing.edit_box(lark::kPublishLog).text();
  EXPECT_EQ(warnings(), std::vector<std::string>{});
  const struct {
    const char* title;
    const char* colours;
    const char* sizes;
    std::size_t skus;
  } items[] = {{"夏季新款连衣裙", "", "", 4},
               {"夏季 T恤 1.5代", "红色,蓝色", "S,M", 4},
               {"拼团 纯棉T恤", "红色,白色", "M,L", 2}};
  std::vector<std::string> keys;
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const auto& item = items[row];
    keys.push_back(key(row));
    const TextArray f = record(keys.back());
    ASSERT_EQ(f.size(), 59u);
    EXPECT_EQ(list.cell(row, lark::kColumnTitle), item.title);
    EXPECT_EQ(f[3], item.title);
    EXPECT_EQ(f[5], "E1");
    EXPECT_EQ(f[4], kDescription);
    EXPECT_EQ(list.cell(row, lark::kColumnItemCode), "E1");
    EXPECT_EQ(goods_requests()[static_cast<std::size_t>(row)].param("goods_name"),
              lark::gbk_to_utf8(item.title));
    EXPECT_EQ(f[1], "1");
    EXPECT_TRUE(f[2].starts_with("发布成功")) << f[2];
    EXPECT_EQ(list.cell(row, lark::kColumnStatus), f[2]);
    if (*item.colours) {
      EXPECT_EQ(list.cell(row, lark::kColumnColours), item.colours);
      EXPECT_EQ(list.cell(row, lark::kColumnSizes), item.sizes);
    }
    EXPECT_EQ(lark::split_text(f[10], kEntries).size(), item.skus);
    EXPECT_EQ(f[24], "女装/女士精品-连衣裙|连衣裙|50010850|12");
    EXPECT_EQ(f[28], "全国包邮|11|1");
    // Processed pictures: every main and detail picture is a readable local file.
    std::vector<std::string> files = pictures_of(f[12]);
    ASSERT_FALSE(files.empty());
    for (const std::string& file : pictures_of(f[15])) files.push_back(file);
    for (const std::string& file : files) {
      EXPECT_TRUE(rt::file_exists(file)) << lark::gbk_to_utf8(file);
      rt::ImageInfo info;
      EXPECT_TRUE(rt::read_image_info(rt::read_file(file), info)) << file;
    }
  }
  // The overrides are read once, then the editor's boxes are empty again.
  EXPECT_EQ(box("编辑框_商品货号"), "");

  // The shop's category list is refreshed without the products' leaf: the
  // editor shows no category but names the one the product keeps.
  rt::Combo categories = main.combo("组合框_商品分类");
  categories.clear();
  categories.add_item("女装/女士精品-半身裙|半身裙|50010851|1");
  categories.set_current(0);
  const std::string kept_category = "女装/女士精品-连衣裙|连衣裙|50010850|12";

  // The seller corrects the Pinduoduo product in the editor and saves it.
  pick(2);
  EXPECT_EQ(box("编辑框_商品标题"), "拼团 纯棉T恤");
  EXPECT_EQ(categories.current(), -1);
  EXPECT_NE(main.label("标签_商品分类模板提示").text().find(kept_category), std::string::npos);
  EXPECT_EQ(main.combo("组合框_运费模板").text(), "全国包邮|11|1");
  rt::testing::type_text(main.edit_box("编辑框_商品标题"), "纯棉T恤 男款");
  rt::testing::type_text(main.edit_box("编辑框_商品市场价"), "139");
  click("按钮_保存商品");
  ASSERT_EQ(warnings(), std::vector<std::string>{});
  EXPECT_EQ(record(keys[2])[3], "纯棉T恤 男款");
  EXPECT_EQ(record(keys[2])[23], "139.00");
  EXPECT_EQ(list.cell(2, lark::kColumnTitle), "纯棉T恤 男款");
  EXPECT_EQ(list.cell(2, lark::kColumnStatus), "已保存");
  EXPECT_EQ(record(keys[2])[24], kept_category);  // what the editor named is what is kept
  EXPECT_EQ(list.cell(2, lark::kColumnCategory), kept_category);

  // With the 1688 product on show and its market price typed but not saved,
  // 批量编辑 of every title and group price: the seller is asked and saves first.
  pick(1);
  rt::testing::type_text(main.edit_box("编辑框_商品市场价"), "88");
  rt::testing::push_answer(rt::Answer::Yes);
  run_batch("标题", [](const rt::Window& batch) {
    rt::testing::click(batch.radio("单选框_增加"));
    rt::testing::click(batch.check_box("选择框_前缀"));
    rt::testing::type_text(batch.edit_box("编辑框_前缀"), "【新】");
  });
  run_batch("团购价格", [](const rt::Window& batch) {
    rt::testing::click(batch.radio("单选框_新的数值"));
    rt::testing::type_text(batch.edit_box("编辑框_新数值"), "39");
  });
  ASSERT_EQ(warnings(), std::vector<std::string>{std::string(lark::kUnsavedChangesQuestion)});
  EXPECT_EQ(record(keys[1])[23], "88.00");
  EXPECT_EQ(box("编辑框_商品市场价"), "88.00");
  const std::string titles[] = {"【新】夏季新款连衣裙", "【新】夏季 T恤 1.5代", "【新】纯棉T恤 男款"};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(list.cell(row, lark::kColumnTitle), titles[row]) << row;
    EXPECT_EQ(list.cell(row, lark::kColumnGroupPrice), "39.00") << row;
  }
  EXPECT_EQ(box("编辑框_商品标题"), "【新】夏季 T恤 1.5代");  // the editor follows the batch edit

  // 保存 in the editor keeps the batch values, the category and the template.
  click("按钮_保存商品");
  ASSERT_EQ(warnings().size(), 1u);
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const TextArray f = record(keys[static_cast<std::size_t>(row)]);
    EXPECT_EQ(f[3], titles[row]);
    EXPECT_EQ(f[6], "39.00");
    for (const std::string& entry : lark::split_text(f[10], kEntries))
      EXPECT_EQ(lark::split_text(entry, kParts)[4], "39.00") << entry;
    EXPECT_EQ(f[24], "女装/女士精品-连衣裙|连衣裙|50010850|12");
    EXPECT_EQ(f[28], "全国包邮|11|1");
    EXPECT_EQ(f[5], "E1");
  }
  EXPECT_EQ(record(keys[2])[23], "139.00");

  // Another row picked over typing: the seller is asked. 取消 keeps the
  // typing and the list on the product shown; 否 drops the typing.
  rt::testing::type_text(main.edit_box("编辑框_商品市场价"), "77");
  rt::testing::push_answer(rt::Answer::Cancel);
  pick(2);
  EXPECT_EQ(list.current_row(), 1);
  EXPECT_EQ(box("编辑框_商品市场价"), "77");
  rt::testing::push_answer(rt::Answer::No);
  pick(2);
  EXPECT_EQ(warnings().size(), 3u);
  EXPECT_EQ(box("编辑框_商品标题"), titles[2]);
  EXPECT_EQ(record(keys[1])[23], "88.00");

  // While the seller types a description, another Larkspan on the same
  // folder stores a new item code for the product on show. 保存 finds it
  // changed: nothing is written, the product is shown as stored now with the
  // typing still on top, and the next 保存 keeps both.
  const std::string old_description = record(keys[2])[4];
  const std::string typed_description = "加厚纯棉，另一段描述。";
  rt::testing::type_text(main.edit_box("编辑框_商品描述"), typed_description);
  ASSERT_EQ(lark::update_product(lark::local_store(), keys[2],
                                 {{6, "E2"}, {54, lark::next_saved_time(record(keys[2])[53])}}),
            lark::ProductResult::Done);
  click("按钮_保存商品");
  ASSERT_EQ(warnings().size(), 4u);
  EXPECT_EQ(warnings().back(), "商品已在别处修改，已重新载入；您改过的内容仍在，请核对后保存");
  EXPECT_EQ(record(keys[2])[4], old_description);
  EXPECT_EQ(box("编辑框_商品货号"), "E2");
  EXPECT_EQ(box("编辑框_商品描述"), typed_description);
  click("按钮_保存商品");
  EXPECT_EQ(warnings().size(), 4u);
  EXPECT_EQ(record(keys[2])[4], typed_description);
  EXPECT_EQ(record(keys[2])[5], "E2");
  EXPECT_EQ(record(keys[2])[3], titles[2]);

  // 导出全部, then 导入数据 of that file: the list holds the file's copies, and
  // the editor lets go of the day's product it showed, which no row names now.
  const std::string out_folder = testsupport::home_path("导出");
  ASSERT_TRUE(rt::ensure_dir(out_folder));
  rt::testing::push_file(out_folder);
  menu("导出全部");
  const std::vector<rt::DirEntry> exported = rt::list_dir(out_folder, "*.dat");
  ASSERT_EQ(exported.size(), 1u);
  const std::string file = rt::join_path(out_folder, exported[0].name);
  pick(1);
  rt::testing::type_text(main.edit_box("编辑框_商品标题"), "不该写进去");
  rt::testing::push_file(file);
  rt::testing::push_answer(rt::Answer::No);  // the typing goes, on the seller's word
  menu("导入数据");
  ASSERT_EQ(list.row_count(), 3);
  EXPECT_EQ(key(1), file + "---" + record(keys[1])[0]);
  EXPECT_EQ(box("编辑框_商品标题"), "");
  click("按钮_保存商品");
  EXPECT_EQ(record(keys[1])[3], titles[1]);
  EXPECT_EQ(record(key(1))[3], titles[1]);
  pick(1);
  EXPECT_EQ(box("编辑框_商品标题"), titles[1]);
  rt::testing::type_text(main.edit_box("编辑框_商品标题"), "导入后改的");
  click("按钮_保存商品");
  EXPECT_EQ(record(key(1))[3], "导入后改的");
  EXPECT_EQ(list.cell(1, lark::kColumnTitle), "导入后改的");
  EXPECT_EQ(record(keys[1])[3], titles[1]);

  // 自动修图 on the Taobao product's main pictures: square carousel pictures out.
  const std::vector<std::string> mains = pictures_of(record(keys[0])[12]);
  rt::Window retouch = lark::open_auto_retouch_window();
  ASSERT_TRUE(retouch.loaded());
  rt::testing::push_files(mains);
  rt::testing::click(retouch.button("按钮_导入本地图片"));
  ASSERT_TRUE(testsupport::pump_until([&] {
    return retouch.edit_box("编辑框_图片分组提示").text().find("图片数量：") != std::string::npos;
  }));
  if (rt::Timer timer = retouch.timer("时钟_自动导入图片"); timer.active()) rt::testing::fire(timer);
  rt::testing::click(retouch.radio("单选框_轮播图"));
  rt::testing::click(retouch.check_box("选择框1", 1));
  const std::string out = testsupport::home_path("修图");
  retouch.edit_box("编辑框_修图_保存目录").set_text(out + "/");
  rt::testing::click(retouch.button("按钮_批量处理图片"));
  ASSERT_TRUE(testsupport::pump_until([] { return !lark::retouch_batch_job()->running(); }));
  rt::wait_pumping(1000);
  EXPECT_EQ(retouch.label("标签_提示").text(), "处理结束！");
  rt::ImageInfo info;
  ASSERT_TRUE(rt::read_image_info(rt::read_file(out + "/1(轮播图).jpg"), info));
  EXPECT_EQ(info.width, info.height);
  EXPECT_GE(info.width, 480);
  retouch.destroy();
  // The product's own pictures are untouched.
  EXPECT_EQ(pictures_of(record(keys[0])[12]), mains);

  // 一键搬家 with a product on show: the seller empties the editor, types the
  // title, item code and description the moved item is to get, and says to
  // use them (是); the product on show keeps what it holds. The platform
  // receives what was typed.
  pick(0);
  const std::string shown = key(0);
  const TextArray shown_before = record(shown);
  click("按钮_清空商品信息");
  const std::string moved_description = "搬家时写的描述，换季特价。";
  const std::string moved_title = "纯棉T恤 搬家款";
  rt::testing::type_text(main.edit_box("编辑框_商品标题"), moved_title);
  rt::testing::type_text(main.edit_box("编辑框_商品货号"), "E9");
  rt::testing::type_text(main.edit_box("编辑框_商品描述"), moved_description);
  const std::size_t sent = goods_requests().size();
  const std::size_t asked = warnings().size();
  rt::testing::push_answer(rt::Answer::Yes);
  collect({kPinduoduoItem});
  finish_move();
  ASSERT_EQ(warnings().size(), asked + 1);
  EXPECT_EQ(warnings().back(), "一键搬家将把您在编辑框中填写的以下内容用于每个搬家的商品：\n标题：" +
                                   moved_title + "\n货号：E9\n描述：" + moved_description +
                                   "\n（以上内容不会保存到正在编辑的商品）"
                                   "\n是：使用这些内容搬家；否：不使用这些内容搬家；取消：不搬家");
  ASSERT_EQ(list.row_count(), 1);
  ASSERT_EQ(goods_requests().size(), sent + 1);
  const PlatformRequest moved = goods_requests().back();
  EXPECT_EQ(moved.param("out_goods_id"), "E9");
  // Publishing lengthens a short description by repeating it.
  EXPECT_TRUE(moved.param("goods_desc").starts_with(lark::gbk_to_utf8(moved_description)))
      << moved.param("goods_desc");
  EXPECT_EQ(moved.param("goods_name"), lark::gbk_to_utf8(moved_title));
  EXPECT_EQ(record(key(0))[3], moved_title);
  EXPECT_EQ(record(key(0))[5], "E9");
  EXPECT_EQ(record(key(0))[4], moved_description);
  EXPECT_EQ(record(shown), shown_before);
  EXPECT_EQ(box("编辑框_商品货号"), "");
  EXPECT_EQ(lark::editor_state().EditorProductKey, "");

  // 一键搬家 after merely looking at that product: its own title, item code
  // and price are on show, but the seller typed nothing for the move, so the
  // goods go out with the source's own values and nothing is asked.
  pick(0);
  ASSERT_EQ(box("编辑框_商品货号"), "E9");
  const std::size_t asked_before = warnings().size();
  collect({kTaobaoItem});
  finish_move();
  EXPECT_EQ(warnings().size(), asked_before);
  ASSERT_EQ(goods_requests().size(), sent + 2);
  const PlatformRequest source_values = goods_requests().back();
  EXPECT_EQ(source_values.param("goods_name"), lark::gbk_to_utf8("夏季新款连衣裙"));
  EXPECT_NE(source_values.param("out_goods_id"), "E9");
  // The source's own prices and stocks, as the first move sent them.
  lark::JsonDocument sent_skus, first_skus;
  ASSERT_TRUE(sent_skus.parse(lark::utf8_to_ansi(source_values.param("sku_list"))));
  ASSERT_TRUE(first_skus.parse(lark::utf8_to_ansi(goods_requests().front().param("sku_list"))));
  for (int i = 0; i < 4; ++i) {
    for (const char* value : {"multi_price", "price", "quantity"}) {
      const std::string at = "[" + std::to_string(i) + "]." + value;
      EXPECT_EQ(sent_skus.get_int64(at), first_skus.get_int64(at)) << at;
    }
  }

  // Far too much taken off every group price, in 批量编辑 of every product
  // and in the editor's 批量设置: no window stores a price of 0 or below, and
  // both say which prices kept their value, in the same words.
  std::vector<TextArray> records_before;
  for (int row = 0; row < list.row_count(); ++row) records_before.push_back(record(key(row)));
  const std::size_t told_before = warnings().size();
  run_batch("团购价格", [](const rt::Window& batch) {
    rt::testing::click(batch.radio("单选框_新的公式"));
    rt::testing::choose(batch.combo("组合框_加减"), 1);
    rt::testing::type_text(batch.edit_box("编辑框_加数值"), "999999999");
  });
  for (int row = 0; row < list.row_count(); ++row)
    EXPECT_EQ(record(key(row)), records_before[static_cast<std::size_t>(row)]) << row;
  ASSERT_EQ(warnings().size(), told_before + 1);
  const std::string report = warnings().back();
  EXPECT_EQ(report.find("已修改 0 个商品，未修改 " + std::to_string(list.row_count()) + " 个："), 0u)
      << report;
  pick(0);
  rt::testing::click(main.radio("单选框_SKUMAP_设置_团购价"));
  rt::testing::click(main.radio("单选框_SKUMAP_设置方式_减去"));
  rt::testing::type_text(main.edit_box("编辑框_SKUMAP_设置_数值"), "999999999");
  click("按钮_SKUMAP_设置_批量设置");
  ASSERT_EQ(warnings().size(), told_before + 2);
  const std::string kept = warnings().back();
  EXPECT_NE(kept.find("团购价计算后不大于0，保持原值"), std::string::npos) << kept;
  EXPECT_NE(report.find("商品“" + list.cell(0, lark::kColumnTitle) + "”：" + kept), std::string::npos)
      << report;
}

// 一键搬家 while another program keeps the goods folder and does nothing:
// the products cannot be stored. The log names that program once, the move
// says it stored nothing, and no publish window opens on an empty list.
TEST_F(MovingGoods, AMoveThatCouldStoreNothingSaysSo) {
  SourceSites sites(picture_bytes());
  authorise_shop();
  choose_category_and_template();
  const std::string goods = rt::join_path(rt::program_folder(), "goods");
  testsupport::LockHolder other(rt::native_path(goods));
  ASSERT_TRUE(other.holding());
  rt::testing::set_lock_wait_bound(300ms);
  const rt::Window collecting = collect({kTaobaoItem});
  rt::testing::set_lock_wait_bound({});
  // A move that stored something opens its publish window from this timer,
  // started as the run ends: once it is no longer pending, whatever it was
  // to open has opened.
  ASSERT_TRUE(testsupport::pump_until([&collecting] { return !collecting.timer("时钟_发布商品").active(); }));
  rt::process_events();
  EXPECT_EQ(warnings(), std::vector<std::string>{"一键搬家没有存入商品，未发布"});
  const std::string log = collecting.edit_box("编辑框_采集日志").text();
  EXPECT_NE(log.find("商品数据文件夹正被" + other.as_told() + "占用，等待超时：" + goods), std::string::npos)
      << log;
  EXPECT_EQ(log.find(other.as_told()), log.rfind(other.as_told())) << log;
  EXPECT_FALSE(lark::publish_window().loaded());
  EXPECT_EQ(lark::PublishAfterMoveFlag.load(), 0);
  EXPECT_EQ(list.row_count(), 0);
  EXPECT_TRUE(goods_requests().empty());
}

// 一键搬家 of a sound item beside one whose pictures are damaged, too costly
// to decode or dripped by a host that never finishes: only the sound item
// becomes a product and is published, with its own main picture; the
// collect log names the other's cause at its item, the dripping host ends
// its item within the item's time. A collect behind a login page adds no
// product and says why. The item's time is shortened from minutes only while
// the host drips, and stays far above what the sound item takes on a loaded
// machine; a picture that cannot be used keeps the whole time.
TEST_F(MovingGoods, ItemsWhosePicturesCannotBeUsedAreNeitherMovedNorPublished) {
  const testsupport::HangGuard guard("moving items whose pictures cannot be used", 600s);
  authorise_shop();
  choose_category_and_template();
  const struct {
    const char* name;
    std::string picture;
    std::chrono::milliseconds drip;
    const char* cause;
  } rows[] = {
      {"cut JPEG strips in a TIFF", testsupport::jpeg_tiff(4, 1, true), 0ms,
       "主图无法使用：图片已损坏或不完整，未解码"},
      {"progressive JPEG too costly to decode", testsupport::progressive_flat_jpeg(6336), 0ms,
       "主图无法使用：图片太大（6336×6336），未解码"},
      {"dripping picture host", picture_bytes(), 50ms, "商品超时：图片未在限时内下载完"},
  };
  std::size_t sent = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<rt::testing::PageTotalLimit> quick;
    if (row.drip.count() > 0) {
      // The whole picture would take minutes: far past the shortened time.
      ASSERT_GE(row.drip * row.picture.size(), std::chrono::minutes(2));
      quick.emplace(10'000L * testsupport::kCheckerSlowdown);
    }
    SourceSites sites(picture_bytes(), row.picture, row.drip);
    const rt::Window collecting = collect({kTaobaoItem, k1688Item});
    finish_move();
    const std::string log = collecting.edit_box("编辑框_采集日志").text();
    const std::string line = std::string(row.cause) + "：" + kTaobaoItem;
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    collecting.edit_box("编辑框_采集日志").set_text("");
    // The sound item alone was stored (a move starts from an empty list) and
    // sent, with a main picture.
    ++sent;
    ASSERT_EQ(goods_requests().size(), sent);
    EXPECT_NE(goods_requests().back().param("image_url"), "");
    ASSERT_EQ(list.row_count(), 1);
    EXPECT_EQ(record(key(0))[27], k1688Item);
    rt::testing::reset();
  }

  testsupport::FakeHttpServer wall(testsupport::FakeHttpServer::Https);
  wall.on("GET", "login.taobao.com", "/item.htm",
          testsupport::FakeReply{
              .body = "<html><head><title>登录</title></head><body>请登录后查看</body></html>"});
  wall.start();
  const std::string behind_wall = "https://login.taobao.com/item.htm?id=5";
  const rt::Window collecting = collect({behind_wall}, "按钮_采集商品");
  const std::string log = collecting.edit_box("编辑框_采集日志").text();
  EXPECT_NE(log.find("（返回的不是商品页面（可能需要登录））：" + behind_wall), std::string::npos) << log;
  EXPECT_EQ(list.row_count(), 1);  // the moved item alone
  EXPECT_EQ(goods_requests().size(), sent);
}

// 一键搬家 of an item whose second carousel picture the picture host refuses
// (403, or a page of its own in the picture's place: hosts that refuse
// hot-links do either): the collect log names the picture and the cause at
// the item, once; the product is stored, and publishing ends it with the
// same cause at its row instead of sending it a picture short.
TEST_F(MovingGoods, AnItemWhoseCarouselPictureIsRefusedIsNotPublishedAPictureShort) {
  const testsupport::HangGuard guard("moving an item whose carousel picture is refused", 120s);
  authorise_shop();
  choose_category_and_template();
  const struct {
    const char* name;
    testsupport::FakeReply reply;
    const char* cause;
  } refusals[] = {
      {"403", testsupport::FakeReply{.status = 403, .body = "forbidden"},
       "轮播图第2张未能下载：服务器返回 403"},
      {"a page instead", testsupport::FakeReply{.body = "<html><body>hotlink denied</body></html>"},
       "轮播图第2张无法使用：不是可用的图片"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    list.clear();
    SourceSites sites(picture_bytes());
    sites.taobao.picture_at("/bao/main2.jpg", refusal.reply);
    const rt::Window collecting = collect({kTaobaoItem});
    finish_move();
    const std::string cause = refusal.cause;
    const std::string log = collecting.edit_box("编辑框_采集日志").text();
    EXPECT_NE(log.find(cause + "：" + kTaobaoItem), std::string::npos) << log;
    EXPECT_EQ(log.find(cause), log.rfind(cause)) << log;
    ASSERT_EQ(list.row_count(), 1);
    const TextArray f = record(key(0));
    EXPECT_NE(f[2].find(cause), std::string::npos) << f[2];
    EXPECT_EQ(list.cell(0, lark::kColumnStatus), f[2]);
    EXPECT_TRUE(goods_requests().empty());
  }
}

}  // namespace
}  // namespace journey
