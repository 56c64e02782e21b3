// The one data-manager object: working folders, product data files and the
// shop store. Each store takes its own lock, so calls from the window thread
// and from workers never overlap on one file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "images/image_pipeline.h"
#include "store/shop_store.h"

namespace lark {

// A product store call's result (see product_record.h for the modes).
enum class ProductResult {
  Busy = -4,          // this thread's own earlier call is inside the store; the seller has been told
  Damaged = -3,       // the day file is damaged; the store has told the seller
  BadKey = -2,        // the key has no "---"
  CannotCreate = -1,  // the day file could not be made
  Failed = 0,         // the file could not be opened, or a write did not reach it
  Done = 1,
  NotFound = 4,   // no such file, or no record with that number
  Unchanged = 5,  // read: the stored saved time equals the one given
};

// What a product store call answered: its result; for a reservation that is
// Done, the number reserved; and why a CannotCreate or Failed came, naming
// the file or folder for the seller ("商品数据文件夹只读，无法写入：…"),
// empty otherwise.
// `met_in_front`: the cause is a wait that gave up on another program's
// write, met by a call queued in front of this one, which ended at once with
// that answer. Whether the seller was told depends on that call: a 保存
// tells its failure, a quiet read does not.
struct ProductCall {
  ProductResult result = ProductResult::Failed;
  long long number = 0;
  std::string cause;
  bool met_in_front = false;
};

// Products appended to one file, each record's values in field order as
// mode 6 takes them (field 2 "0" and field 3 "未发布" unless held).
struct ProductRecordsAppend {
  std::string path;  // the file; made when missing
  std::vector<std::vector<std::string>> records;
};
// Every record was written (Done), or none was: the call's result and cause
// as ProductCall's.
struct ProductRecordsAppended {
  ProductResult result = ProductResult::Failed;
  std::size_t appended = 0;
  std::string cause;
  bool met_in_front = false;
};
// One product of a read of many: as mode 3 answers it, its 59 values when Done.
struct ProductRecordRead {
  ProductResult result = ProductResult::Failed;
  std::vector<std::string> values;
  std::string cause;
};

class LocalStore {
 public:
  // "goods", "download", "categories", "temp" and "shop" under the program folder.
  void make_working_folders();
  // The image save folder with `name` appended directly.
  void make_image_folder(std::string_view name);

  // Product data files; see product_record.h for the modes and results.
  [[nodiscard]] ProductCall product_record(int mode, std::vector<std::string>* fields = nullptr,
                                           std::string* key = nullptr, std::string_view saved_time = {},
                                           int field_number = 0, std::string* value = nullptr,
                                           const std::vector<int>* field_numbers = nullptr);

  // Many products of one file in one call and one transaction each; see
  // product_record.h.
  [[nodiscard]] ProductRecordsAppended append_product_records(const ProductRecordsAppend& append);
  [[nodiscard]] std::vector<ProductRecordRead> read_product_records(const std::vector<std::string>& keys);

  // The shop store; see shop_store.h for the modes and results.
  [[nodiscard]] ShopResult shop_record(ShopMode mode, const ShopRecord& values = {},
                                       const ShopListSink* list = nullptr);

  // Product image download, returning what came of the pictures; see
  // download_image_list and save_image_jpeg_if_large in images/image_pipeline.h.
  ItemPictures download_images(const std::vector<std::string>& images, std::string_view folder,
                               bool quiet = false, std::vector<std::string>* out = nullptr, int mode = 0,
                               std::string_view prefix = {});
  SavedIfLarge save_image_if_large(std::string_view picture, std::string_view path, std::int32_t minimum);
};

// The program's one instance.
LocalStore& local_store();

// Shows a store failure to the seller (a "提示" box with the warning icon).
// Until the window layer installs one, failures are only returned.
using StoreMessageBox = std::function<void(std::string_view text)>;
void set_store_message_box(StoreMessageBox show);
void show_store_message(std::string_view text);

// A text read as an integer the way stored numbers are read: leading blanks,
// a sign and the digits that follow; anything else reads as 0.
long long text_to_int64(std::string_view text);

// The current time as Unix milliseconds; tests fix it.
std::int64_t store_unix_ms();
void set_store_clock(std::function<std::int64_t()> unix_ms);  // empty: the system clock

}  // namespace lark
