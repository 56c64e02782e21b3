// JPEG over libjpeg-turbo. libjpeg reports fatal errors through a callback
// that must not return, so each call keeps a jump buffer; only trivially
// destructible locals live between the setjmp and the library calls.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
// After the library's configuration, which says whether its arithmetic
// decoder (and so its warning) is built in.
#include <jerror.h>
// The entropy decoder's entry for one MCU, through which each block an
// arithmetic scan decodes past the end of its data is seen as it comes.
#include <jpegint.h>

#include "runtime/image_codecs.h"

namespace rt::image_detail {
namespace {

// A progressive picture needs a few dozen scans; each scan repeats the work
// over the whole picture, so a file of thousands of tiny scans is refused.
constexpr int kMaxScans = 500;
// Every scan passes over the whole picture, so a large picture is allowed
// fewer of them: scans times pixels stays within this.
constexpr std::int64_t kMaxScanPixels = 16 * kMaxImagePixels;

// The blocks an arithmetic scan decodes after its data ran out. The
// arithmetic coder leaves out the codes that end a scan's data, and its
// decoder supplies zero bits past the marker that follows: a whole scan's
// left-out codes are those of a settled end of the picture, every block
// the one before it or a step from it, or a short cycle of such steps (a
// flat colour, a gradient, blocks alternating a step apart). A file cut
// and closed with an end marker is supplied the same zero bits, but from
// the middle of its codes, where the decoder's statistics expect more of
// what came before: its blocks past the cut swing about before they
// settle, if they ever do.
constexpr int kSettledPeriod = 8;  // the longest cycle of steps a settled end repeats
// Blocks past the end the decoder may still decode from bits of the data it
// held when it met the marker, before a settled end begins.
constexpr int kSettleLeewayBlocks = 2;
// The same for a scan that adds to earlier ones: what it adds to a block (a
// refinement bit, a few high coefficients) may cost a bit or less, so the
// bits held cover more blocks.
constexpr int kAddedLeewayBlocks = 8;

struct SettleWatch {
  int scan = 0;            // the scan watched; 0 for none
  bool blank = false;      // it starts its components from nothing
  bool ended = false;      // its data ran out
  int unsettled_scan = 0;  // the last scan whose blocks past its data did not settle
  struct Component {
    std::int64_t seen = 0;
    std::int64_t ended_at = -1;  // the first block decoded after the data ran out
    // The periods tried: 1 to kSettledPeriod blocks, and a row of blocks
    // (each block the one above it plus the same step).
    int periods[kSettledPeriod + 1];
    JBLOCK* recent;  // the last `kept` blocks, oldest overwritten
    std::int64_t kept;
    JBLOCK step[kSettledPeriod + 1];
    // The first block of the run that ends at the latest block and in which
    // each block is the one p back plus the same step, for each period p.
    std::int64_t run_from[kSettledPeriod + 1];
    bool stepped[kSettledPeriod + 1];  // a step was taken for the period
  } components[MAX_COMPS_IN_SCAN];
};

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  // The coefficients (bit k for coefficient k) each component's scans
  // reached at all, and those they coded down to their last bit: a
  // progressive coefficient is whole only once a scan of point transform 0
  // (its last refinement) came, though its encoder may stop refining it
  // before that.
  std::uint64_t reached[MAX_COMPONENTS];
  std::uint64_t coded[MAX_COMPONENTS];
  // The components some scan has coded anything of, the scan last seen, and
  // whether it is the first to code anything of its components: only such
  // a scan's blocks are what it alone decodes.
  bool touched[MAX_COMPONENTS];
  int current_scan;
  bool scan_starts_blank;
  // The library's decoder of one MCU for the current scan, which
  // watch_blocks stands in front of.
  boolean (*decode_mcu)(j_decompress_ptr, JBLOCKROW*);
  SettleWatch settle;
  // The blocks each watched component keeps, reused from scan to scan so
  // that a file of many scans costs no more than its widest.
  JBLOCK* kept_blocks[MAX_COMPS_IN_SCAN];
  std::int64_t kept_room[MAX_COMPS_IN_SCAN];
};

void on_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }

void on_message(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (level < 0 && jpeg_warning_is_damage(err->base.msg_code)) std::longjmp(err->jump, 1);
}

bool restart_marker(int marker) { return marker >= 0xD0 && marker <= 0xD7; }

// `block` is what the scan added to one block. Runs matter only from the
// end of the data on (one that began earlier began within the leeway), so
// before it the blocks are only kept.
void follow_runs(SettleWatch::Component& c, const JBLOCK& block) {
  for (int i = 0; c.ended_at >= 0 && i <= kSettledPeriod; ++i) {
    const int p = c.periods[i];
    if (c.seen < p) {
      c.run_from[i] = 0;
      continue;
    }
    const JBLOCK& back = c.recent[(c.seen - p) % c.kept];
    JBLOCK step;
    for (int k = 0; k < DCTSIZE2; ++k) step[k] = static_cast<JCOEF>(block[k] - back[k]);
    if (!c.stepped[i] || std::memcmp(c.step[i], step, sizeof step) != 0) {
      std::memcpy(c.step[i], step, sizeof step);
      c.run_from[i] = c.seen - p;
      c.stepped[i] = true;
    }
  }
  std::memcpy(c.recent[c.seen % c.kept], block, sizeof(JBLOCK));
  ++c.seen;
}

// Whether a component's blocks past the data are a settled run that began
// within the leeway. While blocks still come, a run not yet seen to repeat
// its step may; at the end of the scan it must have.
bool component_settled(const SettleWatch::Component& c, int leeway, bool scan_done) {
  if (c.ended_at < 0 || c.seen - c.ended_at <= leeway) return true;
  for (int i = 0; i <= kSettledPeriod; ++i) {
    const std::int64_t from = c.run_from[i];
    if (from <= c.ended_at + leeway && (!scan_done || from <= c.seen - 2 - c.periods[i])) return true;
  }
  return false;
}

bool scan_settled(const SettleWatch& w, bool scan_done) {
  return std::all_of(std::begin(w.components), std::end(w.components), [&](const SettleWatch::Component& c) {
    return component_settled(c, w.blank ? kSettleLeewayBlocks : kAddedLeewayBlocks, scan_done);
  });
}

boolean watch_blocks(j_decompress_ptr cinfo, JBLOCKROW* blocks) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  SettleWatch& w = err->settle;
  // A restart marker only ends an interval, and the encoder wrote it.
  if (w.scan == cinfo->input_scan_number && cinfo->unread_marker != 0 &&
      !restart_marker(cinfo->unread_marker))
    w.ended = true;
  const int count = std::clamp(cinfo->blocks_in_MCU, 0, D_MAX_BLOCKS_IN_MCU);
  // A scan that adds to earlier ones is judged by what it adds; one that
  // starts its components from nothing decodes into zeroed blocks.
  JBLOCK before[D_MAX_BLOCKS_IN_MCU];
  const bool adds = w.scan == cinfo->input_scan_number && !w.blank;
  if (adds)
    for (int b = 0; b < count; ++b) std::memcpy(before[b], *blocks[b], sizeof(JBLOCK));
  const boolean decoded = err->decode_mcu(cinfo, blocks);
  if (!decoded || w.scan != cinfo->input_scan_number) return decoded;
  for (int b = 0; b < count; ++b) {
    const int c = cinfo->MCU_membership[b];
    if (c < 0 || c >= MAX_COMPS_IN_SCAN) continue;
    SettleWatch::Component& comp = w.components[c];
    if (!comp.recent) continue;
    if (w.ended && comp.ended_at < 0) comp.ended_at = comp.seen;
    if (adds)
      for (int k = 0; k < DCTSIZE2; ++k) before[b][k] = static_cast<JCOEF>((*blocks[b])[k] - before[b][k]);
    follow_runs(comp, adds ? before[b] : *blocks[b]);
  }
  if (w.ended && !scan_settled(w, false)) {
    w.unsettled_scan = w.scan;
    w.scan = 0;
    // One scan is the whole picture: refused before more rows cost anything.
    if (!jpeg_has_multiple_scans(cinfo)) std::longjmp(err->jump, 1);
  }
  return decoded;
}

// Whether the file's last scan, the only one that can have been cut short,
// settled past its data (one followed by others ended where its encoder
// ended it). A scan that adds to what earlier scans decoded may end its
// data early on nothing to add (the high coefficients of a smooth photo, a
// refinement with nothing to refine), and is judged only when the file left
// some coefficient's low bits out (`bits_left_out`): then a script that
// stopped refining early and a file cut inside its refinements and closed
// are told apart by what that scan added past its data, and a last scan of
// no data of its own (`last_scan_empty`) is a file cut after its header.
bool last_scan_settled(const jpeg_decompress_struct& cinfo, const SettleWatch& w, bool bits_left_out,
                       bool last_scan_empty) {
  if (!w.blank && !bits_left_out) return true;
  if (w.unsettled_scan != 0 && w.unsettled_scan == cinfo.input_scan_number) return false;
  if (w.scan != cinfo.input_scan_number) return true;
  return !(bits_left_out && last_scan_empty) && scan_settled(w, true);
}

void start_watch(const jpeg_decompress_struct* cinfo, ErrorManager& err, bool blank) {
  SettleWatch& w = err.settle;
  for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
    SettleWatch::Component& c = w.components[i];
    const jpeg_component_info* info = cinfo->cur_comp_info[i];
    if (!info) return;
    const std::int64_t row = std::max<std::int64_t>(1, std::int64_t{cinfo->MCUs_per_row} * info->MCU_blocks);
    for (int p = 1; p <= kSettledPeriod; ++p) c.periods[p - 1] = p;
    c.periods[kSettledPeriod] = static_cast<int>(row);
    c.kept = std::max<std::int64_t>(row, kSettledPeriod);
    if (err.kept_room[i] < c.kept) {
      err.kept_blocks[i] = static_cast<JBLOCK*>(
          (*cinfo->mem->alloc_large)(reinterpret_cast<j_common_ptr>(const_cast<j_decompress_ptr>(cinfo)),
                                     JPOOL_IMAGE, static_cast<std::size_t>(c.kept) * sizeof(JBLOCK)));
      err.kept_room[i] = c.kept;
    }
    c.recent = err.kept_blocks[i];
  }
  w.scan = cinfo->input_scan_number;
  w.blank = blank;
}

void on_progress(j_common_ptr common) {
  if (!common->is_decompressor) return;
  const auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto* err = reinterpret_cast<ErrorManager*>(common->err);
  if (cinfo->input_scan_number > kMaxScans) std::longjmp(err->jump, 1);
  // Called at least once while each scan's header is current. A sequential
  // scan codes every coefficient of its components to the last bit.
  const bool new_scan = err->current_scan != cinfo->input_scan_number;
  if (new_scan) {
    err->current_scan = cinfo->input_scan_number;
    err->scan_starts_blank = true;
  }
  const bool first_bits = !cinfo->progressive_mode || cinfo->Ah == 0;
  const bool last_bit = !cinfo->progressive_mode || cinfo->Al == 0;
  for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
    const jpeg_component_info* c = cinfo->cur_comp_info[i];
    if (!c || c->component_index < 0 || c->component_index >= MAX_COMPONENTS) continue;
    if (new_scan && err->touched[c->component_index]) err->scan_starts_blank = false;
    err->touched[c->component_index] = true;
    const int from = cinfo->progressive_mode ? std::clamp(cinfo->Ss, 0, DCTSIZE2 - 1) : 0;
    const int to = cinfo->progressive_mode ? std::clamp(cinfo->Se, from, DCTSIZE2 - 1) : DCTSIZE2 - 1;
    const std::uint64_t span =
        to - from == 63 ? ~std::uint64_t{0} : ((std::uint64_t{1} << (to - from + 1)) - 1);
    if (first_bits) err->reached[c->component_index] |= span << from;
    if (last_bit) err->coded[c->component_index] |= span << from;
  }
  if (new_scan) {
    // Every arithmetic scan is watched. One that starts its components
    // from nothing is judged by its blocks past its data; a later scan,
    // whose encoder may leave out all of its codes (the high coefficients
    // of a smooth photo, a refinement with nothing to refine), only when
    // the file's bits turn out short (see last_scan_settled).
    const int unsettled = err->settle.unsettled_scan;
    err->settle = {};
    err->settle.unsettled_scan = unsettled;
    if (cinfo->arith_code) start_watch(cinfo, *err, err->scan_starts_blank);
  }
  // The library picks the scan's decoder as the scan starts, before this is
  // called again.
  if (cinfo->arith_code && cinfo->entropy && cinfo->entropy->decode_mcu != watch_blocks) {
    err->decode_mcu = cinfo->entropy->decode_mcu;
    cinfo->entropy->decode_mcu = watch_blocks;
  }
}

// Whether `marks` (the coefficients reached, or those coded to their last
// bit) holds every coefficient of every component. A file of several scans
// that ends early, even at the boundary between two scans and closed with
// an end marker, decodes what never came as zero: its missing components
// grey (refused outright, see every_component_in), its missing
// coefficients as blocks. Zero is what a whole scan gives only for a
// picture of one flat colour, so a picture with coefficients no scan
// reached must be flat all over (see row_flat). Low bits left out are
// no such sign: a progressive script may stop refining any coefficient at
// any point transform (a DC scan at point transform 1 never refined), and
// such a picture is whole as its encoder meant it; only its last scan's
// blocks can tell it from a file cut inside its refinements.
bool every_coefficient_in(const jpeg_decompress_struct& cinfo, const std::uint64_t (&marks)[MAX_COMPONENTS]) {
  if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))) return true;
  for (int i = 0; i < cinfo.num_components && i < MAX_COMPONENTS; ++i)
    if (marks[i] != ~std::uint64_t{0}) return false;
  return true;
}

// Whether every component's DC came in some scan. Every script an encoder
// writes sends each component's DC, so a component no scan reached is a
// file cut before that scan: it decodes as zero, a flat mid-grey level,
// which a flat picture of another colour passes as flat all the same.
bool every_component_in(const jpeg_decompress_struct& cinfo, const std::uint64_t (&reached)[MAX_COMPONENTS]) {
  for (int i = 0; i < cinfo.num_components && i < MAX_COMPONENTS; ++i)
    if ((reached[i] & 1) == 0) return false;
  return true;
}

// Whether the rows of a picture with codes missing are what zero codes
// give: one flat colour.
struct FlatWatch {
  bool from_the_top = false;  // codes are missing for the whole picture
  std::size_t pixel = 4;
  bool have_reference = false;
  JSAMPLE reference[MAX_COMPONENTS];
};

bool row_flat(const jpeg_decompress_struct& cinfo, FlatWatch& watch, const JSAMPLE* row) {
  if (!watch.from_the_top) return true;
  if (!watch.have_reference) {
    std::memcpy(watch.reference, row, watch.pixel);
    watch.have_reference = true;
  }
  for (std::size_t x = 0; x < cinfo.output_width; ++x)
    if (std::memcmp(row + x * watch.pixel, watch.reference, watch.pixel) != 0) return false;
  return true;
}

// The bytes the decoder keeps beside the canvas until its last scan is read:
// every block's 64 coefficients of two bytes, for a picture of several scans.
// Single-scan pictures are decoded a row of blocks at a time.
std::int64_t coefficient_bytes(j_decompress_ptr cinfo) {
  if (!jpeg_has_multiple_scans(cinfo)) return 0;
  std::int64_t total = 0;
  for (int i = 0; i < cinfo->num_components; ++i) {
    const jpeg_component_info& c = cinfo->comp_info[i];
    const auto round_up = [](std::int64_t n, std::int64_t m) { return m > 0 ? (n + m - 1) / m * m : n; };
    total += round_up(c.width_in_blocks, c.h_samp_factor) * round_up(c.height_in_blocks, c.v_samp_factor) *
             DCTSIZE2 * static_cast<std::int64_t>(sizeof(JCOEF));
  }
  return total;
}

}  // namespace

JpegStreamSize jpeg_stream_size(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const auto restart = [](unsigned m) { return m >= 0xD0 && m <= 0xD7; };
  JpegStreamSize size;
  std::size_t pos = 2;
  while (pos + 4 <= bytes.size()) {
    const unsigned marker = at(pos + 1);
    if (at(pos) != 0xFF || marker == 0xFF) {
      ++pos;  // stray or fill bytes before a marker
      continue;
    }
    if (marker == 0xD9) break;
    if (marker == 0x00 || marker == 0x01 || restart(marker) || marker == 0xD8) {
      pos += 2;
      continue;
    }
    pos += 2 + (std::size_t{at(pos + 2)} << 8 | at(pos + 3));
    if (marker != 0xDA) continue;
    ++size.scans;
    // The scan's data runs to the next marker that is no restart; the
    // restart markers in it fill no pixel.
    const std::size_t start = std::min(pos, bytes.size());
    std::size_t markers = 0;
    while (pos + 1 < bytes.size() && !(at(pos) == 0xFF && at(pos + 1) != 0 && !restart(at(pos + 1)))) {
      if (at(pos) == 0xFF && restart(at(pos + 1))) markers += 2, ++pos;
      ++pos;
    }
    size.last_scan_bytes = std::min(pos, bytes.size()) - start - std::min(markers, pos - start);
    size.entropy_bytes += size.last_scan_bytes;
  }
  return size;
}

namespace {

void install(ErrorManager& err) {
  jpeg_std_error(&err.base);
  err.base.error_exit = on_error;
  err.base.emit_message = on_message;
  err.base.output_message = [](j_common_ptr) {};
  err.current_scan = -1;
  err.scan_starts_blank = true;
  err.decode_mcu = nullptr;
  err.settle = {};
  std::fill(std::begin(err.reached), std::end(err.reached), std::uint64_t{0});
  std::fill(std::begin(err.coded), std::end(err.coded), std::uint64_t{0});
  std::fill(std::begin(err.kept_blocks), std::end(err.kept_blocks), nullptr);
  std::fill(std::begin(err.kept_room), std::end(err.kept_room), std::int64_t{0});
  std::fill(std::begin(err.touched), std::end(err.touched), false);
}

// Reads the header of `bytes` into `cinfo`; the caller owns the jump buffer.
int jpeg_pixel_format(const jpeg_decompress_struct& cinfo) {
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      return pixel_format::k8bppIndexed;
    case JCS_CMYK:
    case JCS_YCCK:
      return pixel_format::k32bppCMYK;
    default:
      return pixel_format::k24bppRGB;
  }
}

// What a decode is for: the header alone, the whole picture, or only
// whether a stream (a TIFF strip) is whole, read a row at a time.
enum class Pass { header, picture, check };

struct DecodeState {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress;
  FlatWatch flat;
  Picture* out;
};

// Creates `cinfo`, watched through `progress`, and reads the header of
// `bytes`; the caller owns the jump buffer.
bool read_stream_header(jpeg_decompress_struct& cinfo, jpeg_progress_mgr& progress, std::string_view tables,
                        std::string_view bytes) {
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = on_progress;
  cinfo.progress = &progress;
  if (!tables.empty()) {
    // Tables kept apart from the stream, as TIFF keeps them once for all strips.
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(tables.data()),
                 static_cast<unsigned long>(tables.size()));
    jpeg_read_header(&cinfo, FALSE);
  }
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 0);
  return jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
}

CodecResult decode_into(DecodeState& s, std::string_view tables, std::string_view bytes, Pass pass,
                        ImageInfo* info) {
  jpeg_decompress_struct& cinfo = s.cinfo;
  cinfo.err = &s.err.base;
  install(s.err);
  if (setjmp(s.err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return {};
  }
  if (!read_stream_header(cinfo, s.progress, tables, bytes) ||
      !pixels_allowed(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return {};
  }
  if (pass == Pass::header) {
    *info = {ImageCodec::jpeg, static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height),
             jpeg_pixel_format(cinfo)};
    jpeg_destroy_decompress(&cinfo);
    return codec_ok();
  }
  const JpegStreamSize stream = jpeg_stream_size(bytes);
  const std::int64_t pixels = std::int64_t{cinfo.image_width} * cinfo.image_height;
  if (stream.scans > kMaxScans || stream.scans * pixels > kMaxScanPixels) {
    jpeg_destroy_decompress(&cinfo);
    return {};
  }
  // A stream checked for a TIFF was weighed with the TIFF's other strips.
  // An honest picture may still cost too much: refused before the canvas.
  if (pass == Pass::picture) {
    if (!data_can_fill(stream.entropy_bytes, cinfo.image_width, cinfo.image_height, kJpegPixelsPerByte)) {
      jpeg_destroy_decompress(&cinfo);
      return {};
    }
    const std::int64_t working = coefficient_bytes(&cinfo);
    const char* what = cinfo.progressive_mode            ? "渐进式 JPEG"
                       : jpeg_has_multiple_scans(&cinfo) ? "多扫描 JPEG"
                                                         : "JPEG";
    // Nothing that may jump runs while the refusal (it holds a string) lives.
    if (CodecResult allowed = decode_cost_allowed(cinfo.image_width, cinfo.image_height, working, what);
        !allowed) {
      jpeg_destroy_decompress(&cinfo);
      return allowed;
    }
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // A checked stream keeps the colours libjpeg gives it: only its damage counts.
  if (pass == Pass::picture) cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  cinfo.dct_method = JDCT_ISLOW;
  // A picture of several scans has read them all once this returns.
  jpeg_start_decompress(&cinfo);
  if (!pixels_allowed(cinfo.output_width, cinfo.output_height)) {
    jpeg_destroy_decompress(&cinfo);
    return {};
  }
  // A picture of several scans has read them all: only the last can have
  // been cut short, since one followed by others ended where its encoder
  // ended it.
  const bool bits_left_out = !every_coefficient_in(cinfo, s.err.coded);
  const bool last_scan_empty = stream.last_scan_bytes == 0;
  if (jpeg_has_multiple_scans(&cinfo) &&
      (!every_component_in(cinfo, s.err.reached) ||
       !last_scan_settled(cinfo, s.err.settle, bits_left_out, last_scan_empty))) {
    jpeg_destroy_decompress(&cinfo);
    return {};
  }
  s.flat.from_the_top = !every_coefficient_in(cinfo, s.err.reached);
  s.flat.pixel = static_cast<std::size_t>(std::clamp(cinfo.output_components, 1, MAX_COMPONENTS));
  const std::size_t row_bytes = static_cast<std::size_t>(cinfo.output_width) * s.flat.pixel;
  if (pass == Pass::check) {
    JSAMPARRAY scratch = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                    static_cast<JDIMENSION>(row_bytes), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
      if (jpeg_read_scanlines(&cinfo, scratch, 1) != 1 || !row_flat(cinfo, s.flat, scratch[0])) {
        jpeg_destroy_decompress(&cinfo);
        return {};
      }
    }
    if (!last_scan_settled(cinfo, s.err.settle, bits_left_out, last_scan_empty)) {
      jpeg_destroy_decompress(&cinfo);
      return {};
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return codec_ok();
  }
  Picture& pic = *s.out;
  pic.width = static_cast<int>(cinfo.output_width);
  pic.height = static_cast<int>(cinfo.output_height);
  // Reserved, not touched: rows take memory as they are decoded, so a file
  // whose data runs out early is refused having cost only the rows it filled.
  pic.rgba.reserve(row_bytes * static_cast<std::size_t>(pic.height));
  while (cinfo.output_scanline < cinfo.output_height) {
    const std::int64_t y = cinfo.output_scanline;
    pic.rgba.resize(pic.rgba.size() + row_bytes);
    JSAMPROW row = pic.rgba.data() + static_cast<std::size_t>(y) * row_bytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (!row_flat(cinfo, s.flat, row)) {
      jpeg_destroy_decompress(&cinfo);
      return {};
    }
  }
  if (!last_scan_settled(cinfo, s.err.settle, bits_left_out, last_scan_empty)) {
    jpeg_destroy_decompress(&cinfo);
    return {};
  }
  if (cmyk) {
    // Adobe's writers store CMYK inverted (0 = full ink); others store it plain.
    const bool inverted = cinfo.saw_Adobe_marker;
    for (std::size_t i = 0; i < pic.rgba.size(); i += 4) {
      unsigned c = pic.rgba[i], m = pic.rgba[i + 1], y = pic.rgba[i + 2], k = pic.rgba[i + 3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      pic.rgba[i] = static_cast<JSAMPLE>(c * k / 255);
      pic.rgba[i + 1] = static_cast<JSAMPLE>(m * k / 255);
      pic.rgba[i + 2] = static_cast<JSAMPLE>(y * k / 255);
      pic.rgba[i + 3] = 255;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return codec_ok();
}

struct EncodeState {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  unsigned char* buffer;
  unsigned long size;
};

bool encode_into(EncodeState& s, const Picture& pic, int quality) {
  jpeg_compress_struct& cinfo = s.cinfo;
  cinfo.err = &s.err.base;
  install(s.err);
  s.buffer = nullptr;
  s.size = 0;
  if (setjmp(s.err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &s.buffer, &s.size);
  cinfo.image_width = static_cast<JDIMENSION>(pic.width);
  cinfo.image_height = static_cast<JDIMENSION>(pic.height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t row_bytes = static_cast<std::size_t>(pic.width) * 4;
  if (pic.has_alpha) {
    // JPEG has no transparency: flatten each row over white first.
    JSAMPLE* flat = static_cast<JSAMPLE*>(
        (*cinfo.mem->alloc_large)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, row_bytes));
    while (cinfo.next_scanline < cinfo.image_height) {
      const JSAMPLE* src = pic.rgba.data() + cinfo.next_scanline * row_bytes;
      for (std::size_t i = 0; i < row_bytes; i += 4) {
        flat[i] = over_white(src[i], src[i + 3]);
        flat[i + 1] = over_white(src[i + 1], src[i + 3]);
        flat[i + 2] = over_white(src[i + 2], src[i + 3]);
        flat[i + 3] = 255;
      }
      jpeg_write_scanlines(&cinfo, &flat, 1);
    }
  } else {
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<JSAMPLE*>(pic.rgba.data() + cinfo.next_scanline * row_bytes);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool jpeg_warning_is_damage(int msg_code) {
  // A cut-off file decodes to grey below the cut, whether it simply ends or
  // an end marker follows the cut: a broken picture, not a picture, stopped
  // at once so that a padded file costs no more than the rows it filled.
  // Stray bytes before a marker are harmless and common. A code the
  // arithmetic decoder cannot read ends its scan's decoding, leaving the
  // rest blank. A restart marker that does not come where the encoder wrote
  // one means the intervals after it are lost: a cut closed with an end
  // marker decodes them from nothing, each alike.
  return msg_code == JWRN_JPEG_EOF || msg_code == JWRN_HIT_MARKER || msg_code == JWRN_ARITH_BAD_CODE ||
         msg_code == JWRN_MUST_RESYNC;
}

bool jpeg_info(std::string_view bytes, ImageInfo& info) {
  DecodeState s{};
  return decode_into(s, {}, bytes, Pass::header, &info).ok;
}

bool jpeg_stream_whole(std::string_view tables, std::string_view bytes) {
  DecodeState s{};
  return decode_into(s, tables, bytes, Pass::check, nullptr).ok;
}

CodecResult jpeg_decode(std::string_view bytes, Picture& out) {
  Picture pic;
  DecodeState s{};
  s.out = &pic;
  CodecResult decoded = decode_into(s, {}, bytes, Pass::picture, nullptr);
  if (decoded) out = std::move(pic);
  return decoded;
}

std::string jpeg_encode(const Picture& picture, int quality) {
  EncodeState s{};
  const bool ok = encode_into(s, picture, quality);
  std::string out;
  if (ok && s.buffer) out.assign(reinterpret_cast<const char*>(s.buffer), s.size);
  std::free(s.buffer);
  return out;
}

}  // namespace rt::image_detail
