// Every BMP byte tool on raw bytes: the first bytes give coordinates, sizes
// and a depth, the rest is the picture, whatever its header claims. Tables
// read from it must agree with single pixel reads, and refused bytes must
// come back untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "images/bitmap_bytes.h"

namespace {

using lark::BitmapBytes;
using lark::PixelBox;
using lark::PixelColor;
using lark::PixelTable;
using lark::RegionPoint;

// Aborting turns any broken promise into a crash the fuzzer records and keeps as a finding.
void check(bool ok) {
  if (!ok) std::abort();
}

// Thinning and the region split cost more than linear time; keep them small.
constexpr std::int64_t kHeavyPixels = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  // Cast through int8 so coordinates run from -128 to 127, reaching reads left of and above the
  // picture as well as inside it.
  const std::int32_t x = static_cast<std::int8_t>(data[0]);
  const std::int32_t y = static_cast<std::int8_t>(data[1]);
  // Sizes run from -1 to 38: byte 0 gives -1 and byte 39 gives 38.
  const std::int32_t new_w = data[2] % 40 - 1, new_h = data[3] % 40 - 1;
  static constexpr int kDepths[] = {1, 4, 8, 16, 24, 32, 2, 0};
  const int bits = kDepths[data[4] % 8];
  // The grey byte is copied into three bytes (0x10 gives 0x101010), and bit 24 is added only when
  // data[6] is even.
  const PixelColor colour = static_cast<PixelColor>(data[5] * 0x010101u) | (data[6] & 1 ? 0 : 0x01000000);
  const std::string input(reinterpret_cast<const char*>(data + 8), size - 8);
  const BitmapBytes tools;

  // Seeded with three known cells so that a refusal (depth 0) can be shown to leave the table
  // untouched.
  PixelTable table{3, 1, {1, 2, 3}};
  const int depth = tools.get_pixel_table(input, table);
  if (depth == 0) {
    check(table.cells == std::vector<PixelColor>({1, 2, 3}));
  } else {
    for (std::int32_t i = 0; i < table.width && i < 64; ++i) {
      for (std::int32_t j = 0; j < table.height && j < 64; ++j) {
        // table.at counts from 1 while get_pixel_color counts from 0, hence the +1; both loops
        // stop at 64 to bound the time spent.
        check(table.at(i + 1, j + 1) == tools.get_pixel_color(input, i, j));
      }
    }
  }
  tools.get_pixel_color(input, x, y);
  tools.get_neighbour_mask(input, x, y);

  std::string bytes = input;
  tools.set_pixel_color(bytes, x, y, colour);
  for (auto op : {&BitmapBytes::binarize, &BitmapBytes::invert, &BitmapBytes::remove_specks}) {
    // Each operation starts from fresh input and refuses by returning empty, in which case the
    // bytes must be unchanged.
    bytes = input;
    if ((tools.*op)(bytes).empty()) check(bytes == input);
  }
  bytes = input;
  if (tools.to_grey(bytes, bits).empty()) check(bytes == input);
  tools.resize(input, new_w, new_h);
  tools.extract_outline(input);
  tools.find_content_box(input);
  std::vector<PixelBox> boxes;
  tools.find_column_boxes(input, boxes);

  // The 64-bit product cannot overflow for any table size.
  const bool small = depth != 0 && std::int64_t{table.width} * table.height <= kHeavyPixels;
  if (small) {
    bytes = input;
    tools.thin(bytes);
    std::vector<PixelTable> regions;
    tools.split_regions(input, regions);
    PixelTable copy = table;
    const PixelTable region = tools.extract_region(copy, x, y);
    std::vector<RegionPoint> points{static_cast<RegionPoint>(data[7])};
    std::vector<PixelColor> colours{0};
    tools.fill_region(table, y, x, points, colours);
    // fill_region must leave points and colours the same length.
    check(points.size() == colours.size());
    const std::string encoded = tools.encode_pixel_table(region.empty() ? table : region, bits);
    PixelTable back;
    // A non-empty encoding must read back at exactly the depth it was written with.
    if (!encoded.empty()) check(tools.get_pixel_table(encoded, back) == bits);
  }
  // Each operand is a prefix of 0 to 5 bytes, so unequal and empty lengths are both covered.
  std::string a = input.substr(0, data[7] % 6), b = input.substr(0, data[6] % 6);
  tools.max_bytes(a, b);
  tools.min_bytes(a, b);
  return 0;
}
