// Raster operations on 2000 x 2000 pictures (photo-like, and blots for the
// region clean-up), beside ImageMagick's
// convert doing the same work. convert's figure is its run minus an identity
// run (same start, decode and encode), so process start is not counted; it is
// timed on one thread like ours, and again with its default threads.
#include <benchmark/benchmark.h>

#include "bench/bench_budget.h"
#include "bench/bench_scratch.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// Ours is judged against convert on one thread, measured before it in the
// same run under the operation's name.
// Budget: ours at most as long as convert on one thread, but for the resize
// at most 3 times: convert's -scale averages boxes of pixels, cheaper than
// our filter (1.9 measured), and its figure is a difference of two runs.
double convert_budget(const std::string& name) { return name == "Resize750" ? 3.0 : 1.0; }

void run_ours(benchmark::State& state, const std::string& name,
              const std::function<void(lark::RasterImage&)>& op,
              const std::string& picture = photo_bmp_path()) {
  lark::RasterImage source;
  if (!source.load_bmp(rt::read_file(picture))) {
    state.SkipWithError("picture did not load");
    return;
  }
  benchbudget::Pair timed;
  for (auto _ : state) {
    state.PauseTiming();
    lark::RasterImage image = source.copy();
    state.ResumeTiming();
    timed.ours([&] { op(image); });
    benchmark::DoNotOptimize(image.width());
  }
  const double n = static_cast<double>(state.iterations());
  benchbudget::hold_ratio(state, timed.ours_ms() / n, benchbudget::kept_peer(name), convert_budget(name),
                          "convert_one_thread");
}

double seconds_of(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// convert's time for `operation`, less a run of `baseline` on the same
// picture: the identity, or for a smaller result a crop to the same size, so
// that decoding and encoding cancel out.
void run_convert(benchmark::State& state, const std::string& name, const std::string& operation,
                 bool one_thread, const std::string& baseline = "",
                 const std::string& picture = photo_bmp_path()) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) {
    state.SkipWithError("convert is not installed");
    return;
  }
  const std::string limit = one_thread ? "-limit thread 1 " : "";
  const std::string in = picture, out = scratch("convert_out.bmp");
  const std::string base = "convert " + limit + "'" + in + "' ";
  double total_ms = 0;
  for (auto _ : state) {
    const double identity = seconds_of(base + baseline + " BMP3:'" + out + "'");
    const double with_op = seconds_of(base + operation + " BMP3:'" + out + "'");
    if (identity < 0 || with_op < 0) {
      state.SkipWithError("convert failed");
      return;
    }
    state.SetIterationTime(std::max(0.0, with_op - identity));
    total_ms += std::max(0.0, with_op - identity) * 1000;
  }
  if (one_thread) benchbudget::keep_peer(name, total_ms / static_cast<double>(state.iterations()));
}

void BM_OursMedian3(benchmark::State& s) {
  run_ours(s, "Median3", [](lark::RasterImage& i) { i.median_filter(3); });
}
void BM_OursMedian5(benchmark::State& s) {
  run_ours(s, "Median5", [](lark::RasterImage& i) { i.median_filter(5); });
}
void BM_OursResize750(benchmark::State& s) {
  run_ours(s, "Resize750", [](lark::RasterImage& i) { i.resize(750, 750); });
}
void BM_OursRotateLeft(benchmark::State& s) {
  run_ours(s, "RotateLeft", [](lark::RasterImage& i) { i.rotate_left(); });
}

void BM_OursGaussianBlur(benchmark::State& s) {
  run_ours(s, "GaussianBlur", [](lark::RasterImage& i) { i.gaussian_blur(); });
}
void BM_OursRegionCleanUp(benchmark::State& s) {
  run_ours(
      s, "RegionCleanUp",
      [](lark::RasterImage& i) {
        i.binarize(128);
        benchmark::DoNotOptimize(i.remove_small_regions(20));
      },
      blot_bmp_path());
}

void BM_ConvertGaussianBlur(benchmark::State& s) {
  run_convert(s, "GaussianBlur", "-define convolve:scale='!' -morphology Convolve '3x3: 1,2,1 2,4,2 1,2,1'",
              s.range(0));
}
void BM_ConvertRegionCleanUp(benchmark::State& s) {
  run_convert(s, "RegionCleanUp",
              "-colorspace gray -threshold 50% -define connected-components:area-threshold=20 "
              "-connected-components 8",
              s.range(0), "", blot_bmp_path());
}

void BM_ConvertMedian3(benchmark::State& s) {
  run_convert(s, "Median3", "-statistic Median 3x3", s.range(0));
}
void BM_ConvertMedian5(benchmark::State& s) {
  run_convert(s, "Median5", "-statistic Median 5x5", s.range(0));
}
void BM_ConvertResize750(benchmark::State& s) {
  run_convert(s, "Resize750", "-scale '750x750!'", s.range(0), "-crop 750x750+0+0");
}
void BM_ConvertRotateLeft(benchmark::State& s) { run_convert(s, "RotateLeft", "-rotate -90", s.range(0)); }

}  // namespace

// Argument 1: one thread, as ours; 0: convert's default threads.
BENCHMARK(BM_ConvertMedian3)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertMedian5)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertResize750)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertRotateLeft)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ConvertGaussianBlur)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ConvertRegionCleanUp)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// Ours after convert, which each is judged against.
BENCHMARK(BM_OursMedian3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OursMedian5)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OursResize750)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OursRotateLeft)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OursGaussianBlur)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OursRegionCleanUp)->Unit(benchmark::kMillisecond)->Iterations(5);
