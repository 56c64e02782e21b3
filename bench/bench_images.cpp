// A 750 x 3000 detail picture decoded, its top half cut out and re-encoded as
// JPEG of quality 75: through the raster picture, and for comparison through
// ImageMagick and libvips in the same process on the same file. The convert
// program (one process per picture, skipped when it is not installed) is an
// extra figure only: most of its time is process start. Wall-clock time, and
// CPU time of the whole process, since the libraries work in threads of their own.
#include <benchmark/benchmark.h>

#include "bench/bench_budget.h"
#include "bench/bench_scratch.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/image_peers.h"
#include "images/gdip_image.h"
#include "images/raster_image.h"
#include "runtime/files.h"
#include "runtime/image.h"
#include "tests/support/image_samples.h"

namespace {

constexpr int kWidth = 750;
constexpr int kHeight = 3000;

// Scratch files go to the system's temporary folder, never the program folder.
std::string scratch(const char* name) { return bench_scratch::path(name); }

// A product detail picture: smooth colour with fine texture.
const std::string& detail_jpeg_path() {
  static const std::string path = [] {
    const rt::Picture p = samples::detail_photo(kWidth, kHeight, false);
    const std::string file = scratch("detail.jpg");
    if (!rt::write_file(file, rt::encode_image(p, rt::ImageEncoding::jpeg, 90))) std::abort();
    return file;
  }();
  return path;
}

void magick_decode_crop_encode(const std::string& in, const std::string& out) {
  Magick::Image image = benchpeers::magick_decode(rt::read_file(in));
  image.crop(Magick::Geometry(kWidth, kHeight / 2, 0, 0));
  image.page(Magick::Geometry(0, 0, 0, 0));
  if (!rt::write_file(out, benchpeers::magick_jpeg(image, 75))) std::abort();
}

void BM_MagickDecodeCropEncode(benchmark::State& state) {
  benchpeers::use_threads(static_cast<int>(state.range(0)));
  const std::string in = detail_jpeg_path();
  const std::string out = scratch("magick_out.jpg");
  for (auto _ : state) magick_decode_crop_encode(in, out);
}
BENCHMARK(BM_MagickDecodeCropEncode)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Budget: the raster picture at most 1.5 times Magick++ in one thread, the
// two in turns: both do the same decode, crop and encode, and our raster
// picture works in one thread as the peer does here.
constexpr double kMagickBudget = 1.5;

void BM_RasterDecodeCropEncode(benchmark::State& state) {
  benchpeers::use_threads(1);
  const std::string in = detail_jpeg_path();
  const std::string out = scratch("raster_out.jpg"), peer_out = scratch("magick_out.jpg");
  benchbudget::Pair pair;
  for (auto _ : state) {
    pair.peer([&] { magick_decode_crop_encode(in, peer_out); });
    pair.ours([&] {
      lark::RasterImage image;
      image.load_image(rt::read_file(in));
      // Stored rows count from the bottom: this keeps the top half as displayed.
      image.crop(0, kHeight / 2, kWidth - 1, kHeight - 1);
      if (!rt::write_file(out, lark::reencode_image(image.bytes(), lark::kEncoderJpeg))) std::abort();
    });
  }
  benchbudget::hold(state, pair, kMagickBudget, "magick_one_thread");
}
BENCHMARK(BM_RasterDecodeCropEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_VipsDecodeCropEncode(benchmark::State& state) {
  benchpeers::use_threads(static_cast<int>(state.range(0)));
  const std::string in = detail_jpeg_path();
  const std::string out = scratch("vips_out.jpg");
  for (auto _ : state) {
    const std::string bytes = rt::read_file(in);
    const vips::VImage image = benchpeers::vips_decode(bytes).crop(0, 0, kWidth, kHeight / 2);
    if (!rt::write_file(out, benchpeers::vips_jpeg(image, 75))) std::abort();
  }
}
BENCHMARK(BM_VipsDecodeCropEncode)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_ConvertProcessDecodeCropEncode(benchmark::State& state) {
  const char* convert = "/usr/bin/convert";
  if (!rt::file_exists(convert)) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  const std::string command = std::string(convert) + " '" + rt::native_path(detail_jpeg_path()) +
                              "' -crop 750x1500+0+0 +repage -quality 75 '" +
                              rt::native_path(scratch("im_out.jpg")) + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("convert failed");
      break;
    }
  }
}
BENCHMARK(BM_ConvertProcessDecodeCropEncode)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
