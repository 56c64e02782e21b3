/*
 * Tests the image pipeline. It covers splitting tall pictures at blank bands or into slices,
 * filtering out pictures under a minimum size, fetching picture bytes from web addresses or files,
 * naming a picture after its location, and cropping. It also covers process_image_group, which
 * runs those steps on a separator-joined group and reports progress and per-picture trouble.
 * Network pictures come from fake HTTP and HTTPS servers, files live under the test home, and
 * sizes_of reads the sizes of what was written. The fixture installs a recording progress sink
 * before each group test and removes it afterwards.
 */
#include "images/image_pipeline.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/files.h"
#include "runtime/hooks.h"
#include "runtime/image.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/image_samples.h"
#include "tests/support/test_home.h"

namespace lark {
namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeReply;

// Separator between the pictures in a group's text; list() joins items with it.
constexpr const char* kSep = "*M*-*FG2*";

// Creates the src folder first, so writing a new file there can succeed.
std::string write_source(const std::string& name, const std::string& bytes) {
  rt::ensure_dir(testsupport::home_path("src"));
  const std::string path = testsupport::home_path("src/" + name);
  EXPECT_TRUE(rt::write_file(path, bytes));
  return path;
}

// Each call makes sure the product folder exists, even after a test removed it.
std::string product_folder() {
  const std::string folder = testsupport::home_path("download/p1");
  rt::ensure_dir(folder);
  return folder;
}

// Sizes of the listed files, in order; a missing file reads 0 x 0.
std::vector<std::pair<int, int>> sizes_of(const TextArray& paths) {
  std::vector<std::pair<int, int>> out;
  for (const std::string& path : paths) {
    rt::ImageInfo info;
    rt::read_image_info(rt::read_file(path), info);
    out.emplace_back(info.width, info.height);
  }
  return out;
}

// Only splitting is on. The minimum matters to splitting too: a blank-bounded band shorter than it
// is dropped, as in the 500..520 case.
ImagePipelineOptions split_only(int limit = 960, int minimum = 250) {
  ImagePipelineOptions o;
  o.split_tall = true;
  o.split_height = limit;
  o.filter_minimum = minimum;
  return o;
}

TEST(SplitTallImages, CutsAtBlankBandsOrIntoSlices) {
  struct Case {
    const char* what;
    int w, h;
    std::vector<std::pair<int, int>> bands;
    std::vector<std::pair<int, int>> pieces;  // empty: the picture stays whole
  };
  // Bands are the content rows and the rest is blank. 1200 rows exceed the 960 limit, so each band
  // becomes a 300-row piece, while exactly 960 rows stay whole. Without blank rows, 1500 rows stay
  // whole, while 3000 and more are cut into 1500-row slices. A leftover of 200 rows is its own
  // slice, but a single leftover row joins the slice above: 1500 + 1 = 1501.
  const std::vector<Case> cases = {
      {"two bands", 300, 1200, {{100, 400}, {600, 900}}, {{300, 300}, {300, 300}}},
      {"band at the top edge", 300, 1200, {{0, 300}, {600, 900}}, {{300, 300}, {300, 300}}},
      {"content reaching the bottom edge", 300, 1200, {{100, 400}, {900, 1200}}, {{300, 300}, {300, 300}}},
      {"a band under the minimum is dropped", 300, 1200, {{100, 400}, {500, 520}}, {{300, 300}}},
      {"as high as the limit", 300, 960, {{100, 400}, {600, 900}}, {}},
      {"1500 rows without blanks", 300, 1500, {{0, 1500}}, {}},
      {"3000 rows without blanks", 300, 3000, {{0, 3000}}, {{300, 1500}, {300, 1500}}},
      {"3200 rows without blanks", 300, 3200, {{0, 3200}}, {{300, 1500}, {300, 1500}, {300, 200}}},
      {"3001 rows: the last row joins the slice above", 300, 3001, {{0, 3001}}, {{300, 1500}, {300, 1501}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = product_folder();
    const std::string source = write_source("tall.png", samples::png(samples::banded(c.w, c.h, c.bands)));
    TextArray out;
    split_tall_images({source}, out, true, folder, split_only());
    if (c.pieces.empty()) {
      // An unsplit picture stays as its source path.
      EXPECT_EQ(out, TextArray{source});
      continue;
    }
    ASSERT_EQ(out.size(), c.pieces.size());
    for (std::size_t i = 0; i < out.size(); ++i)
      EXPECT_EQ(out[i], rt::join_path(folder, "tall.png_" + std::to_string(i + 1) + ".jpg"));
    EXPECT_EQ(sizes_of(out), c.pieces);
    // Removing the folder lets the next case's numbering and files start fresh.
    rt::remove_dir(folder, true);
  }
}

TEST(SplitTallImages, PiecesAreTheBandsAndPicturesWithOneNameStayApart) {
  const std::string folder = product_folder();
  rt::ensure_dir(testsupport::home_path("src/b"));
  const std::string first =
      write_source("x.png", samples::png(samples::banded(300, 1200, {{100, 400}, {600, 900}})));
  const std::string second = testsupport::home_path("src/b/x.png");
  EXPECT_TRUE(rt::write_file(second, samples::png(samples::banded(300, 1200, {{50, 350}}))));
  TextArray out;
  // Both sources are named x.png. The first gives two pieces and the second gives one, named
  // x.png(2)_1.jpg, so it does not overwrite the first picture's pieces.
  split_tall_images({first, second}, out, true, folder, split_only());
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], rt::join_path(folder, "x.png_1.jpg"));
  EXPECT_EQ(out[2], rt::join_path(folder, "x.png(2)_1.jpg"));
  // The piece is the grey band itself, with no white rows.
  rt::Picture piece;
  ASSERT_TRUE(rt::decode_image(rt::read_file(out[0]), piece));
  // Byte y * 1200 + 600 is the red channel of pixel (150, y). Grey near 128 in the first and last
  // rows shows that the piece starts and ends inside the band.
  for (int y : {0, 299}) EXPECT_NEAR(piece.rgba[static_cast<std::size_t>(y) * 300 * 4 + 600], 128, 3) << y;
}

TEST(FilterSmallImages, KeepsPicturesAtLeastTheMinimum) {
  const std::string big = write_source("big.png", samples::png(samples::grey(250, 250)));
  const std::string wide = write_source("wide.png", samples::png(samples::grey(600, 249)));
  const std::string broken = write_source("broken.jpg", "not a picture");
  TextArray out;
  // 600 x 249 is dropped although it is wide, so both sides must reach 250. Bytes that do not
  // decode, and a file that does not exist, are dropped as well.
  filter_small_images({big, wide, broken, testsupport::home_path("none.jpg")}, out, true, 250);
  EXPECT_EQ(out, TextArray{big});
}

TEST(LoadImageBytes, FetchesHttpAndReadsOnlyRegularFiles) {
  const rt::testing::QuietHooks quiet{"set_image_progress_sink"};  // no collect window here
  FakeHttpServer site;
  FakeHttpServer secure(FakeHttpServer::Https);
  secure.on("GET", "img.example.com", "/a.jpg", FakeReply{.body = "JPEGBYTES"});
  secure.start();
  site.on("GET", "img.example.com", "/b.jpg!/format/jpg", FakeReply{.body = "CONVERTED"});
  site.on("GET", "img.example.com", "/gone.jpg", FakeReply{.status = 404, .body = "Not Found"});
  site.start();

  // A protocol-relative location is completed as https, never as plain http.
  std::string location = "//img.example.com/a.jpg";
  // load_image_bytes rewrites the caller's location to the address it fetched.
  EXPECT_EQ(load_image_bytes(location), "JPEGBYTES");
  EXPECT_EQ(location, "https://img.example.com/a.jpg");

  location = "http://img.example.com/b.webp!/format/webp";
  // A webp conversion suffix is rewritten to its jpg form before fetching, and the location
  // changes with it; the server answers only the jpg form.
  EXPECT_EQ(load_image_bytes(location), "CONVERTED");
  EXPECT_EQ(location, "http://img.example.com/b.jpg!/format/jpg");

  location = "http://img.example.com/gone.jpg";
  // A 404 reply gives empty bytes, not the error page.
  EXPECT_EQ(load_image_bytes(location), "");

  const std::string file = write_source("local.bin", "LOCAL");
  location = file;
  EXPECT_EQ(load_image_bytes(location), "LOCAL");
  // A "//" inside a path is no protocol-relative address.
  location = testsupport::home_path("src//local.bin");
  EXPECT_EQ(load_image_bytes(location), "LOCAL");
  EXPECT_EQ(location, testsupport::home_path("src//local.bin"));
  // A directory, an ftp address and a missing file all give empty bytes.
  for (std::string other : {testsupport::home_path("src"), std::string("ftp://img.example.com/a.jpg"),
                            testsupport::home_path("missing.jpg")}) {
    EXPECT_EQ(load_image_bytes(other), "") << other;
  }
}

TEST(ImageLocationName, LastPartMadeSafe) {
  // The name is what follows the last slash or backslash, with the query, fragment and trailing
  // spaces cut off. "abc.jpg" alone has no separator and gives nothing, as do a trailing slash and
  // "..". Reserved and control characters are removed, and a long name is cut to 120 bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"http://a.com/x/abc.jpg", "abc.jpg"},
      {"http://a.com/x/abc.jpg?w=1&h=2", "abc.jpg"},
      {"http://a.com/x/abc.jpg#top", "abc.jpg"},
      // A query that holds "/" is no more part of the name than any other.
      {"http://a.com/x/abc.jpg?imageView2/2/w/800/q/80", "abc.jpg"},
      {"//a.com/x/abc.jpg?x-oss-process=image/resize,w_800/", "abc.jpg"},
      {"C:\\pics\\e f.png ", "e f.png"},
      {"abc.jpg", ""},
      {"http://a.com/", ""},
      {"/p/..", ""},
      {"/p/a\x01:b*c|d\".jpg", "abcd.jpg"},
      // The second byte of this two-byte character is a backslash.
      {"/dir/\x95\x5Cx.jpg", "\x95\x5Cx.jpg"},
      {"/dir/" + std::string(300, 'n'), std::string(120, 'n')},
  };
  for (const auto& [location, name] : cases) EXPECT_EQ(image_location_name(location), name) << location;
}

// Records what the pipeline reports.
class RecordingSink : public ImageProgressSink {
 public:
  // The pipeline puts this text in front of its labels, as the expected labels show.
  std::string collect_progress_text() override { return "正在加载第1/2个商品"; }
  void set_progress_label(std::string_view text) override {
    std::lock_guard lock(mu);
    labels.emplace_back(text);
  }
  void show_loading_panel() override {
    std::lock_guard lock(mu);
    ++panels;
  }
  // mu guards labels and panels against calls from more than one thread.
  std::mutex mu;
  std::vector<std::string> labels;
  int panels = 0;
};

TEST(LoadImageBytes, AsksOnlyForFormatsItReads) {
  const rt::testing::QuietHooks quiet{"set_image_progress_sink"};  // no collect window here
  // A server that answers WebP to whoever says it takes it.
  FakeHttpServer cdn(FakeHttpServer::Https);
  cdn.on("GET", "cdn.example.com", "/pick", [](const testsupport::FakeRequest& r) {
    if (r.header("Accept").find("webp") != std::string::npos ||
        r.header("Accept").find("*/*") != std::string::npos)
      return FakeReply{.body = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), .content_type = "image/webp"};
    return FakeReply{.body = samples::png(samples::grey(300, 300)), .content_type = "image/png"};
  });
  cdn.start();
  TextArray kept;
  filter_small_images({"https://cdn.example.com/pick"}, kept, true, 250);
  EXPECT_EQ(kept, TextArray{"https://cdn.example.com/pick"});

  // In a group, a protocol-relative picture is one picture with its completed
  // form: fetched once by filter and download together.
  cdn.clear_requests();
  const std::string folder = product_folder();
  ImagePipelineOptions options;
  options.filter_small = options.save_all_local = true;
  std::string group = "//cdn.example.com/pick";
  EXPECT_EQ(process_image_group(group, folder, 0, "主图", options).list, rt::join_path(folder, "主图1.jpg"));
  // One request serves both the filter and the download, and the stored file decodes at 300 x 300.
  EXPECT_EQ(cdn.request_count(), 1u);
  EXPECT_EQ(sizes_of({rt::join_path(folder, "主图1.jpg")}), (std::vector<std::pair<int, int>>{{300, 300}}));
}

TEST(CropImageBytes, PicturesAboveTheInputCapAsBitmapAreCropped) {
  // 4750 x 4750 makes a bitmap hand-off above the 64 MiB input cap.
  const std::string png = samples::png(samples::grey(4750, 4750));
  ASSERT_LT(png.size(), rt::kMaxImageInputBytes);
  // The crop amounts come off the edges: 10 + 30 from the width and 20 + 40 from the height, which
  // leaves 4710 x 4690.
  const std::string cropped = crop_image_bytes(png, 10, 20, 30, 40, kEncoderPng);
  rt::ImageInfo info;
  ASSERT_TRUE(rt::read_image_info(cropped, info));
  EXPECT_EQ(info.width, 4750 - 40);
  EXPECT_EQ(info.height, 4750 - 60);
}

class ProcessImageGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    site.on("GET", "img.example.com", "/main.png", FakeReply{.body = samples::png(samples::grey(400, 300))});
    site.on("GET", "img.example.com", "/tall.png",
            FakeReply{.body = samples::png(samples::banded(300, 1200, {{100, 400}, {600, 900}}))});
    site.on("GET", "img.example.com", "/small.png", FakeReply{.body = samples::png(samples::grey(100, 100))});
    site.on("GET", "img.example.com", "/tiny.png", FakeReply{.body = samples::png(samples::grey(20, 20))});
    site.on("GET", "img.example.com", "/missing.jpg", FakeReply{.status = 404, .body = "no"});
    // /img/ answers the address whose last part is only query text, used in EdgesOfTheGroup.
    site.on("GET", "img.example.com", "/img/", FakeReply{.body = samples::png(samples::grey(300, 300))});
    // /login.jpg answers with HTML, which arrives but is no picture.
    site.on("GET", "img.example.com", "/login.jpg", FakeReply{.body = "<html>login</html>"});
    site.start();
    sink = std::make_shared<RecordingSink>();
    // The sink receives the group tests' progress reports; TearDown removes it so later tests do
    // not write to it.
    set_image_progress_sink(sink);
    folder = product_folder();
  }
  void TearDown() override { set_image_progress_sink(nullptr); }

  static std::string url(const char* name) { return std::string("http://img.example.com/") + name; }
  static std::string list(std::initializer_list<std::string> items) {
    std::string text;
    // Items are joined with kSep, with none before the first item.
    for (const std::string& item : items) text += (text.empty() ? "" : kSep) + item;
    return text;
  }
  std::string in_folder(const std::string& name) const { return rt::join_path(folder, name); }

  FakeHttpServer site;
  std::shared_ptr<RecordingSink> sink;
  std::string folder;
};

TEST_F(ProcessImageGroup, EachSettingOnAndOff) {
  const std::string group =
      list({" " + url("main.png"), url("tall.png") + " ", url("small.png"), url("missing.jpg")});
  ImagePipelineOptions all_on;
  all_on.split_tall = all_on.filter_small = all_on.save_all_local = true;
  struct Case {
    const char* what;
    ImagePipelineOptions options;
    int keep_whole;
    std::string expected;
  };
  ImagePipelineOptions split = split_only(), filter, download;
  filter.filter_small = true;
  download.save_all_local = true;
  // Split cuts tall.png into its two 300-row bands, while main.png, 300 high, stays whole;
  // keep_whole 1 stops the split. Filter drops small.png, 100 x 100, and missing.jpg, which has no
  // bytes. Download stores each picture it can get as 主图N.jpg, in order. All on gives main.png
  // plus the two pieces, numbered 1 to 3, because small.png and missing.jpg were filtered out.
  const std::vector<Case> cases = {
      {"all off: trimmed and re-joined",
       {},
       0,
       list({url("main.png"), url("tall.png"), url("small.png"), url("missing.jpg")})},
      {"split", split, 0,
       list({url("main.png"), in_folder("tall.png_1.jpg"), in_folder("tall.png_2.jpg"), url("small.png"),
             url("missing.jpg")})},
      {"split, but keep whole", split, 1,
       list({url("main.png"), url("tall.png"), url("small.png"), url("missing.jpg")})},
      {"filter", filter, 0, list({url("main.png"), url("tall.png")})},
      // What cannot be had keeps its address instead of naming a file that is not there.
      {"download", download, 0,
       list({in_folder("主图1.jpg"), in_folder("主图2.jpg"), in_folder("主图3.jpg"), url("missing.jpg")})},
      {"all on", all_on, 0, list({in_folder("主图1.jpg"), in_folder("主图2.jpg"), in_folder("主图3.jpg")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so file numbering starts at 1 each time.
    rt::remove_dir(folder, true);
    rt::ensure_dir(folder);
    // Clearing the requests each time leaves only the last case, all on, in site.requests().
    site.clear_requests();
    std::string text = group;
    EXPECT_EQ(process_image_group(text, folder, c.keep_whole, "主图", c.options).list, c.expected);
  }
  // All on: each network picture was fetched once although up to three steps read it.
  std::map<std::string, int> fetches;
  for (const auto& r : site.requests()) ++fetches[r.path];
  EXPECT_EQ(fetches, (std::map<std::string, int>{
                         {"/main.png", 1}, {"/tall.png", 1}, {"/small.png", 1}, {"/missing.jpg", 1}}));
  // All on: the pieces were moved to their numbered names, the main image downloaded.
  EXPECT_EQ(sizes_of({in_folder("主图1.jpg"), in_folder("主图2.jpg"), in_folder("主图3.jpg")}),
            (std::vector<std::pair<int, int>>{{400, 300}, {300, 300}, {300, 300}}));
  // The split pieces were moved, not copied, to their numbered names.
  EXPECT_FALSE(rt::file_exists(in_folder("tall.png_1.jpg")));
}

TEST_F(ProcessImageGroup, EdgesOfTheGroup) {
  ImagePipelineOptions filter;
  filter.filter_small = true;
  std::string empty = "   ";
  // A blank group yields an empty list and also trims the caller's text to empty.
  EXPECT_EQ(process_image_group(empty, folder, 0, "主图", filter).list, "");
  EXPECT_EQ(empty, "");
  // A group whose every picture fails the filter comes back unfiltered.
  std::string small = list({url("small.png"), url("tiny.png")});
  EXPECT_EQ(process_image_group(small, folder, 0, "主图", filter).list, small);
  // Addresses whose last part is query text are still stored; pieces are named
  // after the picture, not after its query.
  ImagePipelineOptions download;
  download.save_all_local = true;
  // Both addresses end in query text after a slash, yet each picture is downloaded and numbered.
  std::string queried = list({url("main.png?imageView2/2/w/400/"), url("img/?id=5")});
  EXPECT_EQ(process_image_group(queried, folder, 0, "主图", download).list,
            list({in_folder("主图1.jpg"), in_folder("主图2.jpg")}));
  std::string tall = url("tall.png?imageView2/2/w/300");
  EXPECT_EQ(process_image_group(tall, folder, 0, "详情图", split_only()).list,
            list({in_folder("tall.png_1.jpg"), in_folder("tall.png_2.jpg")}));
}

// What came of each picture comes back with the group, whichever thread
// ran it: one that did not come and one that came but cannot be used, each
// with its cause, nothing against one that came whole; and, for an item
// whose time is up, that it ran out.
TEST_F(ProcessImageGroup, GivesBackWhatCameOfEachPicture) {
  using What = PictureTrouble::What;
  ImagePipelineOptions download;
  download.save_all_local = true;
  const std::string group = list({url("main.png"), url("missing.jpg"), url("login.jpg")});
  std::string text = group;
  ProcessedImages done;
  std::thread([&] { done = process_image_group(text, folder, 0, "主图", download); }).join();
  const struct {
    const char* name;
    What what;
    std::string cause;
  } cases[] = {
      {"main.png", What::None, ""},
      {"missing.jpg", What::NotHad, "服务器返回 404"},
      {"login.jpg", What::Unusable, "不是可用的图片"},
  };
  for (const auto& c : cases) {
    // trouble() looks a picture up by its address as it appeared in the group.
    const PictureTrouble trouble = done.pictures.trouble(url(c.name));
    EXPECT_EQ(trouble.what, c.what) << c.name;
    EXPECT_EQ(trouble.cause, c.cause) << c.name;
  }
  EXPECT_FALSE(done.pictures.ran_out());
  EXPECT_FALSE(done.pictures.stopped());

  // The item's time, handed down by its scope, was up before the first fetch.
  const ItemPictureScope item(std::chrono::steady_clock::now() - std::chrono::seconds(1));
  text = group;
  done = process_image_group(text, folder, 0, "主图", download);
  EXPECT_TRUE(done.pictures.ran_out());
  EXPECT_EQ(done.pictures.trouble(url("main.png")).cause, "图片未在限时内下载完");
  EXPECT_EQ(done.list, group);  // each kept, to be judged at the item
}

TEST_F(ProcessImageGroup, ReportsProgressToTheSink) {
  ImagePipelineOptions all_on;
  all_on.split_tall = all_on.filter_small = all_on.save_all_local = true;
  std::string group = list({url("tall.png"), url("main.png")});
  process_image_group(group, folder, 0, "详情图", all_on);
  // Splitting reports each of the two pictures and each piece of the tall one. Filtering then
  // counts three pictures, the two pieces and main.png, and downloading counts the same three. The
  // loading panel is shown once for the whole group.
  const std::vector<std::string> expected = {
      "正在加载第1/2个商品，图片处理进度：1/2",
      "正在加载第1/2个商品，图片处理进度：1/2，正在分离大长图：1",
      "正在加载第1/2个商品，图片处理进度：1/2，正在分离大长图：2",
      "正在加载第1/2个商品，图片处理进度：2/2",
      "正在加载第1/2个商品，过滤杂图进度：1/3",
      "正在加载第1/2个商品，过滤杂图进度：2/3",
      "正在加载第1/2个商品，过滤杂图进度：3/3",
      "正在加载第1/2个商品，正在下载第1/3个图片，请等待...",
      "正在加载第1/2个商品，正在下载第2/3个图片，请等待...",
      "正在加载第1/2个商品，正在下载第3/3个图片，请等待...",
  };
  EXPECT_EQ(sink->labels, expected);
  EXPECT_EQ(sink->panels, 1);
}

TEST(ImagePipelineOptions, ReadFromStoredValues) {
  std::map<std::string, std::string> stored = {{"图片_自动分离", "2"},
                                               {"图片_过滤杂图", "1"},
                                               {"图片_过滤杂图_图片宽高", "-5"},
                                               {"图片_自动分离_图片宽高", "1200"}};
  auto value = [&](std::string_view key) {
    auto it = stored.find(std::string(key));
    return it == stored.end() ? std::string() : it->second;
  };
  // A minimum of -5 is replaced by 250, while the split height of 1200 is taken as written.
  ImagePipelineOptions o = image_pipeline_options(value);
  EXPECT_FALSE(o.split_tall);  // only "1" turns the split on
  EXPECT_EQ(o.split_height, 1200);
  EXPECT_TRUE(o.filter_small);
  EXPECT_EQ(o.filter_minimum, 250);
  EXPECT_FALSE(o.save_all_local);
  stored = {{"图片_自动分离", "1"}, {"图片_网络图全部保存到本地", "3"}};
  // With those keys absent, the split height falls back to 960 and filtering stays off; "3" turns
  // on saving every network picture.
  o = image_pipeline_options(value);
  EXPECT_TRUE(o.split_tall);
  EXPECT_EQ(o.split_height, 960);
  EXPECT_FALSE(o.filter_small);
  EXPECT_TRUE(o.save_all_local);
  // Sizes as the settings read them: as written, or missing when they do not read.
  for (const auto& [typed, size] : {std::pair{"1,200", 1200},
                                    {"１２００", 1200},
                                    {"1.5", 960},
                                    {"1e2", 960},
                                    {"12元", 960},
                                    {"12345678901", 960}}) {
    stored = {{"图片_自动分离_图片宽高", typed}};
    // Comma grouping and full-width digits read as 1200. Decimals, exponents, trailing text and a
    // number too large all fall back to 960.
    EXPECT_EQ(image_pipeline_options(value).split_height, size) << typed;
  }
}

}  // namespace
}  // namespace lark
