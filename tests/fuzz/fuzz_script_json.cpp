// Parses arbitrary bytes as a shop answer would arrive, then walks, copies,
// changes and writes the value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shopscan/script_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  lark::ScriptJson json = lark::make_script_json();
  json.parse(text);
  lark::TextArray names;
  json.member_names(names);
  for (const std::string& name : names) {
    json.get_text("['" + name + "']");
    json.child("['" + name + "']").to_json();
    json.type_of(name);
  }
  json.count("items");
  json.get_text("items[0].title");
  json.element(0).to_json();
  // The same bytes as a path and as stored values.
  json.get_text(text);
  json.set(text, text);
  json.set("a", text, true);
  json.push(text, "list", size % 2 == 0);
  json.set_element(static_cast<int>(size % 5), text, true);
  json.remove_at(-1);
  lark::ScriptJson again = lark::make_script_json();
  again.parse(json.to_json());
  return 0;
}
