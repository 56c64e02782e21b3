// The public suffix list: names under which anyone may register a site
// ("com", "com.cn", "github.io"). A cookie may never be widened to one.
#pragma once

#include <string_view>

namespace rt {

// True when `domain` (lower case, no leading ".") is a public suffix; a
// single label counts as one.
bool is_public_suffix(std::string_view domain);

}  // namespace rt
