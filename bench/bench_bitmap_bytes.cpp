// Thresholding and the 8-connected region split of the BMP byte tools on the
// blob picture, beside ImageMagick's convert doing the same work in one
// thread. convert's own decode and encode (an identity run on the same file)
// is subtracted in the same run, so only the thresholding and labelling are
// compared. Skipped when convert is not installed.
#include <benchmark/benchmark.h>

#include "bench/bench_budget.h"
#include "bench/bench_scratch.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/blob_picture.h"
#include "images/bitmap_bytes.h"

namespace {

using lark::BitmapBytes;
using lark::PixelTable;

const std::string& blob_bmp() {
  static const std::string bytes = [] {
    const std::vector<std::uint32_t> rgb = bench_pictures::blob_picture();
    const int side = bench_pictures::kBlobSide;
    PixelTable t{side, side, std::vector<lark::PixelColor>(rgb.size())};
    for (int x = 0; x < side; ++x) {
      for (int y = 0; y < side; ++y) {
        const std::uint32_t c = rgb[static_cast<std::size_t>(y) * side + x];
        // PixelColor keeps red in the low byte.
        t.at(x + 1, y + 1) = static_cast<lark::PixelColor>((c >> 16) | (c & 0xFF00) | (c & 0xFF) << 16);
      }
    }
    return BitmapBytes().encode_pixel_table(t, 24);
  }();
  return bytes;
}

std::string scratch(const char* name) { return bench_scratch::path(name); }

const char* convert_program() {
  for (const char* p : {"/usr/bin/convert", "/usr/local/bin/convert"}) {
    if (std::filesystem::exists(p)) return p;
  }
  return nullptr;
}

void BM_ConvertThresholdComponents(benchmark::State& state) {
  const char* convert = convert_program();
  if (!convert) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  const std::string in = scratch("blob.bmp"), out = scratch("blob_out.bmp");
  std::ofstream(in, std::ios::binary) << blob_bmp();
  const std::string head = std::string(convert) + " -limit thread 1 '" + in + "' ";
  const std::string work =
      head + "-colorspace gray -threshold 50% -connected-components 8 BMP3:'" + out + "'";
  const std::string identity = head + "BMP3:'" + out + "'";
  auto seconds = [](const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system((command + " 2>/dev/null").c_str()) != 0) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double total_ms = 0;
  for (auto _ : state) {
    const double full = seconds(work), base = seconds(identity);
    if (full < 0 || base < 0) {
      state.SkipWithError("convert failed");
      return;
    }
    state.SetIterationTime(std::max(full - base, 1e-6));
    total_ms += std::max(full - base, 1e-6) * 1000;
  }
  benchbudget::keep_peer("convert", total_ms / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ConvertThresholdComponents)->Unit(benchmark::kMillisecond)->UseManualTime();

// After convert, which it is judged against. Budget: at most as long.
constexpr double kConvertBudget = 1.0;

void BM_BytesBinarizeSplitRegions(benchmark::State& state) {
  const BitmapBytes tools;
  std::int64_t regions = 0;
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::string bytes = blob_bmp();
    tools.binarize(bytes);
    std::vector<PixelTable> found;
    regions = tools.split_regions(bytes, found);
    benchmark::DoNotOptimize(found.data());
  }
  benchbudget::hold_ratio(state, benchbudget::ms_per_iteration_since(state, began),
                          benchbudget::kept_peer("convert"), kConvertBudget, "convert");
  state.counters["regions"] = static_cast<double>(regions);
}
BENCHMARK(BM_BytesBinarizeSplitRegions)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
