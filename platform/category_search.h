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

// How a categories-file line is tested against the key.
enum CategorySearchMode {
  kSearchLineContainsKey = 0,
  kSearchKeyContainsLeafName = 2,
  kSearchLeafIdEquals = 3
};

// The 1-based number of the first CR LF line of `text` holding `needle`, 0
// when none.
int find_line_containing(std::string_view text, std::string_view needle, bool case_sensitive = true);

// A suggested category path written as a categories-file line without its
// running number, by its deepest named level; "" when no level is named.
struct SuggestedCategory {
  std::string names[4];
  long long ids[4] = {0, 0, 0, 0};
};
std::string suggestion_search_line(const SuggestedCategory& suggestion, long long* leaf_id = nullptr);

// Asks the platform for the category of a title and looks it up in the shop's
// categories file. Returns the suggested leaf id ("0" for none). With a
// suggestion, `line_number` is its line in the file (0 when the shop may not
// publish there) and `category_line` becomes the full line when found, is
// left alone when not; without one both are cleared.
std::string suggest_category_by_title(std::string_view title, int& line_number, std::string& category_line);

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
