// The time to refuse a small picture that claims a canvas its data could
// never fill: refused from the header, before the canvas is allocated.
#include <benchmark/benchmark.h>

#include "runtime/image.h"
#include "tests/support/hostile_pictures.h"

namespace {

void refuse(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    rt::Picture out;
    const bool decoded = rt::decode_image(bytes, out);
    benchmark::DoNotOptimize(decoded);
    if (decoded) state.SkipWithError("a hostile picture was decoded");
  }
}

void BM_RefuseHugeGifScreen(benchmark::State& state) { refuse(state, testsupport::huge_gif()); }
void BM_RefuseHugePngHeader(benchmark::State& state) { refuse(state, testsupport::huge_png()); }
void BM_RefuseHugeJpegHeader(benchmark::State& state) { refuse(state, testsupport::huge_jpeg()); }

BENCHMARK(BM_RefuseHugeGifScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseHugePngHeader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseHugeJpegHeader)->Unit(benchmark::kMicrosecond);

}  // namespace
