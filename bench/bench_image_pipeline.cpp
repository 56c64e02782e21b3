// The product image pipeline over one product of 5 main, 10 SKU and 8 tall
// detail pictures served from a loopback server, and upload resizing for every
// kind; beside each, the same decode-resize-encode work done per picture by
// ImageMagick's convert (skipped when it is not installed). Wall-clock time, since
// convert works in child processes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "images/image_pipeline.h"
#include "images/upload_resize.h"
#include "runtime/files.h"
#include "runtime/image.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/image_samples.h"

namespace {

constexpr const char* kConvert = "/usr/bin/convert";

std::string scratch(const std::string& name) {
  static const std::string folder = [] {
    const auto dir = std::filesystem::temp_directory_path() / "larkspan-bench-pipeline";
    std::filesystem::create_directories(dir);
    return dir.string();
  }();
  return rt::join_path(folder, name);
}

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
      rt::write_file(files.back(), body);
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

void BM_ProcessImageGroupProduct(benchmark::State& state) {
  Product& p = product();
  lark::ImagePipelineOptions options;
  options.split_tall = options.filter_small = options.save_all_local = true;
  const std::string folder = scratch("product");
  for (auto _ : state) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (auto [urls, keep, prefix] :
         {std::tuple{&p.main, 0, "主图"}, {&p.sku, 1, "SKU图"}, {&p.detail, 0, "详情图"}}) {
      std::string list = joined(*urls);
      benchmark::DoNotOptimize(lark::process_image_group(list, folder, keep, prefix, options));
    }
  }
  state.counters["per_picture_ms"] =
      benchmark::Counter(23, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ProcessImageGroupProduct)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pictures decoded, detail pictures cut into pieces and everything
// written as JPEG of quality 100 by convert, one process per picture.
void BM_ImageMagickProduct(benchmark::State& state) {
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
  state.counters["per_picture_ms"] =
      benchmark::Counter(23, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
}
BENCHMARK(BM_ImageMagickProduct)->Unit(benchmark::kMillisecond)->UseRealTime();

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

void BM_ResizeForUpload(benchmark::State& state) {
  const KindCase& k = kKinds[state.range(0)];
  for (auto _ : state) {
    std::string picture = upload_source();
    benchmark::DoNotOptimize(lark::resize_image_for_upload(picture, k.w, k.h, k.kind));
  }
}
BENCHMARK(BM_ResizeForUpload)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decode, resize and encode within the kind's byte limit in one convert run.
void BM_ImageMagickResizeForUpload(benchmark::State& state) {
  if (!rt::file_exists(kConvert)) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  const KindCase& k = kKinds[state.range(0)];
  const std::string in = scratch("upload_src.jpg");
  rt::write_file(in, upload_source());
  const std::string command = std::string(kConvert) + " '" + rt::native_path(in) + "' -resize " +
                              k.convert_geometry + " -define jpeg:extent=" + std::to_string(k.limit_kb) +
                              "kb '" + rt::native_path(scratch("upload_out.jpg")) + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
  }
}
BENCHMARK(BM_ImageMagickResizeForUpload)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
