#include "store/data_transfer.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>

#include "foundation/time_and_files.h"
#include "foundation/vendor_service.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "runtime/hooks.h"
#include "runtime/process.h"
#include "runtime/recorddb.h"
#include "runtime/text.h"
#include "store/app_flags.h"
#include "store/batch_edit_window.h"
#include "store/editor_state.h"
#include "store/list_commands.h"
#include "store/local_store.h"
#include "store/local_store_settings.h"
#include "store/main_list.h"
#include "store/product_record.h"
#include "store/product_records.h"
#include "store/sku_map.h"
#include "store/unreadable_settings.h"

namespace lark {
namespace {

constexpr std::string_view kProgressLabel = "标签_小提示2";
constexpr std::string_view kImportFailed = "商品数据文件打开失败";
constexpr const char* kDataEntries[] = {"导出全部", "导出选中", "导出全部网址", "导出选中网址", "导入数据"};
// Rows of an import go into the list at least this many at a time, and at most the second.
constexpr std::size_t kImportBatch = 200;
constexpr std::size_t kImportBatchMost = 10'000;

rt::Hook<DataJobHooks> g_hooks{"set_data_job_hooks"};
std::atomic<bool> g_job_active{false};
// The running job; a dropped handle would stop it. Its entries are disabled
// until it has ended, so a new job never replaces a running one.
rt::Guarded<rt::Job> g_job;

DataJobHooks hooks() { return g_hooks.get(); }

void set_buttons_disabled(bool disabled) {
  if (auto set = hooks().set_main_buttons_enabled) set(disabled);
}

void tell(std::string_view text, rt::Icon icon = rt::Icon::Warning) {
  const rt::Window owner = main_list_window();
  rt::MessageBoxOptions options;
  options.icon = icon;
  options.owner = owner.loaded() ? &owner : nullptr;
  rt::job_message_box(text, "提示", options);
}

void show_progress(std::string_view text) { main_list_window().label(kProgressLabel).set_text(text); }

// Only one data job at a time: its entries stay disabled until it has ended.
void enable_data_entries(bool on) {
  rt::Menu menu = main_list_window().popup_menu(kMainListPopup);
  for (const char* caption : kDataEntries) menu.set_item_enabled(caption, on);
}

void start_data_job(std::function<void()> work, std::string name) {
  enable_data_entries(false);
  DataJobStopRequested = 0;
  g_job_active = true;
  rt::JobOptions options;
  options.name = std::move(name);
  options.on_finished = [] {
    enable_data_entries(true);
    g_job_active = false;
    // A stop with 是 answered after the job's own last look at it: the
    // close's question (on this thread) sees the job ended, or this sees it.
    end_if_asked_and_idle();
  };
  g_job.set(main_list_window().start_job(std::move(work), options));
}

bool stop_asked() { return DataJobStopRequested.load() == 1 || rt::job_stop_requested(); }

// The end every job shares once its loop is over.
void finish_data_job() {
  show_progress("");
  DataJobRunning = 0;
  set_buttons_disabled(false);
  // The program ends with the job's end reaching the window (start_data_job).
}

std::string with_slash(std::string_view folder) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

// The rows a job works on: every row, or the selected ones.
std::vector<int> job_rows(bool all, int row_count) {
  std::vector<int> rows;
  if (all) {
    for (int i = 0; i < row_count; ++i) rows.push_back(i);
  } else {
    get_selected_rows(main_product_list(), rows);
  }
  return rows;
}

// Asks for the folder of an export; "" when the seller chose none or nothing is to be exported.
std::string ask_export_folder(bool all) {
  rt::ListView list = main_product_list();
  std::vector<int> rows;
  if (!all && get_selected_rows(list, rows) == 0) {
    tell("还未选择商品，请选择");
    return {};
  }
  if (all && list.row_count() == 0) {
    tell("商品列表中还没有商品");
    return {};
  }
  const rt::Window owner = main_list_window();
  rt::FileDialogOptions dialog;
  dialog.title = "请选择保存的位置";
  dialog.owner = owner.loaded() ? &owner : nullptr;
  return rt::folder_dialog(dialog);
}

bool http_address(std::string_view url) {
  const std::string lower = [&] {
    std::string s(url.substr(0, 8));
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }();
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// A picture of the page: a web address as it is, a local picture as a file address.
std::string picture_source(std::string_view image) {
  if (http_address(image)) return std::string(image);
  if (!image.empty() && image.front() == '/' && rt::file_exists(image)) {
    std::string url = "file://";
    for (unsigned char c : image) {
      const bool plain = std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~';
      if (plain) {
        url += static_cast<char>(c);
      } else {
        static const char hex[] = "0123456789ABCDEF";
        url += '%';
        url += hex[c >> 4];
        url += hex[c & 15];
      }
    }
    return url;
  }
  return {};
}

// The page's texts are program text (GB18030); a file address is written in
// the bytes of the file name, which the page's own charset does not change.
std::string page_maker(std::string_view maker) { return maker.empty() ? "" : "(" + html_escape(maker) + ")"; }

}  // namespace

bool data_job_active() { return g_job_active.load(); }

void stop_jobs_and_end() {
  // The box's own job has its flags set by the box; the other job's are set
  // only while it runs, as each job clears its stop flag when it starts.
  if (data_job_active()) {
    DataJobStopRequested = 1;
    ExitAfterStop = 1;
  }
  if (BatchEditRunning.load() == 1) {
    BatchEditStopRequested = 1;
    BatchEditEndAfterStop = 1;
  }
  end_if_asked_and_idle();
}

void keep_running_after_stops() {
  ExitAfterStop = 0;
  BatchEditEndAfterStop = 0;
}

void end_if_asked_and_idle() {
  const bool asked = (DataJobStopRequested.load() == 1 && ExitAfterStop.load() == 1) ||
                     (BatchEditStopRequested.load() == 1 && BatchEditEndAfterStop.load() == 1);
  // Each job marks itself done before it looks here: of two ending together,
  // the later one sees the other done and ends the program.
  if (asked && BatchEditRunning.load() != 1 && DataJobRunning.load() != 1 && !data_job_active())
    rt::end_program(0);
}

void set_data_job_hooks(DataJobHooks h) { g_hooks.set(std::move(h)); }

void add_data_job_entries(rt::Menu menu) {
  menu.add_item("导出全部", [] { export_products_thread(true); });
  menu.add_item("导出选中", [] { export_products_thread(false); });
  menu.add_item("导出全部网址", [] { export_links_thread(true); });
  menu.add_item("导出选中网址", [] { export_links_thread(false); });
  menu.add_item("导入数据", import_product_data_file);
}

void export_products_thread(bool all) {
  const std::string folder = ask_export_folder(all);
  if (folder.empty()) return;
  start_data_job([all, folder] { export_products(all, folder); }, "导出商品数据");
}

void export_links_thread(bool all) {
  const std::string folder = ask_export_folder(all);
  if (folder.empty()) return;
  start_data_job([all, folder] { export_links(all, folder); }, "导出商品链接");
}

void import_product_data_file() {
  rt::FileDialogOptions dialog;
  if (auto make = hooks().product_file_dialog) dialog = make();
  const rt::Window owner = main_list_window();
  dialog.owner = owner.loaded() ? &owner : nullptr;
  const std::string path = rt::open_file_dialog(dialog);
  if (path.empty()) return;
  // An import that empties the list takes the product on show with it.
  if (!store_settings().import_keeps_list && owner.loaded() && !settle_unsaved_editor_changes(owner)) return;
  start_data_job([path] { import_products_from(path); }, "导入商品数据");
}

namespace {

// Rows of an export are read this many at a time: one store call and one
// read transaction a file for each chunk, and one progress a chunk.
constexpr std::size_t kExportReadChunk = 256;
constexpr int kExportKeysATurn = 1'024;
// The products taken for an export file go in with one transaction once
// they hold this much, or have waited this long (a slow disk, a wait for
// another program's write): one sync a batch instead of several a product,
// and memory bounded.
constexpr std::size_t kExportBatchBytes = std::size_t{32} << 20;
constexpr std::int64_t kExportBatchMs = 5'000;

// A file being exported is "<folder>/.export.part<pid>-<n>": hidden, and named
// as the store's part-made copies are, so that a later export can tell what
// an export killed midway left from what still runs and from the seller's files.
constexpr std::string_view kExportInProgress = ".export";

std::string export_temp_path(const std::string& folder) {
  static std::atomic<int> serial{0};
  for (;;) {
    const std::string path =
        rt::join_path(folder, std::string(kExportInProgress) + ".part" +
                                  std::to_string(rt::current_process_id()) + "-" + std::to_string(++serial));
    // A program of the same number that was killed may have left this very name.
    if (!rt::file_exists(path) && !rt::dir_exists(path) && !rt::file_exists(path + "-journal")) return path;
  }
}

// Removes the files exports killed midway left in `folder`, each with the
// journal of the write it was cut off in.
void remove_interrupted_exports(const std::string& folder) {
  const std::vector<rt::DirEntry> before = rt::list_dir(folder, std::string(kExportInProgress) + ".part*");
  remove_interrupted_backups(folder, [](std::string_view made) { return made == kExportInProgress; });
  for (const rt::DirEntry& entry : before) {
    const std::string path = rt::join_path(folder, entry.name);
    if (!entry.is_dir && !rt::file_exists(path) && rt::file_exists(path + "-journal"))
      rt::delete_file(path + "-journal");
  }
}

// Takes out of the export file at `path` what a failed write left in it,
// which the engine does as the file is next opened; false when it could not
// be opened, and so holds that part still.
bool undo_cut_off_write(const std::string& path) {
  if (!rt::file_exists(path + "-journal")) return true;
  rt::RecordDb db;
  open_with_product_key(db, path);
  db.close();
  rt::recorddb_release(path);
  return !rt::file_exists(path + "-journal");
}

// Walks the rows of an export: reads each product whole and hands its values
// to `take` (false ends the walk); a product that cannot be read is told and
// passed over, and a store that cannot be opened ends the walk. Returns the
// number of rows.
int walk_export_rows(bool all, std::string_view progress,
                     const std::function<bool(int i, int total, TextArray& values)>& take) {
  set_buttons_disabled(true);
  rt::ListView list = main_product_list();
  const std::vector<int> rows = job_rows(all, list.row_count());
  const int total = static_cast<int>(rows.size());
  // The rows' keys are read a share at a time as the walk reaches them:
  // every key of a long list in one read held the window for as long, and a
  // read for each chunk would wait for the window as often.
  std::vector<std::string> keys;
  int keys_from = 0;  // the place in `rows` of keys[0]
  bool end = false;
  for (int first = 1; first <= total && !end; first += static_cast<int>(kExportReadChunk)) {
    DataJobRunning = 1;
    const int last = std::min(total, first + static_cast<int>(kExportReadChunk) - 1);
    // The chunk's keys; a blank one reads nothing and is passed over.
    std::vector<std::string> chunk;
    for (int i = first; i <= last; ++i) {
      if (i - 1 >= keys_from + static_cast<int>(keys.size())) {
        keys_from = i - 1;
        keys =
            list.column_texts(kColumnProductKey,
                              std::vector<int>(rows.begin() + keys_from,
                                               rows.begin() + std::min(total, keys_from + kExportKeysATurn)));
      }
      const auto at = static_cast<std::size_t>(i - 1 - keys_from);
      chunk.push_back(at < keys.size() ? trim_blanks(keys[at]) : std::string());
    }
    std::vector<std::string> wanted;
    for (const std::string& key : chunk)
      if (!key.empty()) wanted.push_back(key);
    std::vector<ProductRecordRead> reads = local_store().read_product_records(wanted);
    std::size_t next_read = 0;
    int reached = first - 1;
    // A product is named by its row in the list, as the seller sees it.
    const auto list_row = [&rows](int i) {
      return std::to_string(rows[static_cast<std::size_t>(i - 1)] + 1);
    };
    for (int i = first; i <= last && !end; ++i) {
      DataJobRunning = 1;
      reached = i;
      if (chunk[static_cast<std::size_t>(i - first)].empty()) {
        end = stop_asked();
        continue;
      }
      ProductRecordRead& product = reads[next_read++];
      if (product.result == ProductResult::Done && product.values.size() < kFewestProductFields) {
        tell("第" + list_row(i) + "个商品信息不完整");
      } else if (product.result == ProductResult::Done) {
        end = !take(i, total, product.values);
      } else if (product.result == ProductResult::Failed || product.result == ProductResult::Damaged) {
        tell(with_product_store_cause("打开备份商品数据失败", product.cause));
        end = true;
      } else {
        tell("未找到第" + list_row(i) + "个商品");
      }
      end = end || stop_asked();
    }
    show_progress(std::string(progress) + std::to_string(reached) + "/" + std::to_string(total) +
                  "，请等待...");
  }
  show_progress("");
  DataJobRunning = 0;
  return total;
}

}  // namespace

void export_products(bool all, const std::string& folder) {
  const int part_size = std::max(0, store_settings().export_products_per_file);
  const std::string time = export_time_text(store_unix_ms());
  remove_interrupted_exports(folder);
  // Each file is written under a passing name and takes its export name,
  // which tells how many products it holds, only once it is done: an export
  // killed midway leaves no file a seller could take for a whole one, however
  // many batches had gone in.
  std::string file;
  int file_part = -1, number_in_file = 0, written_in_file = 0, written = 0, meant_for_file = 0;
  // Why the current file took no more products; told once the file has its name.
  std::optional<std::string> write_failure;
  ProductRecordsAppend batch;
  std::size_t batch_bytes = 0;
  std::int64_t batch_began = 0;
  // Writes the products taken for the current file; false, told, when the
  // file took none of them.
  const auto write_batch = [&] {
    if (batch.records.empty()) return true;
    const int count = static_cast<int>(batch.records.size());
    const ProductRecordsAppended appended = local_store().append_product_records(batch);
    batch.records.clear();
    batch_bytes = 0;
    if (appended.result != ProductResult::Done) {
      write_failure = appended.cause;
      return false;
    }
    written += count;
    written_in_file += count;
    return true;
  };
  // The file done (whole, stopped or cut short by a failed write) is named
  // for the products it got; one that got none (a full disk) is no export.
  const auto name_for_its_products = [&] {
    if (file.empty()) return;
    rt::recorddb_release(file);
    // A write that failed after the engine had moved part of it into the
    // file (a full disk) leaves its journal to take that part out again:
    // once the file goes under another name, or goes, no one ever would.
    const bool whole = !write_failure || undo_cut_off_write(file);
    const std::string name = export_file_name(folder, file_part, written_in_file, time);
    const bool named = whole && written_in_file > 0 && rt::move_file(file, name);
    // Asked before the file goes: a full disk is told as such.
    const std::string unnamed = written_in_file > 0 && !named && !write_failure
                                    ? rt::file_write_failure("商品数据", name)
                                    : std::string();
    if (named) {
      // Else a power cut could bring the file back under its passing name,
      // which the next export takes for a killed one's and removes.
      rt::sync_folder(folder);
    } else {
      rt::delete_file(file);
      rt::delete_file(file + "-journal");
      written -= written_in_file;
    }
    if (write_failure) {
      // The seller looks for the file by the name it has, or would have had.
      const std::string shown = named ? name : export_file_name(folder, file_part, meant_for_file, time);
      tell(with_product_store_cause("打开导出商品数据失败", replace_all(*write_failure, file, shown)));
      write_failure.reset();
    } else if (!unnamed.empty()) {
      tell(with_product_store_cause("导出商品数据失败", unnamed));
    }
    file.clear();
  };
  const int total = walk_export_rows(all, "正在导出商品：", [&](int i, int rows, TextArray& values) {
    // Row i belongs to its part whether or not the rows before it were written.
    const int part = part_size > 0 ? (i - 1) / part_size + 1 : 0;
    if (part != file_part) {
      if (!write_batch()) return false;
      name_for_its_products();
      file = export_temp_path(folder);
      file_part = part;
      meant_for_file = part > 0 ? std::min(part_size, rows - (part - 1) * part_size) : rows;
      batch.path = file;
      number_in_file = written_in_file = 0;
    }
    // Numbers are the products' positions in their export file: products of
    // several day files may share a number, and an imported row's key must
    // name one product only.
    values[kProductNumberField - 1] = std::to_string(++number_in_file);
    const std::int64_t now = store_unix_ms();
    if (batch.records.empty()) batch_began = now;
    for (const std::string& value : values) batch_bytes += value.size();
    batch.records.push_back(std::move(values));
    return (batch_bytes < kExportBatchBytes && now - batch_began < kExportBatchMs) || write_batch();
  });
  // What was taken before the end, a stop or a product that could not be
  // read is written (a failed write left nothing taken).
  write_batch();
  name_for_its_products();
  if (written == total) {
    tell("商品数据已导出！请不要修改数据，不要重命名，以免数据损坏无法使用！", rt::Icon::Information);
  } else {
    tell("商品数据未全部导出：已导出" + std::to_string(written) + "/" + std::to_string(total) + "个商品");
  }
  finish_data_job();
}

void export_links(bool all, const std::string& folder) {
  const std::string time = export_time_text(store_unix_ms());
  std::vector<LinkPageRow> page_rows;
  walk_export_rows(all, "正在导出网址：", [&](int, int, TextArray& values) {
    const TextArray images = split_text(product_field(values, kMainImagesField), kSkuEntrySeparator);
    page_rows.push_back({images.empty() ? std::string() : trim_blanks(images[0]),
                         product_field(values, kTitleField),
                         trim_blanks(product_field(values, kSourceUrlField))});
    return true;
  });
  // Rows whose product is gone or incomplete are not on the page, nor in its count.
  const std::string statistics = "商品个数：" + std::to_string(page_rows.size()) + "个 导出时间：" + time;
  std::string page_path = with_slash(folder) + "商品网址-" + statistics + ".html";
  for (int k = 2; rt::file_exists(page_path) || rt::dir_exists(page_path); ++k)
    page_path = with_slash(folder) + "商品网址-" + statistics + "(" + std::to_string(k) + ").html";
  const std::string maker = vendor_configured() ? vendor_url("") : std::string();
  const bool saved = rt::write_file(page_path, link_export_page(page_rows, statistics, maker) + "\r\n");
  if (saved) {
    tell("商品网址已导出！", rt::Icon::Information);
  } else {
    // Asked before the cut-off page (a full disk) goes, which is no export:
    // a name taken by a folder is told as such.
    const std::string cause = rt::file_write_failure("商品网址", page_path);
    rt::delete_file(page_path);
    tell(with_product_store_cause("商品网址导出失败", cause));
  }
  finish_data_job();
}

namespace {

// What an import makes of one record: listed, hidden (deleted, or published
// when the seller asks), or left out because its number cannot name it.
enum class ImportFate { Listed, Hidden, RepeatedNumber, BadNumber };

// Sorts the records of one file; a number belongs to the first record that
// carries it, as the store finds that one by number.
class ImportSorter {
 public:
  explicit ImportSorter(bool hide_published) : hide_published_(hide_published) {}
  ImportFate sort(const TextArray& fields) {
    long long status = text_to_int64(fields[kProductStatusField - 1]);
    if (hide_published_ && status == kPublishedStatus) status = kDeletedStatus;
    number_ = trim_blanks(fields[kProductNumberField - 1]);
    const bool numbered = !number_.empty() && number_.find_first_not_of("0123456789") == std::string::npos;
    const bool first = numbered && numbers_.insert(number_).second;
    if (status == kDeletedStatus) return ImportFate::Hidden;
    if (!numbered) return ImportFate::BadNumber;
    return first ? ImportFate::Listed : ImportFate::RepeatedNumber;
  }
  const std::string& number() const { return number_; }

 private:
  bool hide_published_;
  std::set<std::string> numbers_;
  std::string number_;
};

// "n个商品编号重复，m个商品编号为空或不是数字，未导入", or "" when none was left out.
std::string left_out_text(int repeated, int bad) {
  std::string text;
  if (repeated > 0) text = std::to_string(repeated) + "个商品编号重复";
  if (bad > 0) text += (text.empty() ? "" : "，") + std::to_string(bad) + "个商品编号为空或不是数字";
  return text.empty() ? text : text + "，未导入";
}

// What an import could not read of a damaged file, or "" when it read it all.
std::string unread_text(std::string_view path, const rt::RecordDb::Unread& unread) {
  if (unread.count == 0 && !unread.end_unknown) return {};
  std::string text = "商品数据文件已损坏：" + std::string(path) + "\r\n";
  if (unread.count > 0) text += std::to_string(unread.count) + "个商品";
  if (unread.end_unknown) text += unread.count > 0 ? "及文件末尾的商品" : "文件末尾的商品";
  return text + "无法读取，未导入";
}

}  // namespace

namespace {

// The cells of every row of the list (column 0 is renumbered when they go back).
std::vector<TextArray> list_rows(rt::ListView list) {
  std::vector<TextArray> rows(static_cast<std::size_t>(list.row_count()), TextArray(kListColumnCount));
  for (int c = 0; c < kListColumnCount && !rows.empty(); ++c) {
    std::vector<std::string> texts = list.column_texts(c);
    for (std::size_t r = 0; r < rows.size() && r < texts.size(); ++r)
      rows[r][static_cast<std::size_t>(c)] = std::move(texts[r]);
  }
  return rows;
}

}  // namespace

void import_products_from(const std::string& path) {
  // The product key is a setting: read from settings that cannot be read it
  // would be a default, and the seller's file would be blamed for it.
  if (const std::string why = unreadable_settings(); !why.empty())
    return tell("无法导入商品数据：" + with_unreadable_settings_advice(why));
  // Keys split at "---", so a path holding it could never name its products.
  const bool nameable = path.find(kProductKeySeparator) == std::string::npos;
  ProductFileReader reader(nameable ? path : std::string());
  if (!reader.opened()) {
    // Said plainly: no password or repair gets any product out of such a file.
    if (rt::recorddb_salt_lost(path))
      return tell("商品数据文件已损坏：" + path + "\r\n文件头已毁，文件中的商品全部无法读取，未导入");
    return tell(with_product_store_cause(
        kImportFailed,
        nameable ? reader.cause() : "文件路径含有“" + std::string(kProductKeySeparator) + "”：" + path));
  }
  const StoreSettings settings = store_settings();
  set_buttons_disabled(true);
  update_editor_state([](EditorState& state) { state.EditorSaveTime = "0"; });
  rt::ListView list = main_product_list();
  // Rows go in batch by batch as the file is read, so the first show at once
  // and memory holds one batch; a file that fails while read puts the rows
  // it found back (their texts; the colours of status cells are lost).
  const std::vector<TextArray> rows_before = list_rows(list);
  const std::int64_t total = reader.record_count();
  ImportSorter sorter(settings.import_hides_published);
  int repeated = 0, bad = 0, last_row = -1;
  long long highest_listed = 0;
  std::size_t i = 0;
  std::vector<TextArray> batch;
  const auto flush = [&] {
    if (batch.empty()) return;
    // Noted before the rows show: a file made again at this path (this one
    // deleted, or damaged past its counter) must hand out none of their numbers.
    note_listed_products(path, highest_listed);
    last_row = append_list_rows(list, batch) + static_cast<int>(batch.size()) - 1;
    batch.clear();
    // Over records, as the total counts them: deleted-marked ones are passed, not listed.
    show_progress(import_progress_text(static_cast<std::size_t>(reader.walked()), total));
  };
  // A damaged page costs only its own products: the seller gets the rest.
  rt::RecordDb::Unread unread;
  unread.go_on = [] { return !stop_asked(); };
  const auto take = [&](const TextArray& fields) {
    DataJobRunning = 1;
    if (++i == 1 && !settings.import_keeps_list) list.clear();
    switch (sorter.sort(fields)) {
      case ImportFate::Listed:
        highest_listed = std::max(highest_listed, text_to_int64(sorter.number()));
        batch.push_back(list_row_cells(fields, fields[kProductResultField - 1],
                                       path + std::string(kProductKeySeparator) + sorter.number()));
        break;
      case ImportFate::RepeatedNumber:
        ++repeated;
        break;
      case ImportFate::BadNumber:
        ++bad;
        break;
      case ImportFate::Hidden:
        break;
    }
    // Each batch costs the list a pass over all its rows: batches grow with
    // the list (up to a bound on what one holds), so the passes stay few.
    if (batch.size() >= std::clamp<std::size_t>(i / 8, kImportBatch, kImportBatchMost)) flush();
    return !stop_asked();
  };
  const bool read = reader.walk(take, &unread);
  if (read) {
    flush();
    // Once at the end: scrolling to a new last row with every batch costs a
    // pass over the whole list each time.
    if (last_row >= 0) list.scroll_to(last_row);
    // A row whose number is missing or repeated would send its writes to another product.
    std::string told = unread_text(path, unread);
    if (const std::string left_out = left_out_text(repeated, bad); !left_out.empty())
      told += (told.empty() ? "" : "\r\n") + left_out;
    if (!told.empty()) tell(told);
  } else {
    list.clear();
    append_list_rows(list, rows_before);
    tell(with_product_store_cause(kImportFailed, "商品数据文件读取中断：" + path));
  }
  // The product on show may have left the list with the rows the import replaced.
  editor_follow_list();
  finish_data_job();
}

std::string import_progress_text(std::size_t read, std::int64_t total) {
  // A file whose head or tree top is damaged tells no count, and a count below
  // what was read is no count either: the seller sees how far it got.
  const bool known = total > 0 && static_cast<std::uint64_t>(total) >= read;
  return "正在导入商品：" + std::to_string(read) + (known ? "/" + std::to_string(total) : std::string()) +
         "，请等待...";
}

std::vector<int> export_part_sizes(int total, int part_size) {
  if (total <= 0) return {};
  if (part_size <= 0) return {total};
  std::vector<int> sizes;
  for (int done = 0; done < total; done += part_size) sizes.push_back(std::min(part_size, total - done));
  return sizes;
}

std::string export_time_text(std::int64_t unix_ms) {
  return time_to_text(unix_time_to_datetime(unix_ms), 0, 0);
}

std::string export_file_name(std::string_view folder, int part, int count, std::string_view time) {
  const std::string stem = with_slash(folder) + "商品数据-" +
                           (part > 0 ? " 第" + std::to_string(part) + "份 " : std::string()) + "商品个数：" +
                           std::to_string(count) + "个 导出时间：" + std::string(time);
  const auto taken = [](const std::string& base) {
    return rt::file_exists(base + ".dat") || rt::dir_exists(base + ".dat") || rt::file_exists(base + ".EDT");
  };
  std::string base = stem;
  for (int k = 2; taken(base); ++k) base = stem + "(" + std::to_string(k) + ")";
  return base + ".dat";
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = rt::gb_char_length(text, i);
    if (length == 1) {
      switch (text[i]) {
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '&':
          out += "&amp;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&#39;";
          break;
        default:
          out += text[i];
      }
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string link_export_page(const std::vector<LinkPageRow>& rows, std::string_view statistics,
                             std::string_view maker) {
  TextArray row_texts;
  for (const LinkPageRow& row : rows) {
    const std::string url = http_address(row.url) ? html_escape(row.url) : std::string();
    row_texts.push_back("  <tr>\r\n    <td><img src=\"" + html_escape(picture_source(row.image)) +
                        "\" class=\"img-size\"/></td>\r\n    <td>" + html_escape(row.title) +
                        "</td>\r\n    <td><a href=\"" + url + "\" target=\"_blank\">" + html_escape(row.url) +
                        "</a></td>\r\n  </tr>");
  }
  const std::string title = "Brindle" + page_maker(maker) + " - Larkspan - 导出网址";
  const std::string stats =
      html_escape(statistics) + " 该数据由Brindle" + page_maker(maker) + "Larkspan导出！";
  return "<html>\r\n<head>\r\n<meta charset=\"gb18030\">\r\n<title>" + html_escape(title) +
         "</title>\r\n<style "
         "type=\"text/css\">\r\n\tbody{\r\n\t\tfont-weight:bold;\r\n\t}\r\n\t.img-size{\r\n"
         "\twidth:80px;\r\n\theight:80px;\r\n\t}\r\n</style>\r\n</head>\r\n<body>\r\n"
         "<table width=\"1200\" border=\"0\">\r\n  <tr>\r\n    <td>" +
         stats +
         "</div></td>\r\n  </tr>\r\n</table>\r\n"
         "<table width=\"1200\" border=\"1\" cellpadding=\"0\" cellspacing=\"0\" "
         "bordercolor=\"#CCCCCC\">\r\n\t" +
         join_list_to_text(row_texts, "\r\n") + "\r\n</table>\r\n</body>\r\n</html>";
}

namespace {

// Why a file the seller chose did not open as product data: one of another
// password, or no product data at all, looks like the other.
std::string unopened_cause(rt::RecordDbStatus status, const std::string& path) {
  switch (status) {
    case rt::RecordDbStatus::damaged:
      return "商品数据文件已损坏：" + path;
    case rt::RecordDbStatus::failed:
      return "商品数据文件无法读取：" + path;
    default:
      return "文件不是商品数据文件：" + path;
  }
}

}  // namespace

struct ProductFileReader::Impl {
  std::string path;
  rt::RecordDb db;
  std::vector<int> numbers;  // the record field of each product field
  bool ok = false;
  bool own_connection = false;  // a damaged file's, which no other handle waits for
  std::int64_t count = 0;
  std::int64_t walked = 0;
  std::string cause;

  // False when the file does not open with the password or lacks a product field.
  bool open() {
    own_connection = false;
    bool opened = open_with_product_key(db, path);
    cause = !opened && db.status() == rt::RecordDbStatus::busy
                ? product_file_gave_up_text(path, db.gave_up_on())
                : std::string();
    // A damaged file still gives up the products it can.
    if (!opened && db.status() == rt::RecordDbStatus::damaged)
      opened = own_connection =
          db.open_damaged_for_reading(path, product_table_password(), product_field_names());
    numbers.clear();
    for (const std::string& name : product_field_names()) {
      const int n = opened ? db.field_number(name) : 0;
      opened = opened && n > 0;
      numbers.push_back(n);
    }
    return opened && db.status() == rt::RecordDbStatus::ok;
  }
  // A save or a pick of the same file waits for the connection a handle
  // holds: the reader holds it only while it reads.
  void let_go() {
    if (!own_connection) db.close();
  }
};

ProductFileReader::ProductFileReader(std::string_view path) : d_(std::make_unique<Impl>()) {
  d_->path = std::string(path);
  if (path.empty()) return;
  if (!rt::file_exists(path)) {
    d_->cause = "商品数据文件不存在：" + d_->path;
    return;
  }
  d_->ok = d_->open();
  if (!d_->ok && d_->cause.empty()) d_->cause = unopened_cause(d_->db.status(), d_->path);
  if (d_->ok) {
    d_->count = d_->db.record_count();
    note_listed_products(d_->path, std::max<std::int64_t>(d_->db.counter(), d_->count));
  }
  d_->let_go();
}

ProductFileReader::~ProductFileReader() {
  d_->db.close();
  // The chosen file is the products' store from now on; no connection of the read stays on it.
  if (!d_->path.empty()) rt::recorddb_release(d_->path);
}

bool ProductFileReader::opened() const { return d_->ok; }

const std::string& ProductFileReader::cause() const { return d_->cause; }

std::int64_t ProductFileReader::record_count() const { return d_->ok ? d_->count : 0; }

std::int64_t ProductFileReader::walked() const { return d_->walked; }

bool ProductFileReader::walk(const std::function<bool(const TextArray& fields)>& each,
                             rt::RecordDb::Unread* unread) {
  if (!d_->ok || (!d_->db.is_open() && !d_->open())) return false;
  rt::RecordDb& db = d_->db;
  TextArray fields(d_->numbers.size());
  d_->walked = 0;
  const auto take = [&](std::int64_t, bool deleted, std::vector<std::string>& all) {
    ++d_->walked;
    if (deleted) return true;
    for (std::size_t f = 0; f < d_->numbers.size(); ++f)
      fields[f].swap(all[static_cast<std::size_t>(d_->numbers[f] - 1)]);
    return each(fields);
  };
  // Outside a transaction: the walk lets go of the file between its batches.
  const bool read = db.each_record(take, unread);
  // Passed-over damage leaves the file's status damaged; the count tells of it.
  const bool whole = read && (unread || db.status() == rt::RecordDbStatus::ok);
  d_->let_go();
  return whole;
}

}  // namespace lark
