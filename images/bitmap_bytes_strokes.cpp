/*
 * Cleans dark-on-white strokes in BMP bytes: removes isolated dark pixels and pairs, hollows
 * filled areas to their outline, and thins strokes in place. The first two test each pixel's eight
 * neighbours in an unchanged PixelTable and re-encode a changed copy at 24 bits. Thinning edits
 * the 24-bit bytes directly, sweeping rows then columns until a round deletes nothing.
 */
#include <array>
#include <climits>

#include "images/bitmap_bytes.h"
#include "images/bitmap_bytes_view.h"

namespace lark {

using bitmap_view::dark_on_white_table;
using bitmap_view::kNeighbours;
using bitmap_view::kWhite;
using Step = bitmap_view::NeighbourStep;

namespace {

// Colour at 0-based (x, y) of the table, -1 outside it as a single read gives.
PixelColor cell(const PixelTable& t, std::int64_t x, std::int64_t y) {
  // Bounds are tested on 0-based coordinates before shifting to at()'s 1-based ones, so a step off
  // any edge reads -1.
  if (x < 0 || y < 0 || x >= t.width || y >= t.height) return -1;
  return t.at(x + 1, y + 1);
}

// Gives -1 for white, else the sum of the dark neighbours' bits: dark only to the left and below
// gives 1 + 64 = 65, and 0 means an isolated pixel.
int mask_on_table(const PixelTable& t, std::int64_t x, std::int64_t y) {
  if (cell(t, x, y) == kWhite) return -1;
  int mask = 0;
  for (const Step& s : kNeighbours) {
    const PixelColor c = cell(t, x + s.dx, y + s.dy);
    if (c != -1 && c != kWhite) mask += s.bit;
  }
  return mask;
}

constexpr std::array<bool, 256> deletion_table() {
  constexpr int ranges[][2] = {{2, 3},     {6, 9},     {11, 13},   {15, 17},   {20, 23},   {31, 31},
                               {34, 35},   {38, 41},   {43, 45},   {47, 49},   {52, 55},   {63, 65},
                               {68, 69},   {96, 97},   {100, 101}, {104, 105}, {107, 109}, {111, 111},
                               {130, 131}, {134, 137}, {139, 141}, {143, 145}, {148, 151}, {159, 159},
                               {162, 163}, {166, 169}, {171, 173}, {175, 177}, {180, 183}, {192, 193},
                               {196, 197}, {208, 209}, {212, 215}, {224, 225}, {228, 229}, {232, 233},
                               {235, 237}, {240, 241}, {244, 246}, {248, 249}, {252, 252}};
  std::array<bool, 256> table{};
  for (const auto& r : ranges) {
    for (int i = r[0]; i <= r[1]; ++i) table[static_cast<std::size_t>(i)] = true;
  }
  return table;
}

}  // namespace

int BitmapBytes::get_neighbour_mask(const std::string& bmp, std::int32_t x, std::int32_t y) const {
  if (get_pixel_color(bmp, x, y) == kWhite) return -1;
  int mask = 0;
  for (const Step& s : kNeighbours) {
    // Neighbours are computed in 64 bits and those beyond the 32-bit range are skipped, so edge
    // coordinates do not overflow.
    const std::int64_t nx = std::int64_t{x} + s.dx, ny = std::int64_t{y} + s.dy;
    if (nx < INT32_MIN || nx > INT32_MAX || ny < INT32_MIN || ny > INT32_MAX) continue;
    const PixelColor c = get_pixel_color(bmp, static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny));
    if (c != -1 && c != kWhite) mask += s.bit;
  }
  return mask;
}

std::string BitmapBytes::remove_specks(std::string& bmp) const {
  const auto input = dark_on_white_table(bmp);
  if (!input) return {};
  PixelTable out = *input;
  // Tests read input and changes go to out, so an already whitened pixel still counts as dark for
  // its neighbours.
  for (std::int64_t y = 0; y < input->height; ++y) {
    for (std::int64_t x = 0; x < input->width; ++x) {
      const int m = mask_on_table(*input, x, y);
      if (m == -1) continue;
      if (m == 0) {
        out.at(x + 1, y + 1) = kWhite;
        continue;
      }
      // For example, 16 & 15 is 0, one neighbour, while 20 & 19 is 16, two neighbours.
      if ((m & (m - 1)) != 0) continue;  // two or more dark neighbours
      // A pair of dark pixels touching nothing else is a speck as well.
      const Step* partner = nullptr;
      // m is a single bit here, so exactly one step matches and partner is set.
      for (const Step& s : kNeighbours) {
        if (m == s.bit) partner = &s;
      }
      const std::int64_t px = x + partner->dx, py = y + partner->dy;
      const int pm = mask_on_table(*input, px, py);
      // The partner is dark, so pm is at least 1; a single bit means each pixel is the other's
      // only dark neighbour, an isolated pair.
      if (pm > 0 && (pm & (pm - 1)) == 0) {
        out.at(x + 1, y + 1) = kWhite;
        out.at(px + 1, py + 1) = kWhite;
      }
    }
  }
  bmp = encode_pixel_table(out, 24);
  return bmp;
}

std::string BitmapBytes::extract_outline(const std::string& bmp) const {
  const auto input = dark_on_white_table(bmp);
  if (!input) return {};
  PixelTable out = *input;
  for (std::int64_t x = 0; x < input->width; ++x) {
    for (std::int64_t y = 0; y < input->height; ++y) {
      // Border pixels and pixels touching white are never hollowed, so they form the outline.
      if (cell(*input, x, y) == kWhite) continue;
      bool inner = true;
      for (const Step& s : kNeighbours) {
        const PixelColor c = cell(*input, x + s.dx, y + s.dy);
        if (c == -1 || c == kWhite) {
          inner = false;
          break;
        }
      }
      if (inner) out.at(x + 1, y + 1) = kWhite;
    }
  }
  return encode_pixel_table(out, 24);
}

std::string BitmapBytes::thin(std::string& bmp) const {
  // Palette depths cannot be written pixel by pixel, so deletions would never
  // show and the passes would never settle; 16 and 32 bits never read white.
  const auto view = bitmap_view::read_view(bmp);
  if (!view || view->bits != 24) return {};
  static constexpr std::array<bool, 256> kDelete = deletion_table();
  const std::int64_t W = view->width, H = view->height;
  // white() reads bmp as it is being edited, so each deletion is seen by later tests in the same
  // round.
  auto white = [&](std::int64_t x, std::int64_t y) {
    const auto p = static_cast<std::size_t>(view->position(x, y));
    return bmp[p] == '\xFF' && bmp[p + 1] == '\xFF' && bmp[p + 2] == '\xFF';
  };
  auto window = [&](std::int64_t x, std::int64_t y) {
    // These weights number the window row by row and count white neighbours, not dark ones: white
    // only above gives 1 + 2 + 4 = 7.
    static constexpr int kWeights[3][3] = {{1, 2, 4}, {8, 0, 16}, {32, 64, 128}};
    int index = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if ((dx || dy) && white(x + dx, y + dy)) index += kWeights[dy + 1][dx + 1];
      }
    }
    return index;
  };
  auto try_delete = [&](std::int64_t x, std::int64_t y) {
    if (!kDelete[static_cast<std::size_t>(window(x, y))]) return false;
    const auto p = static_cast<std::size_t>(view->position(x, y));
    bmp[p] = bmp[p + 1] = bmp[p + 2] = '\xFF';
    return true;
  };
  bool changed = true;
  // A deletion only turns dark to white, so every round that changes anything lowers the dark
  // count, and the loop ends.
  while (changed) {
    changed = false;
    for (std::int64_t y = 1; y <= H - 2; ++y) {
      for (std::int64_t x = 1; x < W - 2;) {
        if (!white(x, y) && (white(x - 1, y) || white(x + 1, y)) && try_delete(x, y)) {
          changed = true;
          // Skipping the pixel after a deletion keeps two side-by-side pixels from both going in
          // one sweep.
          x += 2;
        } else {
          x += 1;
        }
      }
    }
    for (std::int64_t x = 1; x <= W - 2; ++x) {
      for (std::int64_t y = 1; y < H - 2;) {
        if (!white(x, y) && (white(x, y - 1) || white(x, y + 1)) && try_delete(x, y)) {
          changed = true;
          y += 2;
        } else {
          y += 1;
        }
      }
    }
  }
  return bmp;
}

}  // namespace lark
