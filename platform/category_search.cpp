/*
 * Searches the shop's categories file, whose lines read "ancestors|leaf name|leaf id|running
 * number". search_categories reads the file afresh on each call and returns the first line from a
 * start position that line_matches accepts. The seller's keyword search runs it as a session job,
 * moves the category combo to the hit and remembers the selection. suggest_category_by_title asks
 * the platform's classifier about a title and rebuilds the suggested path as a file line without
 * its number. It then looks that text up line by line. shop_category_services wraps both for
 * intake, passing on only the leaf id or the whole line.
 */
#include "platform/category_search.h"

#include "foundation/codings.h"
#include "foundation/json_document.h"
#include "platform/merchant_session.h"
#include "platform/router_api.h"
#include "platform/session_jobs.h"
#include "platform/shop_session.h"
#include "runtime/events.h"
#include "runtime/files.h"
#include "runtime/text.h"
#include "store/product_editor.h"

namespace lark {
namespace {

constexpr std::string_view kClassifyMethod = "pdd.goods.category.classify";
constexpr std::string_view kClassifyList = "category_classify_response.cats";
constexpr std::string_view kCategoryChoiceKey = "商品_商品分类";

// Containment counts whole characters only: a key must not match the second
// byte of one character and the first of the next.
bool line_matches(const std::string& line, std::string_view key, CategoryMatch match) {
  // LineHoldsKey accepts the key anywhere in the line. Other modes split on '|', and lines of
  // fewer than three parts never match. LeafIdIs compares the key with the third part exactly. The
  // remaining mode accepts when the second part, the leaf name, appears within the key; for
  // example, key "summer dress" matches leaf "dress".
  if (match == CategoryMatch::LineHoldsKey) return find_text(line, key) > 0;
  const TextArray parts = split_text(line, "|");
  if (parts.size() < 3) return false;
  if (match == CategoryMatch::LeafIdIs) return key == parts[2];
  return find_text(key, parts[1]) > 0;
}

std::string without_blanks(std::string_view text) {
  // Removes both the ordinary space and the full-width space, so a key typed with either blank
  // still matches.
  return replace_all(replace_all(text, " ", ""), "　", "");
}

void search_button_clicked(bool next) {
  // The search job starts only when authorised_or_relogin answers true.
  if (authorised_or_relogin()) search_categories_thread(next);
}

}  // namespace

int find_line_containing(std::string_view text, std::string_view needle, bool case_sensitive) {
  const TextArray lines = rt::split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (find_text(lines[i], needle, 1, !case_sensitive) > 0) return int(i + 1);
  return 0;
}

SuggestionLine suggestion_search_line(const SuggestedCategory& s) {
  int level = 0;
  while (level < 4 && !s.names[level].empty()) ++level;
  if (level == 0) return {};
  const long long leaf_id = s.ids[level - 1];
  const std::string id = std::to_string(leaf_id);
  // Ancestors are joined with '-' and the deepest name follows '|': names A, B, C with id 7 give
  // "A-B|C|7". A single level repeats its name as its own ancestor ("A|A|7"), as a top-level leaf
  // is written to the file.
  switch (level) {
    case 1:
      return {s.names[0] + "|" + s.names[0] + "|" + id, leaf_id};
    case 2:
      return {s.names[0] + "|" + s.names[1] + "|" + id, leaf_id};
    case 3:
      return {s.names[0] + "-" + s.names[1] + "|" + s.names[2] + "|" + id, leaf_id};
    default:
      return {s.names[0] + "-" + s.names[1] + "-" + s.names[2] + "|" + s.names[3] + "|" + id, leaf_id};
  }
}

CategorySuggestion suggest_category_by_title(std::string_view title) {
  // Quoting is the platform's own business: a backslash added here would reach
  // the classifier as part of the title.
  const std::string keyword = url_encode(clean_sign_text(title), true, true);
  const std::string answer = call_open_api(kClassifyMethod, "keyword=" + keyword, true).text;
  JsonDocument doc;
  // A failed parse or an empty cats list yields the default suggestion, leaf id "0".
  const int n = doc.parse(answer) ? doc.member_count(kClassifyList) : 0;
  if (n <= 0) return {};
  const std::string first = std::string(kClassifyList) + "[0].";
  SuggestedCategory suggestion;
  // Only the classifier's first entry is read; its numbered fields 1 to 4 fill the four levels.
  for (int i = 0; i < 4; ++i) {
    suggestion.names[i] = doc.get_string(first + "cat_name" + std::to_string(i + 1));
    suggestion.ids[i] = doc.get_int64(first + "cat_id" + std::to_string(i + 1));
  }
  // The categories file is this program's own download, stored as program
  // text: its bytes are read as they stand, as the keyword search reads them
  // (no shop chosen: no path, and nothing read).
  const std::string file = rt::read_file(categories_file_path());
  const SuggestionLine search_line = suggestion_search_line(suggestion);
  CategorySuggestion found;
  found.leaf_id = std::to_string(search_line.leaf_id);
  // With no named level the search text is empty and no search runs; otherwise the first file line
  // holding the text gives the number.
  found.line = search_line.text.empty() ? 0 : find_line_containing(file, search_line.text, true);
  // whole_line is rebuilt from the search text and the found line number rather than read from the
  // file.
  if (found.line != 0 && search_line.leaf_id != 0)
    found.whole_line = search_line.text + "|" + std::to_string(found.line);
  return found;
}

CategoryHit search_categories(const CategorySearch& search) {
  TextArray lines;
  int count = 0;
  if (const std::string path = categories_file_path(); !path.empty()) read_lines_file(path, lines, count);
  const int first = search.start < 2 ? 1 : search.start + 1;
  CategoryHit hit;
  for (int n = first; n <= int(lines.size()); ++n) {
    if (line_matches(lines[std::size_t(n - 1)], search.key, search.match)) {
      hit.line = n;
      break;
    }
  }
  if (hit.line == 0) return hit;
  const std::string& line = lines[std::size_t(hit.line - 1)];
  const TextArray parts = split_text(line, "|");
  // A hit of fewer than three parts keeps its line number but leaves the three texts empty.
  if (parts.size() >= 3) {
    hit.leaf_id = parts[2];
    hit.leaf_name = parts[1];
    hit.whole_line = line;
  }
  return hit;
}

void search_category_by_keyword(bool next) {
  const rt::Window window = session_main_window();
  if (!window.loaded()) return;
  const std::string key = without_blanks(window.edit_box(kCategoryKeywordBox).text());
  if (key.empty()) {
    show_session_box("请填写搜索关键词！", rt::Icon::Warning);
    return;
  }
  rt::Combo combo = window.combo(kCategoryCombo);
  const int before = combo.current();
  const int start = next ? before + 1 : 1;
  const CategoryHit hit = search_categories({.key = key, .start = start});
  // A miss leaves the selection where it was.
  if (hit.line > 0) combo.set_current(hit.line - 1);
  // shown is re-read after set_current. The editor is told only for a valid index that moved or
  // came with a hit, through the window thread, since the search may run in a session job. The
  // setting is written either way, even on a miss.
  const int shown = combo.current();
  // A hit is the seller's choice as much as a pick from the combo: the
  // product on show takes it at the next save.
  if (shown >= 0 && (shown != before || !hit.leaf_id.empty()))
    rt::run_on_window_thread([] { note_editor_line_chosen(kEditorCategoryCombo); });
  write_session_setting(kCategoryChoiceKey, std::to_string(shown));
}

SessionJob search_categories_thread(bool next) {
  // next is captured by value into the job.
  return start_session_job([next] { search_category_by_keyword(next); }, "按关键词查找分类");
}

void bind_category_search_units(const rt::Window& window) {
  // Return in the keyword box starts a fresh search, like the first button; only the second button
  // continues from the selection.
  window.button(kSearchCategoryButton).on_click([] { search_button_clicked(false); });
  window.button(kSearchNextCategoryButton).on_click([] { search_button_clicked(true); });
  window.edit_box(kCategoryKeywordBox).on_return([] { search_button_clicked(false); });
}

CategoryServices shop_category_services() {
  CategoryServices services;
  services.suggest_category_by_title = [](const std::string& title) {
    // Intake gets only the leaf id text, "0" when the platform suggests nothing.
    return suggest_category_by_title(title).leaf_id;
  };
  services.search_categories = [](const std::string& key, CategoryMatch match) {
    // Only the whole line is passed on; an empty text means no line was found, or the line had
    // fewer than three parts.
    return search_categories({.key = key, .match = match}).whole_line;
  };
  return services;
}

}  // namespace lark
