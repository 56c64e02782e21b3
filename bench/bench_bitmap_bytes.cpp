// Thresholding and the 8-connected region split of the BMP byte tools on the
// blob picture, in turns with ImageMagick's convert doing the same work in
// one thread. convert's own decode and encode (an identity run on the same
// file) is subtracted in each turn, so only the thresholding and labelling
// are compared. Stopped when convert is not installed.
#include <benchmark/benchmark.h>

#include "bench/bench_budget.h"
#include "bench/bench_scratch.h"

#include <algorithm>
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

// Budget: at most as long as convert's own thresholding and labelling, the
// two in turns: the same work on the same picture in one thread, with no
// process start or file to pay for on our side.
constexpr double kConvertBudget = 1.0;

void BM_BytesBinarizeSplitRegions(benchmark::State& state) {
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
  auto ms_of = [](const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system((command + " 2>/dev/null").c_str()) != 0) return -1.0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  const BitmapBytes tools;
  std::int64_t regions = 0;
  benchbudget::Pair pair;
  for (auto _ : state) {
    // convert's decode and encode, an identity run, subtracted.
    const double full = ms_of(work), base = ms_of(identity);
    if (full < 0 || base < 0) {
      state.SkipWithError("convert failed");
      return;
    }
    pair.add_peer_ms(std::max(full - base, 1e-3));
    pair.ours([&] {
      std::string bytes = blob_bmp();
      tools.binarize(bytes);
      std::vector<PixelTable> found;
      regions = tools.split_regions(bytes, found);
      benchmark::DoNotOptimize(found.data());
    });
  }
  benchbudget::hold(state, pair, kConvertBudget, "convert");
  state.counters["regions"] = static_cast<double>(regions);
}
BENCHMARK(BM_BytesBinarizeSplitRegions)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
