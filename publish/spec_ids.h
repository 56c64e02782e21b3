// The platform's spec id of a SKU value (a colour or size name under its
// parent spec), and the carousel and detail URL lists as the goods request
// carries them.
#pragma once

#include <string>
#include <string_view>

namespace lark {

// The code of a spec-id answer that the publisher may cache.
inline constexpr std::string_view kSpecIdSuccess = "1000000";

struct SpecIdAnswer {
  std::string id = "0";  // "0" when there is none
  // kSpecIdSuccess when an id came back or the job was stopped; otherwise the
  // platform's error code ("0" when it gave none).
  std::string code;
  std::string message;  // why no id came; "" with kSpecIdSuccess
};

// Asks the platform once for the id of `spec_name` under `parent_spec_id`.
// An answer without an id comes after a one-second pause. A parent id that
// is not a decimal number sends nothing and gives "0".
SpecIdAnswer get_spec_id(std::string_view parent_spec_id, std::string_view spec_name);

// The URLs of a comma list as JSON strings joined by ",": the inside of the
// array that the goods request sends (escaped once more) as a string value.
// An empty list gives one empty string.
std::string quote_image_list(std::string_view list);

}  // namespace lark
