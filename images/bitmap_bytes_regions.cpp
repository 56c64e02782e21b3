#include <algorithm>

#include "images/bitmap_bytes.h"
#include "images/bitmap_bytes_view.h"
#include "runtime/image.h"

namespace lark {

using bitmap_view::dark_on_white_table;
using bitmap_view::kNeighbours;
using bitmap_view::kWhite;

namespace {

// Region points pack the column and row into 16 bits each.
constexpr std::int64_t kMaxRegionSide = 65535;

bool low_white(PixelColor c) { return (static_cast<std::uint32_t>(c) & 0xFFFFFFu) == 0xFFFFFFu; }

std::size_t index_of(const PixelTable& t, std::int64_t column, std::int64_t row) {
  return static_cast<std::size_t>((column - 1) * t.height + (row - 1));
}

bool fillable(const PixelTable& t, std::int64_t column, std::int64_t row) {
  return bitmap_view::table_is_sound(t) && t.width <= kMaxRegionSide && t.height <= kMaxRegionSide &&
         column >= 1 && row >= 1 && column <= t.width && row <= t.height && !low_white(t.at(column, row));
}

// Depth-first over the 8 neighbours in their fixed order, with an explicit
// stack so large regions cannot overflow the call stack. `added` marks every
// point ever appended; it may be shared across fills of one table, since a
// finished region is white and never reached again.
void fill(PixelTable& t, std::int64_t column, std::int64_t row, std::vector<RegionPoint>& points,
          std::vector<PixelColor>& colours, std::vector<bool>& added) {
  struct Frame {
    std::int64_t column, row;
    int mask, next;
  };
  auto enter = [&](std::int64_t c, std::int64_t r) {
    int mask = 0;
    for (int k = 0; k < 8; ++k) {
      const std::int64_t nc = c + kNeighbours[k].dx, nr = r + kNeighbours[k].dy;
      if (nc >= 1 && nr >= 1 && nc <= t.width && nr <= t.height && !low_white(t.at(nc, nr))) mask |= 1 << k;
    }
    t.at(c, r) = kWhite;
    return Frame{c, r, mask, 0};
  };
  std::vector<Frame> stack{enter(column, row)};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == 8) {
      stack.pop_back();
      continue;
    }
    const int k = f.next++;
    if (!(f.mask & (1 << k))) continue;
    const std::int64_t nc = f.column + kNeighbours[k].dx, nr = f.row + kNeighbours[k].dy;
    const std::size_t at = index_of(t, nc, nr);
    if (added[at]) continue;
    added[at] = true;
    points.push_back(static_cast<RegionPoint>(nr << 16 | nc));
    colours.push_back(t.cells[at]);
    stack.push_back(enter(nc, nr));  // f is not used after this
  }
}

std::vector<bool> marks_for(const PixelTable& t, const std::vector<RegionPoint>& points) {
  std::vector<bool> added(t.cells.size(), false);
  for (RegionPoint p : points) {
    const std::int64_t c = p & 0xFFFF, r = p >> 16;
    if (c >= 1 && r >= 1 && c <= t.width && r <= t.height) added[index_of(t, c, r)] = true;
  }
  return added;
}

PixelTable extract(PixelTable& t, std::int64_t column, std::int64_t row, std::vector<bool>& added) {
  std::vector<RegionPoint> points{static_cast<RegionPoint>(row << 16 | column)};
  std::vector<PixelColor> colours{t.at(column, row)};
  added[index_of(t, column, row)] = true;
  fill(t, column, row, points, colours, added);
  std::uint32_t lo_c = 0xFFFF, hi_c = 0, lo_r = 0xFFFF, hi_r = 0;
  for (RegionPoint p : points) {
    lo_c = std::min(lo_c, p & 0xFFFF), hi_c = std::max(hi_c, p & 0xFFFF);
    lo_r = std::min(lo_r, p >> 16), hi_r = std::max(hi_r, p >> 16);
  }
  PixelTable region;
  region.width = static_cast<std::int32_t>(hi_c - lo_c + 1);
  region.height = static_cast<std::int32_t>(hi_r - lo_r + 1);
  region.cells.assign(static_cast<std::size_t>(std::int64_t{region.width} * region.height), kWhite);
  for (std::size_t k = 0; k < points.size(); ++k) {
    region.at((points[k] & 0xFFFF) - lo_c + 1, (points[k] >> 16) - lo_r + 1) = colours[k];
  }
  return region;
}

}  // namespace

PixelBox BitmapBytes::find_content_box(const std::string& bmp) const {
  const auto t = dark_on_white_table(bmp);
  if (!t) return {};
  const std::int64_t W = t->width, H = t->height;
  auto black = [&](std::int64_t x, std::int64_t y) { return t->at(x + 1, y + 1) == 0; };
  // A margin ends before the first two consecutive lines holding black; one
  // line alone (a speck, a thin rule) does not end it. A margin of 0 is a
  // real result, hence the separate found flags.
  struct Side {
    std::int64_t count = 0, start = 0, margin = 0;
    bool line = false, found = false;
    void begin() { line = false, start = count; }
    void see(bool is_black) {
      if (!found && !line && is_black) ++count, line = true;
    }
    void end(std::int64_t step) {
      if (count == start) count = 0;
      if (!found && count == 2) margin = step - 2, found = true;
    }
  };
  Side left, right;
  for (std::int64_t i = 1; i <= W; ++i) {
    left.begin(), right.begin();
    for (std::int64_t j = 1; j <= H && !(left.found && right.found); ++j) {
      if (!left.found && !left.line) left.see(black(i - 1, j - 1));
      if (!right.found && !right.line) right.see(black(W - i, H - j));
    }
    left.end(i), right.end(i);
  }
  const std::int64_t W2 = W - left.margin - right.margin;
  Side top, bottom;
  for (std::int64_t j = 1; j <= H; ++j) {
    top.begin(), bottom.begin();
    for (std::int64_t i = 1; i <= W2; ++i) {
      if (!top.found && !top.line) top.see(black(left.margin + i - 1, j - 1));
      if (!bottom.found && !bottom.line) bottom.see(black(left.margin + W2 - i, H - j));
    }
    top.end(j), bottom.end(j);
  }
  return {static_cast<std::int32_t>(left.margin), static_cast<std::int32_t>(top.margin),
          static_cast<std::int32_t>(W2), static_cast<std::int32_t>(H - top.margin - bottom.margin)};
}

int BitmapBytes::find_column_boxes(const std::string& bmp, std::vector<PixelBox>& boxes) const {
  boxes.clear();
  const auto t = dark_on_white_table(bmp);
  if (!t) return 0;
  const std::int64_t W = t->width, H = t->height;
  bool open = false;
  PixelBox box;
  std::int64_t bottom = -1;
  // A run still open at the right edge is closed there, so content touching
  // the edge is reported like any other.
  for (std::int64_t c = 0; c <= W; ++c) {
    std::int64_t first = -1, last = -1;
    for (std::int64_t r = 0; c < W && r < H; ++r) {
      if (t->at(c + 1, r + 1) != kWhite) {
        if (first < 0) first = r;
        last = r;
      }
    }
    if (first >= 0) {
      if (!open) {
        open = true;
        box = {static_cast<std::int32_t>(c), static_cast<std::int32_t>(first), 0, 0};
        bottom = last;
      } else {
        box.y = std::min(box.y, static_cast<std::int32_t>(first));
        bottom = std::max(bottom, last);
      }
    } else if (open) {
      box.width = static_cast<std::int32_t>(c - box.x);
      box.height = static_cast<std::int32_t>(bottom - box.y + 1);
      boxes.push_back(box);
      open = false;
    }
  }
  return static_cast<int>(boxes.size());
}

int BitmapBytes::split_regions(const std::string& bmp, std::vector<PixelTable>& regions) const {
  regions.clear();
  auto t = dark_on_white_table(bmp);
  if (!t || t->width > kMaxRegionSide || t->height > kMaxRegionSide) return 0;
  std::vector<bool> added(t->cells.size(), false);
  std::int64_t cells = 0;
  for (std::int64_t i = 1; i <= t->width; ++i) {
    for (std::int64_t j = 1; j <= t->height; ++j) {
      // Beside white, only an unreadable pixel (-1) has white low bytes; it
      // starts no region, as it joins none.
      if (low_white(t->at(i, j))) continue;
      PixelTable region = extract(*t, i, j, added);
      cells += static_cast<std::int64_t>(region.cells.size());
      if (cells > rt::kMaxImagePixels) {
        regions.clear();
        return 0;
      }
      regions.push_back(std::move(region));
    }
  }
  return static_cast<int>(regions.size());
}

PixelTable BitmapBytes::extract_region(PixelTable& table, std::int32_t column, std::int32_t row) const {
  if (!fillable(table, column, row)) return {};
  std::vector<bool> added(table.cells.size(), false);
  return extract(table, column, row, added);
}

void BitmapBytes::fill_region(PixelTable& table, std::int32_t column, std::int32_t row,
                              std::vector<RegionPoint>& points, std::vector<PixelColor>& colours) const {
  if (!fillable(table, column, row)) return;
  std::vector<bool> added = marks_for(table, points);
  fill(table, column, row, points, colours, added);
}

bool BitmapBytes::add_unique(std::vector<RegionPoint>& list, RegionPoint value) const {
  // Only whole elements count: the bytes of a value spanning two elements are no match.
  if (std::find(list.begin(), list.end(), value) != list.end()) return false;
  list.push_back(value);
  return true;
}

namespace {

// < 0 when a < b, > 0 when a > b, over the first four bytes, highest first.
int compare_padded(std::string& a, std::string& b) {
  if (a.size() < 4) a.resize(4, '\0');
  if (b.size() < 4) b.resize(4, '\0');
  for (int i = 3; i >= 0; --i) {
    const auto x = static_cast<std::uint8_t>(a[static_cast<std::size_t>(i)]);
    const auto y = static_cast<std::uint8_t>(b[static_cast<std::size_t>(i)]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

std::string BitmapBytes::max_bytes(std::string& a, std::string& b) const {
  const std::size_t la = a.size(), lb = b.size();
  const int order = compare_padded(a, b);
  return order >= 0 ? a.substr(0, la) : b.substr(0, lb);
}

std::string BitmapBytes::min_bytes(std::string& a, std::string& b) const {
  const std::size_t la = a.size(), lb = b.size();
  const int order = compare_padded(a, b);
  return order <= 0 ? a.substr(0, la) : b.substr(0, lb);
}

}  // namespace lark
