// The 8-connected regions of a picture's ink, walked breadth-first without
// recursion. A byte map one pixel larger on every side stands in for a
// framed copy of the picture: its border is never ink, so no look-up needs
// an edge test, and a point is one 32-bit index into it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lark::regions {

struct Box {
  std::int64_t left, bottom, right, top;  // inclusive, picture pixels
  std::int64_t width() const { return right - left + 1; }
  std::int64_t height() const { return top - bottom + 1; }
};

class InkMap {
 public:
  // `is_ink` gets a pixel's blue byte. Pixels are B, G, R at pixels +
  // stride * y + 3 * x.
  template <class IsInk>
  InkMap(const std::uint8_t* pixels, std::int64_t stride, std::int64_t width, std::int64_t height,
         IsInk is_ink)
      : w_(width),
        h_(height),
        fw_(width + 2),
        map_(static_cast<std::size_t>((width + 2) * (height + 2)), kBackground) {
    for (std::int64_t y = 0; y < h_; ++y) {
      const std::uint8_t* p = pixels + stride * y;
      std::uint8_t* m = map_.data() + fw_ * (y + 1) + 1;
      for (std::int64_t x = 0; x < w_; ++x) m[x] = is_ink(p[3 * x]) ? kInk : kBackground;
    }
  }

  bool ink(std::int64_t x, std::int64_t y) const { return map_[index(x, y)] != kBackground; }

  // Calls `on_start` with every pixel that begins a region, in column order
  // (columns outer, stored rows inner) or in row order; `on_start` must walk
  // the region before the scan goes on.
  template <class OnStart>
  void scan(bool by_columns, OnStart on_start) {
    if (by_columns) {
      for (std::int64_t x = 0; x < w_; ++x)
        for (std::int64_t y = 0; y < h_; ++y)
          if (map_[index(x, y)] == kInk) on_start(index(x, y));
    } else {
      for (std::int64_t y = 0; y < h_; ++y) {
        const std::uint32_t row = index(0, y);
        for (std::int64_t x = 0; x < w_; ++x)
          if (map_[row + x] == kInk) on_start(static_cast<std::uint32_t>(row + x));
      }
    }
  }

  // Marks the region of `start` as found and returns its size and box.
  std::int64_t walk(std::uint32_t start, Box& box) {
    box = {w_, h_, -1, -1};
    return flood(start, kInk, kFound, [&box, this](std::uint32_t p) {
      const std::int64_t x = p % fw_ - 1, y = p / fw_ - 1;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.bottom = std::min(box.bottom, y);
      box.top = std::max(box.top, y);
    });
  }

  // Walks a found region once more, handing each pixel (x, y) to `visit`.
  template <class Visit>
  void revisit(std::uint32_t start, Visit visit) {
    flood(start, kFound, kDone, [&visit, this](std::uint32_t p) { visit(p % fw_ - 1, p / fw_ - 1); });
  }

 private:
  static constexpr std::uint8_t kBackground = 0, kInk = 1, kFound = 2, kDone = 3;

  std::uint32_t index(std::int64_t x, std::int64_t y) const {
    return static_cast<std::uint32_t>(fw_ * (y + 1) + x + 1);
  }

  // Breadth-first from `start` over pixels marked `from`, remarking them
  // `to`. The queue drops its taken front now and then, so it holds about
  // the walk's frontier rather than the whole region.
  template <class Visit>
  std::int64_t flood(std::uint32_t start, std::uint8_t from, std::uint8_t to, Visit visit) {
    const std::int64_t offsets[8] = {-fw_ - 1, -fw_, -fw_ + 1, -1, 1, fw_ - 1, fw_, fw_ + 1};
    queue_.clear();
    queue_.push_back(start);
    map_[start] = to;
    std::size_t head = 0;
    std::int64_t count = 0;
    while (head < queue_.size()) {
      const std::uint32_t p = queue_[head++];
      ++count;
      visit(p);
      for (const std::int64_t d : offsets) {
        const auto q = static_cast<std::uint32_t>(p + d);
        if (map_[q] == from) {
          map_[q] = to;
          queue_.push_back(q);
        }
      }
      if (head >= 4096 && head * 2 >= queue_.size()) {
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
      }
    }
    return count;
  }

  std::int64_t w_, h_, fw_;
  std::vector<std::uint8_t> map_;
  std::vector<std::uint32_t> queue_;
};

}  // namespace lark::regions
