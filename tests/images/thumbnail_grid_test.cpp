/*
 * Tests the thumbnail grid in two layers: first the pure geometry helpers (placement, page
 * heights, scroll range, page tops, captions), then a fixture that loads the grid form, binds a
 * ThumbnailGrid to it and drives real loads. Each window test calls open() before set_images() and
 * build(), and pumps events until loading() turns false before checking pictures. A second build
 * in the same window goes through reset() first. The window's close query is routed to the grid,
 * so a close during a load can be refused.
 */
#include "images/thumbnail_grid.h"

#include <gtest/gtest.h>

#include <memory>

#include "runtime/files.h"
#include "runtime/forms_testing.h"
#include "runtime/image.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/image_samples.h"
#include "tests/support/pump_until.h"
#include "tests/support/test_home.h"
#include "tests/support/thumbnail_grid_form.h"

namespace lark {
namespace {

using testsupport::pump_until;

// Indexes are 1-based. In these cases columns step 166 from 12 (676 = 12 + 4 * 166) and rows step
// 179 from 12. A page holds 600 pictures, so 600 lands in row 120 at 12 + 119 * 179 = 21313.
// Picture 1207 is the seventh on page 2: second row, second column.
TEST(ThumbnailGeometry, PlacesPicturesInRowsOfFiveAndPagesOfSixHundred) {
  const struct {
    int i;
    ThumbnailPlace place;
  } cases[] = {
      {1, {0, 12, 12}},       {2, {0, 178, 12}},  {5, {0, 676, 12}},     {6, {0, 12, 191}},
      {600, {0, 676, 21313}}, {601, {1, 12, 12}}, {1207, {2, 178, 191}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.i);
    const ThumbnailPlace p = thumbnail_place(c.i);
    EXPECT_EQ(p.page, c.place.page);
    EXPECT_EQ(p.left, c.place.left);
    EXPECT_EQ(p.top, c.place.top);
  }
}

// Page height is rows * 179 + 4, for example 2 rows giving 362 and 120 rows giving 21484. The
// range is all rows less the 537-high view, so 15 pictures (3 rows, exactly the view) leave
// nothing to scroll.
TEST(ThumbnailGeometry, PageHeightsScrollRangeAndPageTops) {
  EXPECT_EQ(thumbnail_page_heights(7), std::vector<int>{362});
  EXPECT_EQ(thumbnail_page_heights(600), std::vector<int>{21484});
  EXPECT_EQ(thumbnail_page_heights(601), (std::vector<int>{21484, 541}));  // one row, at least the view
  EXPECT_EQ(thumbnail_page_heights(1300), (std::vector<int>{21484, 21484, 3584}));
  EXPECT_EQ(thumbnail_scroll_range(16), 4 * 179 - 537);
  EXPECT_EQ(thumbnail_scroll_range(601), 121 * 179 - 537);
  EXPECT_TRUE(thumbnail_scroll_enabled(16));
  EXPECT_FALSE(thumbnail_scroll_enabled(15));

  // Half way down 601 pictures: both pages move up by half the range.
  const std::int64_t range = thumbnail_scroll_range(601);
  // In these cases the result has one entry per page, one more than the last argument. The second
  // page sits 21478 below the first, and every top moves by -range * value / maximum.
  EXPECT_EQ(thumbnail_page_tops(range, 0, 601, 21484, 1), (std::vector<int>{0, 21478}));
  const int half = static_cast<int>(-range * 300 / 601);
  EXPECT_EQ(thumbnail_page_tops(range, 300, 601, 21484, 1), (std::vector<int>{half, half + 21478}));
  EXPECT_EQ(thumbnail_page_tops(range, 601, 601, 21484, 1)[0], -range);
  EXPECT_EQ(thumbnail_page_tops(range, 5, 0, 21484, 0), std::vector<int>{0});  // no maximum, no division
}

// Both '\\' and '/' count as separators, and a path without either is returned whole.
TEST(ThumbnailGeometry, NameIsTheTextAfterTheLastSeparator) {
  EXPECT_EQ(thumbnail_name("C:\\pics\\a.jpg"), "a.jpg");
  EXPECT_EQ(thumbnail_name("/home/s/pics/b.png"), "b.png");
  EXPECT_EQ(thumbnail_name("plain.jpg"), "plain.jpg");
}

// SetUp clears the runtime testing state. TearDown drops the grid before destroying the window and
// then pumps, so queued work can run out.
class ThumbnailGridWindow : public ::testing::Test {
 protected:
  void SetUp() override { rt::testing::reset(); }
  void TearDown() override {
    grid_.reset();
    if (window_.loaded()) window_.destroy();
    rt::wait_pumping(1000);
  }

  // Naming the import button lets the grid disable it while a load runs.
  ThumbnailGrid& open(ThumbnailGridOptions options = {}) {
    options.import_buttons = {"按钮_导入本地图片"};
    window_ = rt::testing::load_form_text("thumbnail_grid", testsupport::kThumbnailGridForm);
    grid_ = std::make_unique<ThumbnailGrid>(window_, std::move(options));
    grid_->bind();
    window_.on_close_query([this] { return grid_->confirm_close_while_loading(); });
    return *grid_;
  }

  // Writes a JPEG of the given size under the test home's pics folder and returns its path, so
  // several tests can share one file.
  static std::string picture_file(const std::string& name, int w = 40, int h = 30) {
    rt::ensure_dir(testsupport::home_path("pics"));
    const std::string path = testsupport::home_path("pics/" + name);
    EXPECT_TRUE(rt::write_file(path, rt::encode_image(samples::photo(w, h), rt::ImageEncoding::jpeg, 90)));
    return path;
  }

  // True only when panels 1 to count have each received a picture.
  bool all_shown(int count) const {
    for (int i = 1; i <= count; ++i)
      if (!grid_->panel(i).has_image()) return false;
    return true;
  }

  rt::Window window_;
  std::unique_ptr<ThumbnailGrid> grid_;
};

// Seven pictures take two rows, so picture 6 opens the second row and its check box sits 126 below
// the panel's top. The page is 362 high, which fits the view, so the scroll bar stays disabled and
// the wheel moves nothing. The log gains one "loading i/7" line per picture.
TEST_F(ThumbnailGridWindow, LocalPicturesGetCaptionsPicturesAndLogLines) {
  ThumbnailGrid& grid = open();
  TextArray images;
  for (int i = 1; i <= 7; ++i) images.push_back(picture_file("p" + std::to_string(i) + ".jpg"));
  images[2] = testsupport::home_path("pics\\p3.jpg");  // a Windows-style separator is read too
  grid.set_images(images);
  grid.build();
  EXPECT_FALSE(window_.button("按钮_导入本地图片").enabled());
  ASSERT_TRUE(pump_until([&] { return all_shown(7) && !grid.loading(); }));
  ASSERT_TRUE(pump_until([&] { return window_.button("按钮_导入本地图片").enabled(); }));
  for (int i = 1; i <= 7; ++i)
    EXPECT_EQ(grid.check_box(i).text(), "(" + std::to_string(i) + ")p" + std::to_string(i) + ".jpg");
  EXPECT_EQ(grid.panel(6).left(), 12);
  EXPECT_EQ(grid.panel(6).top(), 191);
  EXPECT_EQ(grid.check_box(6).top(), 191 + 126);
  EXPECT_EQ(window_.panel("外形框3").height(), 362);
  EXPECT_FALSE(window_.scroll_bar("纵向滚动条1").enabled());
  rt::testing::turn_wheel(grid.panel(2), -1);  // everything is in view already
  EXPECT_EQ(window_.panel("外形框3").top(), 0);
  std::string log;
  for (int i = 1; i <= 7; ++i) log += "正在加载第" + std::to_string(i) + "/7个图片\r\n";
  EXPECT_EQ(window_.edit_box("编辑框_图片分组提示").text(), log);
}

// With no images, build() passes the empty-grid text to the owner's callback and leaves the import
// button enabled, since no load ever started.
TEST_F(ThumbnailGridWindow, EmptyGridShowsTheOwnersMessage) {
  std::string shown;
  ThumbnailGridOptions options;
  options.show_empty = [&](const std::string& text) { shown = text; };
  open(std::move(options)).build();
  EXPECT_EQ(shown, "还没有图片");
  EXPECT_TRUE(window_.button("按钮_导入本地图片").enabled());
}

// invert_ticks, tick_all and untick_all each skip a disabled box, so box 1 keeps whatever tick
// state it had when it was disabled.
TEST_F(ThumbnailGridWindow, SelectionMenuLeavesDisabledBoxesAlone) {
  ThumbnailGrid& grid = open();
  const std::string path = picture_file("a.jpg");
  grid.set_images({path, path, path, path});
  grid.build();
  ASSERT_TRUE(pump_until([&] { return !grid.loading(); }));
  grid.check_box(1).set_checked(true);
  grid.check_box(3).set_checked(true);
  grid.invert_ticks();
  EXPECT_EQ(grid.ticked(), (std::vector<int>{2, 4}));

  grid.check_box(1).set_enabled(false);  // a processed picture
  grid.tick_all();
  EXPECT_EQ(grid.ticked(), (std::vector<int>{2, 3, 4}));
  grid.invert_ticks();
  EXPECT_EQ(grid.ticked(), std::vector<int>{});
  grid.check_box(1).set_checked(true);
  grid.untick_all();
  EXPECT_EQ(grid.ticked(), std::vector<int>{1});
}

// 601 pictures need one extra page, and picture 601 is the first spot on it. The highlight is
// drawn 6 pixels left of and above the pressed panel, inside that panel's page.
TEST_F(ThumbnailGridWindow, HighlightFollowsThePressIntoItsPageAndScrollingMovesPages) {
  int pressed = 0;
  ThumbnailGridOptions options;
  options.on_picture_pressed = [&](int i) { pressed = i; };
  ThumbnailGrid& grid = open(std::move(options));
  const std::string path = picture_file("tiny.jpg", 4, 4);
  grid.set_images(TextArray(601, path));
  grid.build();
  EXPECT_EQ(grid.extra_pages(), 1);
  EXPECT_TRUE(window_.scroll_bar("纵向滚动条1").enabled());
  EXPECT_EQ(window_.panel("外形框3").height(), 21484);
  EXPECT_EQ(window_.panel("外形框3", 1).height(), 541);
  EXPECT_EQ(window_.panel("外形框3", 1).top(), 541);
  EXPECT_EQ(grid.panel(601).left(), 12);
  EXPECT_EQ(grid.panel(601).top(), 12);

  rt::testing::click(grid.panel(601));
  rt::Unit highlight = window_.unit("图形按钮1");
  EXPECT_EQ(grid.highlighted(), 601);
  EXPECT_EQ(pressed, 601);
  EXPECT_TRUE(highlight.visible());
  EXPECT_EQ(highlight.left(), 6);
  EXPECT_EQ(highlight.top(), 6);
  // The wheel scrolls wherever the pointer is over the grid, also over a
  // picture of the second page; the highlight in that page moves along.
  rt::ScrollBar bar = window_.scroll_bar("纵向滚动条1");
  // The wheel works over any unit of the grid, including the bar itself. The bar's value stops at
  // 0 and at 601, and every move recomputes both page tops from the value.
  rt::testing::turn_wheel(grid.panel(7), -1);
  const int notch = bar.value();
  EXPECT_GT(notch, 0);
  EXPECT_EQ(window_.panel("外形框3").top(),
            thumbnail_page_tops(thumbnail_scroll_range(601), notch, 601, 21484, 1)[0]);
  rt::testing::turn_wheel(grid.check_box(3), -1);
  EXPECT_EQ(bar.value(), 2 * notch);
  rt::testing::turn_wheel(grid.panel(601), -1000);
  EXPECT_EQ(bar.value(), 601);
  const int top = static_cast<int>(-thumbnail_scroll_range(601));
  EXPECT_EQ(window_.panel("外形框3").top(), top);
  EXPECT_EQ(window_.panel("外形框3", 1).top(), top + 21478);
  rt::testing::turn_wheel(window_.panel("外形框3", 1), 1);
  EXPECT_EQ(bar.value(), 601 - notch);
  rt::testing::turn_wheel(bar, 1000);
  EXPECT_EQ(bar.value(), 0);
  EXPECT_EQ(window_.panel("外形框3").top(), 0);

  // A click on the page background clears the highlight and sets highlighted() to 0.
  rt::testing::click(window_.panel("外形框3"));
  EXPECT_FALSE(highlight.visible());
  EXPECT_EQ(grid.highlighted(), 0);
}

// After the second build, the units copied for 603 pictures are gone: panel 3, check box 603 and
// the second page. The highlight that stood in the removed page is hidden and the first page
// returns to the top. A new click shows it again.
TEST_F(ThumbnailGridWindow, SecondBuildLeavesOneSetOfCopies) {
  ThumbnailGrid& grid = open();
  const std::string path = picture_file("a.jpg");
  grid.set_images(TextArray(603, path));
  grid.build();
  rt::testing::click(grid.panel(602));  // the highlight stands in the page that goes
  grid.reset();
  grid.set_images({path, path});
  grid.build();
  ASSERT_TRUE(pump_until([&] { return all_shown(2) && !grid.loading(); }));
  EXPECT_THROW(window_.panel("画板1", 3), rt::UnitError);
  EXPECT_THROW(window_.check_box("选择框1", 603), rt::UnitError);
  EXPECT_THROW(window_.panel("外形框3", 1), rt::UnitError);
  EXPECT_FALSE(window_.unit("图形按钮1").visible());
  EXPECT_EQ(window_.panel("外形框3").top(), 0);
  rt::testing::click(grid.panel(2));
  EXPECT_TRUE(window_.unit("图形按钮1").visible());
}

// The first fetch stalls for 30 seconds. Answering Cancel keeps both the window and the load.
// Answering Ok must close the window well before the stall ends, and the second URL is never
// requested.
TEST_F(ThumbnailGridWindow, ClosingDuringALoadAsksAndOkCutsTheHeldFetch) {
  testsupport::FakeHttpServer site;
  const std::string picture = rt::encode_image(samples::photo(40, 30), rt::ImageEncoding::jpeg, 90);
  site.on("GET", "*", "/held.jpg",
          testsupport::FakeReply{
              .body = picture, .content_type = "image/jpeg", .stall = std::chrono::seconds(30)});
  site.on("GET", "*", "/next.jpg", testsupport::FakeReply{.body = picture, .content_type = "image/jpeg"});
  site.start();
  ThumbnailGrid& grid = open();
  grid.set_images({site.base_url() + "/held.jpg", site.base_url() + "/next.jpg"});
  grid.build();
  ASSERT_TRUE(pump_until([&] { return site.request_count() == 1 && grid.loading(); }));

  rt::testing::push_answer(rt::Answer::Cancel);
  window_.close();
  EXPECT_TRUE(window_.loaded());
  EXPECT_TRUE(grid.loading());
  const auto asked = rt::testing::shown_dialogs();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "正在加载图片，现在停止有些图片将显示不出来，是否停止加载？");
  EXPECT_EQ(asked[0].buttons, rt::Buttons::OkCancel);
  EXPECT_EQ(asked[0].icon, rt::Icon::Information);

  rt::testing::push_answer(rt::Answer::Ok);
  const auto start = std::chrono::steady_clock::now();
  window_.close();
  EXPECT_FALSE(window_.loaded());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  rt::wait_pumping(200000);
  EXPECT_EQ(site.request_count(), 1u);
}

}  // namespace
}  // namespace lark
