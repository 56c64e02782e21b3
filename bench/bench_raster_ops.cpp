// Raster operations on 2000 x 2000 pictures (photo-like, and blots for the
// region clean-up), in turns with ImageMagick's convert doing the same work
// on one thread like ours. convert's figure is its run minus an identity run
// (same start, decode and encode), so process start is not counted; with its
// default threads it is a figure only.
#include <benchmark/benchmark.h>

#include "bench/bench_budget.h"
#include "bench/bench_scratch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/blob_picture.h"
#include "images/raster_image.h"
#include "runtime/files.h"

namespace {

constexpr int kSide = 2000;

std::string scratch(const char* name) { return bench_scratch::path(name); }

// Smooth shading with grain, like a product photo, as a 24-bit BMP.
const std::string& photo_bmp_path() {
  static const std::string path = [] {
    std::string bmp = lark::make_blank_bmp(kSide, kSide);
    const std::size_t stride = (3 * kSide + 3) / 4 * 4;
    unsigned seed = 7;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        seed = seed * 1103515245 + 12345;
        const int grain = static_cast<int>((seed >> 16) % 32);
        char* p = bmp.data() + 54 + stride * y + 3 * x;
        p[0] = static_cast<char>(100 + 80 * std::sin(x / 170.0) + grain / 2);
        p[1] = static_cast<char>(120 + 90 * std::cos(y / 230.0) + grain / 3);
        p[2] = static_cast<char>((x + y) * 255 / (2 * kSide) + grain / 4);
      }
    }
    const std::string file = scratch("photo2000.bmp");
    if (!rt::write_file(file, bmp)) std::abort();
    return file;
  }();
  return path;
}

// The blot picture as a 24-bit BMP, stored rows bottom-up.
const std::string& blot_bmp_path() {
  static const std::string path = [] {
    const std::vector<std::uint32_t> rgb = bench_pictures::blot_picture();
    std::string bmp = lark::make_blank_bmp(kSide, kSide);
    const std::size_t stride = (3 * kSide + 3) / 4 * 4;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const std::uint32_t c =
            rgb[static_cast<std::size_t>(kSide - 1 - y) * kSide + static_cast<std::size_t>(x)];
        char* p = bmp.data() + 54 + stride * static_cast<std::size_t>(y) + 3 * static_cast<std::size_t>(x);
        p[0] = static_cast<char>(c & 0xFF);
        p[1] = static_cast<char>((c >> 8) & 0xFF);
        p[2] = static_cast<char>(c >> 16);
      }
    }
    const std::string file = scratch("blots2000.bmp");
    if (!rt::write_file(file, bmp)) std::abort();
    return file;
  }();
  return path;
}

double seconds_of(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// convert's time in ms for `operation`, less a run of `baseline` on the same
// picture: the identity, or for a smaller result a crop to the same size, so
// that decoding and encoding cancel out; below 0 when convert failed.
double convert_ms(const std::string& operation, bool one_thread, const std::string& baseline,
                  const std::string& picture) {
  const std::string limit = one_thread ? "-limit thread 1 " : "";
  const std::string out = scratch("convert_out.bmp");
  const std::string base = "convert " + limit + "'" + picture + "' ";
  const double identity = seconds_of(base + baseline + " BMP3:'" + out + "'");
  const double with_op = seconds_of(base + operation + " BMP3:'" + out + "'");
  if (identity < 0 || with_op < 0) return -1;
  return std::max(0.0, with_op - identity) * 1000;
}

bool have_convert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// An operation of ours and convert's same one on one thread, in turns.
struct Operation {
  std::function<void(lark::RasterImage&)> ours;
  std::string convert;
  std::string baseline;  // convert's run without the operation
  std::string picture = photo_bmp_path();
  // Budget against convert on one thread: as long at most, for the same
  // work in one thread; the resize 3 times, since convert's -scale averages
  // boxes of pixels and our resize filters each with its neighbours.
  double budget = 1.0;
};

void run_in_turns(benchmark::State& state, const Operation& op) {
  if (!have_convert()) return state.SkipWithError("convert is not installed");
  lark::RasterImage source;
  if (!source.load_bmp(rt::read_file(op.picture))) return state.SkipWithError("picture did not load");
  benchbudget::Pair pair;
  for (auto _ : state) {
    const double peer = convert_ms(op.convert, true, op.baseline, op.picture);
    if (peer < 0) return state.SkipWithError("convert failed");
    pair.add_peer_ms(std::max(peer, 1e-3));
    state.PauseTiming();
    lark::RasterImage image = source.copy();
    state.ResumeTiming();
    pair.ours([&] { op.ours(image); });
    benchmark::DoNotOptimize(image.width());
  }
  benchbudget::hold(state, pair, op.budget, "convert_one_thread");
}

// convert with its default threads: a figure only.
void run_convert_threads(benchmark::State& state, const Operation& op) {
  if (!have_convert()) return state.SkipWithError("convert is not installed");
  for (auto _ : state) {
    const double ms = convert_ms(op.convert, false, op.baseline, op.picture);
    if (ms < 0) return state.SkipWithError("convert failed");
    state.SetIterationTime(ms / 1000);
  }
}

const std::map<std::string, Operation>& operations() {
  static const std::map<std::string, Operation> all = {
      {"Median3", {[](lark::RasterImage& i) { i.median_filter(3); }, "-statistic Median 3x3", ""}},
      {"Median5", {[](lark::RasterImage& i) { i.median_filter(5); }, "-statistic Median 5x5", ""}},
      {"Resize750",
       {[](lark::RasterImage& i) { i.resize(750, 750); }, "-scale '750x750!'", "-crop 750x750+0+0",
        photo_bmp_path(), 3.0}},
      {"RotateLeft", {[](lark::RasterImage& i) { i.rotate_left(); }, "-rotate -90", ""}},
      {"GaussianBlur",
       {[](lark::RasterImage& i) { i.gaussian_blur(); },
        "-define convolve:scale='!' -morphology Convolve '3x3: 1,2,1 2,4,2 1,2,1'", ""}},
      {"RegionCleanUp",
       {[](lark::RasterImage& i) {
          i.binarize(128);
          benchmark::DoNotOptimize(i.remove_small_regions(20));
        },
        "-colorspace gray -threshold 50% -define connected-components:area-threshold=20 "
        "-connected-components 8",
        "", blot_bmp_path()}},
  };
  return all;
}

void BM_Ours(benchmark::State& state, const char* name) { run_in_turns(state, operations().at(name)); }
void BM_ConvertThreads(benchmark::State& state, const char* name) {
  run_convert_threads(state, operations().at(name));
}

}  // namespace

#define RASTER_OP(name)                                                                                 \
  BENCHMARK_CAPTURE(BM_Ours, name, #name)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime(); \
  BENCHMARK_CAPTURE(BM_ConvertThreads, name, #name)                                                     \
      ->UseManualTime()                                                                                 \
      ->Unit(benchmark::kMillisecond)                                                                   \
      ->Iterations(3)

RASTER_OP(Median3);
RASTER_OP(Median5);
RASTER_OP(Resize750);
RASTER_OP(RotateLeft);
RASTER_OP(GaussianBlur);
RASTER_OP(RegionCleanUp);
