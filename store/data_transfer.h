// Product data files in and out of the program: the export of list rows into
// new product data files (in parts when the seller asks), the import of such
// a file into the main list, and the page of links. Each job asks for its
// file or folder on the window thread and then works on a job of the main
// window, with its progress in 标签_小提示2; the main window's close query
// (the frame's) stops it after its current product.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"
#include "runtime/forms_commands.h"
#include "runtime/recorddb.h"

namespace lark {

struct DataJobHooks {
  // The main window's product-file dialog (通用对话框1).
  std::function<rt::FileDialogOptions()> product_file_dialog;
  // Disables (true) or enables the main window's product buttons, category
  // controls and toolbar.
  std::function<void(bool disabled)> set_main_buttons_enabled;
};
void set_data_job_hooks(DataJobHooks hooks);

// The popup's data entries: 导出全部, 导出选中, 导出全部网址, 导出选中网址, 导入数据.
void add_data_job_entries(rt::Menu menu);

// True from the start of a data job until its end has reached the window.
bool data_job_active();

// 是 to a "是否停止" question (the batch edit's or the data job's), after the
// box has asked its own job to stop and end: the other job, if at work, is
// asked the same, and the program ends once the last of them has stopped,
// not while another still writes.
void stop_jobs_and_end();
// 否 to either question: the program goes on once the jobs have stopped.
void keep_running_after_stops();
// Each job's end: the program ends here when 是 was answered and no job is left.
void end_if_asked_and_idle();

// The menu handlers: the dialog here, the work on a job.
void export_products_thread(bool all);
void export_links_thread(bool all);
void import_product_data_file();
// The jobs' work, on the calling thread (a job's, in the program).
void export_products(bool all, const std::string& folder);
void export_links(bool all, const std::string& folder);
void import_products_from(const std::string& path);

// ---- Rules of the files

// "<year>年<month>月<day>日<h>时<m>分<s>秒" without leading zeros, shorter when the time has no seconds,
// minutes or hours.
std::string export_time_text(std::int64_t unix_ms);
// The export file of a whole export (`part` 0) or of part `part` holding
// `count` products; the first name of the series that names no file yet.
std::string export_file_name(std::string_view folder, int part, int count, std::string_view time);

// The import's progress after `read` records of a file said to hold `total`
// (0 when the file could not tell).
std::string import_progress_text(std::size_t read, std::int64_t total);

// The number of products of each export file: one file of `total` with a
// part size of 0, else parts of `part_size` and the rest in the last.
std::vector<int> export_part_sizes(int total, int part_size);

// One product of the link page.
struct LinkPageRow {
  std::string image;  // first main image: an http(s) address or a local picture path
  std::string title;
  std::string url;  // source item address
};
// The page, every outside text escaped; an address that is not http(s) (or,
// for a picture, a local file) leaves its attribute empty. `maker` is the
// vendor's address, left out with its parentheses when empty.
std::string link_export_page(const std::vector<LinkPageRow>& rows, std::string_view statistics,
                             std::string_view maker);
std::string html_escape(std::string_view text);

// A product data file opened for the import. It holds the file only while
// it reads it, and its walk lets go between batches of records, so a save or
// a pick of the same file goes through during an import. Nothing is written
// to the file.
class ProductFileReader {
 public:
  explicit ProductFileReader(std::string_view path);
  ~ProductFileReader();
  ProductFileReader(const ProductFileReader&) = delete;
  ProductFileReader& operator=(const ProductFileReader&) = delete;

  // False when the file does not open with the password or lacks a product field.
  bool opened() const;
  // Why it did not open, naming the file (and the program whose write a
  // wait gave up on); empty when it opened or was given no path.
  const std::string& cause() const;
  // Deleted-marked records included.
  std::int64_t record_count() const;
  // The records the walk has passed so far, deleted-marked ones included:
  // its progress over record_count().
  std::int64_t walked() const;
  // Hands the values of the 59 product fields (by name) of every record, in
  // record order, to `each`; false from it ends the walk. False when the file
  // does not open with the password, lacks a product field or fails while read;
  // with `unread`, damaged pages are passed over and their records counted there.
  bool walk(const std::function<bool(const TextArray& fields)>& each, rt::RecordDb::Unread* unread = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace lark
