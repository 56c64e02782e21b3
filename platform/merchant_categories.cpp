// The authorised categories of MerchantSession: the walk of the category
// tree, the vendor's ready-made list and the per-shop categories file.
#include <cstddef>

#include "foundation/codings.h"
#include "foundation/http_requests.h"
#include "foundation/json_document.h"
#include "foundation/vendor_service.h"
#include "platform/merchant_session.h"
#include "platform/platform_answers.h"
#include "platform/router_api.h"
#include "platform/shop_session_globals.h"
#include "runtime/files.h"
#include "runtime/text.h"
#include "store/product_editor.h"
#include "store/shop_store.h"

namespace lark {
namespace {

constexpr std::string_view kCatsMethod = "pdd.goods.authorization.cats";
constexpr std::string_view kCatsResponse = "goods_auth_cats_get_response";
constexpr std::string_view kCatsList = "goods_auth_cats_get_response.goods_cats_list";
constexpr std::string_view kLoadingLine = "正在加载主营分类，大约需要1-3分钟，请等待...";
constexpr std::string_view kVendorListPath = "/brdapp/zujian/Pdd_Categories.txt";
// Deeper levels are written as leaves: the platform publishes into at most five.
constexpr int kDeepestLevel = 5;
// Lines per batch for the log box and the combo: 1200 lines go out as 500, 500 and 200.
constexpr std::size_t kBatch = 500;

void log_line(rt::EditBox log, std::string_view text) {
  // An invalid log box is skipped, so callers may pass one that does not exist.
  if (log.valid()) log.append_line(text);
}

// Lines to the log box in batches, so a long list costs few window updates.
void log_lines(rt::EditBox log, const TextArray& lines) {
  if (!log.valid()) return;
  for (std::size_t i = 0; i < lines.size(); i += kBatch) {
    std::string batch;
    for (std::size_t j = i; j < lines.size() && j < i + kBatch; ++j) {
      // Lines within a batch are joined by CR LF, and each batch is added as one append.
      if (j > i) batch += "\r\n";
      batch += lines[j];
    }
    log.append_line(batch);
  }
}

bool write_lines_file(std::string_view path, const TextArray& lines) {
  std::string text;
  // Every line, the last one too, ends in CR LF.
  for (const std::string& line : lines) text.append(line).append("\r\n");
  const std::size_t slash = path.rfind('/');
  // The folder before the last '/' is created first; a path without '/' is written as it stands.
  if (slash != std::string_view::npos) rt::ensure_dir(path.substr(0, slash));
  return rt::write_file(path, text);
}

class CategoryWalk {
 public:
  CategoryWalk(TextArray& lines, rt::EditBox log) : lines_(lines), log_(log) {}

  // An answer the walk can use: the method's response, and the job still
  // wanted. Any other answer's cause is kept for the seller's box.
  bool usable(const CallAnswer& answer) {
    // A stop request counts as unusable without setting a cause, so failure_ keeps its previous
    // value.
    if (job_stop_requested()) return false;
    JsonDocument doc;
    failure_ = router_answer_failure(answer, kCatsResponse, doc);
    return failure_.empty();
  }
  const std::string& failure() const { return failure_; }

  // Walks the elements of one level's answer; false when a request failed.
  bool walk(int level, const std::string& answer, const TextArray& names) {
    JsonDocument doc;
    doc.parse(answer, true);
    const int n = doc.member_count(kCatsList);
    for (int i = 0; i < n; ++i) {
      const std::string item = std::string(kCatsList) + "[" + std::to_string(i) + "]";
      const std::string id = std::to_string(doc.get_int64(item + ".cat_id"));
      // Each element's path is its parent's names plus its own name.
      TextArray path = names;
      path.push_back(doc.get_string(item + ".cat_name"));
      // Levels count from 1 at the top answer, so fifth-level elements become leaves without a
      // child request.
      if (level >= kDeepestLevel) {
        add_leaf(path, id);
        continue;
      }
      // One request per element above the deepest level, in depth-first order. A failed or stopped
      // request ends the whole walk; lines already added stay.
      const CallAnswer children = call_open_api(kCatsMethod, "parent_cat_id=" + id);
      if (!usable(children)) return false;
      JsonDocument child_doc;
      child_doc.parse(children.text, true);
      // An element becomes a leaf when its children's list is empty or the answer holds no cat_id
      // at all.
      if (child_doc.member_count(kCatsList) <= 0 || children.text.find("cat_id") == std::string::npos) {
        add_leaf(path, id);
      } else if (!walk(level + 1, children.text, path)) {
        return false;
      }
    }
    return true;
  }

 private:
  void add_leaf(const TextArray& path, const std::string& id) {
    std::string ancestors;
    // A top-level leaf repeats its name as ancestor. Path {A} gives "A|A|id", and path {A, B, C}
    // gives "A-B|C|id".
    if (path.size() == 1) {
      ancestors = path[0];
    } else {
      for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (i > 0) ancestors += "-";
        ancestors += path[i];
      }
    }
    // JSON escapes still in the names are undone on the joined text before the running number is
    // appended. CategoryCount starts at 0 in fetch_categories, so the first leaf ends in "|1".
    std::string line = json_unescape_text(std::string_view(ancestors + "|" + path.back() + "|" + id));
    line += "|" + std::to_string(++CategoryCount);
    lines_.push_back(line);
    log_line(log_, line);
  }

  // The walk appends to the caller's array, which must outlive the walk.
  TextArray& lines_;
  rt::EditBox log_;
  std::string failure_;
};

}  // namespace

std::string categories_file_path() {
  std::string id = WorkingShopId.get();
  // The working shop id wins; when it is unset, the current shop's id is used.
  if (id.empty()) id = current_shop().shop_id;
  // An id that is not all digits gives ""; search_categories and load_categories_file then skip
  // the file.
  if (!all_digits(id)) return {};
  return rt::join_path(rt::join_path(rt::program_folder(), "categories"), "categories_" + id + ".txt");
}

void read_lines_file(std::string_view path, TextArray& lines, int& count) {
  // lines is replaced, not appended to, and count follows its size.
  lines = rt::split_lines(rt::read_file(path));
  count = int(lines.size());
}

void fill_category_combo(rt::Combo combo, const TextArray& lines) {
  combo.clear();
  for (std::size_t i = 0; i < lines.size(); i += kBatch) {
    const std::size_t end = std::min(lines.size(), i + kBatch);
    combo.add_items(TextArray(lines.begin() + std::ptrdiff_t(i), lines.begin() + std::ptrdiff_t(end)));
  }
  // The first item is selected and the editor told; load_categories_file then moves the selection
  // and tells the editor again.
  combo.set_current(0);
  editor_combos_refilled();
}

MerchantSession::Categories MerchantSession::fetch_categories(TextArray& lines, int& count, rt::Combo combo,
                                                              rt::EditBox log, std::string_view file_path) {
  CategoryCount = 0;
  // count stays 0 unless the walk succeeds, adds lines and the file is written.
  count = 0;
  log_line(log, kLoadingLine);
  // first marks where this fetch's lines begin. Only those lines go into the file, while the combo
  // gets the whole array, earlier lines included.
  const std::size_t first = lines.size();
  const CallAnswer top = call_open_api(kCatsMethod, {});
  CategoryWalk walk(lines, log);
  // The top level is requested with no parent, and usable checks it before the walk. The failure
  // text is empty when a stop ended the walk, because every earlier answer was usable.
  const bool walked = walk.usable(top) && walk.walk(1, top.text, {});
  Categories outcome{.failure = walk.failure()};
  // A failed walk, no new lines or a failed write returns with found unset and leaves the combo as
  // it was.
  if (!walked || lines.size() == first ||
      !write_lines_file(file_path, TextArray(lines.begin() + std::ptrdiff_t(first), lines.end())))
    return outcome;
  fill_category_combo(combo, lines);
  count = int(lines.size());
  outcome.found = count;
  return outcome;
}

MerchantSession::Categories MerchantSession::download_categories(TextArray& lines, int& count,
                                                                 rt::Combo combo, rt::EditBox log,
                                                                 std::string_view file_path) {
  count = 0;
  log_line(log, kLoadingLine);
  const std::string url = vendor_url(kVendorListPath);
  // Without a vendor URL nothing is fetched, and the outcome has no failure text.
  if (url.empty()) return {};
  // The list is program text on the vendor's side already.
  const HttpResult fetched = http_request(url);
  const std::string& text = fetched.body;
  const int status = fetched.status;
  // A stop requested during the transfer drops the result without a failure text.
  if (job_stop_requested()) return {};
  // Only a 2xx answer holding at least one '|' counts as a list. The failure text gives the
  // transfer's cause for a transfer error, the number for any other status, and "unrecognised" for
  // a body without '|'.
  if (!fetched.ok() || status < 200 || status > 299 || text.find('|') == std::string::npos) {
    // The vendor's server is no platform: its failure is told as the transfer saw it.
    return {.failure = "厂商分类列表" + (!fetched.ok() ? "获取失败：" + fetched.cause()
                                         : status < 200 || status > 299
                                             ? "获取失败：服务器返回 " + std::to_string(status)
                                             : std::string("无法识别"))};
  }
  // Unlike fetch_categories, lines is replaced by the downloaded list, and the file gets all of
  // it.
  lines = rt::split_lines(text);
  // A failed write returns with no failure text, before the log or the combo changes.
  if (!write_lines_file(file_path, lines)) return {};
  log_lines(log, lines);
  fill_category_combo(combo, lines);
  count = int(lines.size());
  return {.found = count};
}

int MerchantSession::load_categories_file(TextArray& lines, int& count, rt::Combo combo, int index) {
  const std::string path = categories_file_path();
  if (path.empty()) return 0;
  read_lines_file(path, lines, count);
  // Fewer than one line leaves the combo untouched and answers 0.
  if (count < 1) return 0;
  fill_category_combo(combo, lines);
  // index is a 0-based combo position, so a remembered index selects the same line as long as the
  // file is unchanged.
  combo.set_current(index);
  editor_combos_refilled();
  return 1;
}

}  // namespace lark
