// The time and memory to refuse a small picture that claims a canvas its
// data could never fill, or whose scans would pass over it hundreds of
// times, or an honest one whose decoding would cost more than the largest
// canvas: refused from the headers, the marker walk and a count of what the
// compressed data truly gives, before the canvas or any scan.
// "rss_growth_MiB" is how far the process's peak resident size has risen
// above where it stood before the first refusal; every case but the last
// must stay under 64 MiB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "bench/bench_budget.h"
#include "runtime/image.h"
#include "tests/support/hostile_pictures.h"

namespace {

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

const long g_baseline_kib = peak_rss_kib();

// Memory has no peer: a refusal's cost is a cap, and passing it fails the run.
void refuse(benchmark::State& state, const std::string& bytes, double peak_mib = 64) {
  for (auto _ : state) {
    rt::Picture out;
    const bool decoded = rt::decode_image(bytes, out).ok();
    benchmark::DoNotOptimize(decoded);
    if (decoded) state.SkipWithError("a hostile picture was decoded");
  }
  state.counters["input_bytes"] = static_cast<double>(bytes.size());
  benchbudget::hold_at_most(state, "rss_growth_MiB",
                            static_cast<double>(peak_rss_kib() - g_baseline_kib) / 1024.0, peak_mib);
}

void BM_RefuseHugeGifScreen(benchmark::State& state) { refuse(state, testsupport::huge_gif()); }
void BM_RefuseHugePngHeader(benchmark::State& state) { refuse(state, testsupport::huge_png()); }
void BM_RefuseHugeJpegHeader(benchmark::State& state) { refuse(state, testsupport::huge_jpeg()); }
void BM_RefuseGifPaddedWithComment(benchmark::State& state) { refuse(state, testsupport::padded_gif()); }
void BM_RefusePngPaddedWithText(benchmark::State& state) { refuse(state, testsupport::padded_png()); }
void BM_RefuseJpegPaddedWithComments(benchmark::State& state) { refuse(state, testsupport::padded_jpeg()); }
void BM_RefuseTiffDeflateStripOfZeros(benchmark::State& state) {
  refuse(state, testsupport::huge_deflate_tiff());
}
void BM_RefuseCutUncompressedTiff(benchmark::State& state) { refuse(state, testsupport::cut_tiff()); }
void BM_RefuseProgressiveScanBomb(benchmark::State& state) {
  refuse(state, testsupport::scan_bomb(400, 4000));
}
void BM_RefuseEndlessScans(benchmark::State& state) { refuse(state, testsupport::scan_bomb(2000, 16)); }

// Padding inside the counted data: frame data after the LZW end code,
// zlib streams with junk or empty blocks, scans of restart markers or zeros.
void BM_RefuseGifPaddedAfterEndCode(benchmark::State& state) {
  refuse(state, testsupport::gif_padded_after_end_code());
}
void BM_RefuseGifOfScatteredFrames(benchmark::State& state) {
  refuse(state, testsupport::gif_of_scattered_frames());
}
void BM_RefusePngJunkAfterStream(benchmark::State& state) {
  refuse(state, testsupport::png_junk_after_stream());
}
void BM_RefusePngOfEmptyStoredBlocks(benchmark::State& state) {
  refuse(state, testsupport::png_of_empty_stored_blocks());
}
void BM_RefusePngOfJunkChunks(benchmark::State& state) { refuse(state, testsupport::png_of_junk_chunks()); }
void BM_RefuseJpegPaddedWithRestarts(benchmark::State& state) {
  refuse(state, testsupport::jpeg_scan_padded_with_restarts());
}
void BM_RefuseJpegPaddedWithZeros(benchmark::State& state) {
  refuse(state, testsupport::jpeg_scan_padded_with_zeros());
}
void BM_RefuseTiffDeflateStripPadded(benchmark::State& state) {
  refuse(state, testsupport::tiff_deflate_strip_padded());
}
void BM_RefuseDamagedDeflateTiff(benchmark::State& state) { refuse(state, testsupport::deflate_tiff(true)); }

// Compressed bytes that cannot hold what they claim: an arithmetic scan cut
// short, strips and tiles past what PackBits or LZW can give, deflate strips
// sharing one stream; and an honest progressive picture whose coefficients
// would cost more than the largest canvas.
void BM_RefuseArithmeticJpegCutTo4K(benchmark::State& state) {
  refuse(state, testsupport::cut_arithmetic_jpeg(4096, 10000));
}
void BM_RefuseArithmeticJpegCutInHalf(benchmark::State& state) {
  refuse(state, testsupport::cut_arithmetic_jpeg(30000, 0));
}
void BM_RefuseTiffOfPackBitsStrips(benchmark::State& state) {
  refuse(state, testsupport::packbits_strips_claiming_huge());
}
void BM_RefuseTiffOfLzwStrips(benchmark::State& state) {
  refuse(state, testsupport::lzw_strips_claiming_huge());
}
void BM_RefuseTiffOfOldLzwStrips(benchmark::State& state) {
  refuse(state, testsupport::old_lzw_strips_claiming_huge());
}
void BM_RefuseTiffOfPackBitsTiles(benchmark::State& state) {
  refuse(state, testsupport::packbits_tiles_claiming_huge());
}
void BM_RefuseTiffStripsSharingOneStream(benchmark::State& state) {
  refuse(state, testsupport::deflate_strips_sharing_one_stream());
}
void BM_RefuseLargeProgressiveJpeg(benchmark::State& state) {
  refuse(state, testsupport::progressive_flat_jpeg(10000));
}

// JPEG-compressed TIFFs cut short (one strip or 625 strips of headers),
// and honest TIFFs of one 100 MB strip or tile in each coding: refused
// before the canvas, by the bytes their strips hold or by the cost rule.
void BM_RefuseCutJpegTiff(benchmark::State& state) {
  refuse(state, testsupport::grey_tiff_of(10000, 10000, 7, 10000, 0,
                                          {testsupport::grey_jpeg(10000, 16, true).substr(0, 2000)}, {0}));
}
void BM_RefuseJpegTiffOfCutStrips(benchmark::State& state) {
  refuse(state, testsupport::grey_tiff_of_alike(10000, 10000, 7, 16, 0, 625,
                                                testsupport::grey_jpeg(10000, 16, true).substr(0, 400)));
}
void BM_RefuseDeflateTiffInOneStrip(benchmark::State& state) {
  refuse(state, testsupport::one_strip_tiff(8));
}
void BM_RefuseDeflateTiffInOneTile(benchmark::State& state) {
  refuse(state, testsupport::one_strip_tiff(8, true));
}
void BM_RefuseLzwTiffInOneStrip(benchmark::State& state) { refuse(state, testsupport::one_strip_tiff(5)); }
void BM_RefusePackBitsTiffInOneStrip(benchmark::State& state) {
  refuse(state, testsupport::one_strip_tiff(32773));
}
void BM_RefuseJpegTiffInOneStrip(benchmark::State& state) { refuse(state, testsupport::one_strip_tiff(7)); }
// A 5000 x 5000 progressive arithmetic picture cut after its second scan's
// header. Its damage shows only once its scans are read, so its peak is what
// the cost rule allows the whole picture (canvas and coefficients, about
// 250 MB), not the 64 MiB of the refusals above; it must stay below that.
void BM_RefuseCutProgressiveArithmeticJpeg(benchmark::State& state) {
  rt::Picture noise;
  noise.width = noise.height = 5000;
  noise.rgba.assign(std::size_t{5000} * 5000 * 4, 0);
  std::uint32_t x = 7;
  for (auto& b : noise.rgba) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  const std::string jpeg = rt::encode_image(noise, rt::ImageEncoding::jpeg, 90);
  noise = {};
  refuse(state, testsupport::cut_after_scan_header(testsupport::to_arithmetic(jpeg, true), 2), 250);
}

BENCHMARK(BM_RefuseHugeGifScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseHugePngHeader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseHugeJpegHeader)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseGifPaddedWithComment)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefusePngPaddedWithText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseJpegPaddedWithComments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseTiffDeflateStripOfZeros)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseCutUncompressedTiff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseProgressiveScanBomb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseEndlessScans)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseGifPaddedAfterEndCode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseGifOfScatteredFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefusePngJunkAfterStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefusePngOfEmptyStoredBlocks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefusePngOfJunkChunks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseJpegPaddedWithRestarts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseJpegPaddedWithZeros)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseTiffDeflateStripPadded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseDamagedDeflateTiff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseArithmeticJpegCutTo4K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseArithmeticJpegCutInHalf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseTiffOfPackBitsStrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseTiffOfLzwStrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseTiffOfOldLzwStrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseTiffOfPackBitsTiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseTiffStripsSharingOneStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseLargeProgressiveJpeg)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseCutJpegTiff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseJpegTiffOfCutStrips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseDeflateTiffInOneStrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseDeflateTiffInOneTile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseLzwTiffInOneStrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefusePackBitsTiffInOneStrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseJpegTiffInOneStrip)->Unit(benchmark::kMicrosecond);
// Last: its peak would hide the others' figures.
BENCHMARK(BM_RefuseCutProgressiveArithmeticJpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
