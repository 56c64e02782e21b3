// The template properties of food goods (production date and shelf life, by
// the ids of the category's mall template) and of books (the ISBN, by ids
// that follow from the category id).
//
// A property item is one JSON object, written by the JSON writer, in member
// order template_pid, template_module_id, pid, vid, value, value_unit. The
// goods request later makes "[" + items + "]" a string value, and only then
// do the items' quotes get their backslashes.
#pragma once

#include <string>
#include <string_view>

namespace lark {

// The items of the category's template properties named "生产日期" (value the
// production date) and "保质期" (value the shelf life, unit "天"), in template
// order, joined by ","; "" when the template has neither, the platform gave no
// template, or the category id is not a decimal number (then nothing is sent).
std::string build_food_properties(std::string_view cat_id, std::string_view production_date,
                                  std::string_view shelf_life);

// The ISBN item of a book category (pid 61); "" for a category id below 3238
// or not a decimal number.
std::string build_isbn_property(std::string_view cat_id, std::string_view isbn);

}  // namespace lark
