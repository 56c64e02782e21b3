// Page text and answers reach these routines unfiltered: they must end, never
// read out of bounds, and keep their simple promises on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/codings.h"
#include "foundation/text_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // First two bytes give the marker lengths, so markers may hold any bytes.
  const std::size_t a = size > 0 ? data[0] % 5 : 0;
  const std::size_t b = size > 1 ? data[1] % 5 : 0;
  std::string_view rest = input.substr(size > 2 ? 2 : size);
  const std::string_view start = rest.substr(0, a);
  rest.remove_prefix(start.size());
  const std::string_view end = rest.substr(0, b);
  rest.remove_prefix(end.size());

  lark::text_between(rest, start, end, "[", "]");
  lark::text_between(rest, start, end, {}, {}, true, 1, start, true);
  lark::text_between_first(rest, start, end, static_cast<int>(a) - 1, true);
  lark::TextArray items;
  const int n =
      lark::extract_all_between(rest, start, end, items, {.cut_at_stop_marker = true, .stop_marker = "?"});
  if (n != static_cast<int>(items.size()) || static_cast<std::size_t>(n) > rest.size()) __builtin_trap();

  std::string text(rest);
  lark::split_text_to_list(text, "", start, items, {.drop_duplicates = true});
  lark::join_list_to_text(items, end);
  lark::json_unescape_text(rest, true, true);
  lark::url_decode(rest, true);
  lark::escape_for_sign(rest);
  lark::is_image_url(rest);
  return 0;
}
