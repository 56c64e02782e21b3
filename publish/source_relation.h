// Where a published product came from, as the goods relation call wants it:
// the source site's item id (or else the page address) and the site's code.
#pragma once

#include <string>
#include <string_view>

namespace lark {

// The item id that a shop item address carries after "&id=", with `found` 1;
// otherwise the address unchanged with `found` 0. Only a decimal id of at
// most 20 digits counts: anything else would put the rest of the address
// into the relation form as extra parameters.
std::string source_item_id(std::string_view url, int& found);

// The platform's source_type of the site an address belongs to: "0" for the
// two shop sites, "1", "2" and "4" for the three others, "7" for any other.
std::string source_type_of_url(std::string_view url);

}  // namespace lark
