// Finding categories of the shop: the seller's keyword search over the
// categories file, the lookups intake makes by leaf name or leaf id, and the
// platform's suggestion for a title.
#pragma once

#include <string>
#include <string_view>
#include "platform/session_jobs.h"

#include "foundation/text_helpers.h"
#include "runtime/forms.h"
#include "store/product_intake.h"

namespace lark {

inline constexpr std::string_view kCategoryKeywordBox = "编辑框_分类关键词";
inline constexpr std::string_view kSearchCategoryButton = "按钮_搜索分类";
inline constexpr std::string_view kSearchNextCategoryButton = "按钮_搜索分类_下一个";

// The 1-based number of the first CR LF line of `text` holding `needle`, 0
// when none.
int find_line_containing(std::string_view text, std::string_view needle, bool case_sensitive = true);

// A suggested category path written as a categories-file line without its
// running number, by its deepest named level, with that level's id; "" and
// 0 when no level is named.
struct SuggestedCategory {
  std::string names[4];
  long long ids[4] = {0, 0, 0, 0};
};
struct SuggestionLine {
  std::string text;
  long long leaf_id = 0;
};
SuggestionLine suggestion_search_line(const SuggestedCategory& suggestion);

// A search of the shop's categories file, read afresh: the first line from
// line `start` on (1 and below: the first line; otherwise the line after
// `start`) that `match` finds for `key`.
struct CategorySearch {
  std::string_view key;
  CategoryMatch match = CategoryMatch::LineHoldsKey;
  int start = 1;
};
// The line found (1-based; 0 for none, as when the shop has no categories
// file) and its parts; a line of fewer than three parts is found with every
// part empty.
struct CategoryHit {
  int line = 0;
  std::string leaf_id, leaf_name, whole_line;
};
CategoryHit search_categories(const CategorySearch& search);

// The platform's category for a title, looked up in the shop's categories
// file.
struct CategorySuggestion {
  std::string leaf_id = "0";  // "0" for no suggestion
  // The suggestion's line in the file (1-based) and that line whole; 0 and
  // empty without a suggestion or when the shop may not publish there.
  int line = 0;
  std::string whole_line;
};
CategorySuggestion suggest_category_by_title(std::string_view title);

// The seller's search: the key from 编辑框_分类关键词 without blanks, from the
// first line or (next) after the selected one; the hit is selected in
// 组合框_商品分类 and the selection remembered.
void search_category_by_keyword(bool next);
SessionJob search_categories_thread(bool next);

// Intake's lookups: the platform's suggestion (its id) and the first line
// of the shop's categories file by leaf name (mode 2) or leaf id (mode 3).
CategoryServices shop_category_services();

// Binds the keyword box and the two search buttons of the main window.
void bind_category_search_units(const rt::Window& main_window);

}  // namespace lark
