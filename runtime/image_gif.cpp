// GIF over giflib. Frames are walked record by record rather than slurped,
// so a frame's size is checked before anything is allocated for it, and an
// animated picture is composited frame by frame with its disposal rules.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <gif_lib.h>

#include "runtime/image_codecs.h"

namespace rt::image_detail {
namespace {

// LZW can expand a small file enormously; this bounds the work of one decode.
constexpr std::int64_t kMaxDecodedPixels = 10 * kMaxImagePixels;
// An LZW code stands for at most as many pixels as the table has entries, and
// a table of 4096 entries takes 12-bit codes: at most 4096 pixels per 12 bits.
constexpr std::int64_t kLzwPixelsPerByte = 4096 * 8 / 12 + 1;

struct Reader {
  std::string_view bytes;
  std::size_t pos = 0;
};

int read_bytes(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), r->bytes.size() - r->pos);
  std::memcpy(buf, r->bytes.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

struct GifFile {
  Reader reader;
  GifFileType* gif = nullptr;

  explicit GifFile(std::string_view bytes) : reader{bytes} {
    int error = 0;
    gif = DGifOpen(&reader, read_bytes, &error);
  }
  ~GifFile() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
  GifFile(const GifFile&) = delete;
  GifFile& operator=(const GifFile&) = delete;
};

struct Control {
  int disposal = 0;
  int transparent = -1;
  int delay = 0;
};

bool read_extension(GifFileType* gif, Control& control) {
  int code = 0;
  GifByteType* ext = nullptr;
  if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
    control.disposal = (ext[1] >> 2) & 7;
    control.transparent = (ext[1] & 1) ? ext[4] : -1;
    control.delay = ext[2] | ext[3] << 8;
  }
  while (ext) {
    if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return false;
  }
  return true;
}

bool skip_image_data(GifFileType* gif) {
  int code_size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &code_size, &block) != GIF_OK) return false;
  while (block) {
    if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

struct Rect {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;  // clipped to the canvas, right/bottom exclusive
};

// Where the frame just read lies on the screen.
Rect frame_rect(const GifFileType* gif) {
  const GifImageDesc& d = gif->Image;
  Rect r{std::clamp<std::int64_t>(d.Left, 0, gif->SWidth), std::clamp<std::int64_t>(d.Top, 0, gif->SHeight),
         std::clamp<std::int64_t>(std::int64_t{d.Left} + d.Width, 0, gif->SWidth),
         std::clamp<std::int64_t>(std::int64_t{d.Top} + d.Height, 0, gif->SHeight)};
  r.right = std::max(r.right, r.left);
  r.bottom = std::max(r.bottom, r.top);
  return r;
}

struct Frame {
  Control control;
  Rect rect;
};

// Every frame's control (its delay, in hundredths of a second, and its
// disposal) and place, read without decoding its pixels.
bool read_frames(std::string_view bytes, std::vector<Frame>& frames) {
  GifFile file(bytes);
  if (!file.gif) return false;
  Control control;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(file.gif, &type) != GIF_OK) return false;
    if (type == TERMINATE_RECORD_TYPE) return true;
    if (type == EXTENSION_RECORD_TYPE) {
      if (!read_extension(file.gif, control)) return false;
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(file.gif) != GIF_OK) return false;
      frames.push_back({control, frame_rect(file.gif)});
      if (!skip_image_data(file.gif)) return false;
      control = {};
    }
  }
}

// The bytes kept beside the canvas to restore the screen after frames asking
// for it (disposal 3) that come before `target`: one copy, the largest, as
// each replaces the last.
std::int64_t restore_copy_bytes(const std::vector<Frame>& frames, std::size_t target) {
  std::int64_t largest = 0;
  for (std::size_t i = 0; i < target && i < frames.size(); ++i) {
    const Rect& r = frames[i].rect;
    if (frames[i].control.disposal == 3)
      largest = std::max(largest, (r.right - r.left) * (r.bottom - r.top) * 4);
  }
  return largest;
}

void clear_rect(Picture& canvas, const Rect& r) {
  for (std::int64_t y = r.top; y < r.bottom; ++y) {
    auto* p = canvas.rgba.data() + (y * canvas.width + r.left) * 4;
    std::fill(p, p + (r.right - r.left) * 4, 0);
  }
}

// Into `saved`, whose memory is reused or freed before more is taken, so
// that no two copies are ever held at once.
void save_rect(const Picture& canvas, const Rect& r, std::vector<std::uint8_t>& saved) {
  const std::size_t size = static_cast<std::size_t>((r.right - r.left) * (r.bottom - r.top) * 4);
  if (saved.capacity() < size) std::vector<std::uint8_t>().swap(saved);
  saved.clear();
  saved.reserve(size);
  for (std::int64_t y = r.top; y < r.bottom; ++y) {
    const auto* p = canvas.rgba.data() + (y * canvas.width + r.left) * 4;
    saved.insert(saved.end(), p, p + (r.right - r.left) * 4);
  }
}

void restore_rect(Picture& canvas, const Rect& r, const std::vector<std::uint8_t>& saved) {
  const std::size_t row = static_cast<std::size_t>(r.right - r.left) * 4;
  for (std::int64_t y = r.top; y < r.bottom; ++y) {
    std::memcpy(canvas.rgba.data() + (y * canvas.width + r.left) * 4, saved.data() + (y - r.top) * row, row);
  }
}

bool draw_frame(GifFileType* gif, Picture& canvas, const Control& control, const Rect& clip,
                std::int64_t& budget) {
  const GifImageDesc& d = gif->Image;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map || !map->Colors) return false;
  if (d.Width <= 0 || d.Height <= 0) return skip_image_data(gif);
  budget -= std::int64_t{d.Width} * d.Height;
  if (budget < 0) return false;
  std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  const int passes = d.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int step = d.Interlace ? kStep[pass] : 1;
    for (std::int64_t row = d.Interlace ? kStart[pass] : 0; row < d.Height; row += step) {
      if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return false;
      const std::int64_t y = d.Top + row;
      if (y < clip.top || y >= clip.bottom) continue;
      for (std::int64_t x = clip.left; x < clip.right; ++x) {
        const int index = line[static_cast<std::size_t>(x - d.Left)];
        if (index == control.transparent) continue;
        if (index >= map->ColorCount) return false;
        const GifColorType& c = map->Colors[index];
        auto* p = canvas.rgba.data() + (y * canvas.width + x) * 4;
        p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
      }
    }
  }
  return true;
}

// Where a frame lies on the screen and how many bytes of image data (its
// sub-blocks) it carries: comments, application blocks and colour tables
// fill no pixel.
struct FrameExtent {
  std::int64_t left = 0, top = 0, width = 0, height = 0;
  std::size_t data_bytes = 0;
};

std::vector<FrameExtent> frame_extents(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const auto le16 = [&](std::size_t i) { return std::int64_t{at(i)} | std::int64_t{at(i + 1)} << 8; };
  const auto table = [&](std::size_t flags_at) {
    return at(flags_at) & 0x80 ? std::size_t{3} << ((at(flags_at) & 7) + 1) : 0;
  };
  // Passes over sub-blocks from `pos`; adds their bytes to `counted` when given.
  const auto sub_blocks = [&](std::size_t pos, std::size_t* counted) {
    while (pos < bytes.size()) {
      const std::size_t n = at(pos++);
      if (n == 0) break;
      if (counted) *counted += std::min(n, bytes.size() - pos);
      pos += n;
    }
    return pos;
  };
  std::vector<FrameExtent> frames;
  if (bytes.size() < 13) return frames;
  std::size_t pos = 13 + table(10);
  while (pos < bytes.size()) {
    const unsigned char kind = at(pos++);
    if (kind == 0x21) {
      pos = sub_blocks(pos + 1, nullptr);
    } else if (kind == 0x2C && pos + 9 < bytes.size()) {
      FrameExtent f{le16(pos), le16(pos + 2), le16(pos + 4), le16(pos + 6), 0};
      pos += 9 + table(pos + 8) + 1;  // descriptor, local table, code size
      pos = sub_blocks(pos, &f.data_bytes);
      frames.push_back(f);
    } else {
      break;
    }
  }
  return frames;
}

// Whether the frames could honestly fill the declared screen: each frame
// within what its own data can code, and, for a canvas past the small size,
// frames that together reach every pixel of it. Padding inside a frame's data
// passes a count of the file's bytes, not this: a one-pixel frame, or a few
// thousand of them at far corners, never covers a huge screen.
bool frames_can_cover(std::string_view bytes, std::int64_t screen_width, std::int64_t screen_height) {
  if (!pixels_allowed(screen_width, screen_height)) return false;
  std::int64_t painted = 0;
  for (const FrameExtent& f : frame_extents(bytes)) {
    if (f.width <= 0 || f.height <= 0) continue;
    if (!data_can_fill(f.data_bytes, f.width, f.height, kLzwPixelsPerByte)) return false;
    const std::int64_t w = std::clamp<std::int64_t>(f.left + f.width, 0, screen_width) -
                           std::clamp<std::int64_t>(f.left, 0, screen_width);
    const std::int64_t h = std::clamp<std::int64_t>(f.top + f.height, 0, screen_height) -
                           std::clamp<std::int64_t>(f.top, 0, screen_height);
    painted += w * h;
  }
  const std::int64_t area = screen_width * screen_height;
  return area * 4 <= kSmallCanvasBytes || painted >= area;
}

CodecResult composite(std::string_view bytes, const std::vector<Frame>& frames, std::size_t target,
                      Picture& out) {
  GifFile file(bytes);
  if (!file.gif) return {};
  Picture canvas;
  if (!frames_can_cover(bytes, file.gif->SWidth, file.gif->SHeight)) return {};
  if (CodecResult allowed = allocate_picture(canvas, file.gif->SWidth, file.gif->SHeight,
                                             restore_copy_bytes(frames, target), "动画 GIF");
      !allowed)
    return allowed;
  std::fill(canvas.rgba.begin(), canvas.rgba.end(), 0);  // transparent until drawn
  std::int64_t budget = kMaxDecodedPixels;
  Control control, previous;
  Rect previous_rect;
  std::vector<std::uint8_t> saved;
  std::size_t frame = 0;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(file.gif, &type) != GIF_OK) return {};
    if (type == TERMINATE_RECORD_TYPE) return {};  // fewer frames than expected
    if (type == EXTENSION_RECORD_TYPE) {
      if (!read_extension(file.gif, control)) return {};
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(file.gif) != GIF_OK) return {};
    if (frame > 0) {
      if (previous.disposal == 2) clear_rect(canvas, previous_rect);
      if (previous.disposal == 3) restore_rect(canvas, previous_rect, saved);
    }
    const Rect r = frame_rect(file.gif);
    if (control.disposal == 3 && frame < target) save_rect(canvas, r, saved);
    if (!draw_frame(file.gif, canvas, control, r, budget)) return {};
    if (frame == target) break;
    previous = control;
    previous_rect = r;
    control = {};
    ++frame;
  }
  update_has_alpha(canvas);
  out = std::move(canvas);
  return codec_ok();
}

int write_bytes(GifFileType* gif, const GifByteType* buf, int len) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(buf), len);
  return len;
}

}  // namespace

bool gif_info(std::string_view bytes, ImageInfo& info) {
  GifFile file(bytes);
  if (!file.gif || !pixels_allowed(file.gif->SWidth, file.gif->SHeight)) return false;
  info = {ImageCodec::gif, file.gif->SWidth, file.gif->SHeight, pixel_format::k8bppIndexed};
  return true;
}

CodecResult gif_decode(std::string_view bytes, Picture& out, FrameChoice choice) {
  std::size_t target = 0;
  std::vector<Frame> frames;
  if (choice == FrameChoice::longest_delay) {
    if (!read_frames(bytes, frames) || frames.empty()) return {};
    std::vector<int> delays;
    for (const Frame& f : frames) delays.push_back(f.control.delay);
    target = choose_longest_delay_frame(delays);
  }
  return composite(bytes, frames, target, out);
}

std::string gif_encode(const Picture& pic) {
  if (pic.width > 65535 || pic.height > 65535) return {};
  const std::size_t count = static_cast<std::size_t>(pic.width) * pic.height;
  // Pixels less than half opaque become the transparent index 255.
  auto transparent_at = [&](std::size_t i) { return pic.has_alpha && pic.rgba[4 * i + 3] < 128; };
  bool any_transparent = false;
  std::vector<GifByteType> indexes(count);
  std::vector<GifColorType> colors(256, GifColorType{0, 0, 0});
  const int limit = pic.has_alpha ? 255 : 256;
  std::unordered_map<std::uint32_t, int> exact;
  for (std::size_t i = 0; i < count && static_cast<int>(exact.size()) <= limit; ++i) {
    if (transparent_at(i)) continue;
    const std::uint8_t* p = &pic.rgba[4 * i];
    const std::uint32_t key = p[0] << 16 | p[1] << 8 | p[2];
    if (exact.emplace(key, static_cast<int>(exact.size())).second &&
        static_cast<int>(exact.size()) <= limit) {
      colors[exact.size() - 1] = GifColorType{p[0], p[1], p[2]};
    }
  }
  if (static_cast<int>(exact.size()) <= limit) {
    for (std::size_t i = 0; i < count; ++i) {
      if (transparent_at(i)) {
        indexes[i] = 255, any_transparent = true;
        continue;
      }
      const std::uint8_t* p = &pic.rgba[4 * i];
      indexes[i] = static_cast<GifByteType>(exact[p[0] << 16 | p[1] << 8 | p[2]]);
    }
  } else {
    std::vector<GifByteType> r(count), g(count), b(count);
    for (std::size_t i = 0; i < count; ++i) {
      r[i] = pic.rgba[4 * i], g[i] = pic.rgba[4 * i + 1], b[i] = pic.rgba[4 * i + 2];
    }
    int size = limit;
    if (GifQuantizeBuffer(static_cast<unsigned>(pic.width), static_cast<unsigned>(pic.height), &size,
                          r.data(), g.data(), b.data(), indexes.data(), colors.data()) != GIF_OK)
      return {};
    for (std::size_t i = 0; i < count; ++i) {
      if (transparent_at(i)) indexes[i] = 255, any_transparent = true;
    }
  }

  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write_bytes, &error);
  if (!gif) return {};
  ColorMapObject* map = GifMakeMapObject(256, colors.data());
  bool ok = map != nullptr;
  EGifSetGifVersion(gif, any_transparent);
  ok = ok && EGifPutScreenDesc(gif, pic.width, pic.height, 8, 0, map) == GIF_OK;
  if (ok && any_transparent) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = 255;
    GifByteType ext[4];
    const std::size_t n = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, pic.width, pic.height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < pic.height; ++y) {
    ok = EGifPutLine(gif, indexes.data() + static_cast<std::size_t>(y) * pic.width, pic.width) == GIF_OK;
  }
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  return ok ? out : std::string();
}

}  // namespace rt::image_detail
