#include "images/image_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <unordered_map>

#include "foundation/http_requests.h"
#include "foundation/typed_numbers.h"
#include "images/raster_image.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "runtime/hooks.h"
#include "runtime/http.h"
#include "runtime/image.h"
#include "runtime/image_resample.h"
#include "runtime/text.h"

namespace lark {
namespace {

constexpr std::string_view kImageListSeparator = "*M*-*FG2*";
// Pictures without blank bands are cut into slices of this many rows.
constexpr int kSliceRows = 1500;
// A longer file name part is cut; file systems allow 255 bytes per name.
constexpr std::size_t kMaxNameBytes = 120;
constexpr long kConnectMs = 15000;
constexpr long kReceiveMs = 30000;
// A picture that takes longer than this is not worth waiting for: the worker
// behind it (publishing, collecting) must come back to its stop button.
constexpr long kTotalMs = 60000;

rt::Hook<std::shared_ptr<ImageProgressSink>> g_sink{"set_image_progress_sink"};

// Read as the main window's settings read them (it tells of a value that does
// not read, which counts as missing here too): "1.5" is no size of 1.
long stored_number(const std::string& text) {
  return static_cast<long>(read_typed_whole(text, kSettingNumber).value_or(0));
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (a != prefix[i]) return false;
  }
  return true;
}

bool is_web_address(std::string_view location) {
  return location.starts_with("//") || starts_with_ignoring_case(location, "http://") ||
         starts_with_ignoring_case(location, "https://");
}

// The trimmed text after the location's last "/" or "\\"; false when it has
// none. Found character by character so that a trail byte of a two-byte
// character is never taken for a separator.
bool last_location_part(std::string_view location, std::string& part) {
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < location.size(); i += rt::gb_char_length(location, i)) {
    if (location[i] == '/' || location[i] == '\\') start = i + 1;
  }
  if (start == std::string_view::npos) return false;
  part = trim_blanks(location.substr(start));
  return true;
}

// Progress lines go to the connected sink unless the caller is quiet.
class Progress {
 public:
  explicit Progress(bool quiet) : sink_(quiet ? nullptr : image_progress_sink()) {
    if (sink_) prefix_ = sink_->collect_progress_text();
  }
  explicit operator bool() const { return sink_ != nullptr; }
  void show(std::string_view text) const {
    if (sink_) sink_->set_progress_label(prefix_ + std::string(text));
  }
  void show_panel() const {
    if (sink_) sink_->show_loading_panel();
  }

 private:
  std::shared_ptr<ImageProgressSink> sink_;
  std::string prefix_;
};

std::string counter(int i, int n) { return std::to_string(i) + "/" + std::to_string(n); }

// The pictures one call of the pipeline fetches. What came of each is kept
// for the caller; for a whole group each network picture is also fetched
// once, so that split, filter and download do not fetch it again.
class PictureFetcher {
 public:
  explicit PictureFetcher(bool whole_group) : whole_group_(whole_group) {}

  ImageFetch load(std::string& location) {
    if (!whole_group_) return fetch_noted(location);
    // Keyed by the address actually fetched, so "//host/a" and its completed
    // form are one picture.
    complete_image_location(location);
    const std::string key = location;
    if (auto it = map_.find(key); it != map_.end()) {
      location = it->second.first;
      return it->second.second;
    }
    // A picture that did not come is not asked for again by the next step:
    // what came of it is already kept.
    ImageFetch got = fetch_noted(location);
    if (starts_with_ignoring_case(location, "http") && total_ + got.bytes.size() <= kLimit) {
      total_ += got.bytes.size();
      map_.emplace(key, std::make_pair(location, got));
    }
    return got;
  }

  // A picture that came but does not decode is kept with its cause, once.
  void note_unusable(const std::string& location, std::string_view bytes, const rt::DecodeFailure& why) {
    if (!bytes.empty() && why.problem != rt::DecodeProblem::none)
      pictures_.note_unusable(location, rt::decode_failure_text(why));
  }

  ItemPictures& pictures() { return pictures_; }

 private:
  ImageFetch fetch_noted(std::string& location) {
    ImageFetch got = fetch_image(location);
    pictures_.note_fetch(location, got);
    return got;
  }

  static constexpr std::size_t kLimit = std::size_t{96} << 20;
  bool whole_group_;
  std::unordered_map<std::string, std::pair<std::string, ImageFetch>> map_;
  std::size_t total_ = 0;
  ItemPictures pictures_;
};

ImageFetch picture_not_had(std::string cause) { return ImageFetch{{}, std::move(cause), false}; }

ImageFetch http_get_image(const std::string& url) {
  ItemPictureScope* item = ItemPictureScope::current();
  long total = kTotalMs;
  if (item) {
    const long left = item->fetch_starts();
    if (left <= 0) {
      ImageFetch got = picture_not_had("图片未在限时内下载完");
      got.ran_out = true;
      return got;
    }
    total = std::min(total, left);
  }
  struct Ended {
    ItemPictureScope* item;
    ~Ended() {
      if (item) item->fetch_ended();
    }
  } ended{item};
  rt::HttpTransfer transfer;
  transfer.set_method("GET");
  transfer.set_url(url);
  transfer.set_follow_redirects(true);
  transfer.set_timeouts(kConnectMs, kReceiveMs);
  transfer.set_total_timeout(total);
  transfer.set_body_kind(rt::HttpBodyKind::Picture);
  // Only formats the decoders read: a server that picks the format from this
  // header must not answer with one that would be dropped as unreadable.
  transfer.set_header("Accept", "image/jpeg,image/png,image/gif,image/bmp,image/tiff");
  // Cut at the item's time rather than by the picture's own limits: the
  // item ran out.
  const auto failed = [&] {
    const bool ran_out = item && transfer.failure() == rt::HttpFailure::NoAnswerInTime &&
                         std::chrono::steady_clock::now() + std::chrono::seconds(1) >= item->deadline();
    ImageFetch got = picture_not_had(transfer.failure_text());
    if (got.cause.empty()) got.cause = "网络错误";
    got.stopped = transfer.failure() == rt::HttpFailure::Stopped;
    got.ran_out = ran_out;
    return got;
  };
  if (!transfer.start()) return failed();
  if (transfer.status() < 200 || transfer.status() > 299)
    return picture_not_had(http_status_cause(transfer.status()));
  std::string body;
  char buffer[64 * 1024];
  long n;
  while ((n = transfer.read(buffer, sizeof buffer)) > 0) {
    if (body.size() + static_cast<std::size_t>(n) > rt::kMaxImageInputBytes)
      return picture_not_had("图片过大");
    body.append(buffer, static_cast<std::size_t>(n));
  }
  if (n < 0) return failed();
  return ImageFetch{std::move(body), {}, false};
}

// The first frame, or false with the cause kept by the fetcher.
bool decode_first(PictureFetcher& fetcher, const std::string& location, std::string_view bytes,
                  rt::Picture& picture) {
  rt::DecodeFailure why;
  if (bytes.size() < 5) {
    why.problem = rt::DecodeProblem::unreadable;
    fetcher.note_unusable(location, bytes, why);
    return false;
  }
  why = rt::decode_image(bytes, picture, rt::FrameChoice::first).failure;
  if (why.problem == rt::DecodeProblem::none) return true;
  fetcher.note_unusable(location, bytes, why);
  return false;
}

// The first frame as an encoder without transparency shows it.
bool decode_flat(PictureFetcher& fetcher, const std::string& location, std::string_view bytes,
                 rt::Picture& picture) {
  if (!decode_first(fetcher, location, bytes, picture)) return false;
  rt::flatten_onto_white(picture);
  return true;
}

// A JPEG decodes to exactly the size its header gives, so one whose header
// is short enough need not be decoded to know it stays whole.
bool jpeg_no_taller_than(std::string_view bytes, int rows) {
  rt::ImageInfo info;
  return rt::detect_image_codec(bytes) == rt::ImageCodec::jpeg && rt::read_image_info(bytes, info) &&
         info.height <= rows;
}

SavedIfLarge save_picture_if_large(const rt::Picture& picture, std::string_view path, std::int32_t minimum) {
  if (minimum >= 1 && (picture.width < minimum || picture.height < minimum)) return SavedIfLarge::TooSmall;
  const std::string jpeg = rt::encode_image(picture, rt::ImageEncoding::jpeg, 100);
  return !jpeg.empty() && rt::write_file(path, jpeg) ? SavedIfLarge::Saved : SavedIfLarge::WriteFailed;
}

// A content pixel is one whose colour value R + 256 G + 65536 B lies strictly
// between 2000000 and 15000000: in effect neither near-white nor near-black blue.
bool row_has_content(const rt::Picture& p, int y) {
  const std::uint8_t* px = p.rgba.data() + static_cast<std::size_t>(y) * p.width * 4;
  for (int x = 0; x < p.width; ++x, px += 4) {
    const std::int32_t c = px[0] + 256 * px[1] + 65536 * px[2];
    if (c > 2000000 && c < 15000000) return true;
  }
  return false;
}

// One picture's pieces; `failed` when a piece passed the size test but could
// not be written.
struct Pieces {
  int count = 0;
  TextArray paths;
  bool failed = false;
};

void store_piece(const rt::Picture& p, int top, int rows, std::int32_t minimum, std::string_view folder,
                 const std::string& name, const std::string& label, const Progress& progress,
                 Pieces& pieces) {
  rt::Picture piece;
  if (!rt::crop_picture(p, 0, top, p.width, rows, piece)) return;
  ++pieces.count;
  progress.show(label + "，正在分离大长图：" + std::to_string(pieces.count));
  const std::string path = rt::join_path(folder, name + "_" + std::to_string(pieces.count) + ".jpg");
  const SavedIfLarge stored = save_picture_if_large(piece, path, minimum);
  if (stored == SavedIfLarge::Saved) pieces.paths.push_back(path);
  if (stored == SavedIfLarge::WriteFailed) pieces.failed = true;
}

// The picture's name, made distinct from the names earlier pictures of the
// same call used, so that their pieces never overwrite each other.
std::string distinct_name(const std::string& name, std::set<std::string>& used) {
  std::string candidate = name;
  for (int k = 2; !used.insert(candidate).second; ++k) candidate = name + "(" + std::to_string(k) + ")";
  return candidate;
}

void split_images(const TextArray& images, TextArray& out, bool quiet, std::string_view folder,
                  const ImagePipelineOptions& options, PictureFetcher& fetcher) {
  const Progress progress(quiet);
  const int n = static_cast<int>(images.size());
  std::set<std::string> used_names;
  for (int i = 1; i <= n; ++i) {
    const std::string label = "，图片处理进度：" + counter(i, n);
    progress.show(label);
    std::string location = images[i - 1];
    rt::Picture p;
    const std::string bytes = fetcher.load(location).bytes;
    if (jpeg_no_taller_than(bytes, options.split_height) || !decode_flat(fetcher, location, bytes, p) ||
        p.height <= options.split_height) {
      out.push_back(location);
      continue;
    }
    const std::string name = distinct_name(image_location_name(location), used_names);

    Pieces pieces;
    int run = -1;
    for (int y = 0; y < p.height; ++y) {
      const bool content = row_has_content(p, y);
      if (content && run < 0) {
        run = y;
      } else if (!content && run >= 0 && y >= run + 2) {
        store_piece(p, run, y - run, options.filter_minimum, folder, name, label, progress, pieces);
        run = -1;
      }
    }
    if (pieces.count > 0) {
      // Content that reaches the bottom edge is the last piece, not lost.
      if (run >= 0 && p.height - run >= 2)
        store_piece(p, run, p.height - run, options.filter_minimum, folder, name, label, progress, pieces);
    } else if (p.height < kSliceRows + 1) {
      out.push_back(location);
      continue;
    } else {
      for (int top = 0; top < p.height;) {
        int end = std::min(top + kSliceRows, p.height);
        if (p.height - end < 2) end = p.height;  // a last row or so joins the slice above
        store_piece(p, top, end - top, 0, folder, name, label, progress, pieces);
        top = end;
      }
    }
    // A picture whose pieces could not be written stays whole rather than vanish.
    if (pieces.failed) {
      out.push_back(location);
    } else {
      out.insert(out.end(), pieces.paths.begin(), pieces.paths.end());
    }
  }
}

void filter_images(const TextArray& images, TextArray& out, bool quiet, std::int32_t minimum,
                   PictureFetcher& fetcher, const std::function<void(std::string_view)>& report = {}) {
  const Progress progress(quiet || report);
  const int n = static_cast<int>(images.size());
  for (int i = 1; i <= n; ++i) {
    if (report)
      report("过滤杂图进度：" + counter(i, n));
    else
      progress.show("，过滤杂图进度：" + counter(i, n));
    std::string location = images[i - 1];
    // The header gives the size without decoding every pixel.
    rt::ImageInfo info;
    const ImageFetch got = fetcher.load(location);
    // One that did not come for an item stays, to be told at the item rather
    // than leave it a picture short.
    if (!got.ok() && ItemPictureScope::current()) {
      out.push_back(location);
      continue;
    }
    if (got.bytes.size() < 5 || !rt::read_image_info(got.bytes, info)) {
      // What came is no picture (a host's own page in its place): for an
      // item it stays with its cause, as one that did not come stays, rather
      // than leave the item a picture short without a word.
      if (!ItemPictureScope::current()) continue;
      rt::Picture picture;
      if (!decode_first(fetcher, location, got.bytes, picture)) {
        out.push_back(location);
        continue;
      }
      info.width = picture.width;
      info.height = picture.height;
    }
    if (info.width >= minimum && info.height >= minimum) out.push_back(location);
  }
}

bool store_as_jpeg(std::string& location, const std::string& target, PictureFetcher& fetcher) {
  const std::string bytes = fetcher.load(location).bytes;
  rt::Picture picture;
  if (!decode_first(fetcher, location, bytes, picture)) return false;
  const std::string jpeg = rt::encode_image(picture, rt::ImageEncoding::jpeg, 100);
  return !jpeg.empty() && rt::write_file(target, jpeg);
}

void download_images_into(const TextArray& images, std::string_view folder, bool quiet, TextArray* out,
                          int mode, std::string_view prefix, PictureFetcher& fetcher) {
  const Progress progress(quiet);
  progress.show_panel();
  const int n = static_cast<int>(images.size());
  int k = 0;
  for (int i = 1; i <= n; ++i) {
    progress.show("，正在下载第" + counter(i, n) + "个图片，请等待...");
    std::string location = images[i - 1];
    if (mode != 1) {
      store_as_jpeg(location, std::string(folder) + std::to_string(i) + ".jpg", fetcher);
      continue;
    }
    // Only a location without any last part is passed over. The stored file is
    // named by the prefix, so a last part that gives no safe name ("?id=5") is
    // still downloaded rather than dropped from the group.
    const std::string name = image_location_name(location);
    std::string last;
    if (name.empty() && (!last_location_part(location, last) || last.empty())) continue;
    ++k;
    const std::string target = rt::join_path(folder, std::string(prefix) + std::to_string(k) + ".jpg");
    bool stored;
    if (!name.empty() && rt::join_path(folder, name) == location) {
      stored = location == target || rt::move_file(location, target);
    } else {
      stored = store_as_jpeg(location, target, fetcher);
    }
    // What could not be had or written keeps its location, so it is not lost.
    if (out) out->push_back(stored ? target : location);
  }
}

}  // namespace

ImagePipelineOptions image_pipeline_options(const std::function<std::string(std::string_view key)>& value) {
  ImagePipelineOptions o;
  o.split_tall = stored_number(value("图片_自动分离")) == 1;
  const long split_height = stored_number(value("图片_自动分离_图片宽高"));
  o.split_height =
      split_height > 0 && split_height <= INT32_MAX ? static_cast<std::int32_t>(split_height) : 960;
  o.filter_small = stored_number(value("图片_过滤杂图")) != 0;
  const long minimum = stored_number(value("图片_过滤杂图_图片宽高"));
  o.filter_minimum = minimum > 0 && minimum <= INT32_MAX ? static_cast<std::int32_t>(minimum) : 250;
  o.save_all_local = stored_number(value("图片_网络图全部保存到本地")) != 0;
  return o;
}

namespace {
thread_local ItemPictureScope* t_item_pictures = nullptr;
}  // namespace

std::chrono::steady_clock::time_point item_deadline_from_now() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(rt::http_page_total_ms());
}

ItemPictureScope::ItemPictureScope(std::chrono::steady_clock::time_point deadline, bool downloads_only)
    : deadline_(deadline),
      idle_since_(std::chrono::steady_clock::now()),
      downloads_only_(downloads_only),
      outer_(t_item_pictures) {
  t_item_pictures = this;
}

ItemPictureScope::~ItemPictureScope() { t_item_pictures = outer_; }

ItemPictureScope* ItemPictureScope::current() { return t_item_pictures; }

long ItemPictureScope::fetch_starts() {
  const auto now = std::chrono::steady_clock::now();
  if (downloads_only_) deadline_ += now - idle_since_;
  idle_since_ = now;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count();
  return left > 0 ? static_cast<long>(left) : 0;
}

void ItemPictureScope::fetch_ended() { idle_since_ = std::chrono::steady_clock::now(); }

void ItemPictures::note_fetch(const std::string& location, const ImageFetch& got) {
  if (got.ran_out) ran_out_ = true;
  if (got.ok()) return;
  if (got.stopped) stopped_ = true;
  not_had_.try_emplace(location, got.cause);
}

void ItemPictures::note_unusable(const std::string& location, std::string cause) {
  unusable_.try_emplace(location, std::move(cause));
}

void ItemPictures::add(const ItemPictures& other) {
  ran_out_ = ran_out_ || other.ran_out_;
  stopped_ = stopped_ || other.stopped_;
  for (const auto& [location, cause] : other.not_had_) not_had_.try_emplace(location, cause);
  for (const auto& [location, cause] : other.unusable_) unusable_.try_emplace(location, cause);
}

PictureTrouble ItemPictures::trouble(const std::string& location) const {
  if (const auto it = not_had_.find(location); it != not_had_.end())
    return PictureTrouble{PictureTrouble::What::NotHad, it->second, 0};
  if (const auto it = unusable_.find(location); it != unusable_.end())
    return PictureTrouble{PictureTrouble::What::Unusable, it->second, 0};
  return {};
}

std::string picture_trouble_text(std::string_view kind, const PictureTrouble& trouble) {
  std::string text(kind);
  // A product has one main picture: only a list of them downloaded by
  // themselves names which.
  if (trouble.position > (kind == "主图" ? 1u : 0u)) text += "第" + std::to_string(trouble.position) + "张";
  switch (trouble.what) {
    case PictureTrouble::What::NotHad:
      text += "未能下载";
      break;
    case PictureTrouble::What::Unusable:
      text += "无法使用";
      break;
    case PictureTrouble::What::NotUploaded:
      text += "上传失败";
      break;
    case PictureTrouble::What::None:
      return {};
  }
  return text + "：" + trouble.cause;
}

void set_image_progress_sink(std::shared_ptr<ImageProgressSink> sink) { g_sink.set(std::move(sink)); }

std::shared_ptr<ImageProgressSink> image_progress_sink() { return g_sink.get(); }

ProcessedImages process_image_group(std::string& image_list, std::string_view folder, int keep_whole,
                                    std::string_view prefix, const ImagePipelineOptions& options) {
  TextArray list;
  split_text_to_list(image_list, "", kImageListSeparator, list);
  PictureFetcher fetcher(true);
  if (options.split_tall && keep_whole == 0) {
    TextArray out;
    split_images(list, out, false, folder, options, fetcher);
    if (!out.empty()) list = std::move(out);
  }
  if (options.filter_small) {
    TextArray out;
    filter_images(list, out, false, options.filter_minimum, fetcher);
    if (!out.empty()) list = std::move(out);
  }
  if (options.save_all_local) {
    TextArray out;
    download_images_into(list, folder, false, &out, 1, prefix, fetcher);
    if (!out.empty()) list = std::move(out);
  }
  return {list.empty() ? std::string() : join_list_to_text(list, kImageListSeparator),
          std::move(fetcher.pictures())};
}

void split_tall_images(const TextArray& images, TextArray& out, bool quiet, std::string_view folder,
                       const ImagePipelineOptions& options) {
  PictureFetcher fetcher(false);
  split_images(images, out, quiet, folder, options, fetcher);
}

void filter_small_images(const TextArray& images, TextArray& out, bool quiet, std::int32_t minimum) {
  PictureFetcher fetcher(false);
  filter_images(images, out, quiet, minimum, fetcher);
}

void filter_small_images(const TextArray& images, TextArray& out, std::int32_t minimum,
                         const std::function<void(std::string_view text)>& progress) {
  PictureFetcher fetcher(false);
  filter_images(images, out, true, minimum, fetcher, progress);
}

void complete_image_location(std::string& location) {
  // Only the protocol-relative form is completed, and as https, so nobody on
  // the path can swap the picture; a "//" inside a path is data.
  if (location.starts_with("//")) location = "https:" + location;
  if (is_web_address(location) && location.find("!/format/webp") != std::string::npos)
    location = replace_all(location, "webp", "jpg");
}

namespace {

ImageFetch read_picture_file(const std::string& location) {
  const std::int64_t size = rt::file_size(location);
  if (!rt::file_exists(location) || size < 0) return picture_not_had("图片文件不存在");
  if (static_cast<std::uint64_t>(size) > rt::kMaxImageInputBytes) return picture_not_had("图片过大");
  std::string bytes = rt::read_file(location);
  if (bytes.empty() && size > 0) return picture_not_had("图片文件无法读取");
  return ImageFetch{std::move(bytes), {}, false};
}

}  // namespace

ImageFetch fetch_image(std::string& location) {
  complete_image_location(location);
  ImageFetch got = is_web_address(location) ? http_get_image(location) : read_picture_file(location);
  // A host that answers a picture with nothing sent no picture: told as one
  // that did not come, not passed over as one too small to keep.
  if (got.ok() && got.bytes.empty())
    got.cause = is_web_address(location) ? "服务器未发来图片" : "图片文件为空";
  return got;
}

std::string load_image_bytes(std::string& location) { return fetch_image(location).bytes; }

std::string crop_image_bytes(std::string_view picture, std::int32_t left, std::int32_t bottom,
                             std::int32_t right, std::int32_t top, EncoderFormat format) {
  RasterImage image;
  if (!image.load_image(picture)) return {};
  const std::int32_t w = image.width(), h = image.height();
  if (!image.crop(left, bottom, w - 1 - right, h - 1 - top)) return {};
  return reencode_image(image.bytes(), format);
}

std::string image_location_name(std::string_view location) {
  // The query and fragment of a web address are no part of its name, also
  // when they hold a "/" ("a.jpg?imageView2/2/w/800" is named a.jpg).
  if (is_web_address(location)) location = location.substr(0, location.find_first_of("?#"));
  std::string last;
  if (!last_location_part(location, last)) return {};
  std::string name;
  for (std::size_t i = 0; i < last.size();) {
    const std::size_t len = rt::gb_char_length(last, i);
    const char c = last[i];
    if (len == 1 && (c == '?' || c == '#')) break;  // query text is no part of a file name
    const bool unsafe = len == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ':' ||
                                     c == '*' || c == '"' || c == '<' || c == '>' || c == '|');
    if (!unsafe) {
      if (name.size() + len > kMaxNameBytes) break;
      name.append(last, i, len);
    }
    i += len;
  }
  name = trim_blanks(name);
  if (name.find_first_not_of('.') == std::string::npos) return {};
  return name;
}

ItemPictures download_image_list(const TextArray& images, std::string_view folder, bool quiet, TextArray* out,
                                 int mode, std::string_view prefix) {
  PictureFetcher fetcher(false);
  download_images_into(images, folder, quiet, out, mode, prefix, fetcher);
  return std::move(fetcher.pictures());
}

SavedIfLarge save_image_jpeg_if_large(std::string_view picture, std::string_view path, std::int32_t minimum) {
  GdipImage image;
  image.load_bytes(picture);
  std::int32_t w = 0, h = 0;
  image.read_size(w, h);
  if (minimum >= 1 && (w < minimum || h < minimum)) return SavedIfLarge::TooSmall;
  return image.save_file(path, kEncoderJpeg, 100) ? SavedIfLarge::Saved : SavedIfLarge::WriteFailed;
}

bool move_image_file(std::string_view from, std::string_view to) { return rt::move_file(from, to); }

}  // namespace lark
