// The product image pipeline over one product of 5 main, 10 SKU and 8 tall
// detail pictures served from a loopback server, and upload resizing for every
// kind; beside each, the same work done in the same process by ImageMagick and
// libvips on the same inputs: pictures fetched from the same server, tall ones
// cut at their blank bands, everything written as JPEG of quality 100; the
// resizes with the same triangle filter, white bands and size limits. The
// convert program, one process per picture, is an extra figure only (skipped
// when it is not installed). Wall-clock time throughout, and CPU time of the
// whole process, since the libraries work in threads of their own.
#include <benchmark/benchmark.h>

#include "bench/bench_budget.h"
#include "bench/bench_scratch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/image_peers.h"
#include "images/image_pipeline.h"
#include "images/upload_resize.h"
#include "runtime/files.h"
#include "runtime/image.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/image_samples.h"

namespace {

constexpr const char* kConvert = "/usr/bin/convert";

std::string scratch(const std::string& name) { return bench_scratch::path(name, "larkspan-bench-pipeline"); }

std::string photo_jpeg(int w, int h, bool bands) { return samples::jpeg(samples::detail_photo(w, h, bands)); }

struct Product {
  testsupport::FakeHttpServer site;
  std::vector<std::string> main, sku, detail;  // URLs
  std::vector<std::string> files;              // the same pictures on disk, for convert
  Product() {
    const std::string main_jpeg = photo_jpeg(800, 800, false);
    const std::string sku_jpeg = photo_jpeg(500, 500, false);
    const std::string detail_jpeg = photo_jpeg(750, 2800, true);
    auto add = [&](std::vector<std::string>& urls, const std::string& name, const std::string& body) {
      site.on("GET", "img.bench.example", "/" + name,
              testsupport::FakeReply{.body = body, .content_type = "image/jpeg"});
      urls.push_back("http://img.bench.example/" + name);
      files.push_back(scratch(name));
      if (!rt::write_file(files.back(), body)) std::abort();
    };
    for (int i = 0; i < 5; ++i) add(main, "m" + std::to_string(i) + ".jpg", main_jpeg);
    for (int i = 0; i < 10; ++i) add(sku, "s" + std::to_string(i) + ".jpg", sku_jpeg);
    for (int i = 0; i < 8; ++i) add(detail, "d" + std::to_string(i) + ".jpg", detail_jpeg);
    site.start();
  }
};

Product& product() {
  static Product p;
  return p;
}

std::string joined(const std::vector<std::string>& urls) {
  std::string text;
  for (const std::string& u : urls) text += (text.empty() ? "" : "*M*-*FG2*") + u;
  return text;
}

// Budget: ours at most 1.5 times Magick++ doing the same work, the two in
// turns: the same decodes, cuts and encodes, with a little room for our
// own checks of each picture.
constexpr double kMagickBudget = 1.5;

void count_per_picture(benchmark::State& state) {
  state.counters["per_picture_ms"] =
      benchmark::Counter(23, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
}

// The pipeline's rule for a tall picture: runs of at least two content rows
// become pieces (the last may reach the bottom edge); without any blank band a
// picture taller than 1500 rows is cut into slices of 1500. `row(y)` gives the
// pixels of a row as `channels` bytes per pixel.
template <typename Row>
std::vector<std::pair<int, int>> pieces_of(int width, int height, int channels, Row row) {
  auto content = [&](int y) {
    const std::uint8_t* px = row(y);
    for (int x = 0; x < width; ++x, px += channels) {
      const std::int32_t c = px[0] + 256 * px[1] + 65536 * px[2];
      if (c > 2000000 && c < 15000000) return true;
    }
    return false;
  };
  std::vector<std::pair<int, int>> pieces;  // top, rows
  int run = -1;
  for (int y = 0; y < height; ++y) {
    const bool c = content(y);
    if (c && run < 0) {
      run = y;
    } else if (!c && run >= 0 && y >= run + 2) {
      pieces.emplace_back(run, y - run);
      run = -1;
    }
  }
  if (!pieces.empty()) {
    if (run >= 0 && height - run >= 2) pieces.emplace_back(run, height - run);
  } else if (height > 1500) {
    for (int top = 0; top < height;) {
      int end = std::min(top + 1500, height);
      if (height - end < 2) end = height;
      pieces.emplace_back(top, end - top);
      top = end;
    }
  }
  return pieces;
}

constexpr int kSplitHeight = 960;
constexpr int kFilterMinimum = 250;

// A peer's whole pipeline: `one` gets each picture's fetched bytes and a
// function that stores a JPEG as the next file of the product.
template <typename OnePicture>
void peer_product_pass(const std::string& folder, OnePicture one) {
  Product& p = product();
  int n = 0;
  auto store = [&](const std::string& jpeg) {
    if (!rt::write_file(rt::join_path(folder, std::to_string(++n) + ".jpg"), jpeg)) std::abort();
  };
  for (const auto* urls : {&p.main, &p.sku, &p.detail}) {
    for (std::string url : *urls) one(lark::load_image_bytes(url), store);
  }
}

template <typename OnePicture>
void run_peer_product(benchmark::State& state, const char* folder_name, OnePicture one) {
  benchpeers::use_threads(static_cast<int>(state.range(0)));
  const std::string folder = scratch(folder_name);
  std::filesystem::create_directories(folder);
  for (auto _ : state) peer_product_pass(folder, one);
  count_per_picture(state);
}

// Magick++'s pipeline of one fetched picture.
void magick_product_picture(const std::string& bytes, const std::function<void(const std::string&)>& store) {
  Magick::Image image = benchpeers::magick_decode(bytes);
  const int w = static_cast<int>(image.columns()), h = static_cast<int>(image.rows());
  if (w < kFilterMinimum || h < kFilterMinimum) return;
  if (h <= kSplitHeight) return store(benchpeers::magick_jpeg(image, 100));
  // 8-bit RGB rows, as the pipeline looks at them.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  image.write(0, 0, w, h, "RGB", MagickCore::CharPixel, rgb.data());
  for (auto [top, rows] : pieces_of(w, h, 3, [&](int y) { return rgb.data() + std::size_t{3} * w * y; })) {
    if (rows < kFilterMinimum) continue;
    Magick::Image piece = image;
    piece.crop(Magick::Geometry(w, rows, 0, top));
    piece.page(Magick::Geometry(0, 0, 0, 0));
    store(benchpeers::magick_jpeg(piece, 100));
  }
}

void BM_MagickProduct(benchmark::State& state) {
  run_peer_product(state, "magick_product", magick_product_picture);
}
BENCHMARK(BM_MagickProduct)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
// The pipeline in turns with Magick++ doing the same work with its own
// threads, as the pipeline works.
void BM_ProcessImageGroupProduct(benchmark::State& state) {
  Product& p = product();
  lark::ImagePipelineOptions options;
  options.split_tall = options.filter_small = options.save_all_local = true;
  const std::string folder = scratch("product"), peer_folder = scratch("magick_product");
  std::filesystem::create_directories(peer_folder);
  benchbudget::Pair pair;
  for (auto _ : state) {
    benchpeers::use_threads(0);
    pair.peer([&] { peer_product_pass(peer_folder, magick_product_picture); });
    pair.ours([&] {
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
      for (auto [urls, keep, prefix] :
           {std::tuple{&p.main, 0, "主图"}, {&p.sku, 1, "SKU图"}, {&p.detail, 0, "详情图"}}) {
        std::string list = joined(*urls);
        benchmark::DoNotOptimize(lark::process_image_group(list, folder, keep, prefix, options));
      }
    });
  }
  count_per_picture(state);
  benchbudget::hold(state, pair, kMagickBudget, "magick");
}
BENCHMARK(BM_ProcessImageGroupProduct)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_VipsProduct(benchmark::State& state) {
  run_peer_product(state, "vips_product", [](const std::string& bytes, auto& store) {
    vips::VImage image = benchpeers::vips_decode(bytes);
    const int w = image.width(), h = image.height();
    if (w < kFilterMinimum || h < kFilterMinimum) return;
    if (h <= kSplitHeight) return store(benchpeers::vips_jpeg(image, 100));
    // Decoded once into memory: the bands are found there and the pieces cut from it.
    image = image.copy_memory();
    const auto* pixels = static_cast<const std::uint8_t*>(image.data());
    const int bands = image.bands();
    for (auto [top, rows] :
         pieces_of(w, h, bands, [&](int y) { return pixels + static_cast<std::size_t>(bands) * w * y; })) {
      if (rows >= kFilterMinimum) store(benchpeers::vips_jpeg(image.crop(0, top, w, rows), 100));
    }
  });
}
BENCHMARK(BM_VipsProduct)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The same pictures decoded, detail pictures cut into pieces and everything
// written as JPEG of quality 100 by convert, one process per picture.
void BM_ConvertProcessProduct(benchmark::State& state) {
  if (!rt::file_exists(kConvert)) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  Product& p = product();
  const std::string out = rt::native_path(scratch("im_%d.jpg"));
  for (auto _ : state) {
    for (std::size_t i = 0; i < p.files.size(); ++i) {
      const bool detail = i >= 15;
      const std::string command = std::string(kConvert) + " '" + rt::native_path(p.files[i]) + "'" +
                                  (detail ? " -crop 750x700 +repage" : "") + " -quality 100 '" + out + "'";
      if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
    }
  }
  count_per_picture(state);
}
BENCHMARK(BM_ConvertProcessProduct)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

struct KindCase {
  lark::UploadImageKind kind;
  int w, h;
  const char* convert_geometry;  // the resize that convert is asked to do
  int limit_kb;
};
const KindCase kKinds[] = {{0, 750, 352, "750x352!", 90}, {1, 480, 480, "480x480!", 100},
                           {2, 480, 480, "800x800", 900}, {3, 480, 1500, "800x1500", 900},
                           {4, 400, 400, "400x400!", 90}, {5, 200, 200, "200x200!", 90}};

const std::string& upload_source() {
  static const std::string bytes = photo_jpeg(1600, 1200, false);
  return bytes;
}

// The steps the upload preparation takes for the benchmark's picture: a
// shrink to at most 800 wide, white bands on both sides up to the box's ratio,
// a cut of what odd band widths leave over, and the final stretch.
struct ResizePlan {
  int shrink_w, shrink_h;  // 0 when the picture is not shrunk
  int band_x, band_y;      // white pixels on each side
  int cut_w, cut_h;        // size after the cut
  int final_w, final_h;    // 0 when there is no final stretch
};

ResizePlan plan_for(const KindCase& k, int w, int h) {
  ResizePlan plan{};
  if (w > 800) {
    h = h * 800 / w;
    w = 800;
    plan.shrink_w = w;
    plan.shrink_h = h;
  }
  const double t = static_cast<double>(k.w) / k.h;
  if (k.kind != 3) {
    const double r = static_cast<double>(w) / h;
    if (std::abs(r - 1) > 1e-7 || k.kind == 0) {
      if (r - t < -1e-7)
        plan.band_x = std::max(0, (h * k.w / k.h - w) / 2);
      else if (r - t > 1e-7)
        plan.band_y = std::max(0, (w * k.h / k.w - h) / 2);
    }
    w += 2 * plan.band_x;
    h += 2 * plan.band_y;
    const double r2 = static_cast<double>(w) / h;
    if (r2 - t < -1e-7)
      h -= std::max(0, h * k.w / k.h - w);
    else if (r2 - t > 1e-7)
      w -= std::max(0, w * k.h / k.w - h);
  }
  plan.cut_w = w;
  plan.cut_h = h;
  if (k.kind == 0 || k.kind == 1 || k.kind == 4 || k.kind == 5) {
    plan.final_w = k.w;
    plan.final_h = k.h;
  } else if (k.kind == 2 && w < 480) {
    plan.final_w = 480;
    plan.final_h = h * 480 / w;
  }
  return plan;
}

void magick_stretch(Magick::Image& image, int w, int h) {
  Magick::Geometry size(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
  size.aspect(true);
  image.resize(size);
}

void magick_resize_for_upload(const KindCase& k) {
  Magick::Image image = benchpeers::magick_decode(upload_source());
  image.filterType(MagickCore::TriangleFilter);
  const ResizePlan plan = plan_for(k, static_cast<int>(image.columns()), static_cast<int>(image.rows()));
  if (plan.shrink_w) magick_stretch(image, plan.shrink_w, plan.shrink_h);
  if (plan.band_x || plan.band_y) {
    image.borderColor(Magick::Color("white"));
    image.border(
        Magick::Geometry(static_cast<std::size_t>(plan.band_x), static_cast<std::size_t>(plan.band_y)));
  }
  if (plan.cut_w != static_cast<int>(image.columns()) || plan.cut_h != static_cast<int>(image.rows())) {
    image.crop(
        Magick::Geometry(static_cast<std::size_t>(plan.cut_w), static_cast<std::size_t>(plan.cut_h), 0, 0));
    image.page(Magick::Geometry(0, 0, 0, 0));
  }
  if (plan.final_w) magick_stretch(image, plan.final_w, plan.final_h);
  benchmark::DoNotOptimize(benchpeers::magick_jpeg_within(image, k.limit_kb));
}

void BM_MagickResizeForUpload(benchmark::State& state) {
  benchpeers::use_threads(static_cast<int>(state.range(1)));
  const KindCase& k = kKinds[state.range(0)];
  for (auto _ : state) magick_resize_for_upload(k);
}

// Each kind in turns with Magick++ in one thread, as the resize works.
void BM_ResizeForUpload(benchmark::State& state) {
  const KindCase& k = kKinds[state.range(0)];
  benchbudget::Pair pair;
  for (auto _ : state) {
    benchpeers::use_threads(1);
    pair.peer([&] { magick_resize_for_upload(k); });
    pair.ours([&] {
      std::string picture = upload_source();
      benchmark::DoNotOptimize(lark::resize_image_for_upload(picture, k.w, k.h, k.kind));
    });
  }
  benchbudget::hold(state, pair, kMagickBudget, "magick_one_thread");
}
BENCHMARK(BM_MagickResizeForUpload)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 5, 1), {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ResizeForUpload)
    ->DenseRange(0, 5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

vips::VImage vips_stretch(const vips::VImage& image, int w, int h) {
  return image.resize(static_cast<double>(w) / image.width(),
                      vips::VImage::option()
                          ->set("vscale", static_cast<double>(h) / image.height())
                          ->set("kernel", VIPS_KERNEL_LINEAR)
                          ->set("gap", 0.0));
}

void BM_VipsResizeForUpload(benchmark::State& state) {
  benchpeers::use_threads(static_cast<int>(state.range(1)));
  const KindCase& k = kKinds[state.range(0)];
  for (auto _ : state) {
    vips::VImage image = benchpeers::vips_decode(upload_source());
    const ResizePlan plan = plan_for(k, image.width(), image.height());
    if (plan.shrink_w) image = vips_stretch(image, plan.shrink_w, plan.shrink_h);
    if (plan.band_x || plan.band_y) {
      image = image.embed(plan.band_x, plan.band_y, image.width() + 2 * plan.band_x,
                          image.height() + 2 * plan.band_y,
                          vips::VImage::option()
                              ->set("extend", VIPS_EXTEND_BACKGROUND)
                              ->set("background", std::vector<double>{255, 255, 255}));
    }
    if (plan.cut_w != image.width() || plan.cut_h != image.height())
      image = image.crop(0, 0, plan.cut_w, plan.cut_h);
    if (plan.final_w) image = vips_stretch(image, plan.final_w, plan.final_h);
    // The quality search encodes the same pixels several times.
    benchmark::DoNotOptimize(benchpeers::vips_jpeg_within(image.copy_memory(), k.limit_kb));
  }
}
BENCHMARK(BM_VipsResizeForUpload)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 5, 1), {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Decode, resize and encode within the kind's byte limit in one convert run.
void BM_ConvertProcessResizeForUpload(benchmark::State& state) {
  if (!rt::file_exists(kConvert)) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  const KindCase& k = kKinds[state.range(0)];
  const std::string in = scratch("upload_src.jpg");
  if (!rt::write_file(in, upload_source())) std::abort();
  const std::string command = std::string(kConvert) + " '" + rt::native_path(in) + "' -resize " +
                              k.convert_geometry + " -define jpeg:extent=" + std::to_string(k.limit_kb) +
                              "kb '" + rt::native_path(scratch("upload_out.jpg")) + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
  }
}
BENCHMARK(BM_ConvertProcessResizeForUpload)
    ->DenseRange(0, 5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
