// The batch of a real auto-retouch window, offscreen, over 200 local 1600 x
// 1200 JPEG pictures made carousel pictures (轮播图, box 480 x 480): the
// window's job against a bare resize_image_for_upload loop over the same
// files, and the in-process peers doing the same work on the same file in
// the same run: Magick++ with the triangle filter (shrink to 800 wide, white
// bands to a square, JPEG at the highest quality within 900 KB) and libvips
// (resize, embed, the same quality search). `convert -resize`, one process
// per picture, is only a labelled extra. Goal: no slower per picture than
// the Magick++ peer. Budget (the run fails past it): the window batch at
// most 1.2 times the bare loop, the two in turns.
#include <benchmark/benchmark.h>

#include "bench/bench_budget.h"
#include "bench/bench_scratch.h"

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/image_peers.h"
#include "images/auto_retouch_window.h"
#include "images/upload_resize.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/image.h"
#include "tests/support/image_samples.h"

namespace {

constexpr int kPictures = 200;
constexpr const char* kFolder = "larkspan-bench-retouch";

const std::string& source_path() {
  static const std::string path = [] {
    const std::string file = bench_scratch::path("source.jpg", kFolder);
    if (!rt::write_file(file, rt::encode_image(samples::photo(1600, 1200), rt::ImageEncoding::jpeg, 90)))
      std::abort();
    return file;
  }();
  return path;
}

std::vector<std::string> picture_paths() {
  std::vector<std::string> paths;
  for (int i = 1; i <= kPictures; ++i) {
    const std::string path = bench_scratch::path("in/p" + std::to_string(i) + ".jpg", kFolder);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::error_code ignored;
    if (!std::filesystem::exists(path)) std::filesystem::create_hard_link(source_path(), path, ignored);
    paths.push_back(path);
  }
  return paths;
}

void start_windows() {
  static const bool started = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static std::string home = (std::filesystem::temp_directory_path() / "larkspan-bench-XXXXXX").string();
    if (::mkdtemp(home.data())) ::setenv("LARKSPAN_HOME", home.c_str(), 1);
    static int argc = 1;
    static char name[] = "bench_auto_retouch";
    static char* argv[] = {name, nullptr};
    rt::init_forms(argc, argv);
    rt::testing::script_dialogs(true);
    return true;
  }();
  (void)started;
}

// The bare loop over the same files, the window batch's peer.
void bare_resize_loop(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::string bytes = rt::read_file(path);
    lark::resize_image_for_upload(bytes, 480, 480, 2);
    benchmark::DoNotOptimize(bytes);
  }
}

// The window batch in turns with the bare loop. Budget: at most 1.2 times
// the loop: the window adds only its list, progress and file names to the
// same resizes.
void BM_RetouchWindowBatch(benchmark::State& state) {
  start_windows();
  const std::vector<std::string> paths = picture_paths();
  const std::string out = bench_scratch::path("out", kFolder);
  rt::Window window = lark::open_auto_retouch_window();
  rt::testing::push_files(paths);
  rt::testing::click(window.button("按钮_导入本地图片"));
  rt::Timer timer = window.timer("时钟_自动导入图片");
  while (!timer.active()) rt::wait_pumping(1000);
  rt::testing::fire(timer);
  // The grid's loader ends first: only the batch is timed.
  while (!window.button("按钮_导入本地图片").enabled()) rt::wait_pumping(5000);
  rt::testing::click(window.radio("单选框_轮播图"));
  window.edit_box("编辑框_修图_保存目录").set_text(out);
  benchbudget::Pair pair;
  for (auto _ : state) {
    pair.peer([&] { bare_resize_loop(paths); });
    pair.ours([&] {
      rt::testing::choose_menu_item(window.menu_bar_menu("选择"), "全选");
      rt::testing::click(window.button("按钮_批量处理图片"));
      while (lark::retouch_batch_job()->running()) rt::wait_pumping(1000);
    });
  }
  window.destroy();
  benchbudget::hold(state, pair, 1.2, "bare_loop");
}
BENCHMARK(BM_RetouchWindowBatch)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// One picture per iteration, from the same file.
void BM_MagickCarouselPicture(benchmark::State& state) {
  benchpeers::use_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Magick::Image image = benchpeers::magick_decode(rt::read_file(source_path()));
    image.filterType(Magick::TriangleFilter);
    image.resize(Magick::Geometry(800, 600));
    image.backgroundColor(Magick::Color("white"));
    image.extent(Magick::Geometry(800, 800), Magick::CenterGravity);
    std::string jpeg = benchpeers::magick_jpeg_within(image, 900);
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(BM_MagickCarouselPicture)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsCarouselPicture(benchmark::State& state) {
  benchpeers::use_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const std::string bytes = rt::read_file(source_path());  // libvips reads it lazily
    vips::VImage image = benchpeers::vips_decode(bytes);
    image = image.resize(0.5, vips::VImage::option()->set("kernel", VIPS_KERNEL_LINEAR));
    image = image.embed(0, 100, 800, 800, vips::VImage::option()->set("extend", VIPS_EXTEND_WHITE));
    std::string jpeg = benchpeers::vips_jpeg_within(image, 900);
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(BM_VipsCarouselPicture)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Extra figure only: most of it is process start.
void BM_ConvertProcessResize(benchmark::State& state) {
  const char* convert = "/usr/bin/convert";
  if (!rt::file_exists(convert)) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  const std::string command = std::string(convert) + " '" + rt::native_path(source_path()) +
                              "' -resize 800x600 -background white -gravity center -extent 800x800 '" +
                              rt::native_path(bench_scratch::path("convert_out.jpg", kFolder)) + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("convert failed");
      break;
    }
  }
}
BENCHMARK(BM_ConvertProcessResize)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
