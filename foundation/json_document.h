// JsonDocument: a handle on one node of a JSON tree, with which open-platform
// answers are read by path ("a.b[0].c"). Copying a handle shares the tree.
//
// Reading never changes the tree: a path that does not exist, or that passes
// through a node of the wrong kind, reads as absent. Handles and edits walk
// with creating effects: a missing path is added as null members and elements,
// and nodes of the wrong kind on the way become containers.
//
// Operations ending in _w take path, key and text as UTF-16; their twins take
// program text (code page 936).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_document_node.h"
#include "foundation/json_document_text.h"

namespace lark {

class JsonDocument {
 public:
  JsonDocument() = default;
  explicit JsonDocument(JsonNodePtr root) : root_(std::move(root)) {}

  // Handle life.
  void destroy() { root_.reset(); }
  JsonDocument copy() const { return *this; }
  void clear() { root_.reset(); }
  const JsonNodePtr& root() const { return root_; }
  void set_root(JsonNodePtr node);
  void detach();

  // Parsing (a new empty object root, then the text) and writing. Without a
  // text the root is the empty object; a text that holds no object or array
  // (empty, blanks, a byte-order mark, a bare scalar) fails, so that a lost or
  // cut answer never reads as an empty one.
  bool parse() { return parse_w(); }
  bool parse(std::string_view text, bool decode_unicode = false);
  bool parse_w();
  bool parse_w(std::u16string_view text, bool decode_unicode = false);
  // Parse into the existing root, which keeps its identity; an empty text
  // leaves it as it was.
  bool parse_into_w(std::u16string_view text, bool decode_unicode = false);
  bool parse_lenient(std::string_view text, bool decode_unicode = false);
  std::u16string to_json_w(std::u16string_view path = {}, bool pretty = false, bool escape = true);
  std::string to_text(std::string_view path = {}, bool pretty = false, bool escape = true);

  // New free-standing values.
  static JsonDocument new_object();
  static JsonDocument new_array();
  static JsonDocument new_null();
  static JsonDocument new_bool(bool value);
  static JsonDocument new_string_w(std::u16string_view value);
  static JsonDocument new_string(std::string_view value);
  static JsonDocument new_double(double value);
  static JsonDocument new_int64(int64_t value);

  // Reading.
  int32_t node_kind(std::string_view path = {});
  int32_t node_kind_w(std::u16string_view path = {});
  int32_t member_count(std::string_view path = {});
  int32_t member_count_w(std::u16string_view path = {});
  bool exists(std::string_view path);
  bool exists_w(std::u16string_view path);
  std::string text_form(std::string_view path = {});
  std::u16string text_form_w(std::u16string_view path = {});
  std::string get_string(std::string_view path = {});
  std::u16string get_string_w(std::u16string_view path = {});
  bool get_bool(std::string_view path = {});
  bool get_bool_w(std::u16string_view path = {});
  double get_double(std::string_view path = {});
  double get_double_w(std::u16string_view path = {});
  int64_t get_int64(std::string_view path = {});
  int64_t get_int64_w(std::u16string_view path = {});
  // The member names of an object in member order; other nodes give 0 and
  // leave `names` as it was.
  int32_t member_names(std::string_view path, std::vector<std::string>& names);
  int32_t member_names_w(std::u16string_view path, std::vector<std::u16string>& names);

  // Handles on nodes of this tree.
  JsonDocument parent(std::string_view path = {});
  JsonDocument parent_w(std::u16string_view path = {});
  JsonDocument node(std::string_view path = {});
  JsonDocument node_w(std::u16string_view path = {});
  JsonDocument member(std::string_view path, std::string_view key);
  JsonDocument member_w(std::u16string_view path, std::u16string_view key);
  JsonDocument element(std::string_view path, int32_t index);
  JsonDocument element_w(std::u16string_view path, int32_t index);
  int32_t children(std::string_view path, std::vector<JsonDocument>& out);
  int32_t children_w(std::u16string_view path, std::vector<JsonDocument>& out);
  JsonDocument clone(std::string_view path = {});
  JsonDocument clone_w(std::u16string_view path = {});

  // Editing.
  bool remove_key(std::string_view path, std::string_view key);
  bool remove_key_w(std::u16string_view path, std::u16string_view key);
  bool remove_at(std::string_view path, int32_t index);
  bool remove_at_w(std::u16string_view path, int32_t index);
  void empty(std::string_view path = {});
  void empty_w(std::u16string_view path = {});
  // Puts the other handle's root itself (shared, not copied) under `key`.
  bool set_member(std::string_view path, std::string_view key, const JsonDocument& other);
  bool set_member_w(std::u16string_view path, std::u16string_view key, const JsonDocument& other);
  bool append_copy(std::string_view path, const JsonDocument& other);
  bool append_copy_w(std::u16string_view path, const JsonDocument& other);
  bool set_at_copy(std::string_view path, int32_t index, const JsonDocument& other);
  bool set_at_copy_w(std::u16string_view path, int32_t index, const JsonDocument& other);
  bool set_string(std::string_view path, std::string_view value);
  bool set_string_w(std::u16string_view path, std::u16string_view value);
  bool set_null(std::string_view path = {});
  bool set_null_w(std::u16string_view path = {});
  bool set_bool(std::string_view path, bool value);
  bool set_bool_w(std::u16string_view path, bool value);
  bool set_double(std::string_view path, double value);
  bool set_double_w(std::u16string_view path, double value);
  bool set_int64(std::string_view path, int64_t value);
  bool set_int64_w(std::u16string_view path, int64_t value);
  bool sort_keys(std::string_view path = {}, bool descending = false);
  bool sort_keys_w(std::u16string_view path = {}, bool descending = false);
  // Merges a JSON text into the node: objects key by key, anything else
  // replaces the node whole. `add_new_keys` lets keys absent from the node in.
  bool merge(std::string_view path, std::string_view text, bool decode_unicode, bool add_new_keys);
  bool merge_w(std::u16string_view path, std::u16string_view text, bool decode_unicode, bool add_new_keys);

 private:
  JsonNode* walk(std::u16string_view path);
  JsonNodePtr root_;
};

}  // namespace lark
