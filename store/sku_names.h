// How a message names one SKU of a product.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_helpers.h"

namespace lark {

// The seller's name of one SKU, by its spec values as the editor's grid and
// the shop show them: "SKU“黑色 S”", "SKU“黑色”" without a second value
// ("0" or blank), a line break in a value left out. Every message about a
// SKU names it so: a row number would count differently from the grid's
// gutter, and the values name the same SKU in the editor, a batch edit and
// a publish run alike, whether the road read the map with its line breaks
// or without them (split_sku_map).
std::string sku_name(std::string_view spec1, std::string_view spec2);
// sku_name() of a SKU map entry taken apart (split_sku_map).
std::string sku_entry_name(const TextArray& parts);
// How a message names the picture of one SKU, "SKU“黑色 S”的图片": a
// picture several SKUs share (one a colour) is named by the first of them,
// the SKU it goes to the shop with, when it is collected as when it is
// published.
std::string sku_picture_name(std::string_view spec1, std::string_view spec2);
// The names of several SKUs joined for one message: "SKU“红 S”、SKU“红 M”".
std::string sku_names_text(const std::vector<std::string>& names);

}  // namespace lark
