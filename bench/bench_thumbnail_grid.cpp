// The thumbnail grid of the image windows on an offscreen window with its
// templates: 100 and 300 local 3000 x 3000 JPEG pictures (one file under many
// hard-linked names, since decoding dominates) built into a grid and loaded
// to the end. Reported: the time to the first thumbnail, the time per
// thumbnail and the peak RSS of each run. Beside it, on the same file in the
// same run, the in-process peers making a 150 x 126 thumbnail: Magick++ with
// the triangle filter (one thread, as our loader works, and its own thread
// count) and libvips' thumbnail; `convert -thumbnail`, one process per
// picture, only as a labelled extra. Budget: per thumbnail at most twice the
// Magick++ peer in one thread, in turns with it. Goals: peak RSS under
// 300 MB, and at most 20 MB more for 300 pictures than for 100.
#include <benchmark/benchmark.h>

#include "bench/bench_budget.h"
#include "bench/bench_scratch.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/image_peers.h"
#include "images/thumbnail_grid.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/forms_testing.h"
#include "runtime/image.h"
#include "tests/support/image_samples.h"
#include "tests/support/thumbnail_grid_form.h"

namespace {

constexpr int kSide = 3000;
constexpr int kMaxPictures = 300;

const std::string& source_path() {
  static const std::string path = [] {
    const std::string file = bench_scratch::path("source.jpg", "larkspan-bench-grid");
    if (!rt::write_file(file, rt::encode_image(samples::photo(kSide, kSide), rt::ImageEncoding::jpeg, 90)))
      std::abort();
    return file;
  }();
  return path;
}

lark::TextArray picture_paths(int count) {
  lark::TextArray paths;
  for (int i = 1; i <= count; ++i) {
    const std::string link = bench_scratch::path("p" + std::to_string(i) + ".jpg", "larkspan-bench-grid");
    std::error_code ignored;
    if (!std::filesystem::exists(link)) std::filesystem::create_hard_link(source_path(), link, ignored);
    paths.push_back(link);
  }
  return paths;
}

rt::Window& grid_window() {
  static rt::Window window = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_thumbnail_grid";
    static char* argv[] = {name, nullptr};
    rt::init_forms(argc, argv);
    return rt::testing::load_form_text("thumbnail_grid", testsupport::kThumbnailGridForm);
  }();
  return window;
}

// The peak resident size since the last reset, in MB; the reset makes each
// run report its own peak.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// One Magick++ thumbnail of the picture, as the peers make it.
void magick_thumbnail(const std::string& file) {
  Magick::Image image = benchpeers::magick_decode(rt::read_file(file), "150x126");
  image.filterType(Magick::TriangleFilter);
  image.thumbnail(Magick::Geometry(150, 126));
  std::string jpeg = benchpeers::magick_jpeg(image, 75);
  benchmark::DoNotOptimize(jpeg);
}

// One thumbnail per iteration, read from the same file.
void BM_MagickThumbnail(benchmark::State& state) {
  benchpeers::use_threads(static_cast<int>(state.range(0)));
  const std::string file = source_path();
  for (auto _ : state) magick_thumbnail(file);
}
BENCHMARK(BM_MagickThumbnail)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Budget: per thumbnail at most twice Magick++ in one thread, the peer's
// thumbnails taken in turns with the loads (a few before each and after the
// last). The grid may use every core a seller's machine has; the peer's
// one thread is the yardstick of a reasonable loader.
constexpr double kMagickBudget = 2.0;
constexpr int kPeerTurns = 5;

void BM_ThumbnailGridLoad(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const lark::TextArray paths = picture_paths(count);
  rt::Window& window = grid_window();
  std::atomic<bool> loaded{false};
  lark::ThumbnailGridOptions options;
  options.import_buttons = {"按钮_导入本地图片"};
  options.on_loaded = [&] { loaded = true; };
  benchbudget::Pair pair;
  const auto peer_turns = [&] {
    benchpeers::use_threads(1);
    for (int k = 0; k < kPeerTurns; ++k) pair.peer([&] { magick_thumbnail(source_path()); });
  };
  double first_ms = 0, peak = 0;
  for (auto _ : state) {
    peer_turns();
    lark::ThumbnailGrid grid(window, options);
    grid.bind();
    grid.set_images(paths);
    loaded = false;
    rt::wait_pumping(1000);
    reset_peak_rss();
    const auto start = std::chrono::steady_clock::now();
    grid.build();
    const auto built = std::chrono::steady_clock::now();
    while (!grid.panel(1).has_image()) rt::wait_pumping(200);
    const auto first = std::chrono::steady_clock::now();
    while (!loaded) rt::wait_pumping(1000);
    const auto end = std::chrono::steady_clock::now();
    peak = peak_rss_mb();
    first_ms = std::chrono::duration<double, std::milli>(first - start).count();
    pair.add_ours_ms(std::chrono::duration<double, std::milli>(end - built).count() / count);
    grid.reset();
  }
  peer_turns();
  state.counters["first_thumbnail_ms"] = first_ms;
  state.counters["peak_rss_MB"] = peak;
  benchbudget::hold(state, pair, kMagickBudget, "magick_one_thread");
}
BENCHMARK(BM_ThumbnailGridLoad)
    ->Arg(100)
    ->Arg(kMaxPictures)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_VipsThumbnail(benchmark::State& state) {
  benchpeers::use_threads(static_cast<int>(state.range(0)));
  const std::string file = source_path();
  for (auto _ : state) {
    const std::string bytes = rt::read_file(file);
    VipsBlob* blob = vips_blob_new(nullptr, bytes.data(), bytes.size());
    {
      vips::VImage thumb =
          vips::VImage::thumbnail_buffer(blob, 150, vips::VImage::option()->set("height", 126));
      std::string jpeg = benchpeers::vips_jpeg(thumb, 75);
      benchmark::DoNotOptimize(jpeg);
    }
    vips_area_unref(VIPS_AREA(blob));
  }
}
BENCHMARK(BM_VipsThumbnail)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Extra figure only: most of it is process start.
void BM_ConvertProcessThumbnail(benchmark::State& state) {
  const char* convert = "/usr/bin/convert";
  if (!rt::file_exists(convert)) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  const std::string command =
      std::string(convert) + " '" + rt::native_path(source_path()) + "' -thumbnail 150x126 '" +
      rt::native_path(bench_scratch::path("convert_out.jpg", "larkspan-bench-grid")) + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("convert failed");
      break;
    }
  }
}
BENCHMARK(BM_ConvertProcessThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
