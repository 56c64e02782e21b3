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

#include "runtime/image.h"
#include "tests/support/jpeg_recipe.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  testsupport::JpegRecipe r;
  rt::Picture picture;
  picture.width = 1 + data[0] % 64;
  picture.height = 1 + data[1] % 64;
  r.quality = 1 + data[2] % 100;
  const unsigned flags = data[3];
  r.grey = flags & 1;
  r.arithmetic = flags & 2;
  r.progressive = flags & 4;
  if (flags & 8 && !r.grey && !r.progressive)
    r.scans = {testsupport::scan_of({0}, 0, 63, 0, 0), testsupport::scan_of({1}, 0, 63, 0, 0),
               testsupport::scan_of({2}, 0, 63, 0, 0)};
  static constexpr int kSampling[4][2] = {{2, 2}, {2, 1}, {1, 1}, {1, 2}};
  r.h = kSampling[(flags >> 4) & 3][0];
  r.v = kSampling[(flags >> 4) & 3][1];
  r.restart_rows = (flags >> 6) % 3;
  const unsigned where = data[4] << 8 | data[5];
  const bool closed = data[6] & 1;
  // The pixels: the rest of the input, repeated; none gives a flat black.
  picture.rgba.assign(static_cast<std::size_t>(picture.width) * picture.height * 4, 0);
  if (size > 7)
    for (std::size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = data[7 + i % (size - 7)];

  const std::string jpeg = testsupport::encoded_jpeg(picture, r);
  rt::Picture whole;
  const rt::DecodeFailure why = rt::decode_image(jpeg, whole).failure;
  // An arithmetic picture whose scan ends its data early is judged by how
  // its blocks past the data settle, shown on named shapes in the tests.
  if (!r.arithmetic || r.progressive) {
    check(why.problem == rt::DecodeProblem::none, "a whole picture decodes");
    check(whole.width == picture.width && whole.height == picture.height, "a whole picture keeps its size");
  }
  if (closed && (r.arithmetic || r.progressive)) return 0;
  std::size_t cut = where % (jpeg.size() - (closed ? 2 : 1));
  // Or just before a scan's header: the cut that loses scans whole, which
  // a byte picked at random seldom hits.
  if (data[6] & 2) {
    std::vector<std::size_t> scans;
    for (std::size_t at = jpeg.find("\xFF\xDA", 2); at != std::string::npos;
         at = jpeg.find("\xFF\xDA", at + 2))
      scans.push_back(at);
    if (!scans.empty()) cut = scans[where % scans.size()];
  }
  const std::string damaged = jpeg.substr(0, cut) + (closed ? "\xFF\xD9" : "");
  rt::Picture out;
  const rt::DecodeProblem problem = rt::decode_image(damaged, out).failure.problem;
  check(problem != rt::DecodeProblem::none, "a cut picture is refused");
  if (cut >= testsupport::first_scan_data(jpeg))
    check(problem == rt::DecodeProblem::damaged, "a cut picture is damaged");
  return 0;
}
