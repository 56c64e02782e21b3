// Feeds arbitrary bytes to both readers of JsonXmlTree and walks what they
// built: writers, path reads and the whole-tree operations must stay within
// their memory whatever a remote page holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/json_xml_tree.h"

namespace {

void exercise(lark::JsonXmlTree& tree) {
  tree.to_json();
  tree.to_xml();
  std::vector<std::string> names;
  tree.member_names(names);
  for (const std::string& name : names) {
    tree.get_text(name);
    tree.get_subtree(name).to_json();
    std::vector<std::string> inner;
    tree.member_names(name, inner);
    for (const std::string& child : inner) tree.get_text(name + "." + child);
  }
  tree.to_query();
  lark::JsonXmlTree copy = tree.copy();
  copy.sort_by_key("");
  copy.sort_by_value("");
  if (!names.empty()) {
    copy.put_tree("graft", tree.get_subtree(names.front()));
    copy.remove(names.front());
  }
  copy.to_json();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  lark::JsonXmlTree tree;
  tree.parse_json(text);
  exercise(tree);
  tree.parse_xml(text);
  exercise(tree);
  // Input as a path: normalising and writing through it must be safe too.
  lark::JsonXmlTree paths;
  paths.set_text(text.substr(0, 256), "v");
  paths.get_text(text.substr(0, 256));
  paths.to_json();
  return 0;
}
