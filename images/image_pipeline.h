// What every image group of a newly collected product passes through: tall
// pictures cut at their blank bands, small pictures dropped, network pictures
// stored as local JPEG files; and the building blocks other image work reuses
// (fetching a picture, cutting margins, storing a picture when large enough).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/text_helpers.h"
#include "images/gdip_image.h"

namespace lark {

// The image keys of the settings the pipeline reads.
struct ImagePipelineOptions {
  bool split_tall = false;            // "图片_自动分离"
  std::int32_t split_height = 960;    // "图片_自动分离_图片宽高"
  bool filter_small = false;          // "图片_过滤杂图"
  std::int32_t filter_minimum = 250;  // "图片_过滤杂图_图片宽高"
  bool save_all_local = false;        // "图片_网络图全部保存到本地"
};

// The options from stored setting values (`value` gives the stored text of a
// key, empty when missing): the split is on only at "1", the filter and the
// download whenever not "0"/missing, and a size that is not above 0 takes its default.
ImagePipelineOptions image_pipeline_options(const std::function<std::string(std::string_view key)>& value);

// Where the pipeline reports its progress: the collect window's progress
// label and loading panel, and the collect worker's own progress text that
// every line starts with.
class ImageProgressSink {
 public:
  virtual ~ImageProgressSink() = default;
  virtual std::string collect_progress_text() = 0;
  virtual void set_progress_label(std::string_view text) = 0;
  virtual void show_loading_panel() = 0;
};

// The sink the collect window connects; none by default (progress is dropped).
void set_image_progress_sink(std::shared_ptr<ImageProgressSink> sink);
std::shared_ptr<ImageProgressSink> image_progress_sink();

// What the seller is told of an item whose pictures did not all come within
// the item's time.
inline constexpr std::string_view kItemPicturesRanOut = "商品超时：图片未在限时内下载完";

// A picture as it was fetched or read: its bytes, or why none came.
struct ImageFetch {
  std::string bytes;
  // Why no picture came, in the seller's words ("服务器返回 404", "无法连接服务器",
  // "图片文件不存在" …); empty when it came (the bytes may still not decode).
  std::string cause;
  bool stopped = false;  // the job's stop cut it off
  bool ran_out = false;  // the time of the item it was fetched for ran out first

  bool ok() const { return cause.empty(); }
};

// What went wrong with one picture of a product, for the text that names it.
struct PictureTrouble {
  enum class What { None, NotHad, Unusable, NotUploaded };
  What what = What::None;
  std::string cause;
  std::size_t position = 0;  // 1-based within its list; 0 when not known
  bool ran_out = false;      // not had because the item's time ran out: the item is told

  explicit operator bool() const { return what != What::None; }
};

// The one text a picture of a product that did not come, cannot be used or
// was not taken by the platform is told by: which picture, of which kind
// ("主图", "轮播图", "详情图", "SKU图" …), and why:
// "轮播图第2张未能下载：服务器返回 403". The first main picture is the product's
// main picture and has no number.
std::string picture_trouble_text(std::string_view kind, const PictureTrouble& trouble);

// The time by which an item that starts now must have come whole: its page,
// its API answers and its pictures (the whole time of one page).
std::chrono::steady_clock::time_point item_deadline_from_now();

// What came of an item's pictures, gathered by whoever works on the item
// from what each fetch and decode returns: the pictures that did not come
// and why, those that came but cannot be used and why, whether the item's
// time ran out and whether the job's stop cut a fetch short.
class ItemPictures {
 public:
  // A fetch of the picture at `location` (as fetched); one that came adds nothing.
  void note_fetch(const std::string& location, const ImageFetch& got);
  // A picture that came but cannot be used, and why in the seller's words.
  void note_unusable(const std::string& location, std::string cause);
  // What another part of the work on the same item gathered; what was said
  // of a picture first stands.
  void add(const ItemPictures& other);
  bool ran_out() const { return ran_out_; }
  bool stopped() const { return stopped_; }
  // What is known against the picture at `location` (as fetched): not had,
  // or came but unusable; What::None when nothing is.
  PictureTrouble trouble(const std::string& location) const;

 private:
  bool ran_out_ = false;
  bool stopped_ = false;
  std::unordered_map<std::string, std::string> not_had_;
  std::unordered_map<std::string, std::string> unusable_;
};

// The item worked on this thread (collect's intake, publishing one
// product), handed down to every picture fetched for it: the time by which
// its pictures must have come. Every picture fetch_image fetches on that
// thread keeps to the time (a fetch due after it is not made, and returns
// that it ran out). A host that drips a byte now and then would otherwise
// hold one item a minute per picture. While one is open, a picture that did
// not come or cannot be used is kept in its list, to be judged at the item.
// What came of each picture is no part of it: it comes back with the fetch.
// Scopes nest; the innermost rules.
class ItemPictureScope {
 public:
  // Fetches end by `deadline`. With `downloads_only` the time between
  // fetches (uploads, the seller's other work) is not counted against it.
  explicit ItemPictureScope(std::chrono::steady_clock::time_point deadline, bool downloads_only = false);
  ~ItemPictureScope();
  ItemPictureScope(const ItemPictureScope&) = delete;
  ItemPictureScope& operator=(const ItemPictureScope&) = delete;

  // The scope open on this thread; nullptr when none.
  static ItemPictureScope* current();

  std::chrono::steady_clock::time_point deadline() const { return deadline_; }
  // Milliseconds a fetch starting now may take (0 when the time is up); the
  // fetch calls fetch_ended() when done.
  long fetch_starts();
  void fetch_ended();

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point idle_since_;
  bool downloads_only_;
  ItemPictureScope* outer_;
};

// One image group through the pipeline: the rebuilt list ("" when no
// location is left) and what came of its pictures.
struct ProcessedImages {
  std::string list;
  ItemPictures pictures;
};

// Runs split, filter and download over one `ImageList` text as the options
// say and returns the rebuilt list and what came of its pictures. The text is
// trimmed in place. Order is kept; a location is replaced only by the pieces
// or the file that stand for it; a step that leaves nothing changes nothing.
// keep_whole 1 skips the split (SKU images); prefix names downloaded files.
ProcessedImages process_image_group(std::string& image_list, std::string_view folder, int keep_whole,
                                    std::string_view prefix, const ImagePipelineOptions& options);

// Appends each picture's location, or the paths of the pieces it was cut into.
void split_tall_images(const TextArray& images, TextArray& out, bool quiet, std::string_view folder,
                       const ImagePipelineOptions& options);

// Appends the locations of pictures at least `minimum` wide and high, and,
// with an item's scope open, of those that could not be had: they are judged
// at their item, not dropped.
void filter_small_images(const TextArray& images, TextArray& out, bool quiet, std::int32_t minimum);
// The same with its own progress line ("过滤杂图进度：i/n") for each picture,
// for a window other than the collect window.
void filter_small_images(const TextArray& images, TextArray& out, std::int32_t minimum,
                         const std::function<void(std::string_view text)>& progress);

// The picture's file bytes, or why there are none, kept to the time of the
// item's scope when one is open. A
// protocol-relative location ("//host/…") is completed to https in place.
// Only http(s) is fetched; anything else is read as a local file.
ImageFetch fetch_image(std::string& location);
// Only the bytes, for those that just show a picture (previews, thumbnails,
// banners): nothing shown is all a missing picture means there.
std::string load_image_bytes(std::string& location);
// The address load_image_bytes fetches: "//host/…" as https, a "!/format/webp"
// conversion asked for as jpg; anything else unchanged.
void complete_image_location(std::string& location);

// The picture without the given margins (pixels), encoded in `format`; empty
// bytes when it cannot be decoded or nothing would be left.
std::string crop_image_bytes(std::string_view picture, std::int32_t left, std::int32_t bottom,
                             std::int32_t right, std::int32_t top, EncoderFormat format = kEncoderJpeg);

// The last part of a location made safe as a file name: no query text, no
// path or control characters, bounded length; "" when nothing usable is left.
std::string image_location_name(std::string_view location);

// Stores pictures as JPEG files of quality 100. Mode 1 (list mode) names them
// <folder>/<prefix><k>.jpg, moves pictures already lying in the folder, and
// appends each stored path to `out` (a picture that could not be had or
// written keeps its location). Any other mode writes <folder><i>.jpg.
// Returns what came of the pictures.
ItemPictures download_image_list(const TextArray& images, std::string_view folder, bool quiet = false,
                                 TextArray* out = nullptr, int mode = 0, std::string_view prefix = {});

// What came of a picture offered to a file with a size test.
enum class SavedIfLarge {
  Saved,        // it passed the size test and its JPEG file was written
  TooSmall,     // smaller than the minimum in either direction: nothing written
  WriteFailed,  // it passed but could not be written
};

// Writes the picture as a JPEG file when it is at least `minimum` in both
// directions; a minimum below 1 skips the size test.
SavedIfLarge save_image_jpeg_if_large(std::string_view picture, std::string_view path, std::int32_t minimum);

// Moves (renames) a file, replacing the target; false when it could not.
[[nodiscard]] bool move_image_file(std::string_view from, std::string_view to);

}  // namespace lark
