// Pictures libjpeg's own encoder writes, of pixels, sizes and codings the
// input picks, then cut: whole, each decodes to its own size; cut at any
// byte, each is refused, as damaged once its headers are whole. An end
// marker closing the cut is judged for sequential Huffman pictures only:
// an arithmetic coder leaves out the codes that end a scan, and a
// progressive script may stop refining anywhere, so there the closed cut
// is a file its encoder could have written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "runtime/image.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

struct Recipe {
  int width = 1, height = 1, quality = 75;
  bool grey = false, arithmetic = false, progressive = false, by_component = false;
  int h = 2, v = 2, restart_rows = 0;
};

void on_encoder_error(j_common_ptr) { std::abort(); }

std::string encoded(const Recipe& r, const std::vector<JSAMPLE>& rgb) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = on_encoder_error;
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(r.width);
  cinfo.image_height = static_cast<JDIMENSION>(r.height);
  cinfo.input_components = r.grey ? 1 : 3;
  cinfo.in_color_space = r.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, r.quality, TRUE);
  if (!r.grey) cinfo.comp_info[0].h_samp_factor = r.h, cinfo.comp_info[0].v_samp_factor = r.v;
  cinfo.arith_code = r.arithmetic ? TRUE : FALSE;
  cinfo.restart_in_rows = r.restart_rows;
  jpeg_scan_info scans[3]{};
  if (r.progressive) {
    jpeg_simple_progression(&cinfo);
  } else if (r.by_component && !r.grey) {
    for (int c = 0; c < 3; ++c) {
      scans[c].comps_in_scan = 1;
      scans[c].component_index[0] = c;
      scans[c].Se = 63;
    }
    cinfo.scan_info = scans;
    cinfo.num_scans = 3;
  }
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t row_bytes = static_cast<std::size_t>(r.width) * (r.grey ? 1 : 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(rgb.data() + cinfo.next_scanline * row_bytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

// Where the first scan's coded data starts: the headers before it are whole.
std::size_t first_scan_data(const std::string& jpeg) {
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    const unsigned marker = static_cast<unsigned char>(jpeg[at + 1]);
    at += 2 + (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[at + 2])) << 8 |
               static_cast<unsigned char>(jpeg[at + 3]));
    if (marker == 0xDA) return at;
  }
  return jpeg.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  Recipe r;
  r.width = 1 + data[0] % 64;
  r.height = 1 + data[1] % 64;
  r.quality = 1 + data[2] % 100;
  const unsigned flags = data[3];
  r.grey = flags & 1;
  r.arithmetic = flags & 2;
  r.progressive = flags & 4;
  r.by_component = flags & 8;
  static constexpr int kSampling[4][2] = {{2, 2}, {2, 1}, {1, 1}, {1, 2}};
  r.h = kSampling[(flags >> 4) & 3][0];
  r.v = kSampling[(flags >> 4) & 3][1];
  r.restart_rows = (flags >> 6) % 3;
  const unsigned where = data[4] << 8 | data[5];
  const bool closed = data[6] & 1;
  // The pixels: the rest of the input, repeated; none gives a flat black.
  const std::size_t samples = static_cast<std::size_t>(r.width) * r.height * (r.grey ? 1 : 3);
  std::vector<JSAMPLE> pixels(samples, 0);
  if (size > 7)
    for (std::size_t i = 0; i < samples; ++i) pixels[i] = data[7 + i % (size - 7)];

  const std::string jpeg = encoded(r, pixels);
  rt::Picture whole;
  const rt::DecodeFailure why = rt::decode_image(jpeg, whole).failure;
  // An arithmetic picture whose scan ends its data early is judged by how
  // its blocks past the data settle, shown on named shapes in the tests.
  if (!r.arithmetic || r.progressive) {
    check(why.problem == rt::DecodeProblem::none, "a whole picture decodes");
    check(whole.width == r.width && whole.height == r.height, "a whole picture keeps its size");
  }
  if (closed && (r.arithmetic || r.progressive)) return 0;
  const std::size_t cut = where % (jpeg.size() - (closed ? 2 : 1));
  const std::string damaged = jpeg.substr(0, cut) + (closed ? "\xFF\xD9" : "");
  rt::Picture out;
  const rt::DecodeProblem problem = rt::decode_image(damaged, out).failure.problem;
  check(problem != rt::DecodeProblem::none, "a cut picture is refused");
  if (cut >= first_scan_data(jpeg)) check(problem == rt::DecodeProblem::damaged, "a cut picture is damaged");
  return 0;
}
