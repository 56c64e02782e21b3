/*
 * Implements parsing, writing and reading for JsonDocument on top of the node helpers. Each
 * program-text entry point converts its path and text to UTF-16 and forwards to its _w form. Reads
 * go through find_for_read, which walks only after json_path_exists confirms the path, so a read
 * never grows the tree. walk, used by handle and edit operations, passes straight to
 * json_walk_path. parse_w replaces the handle's tree with a fresh object root, while parse_into_w
 * and parse_lenient keep an existing root.
 */
#include "foundation/json_document.h"

#include <cmath>

#include "foundation/json_document_text.h"

namespace lark {

JsonNode* JsonDocument::walk(std::u16string_view path) {
  // With no root there is nothing to walk from, so null comes back.
  if (!root_) return nullptr;
  return json_walk_path(root_.get(), path);
}

namespace {

// The node a read names, or null: a read never adds to the tree nor changes
// a node's kind, so that an index taken from an answer cannot grow it. Walked
// only once the whole path is known to be there, the walk adds nothing.
JsonNode* find_for_read(const JsonNodePtr& root, std::u16string_view path) {
  // An empty path names the root itself; with no root the result is null either way.
  if (!root || path.empty()) return root.get();
  return json_path_exists(root.get(), path) ? json_walk_path(root.get(), path) : nullptr;
}

}  // namespace

void JsonDocument::set_root(JsonNodePtr node) {
  // A null node is ignored, so the handle keeps its current tree.
  if (node) root_ = std::move(node);
}

void JsonDocument::detach() {
  if (root_) json_detach_from_parent(*root_);
}

bool JsonDocument::parse(std::string_view text, bool decode_unicode) {
  // Answers are parsed one after another on each thread: reuse the working buffer.
  thread_local std::u16string wide;
  text_to_wide_bytes_into(text, wide);
  const bool ok = parse_w(wide, decode_unicode);
  // A buffer that grew past 1 << 22 code units is released, so one large answer does not hold that
  // memory for the thread's lifetime; smaller buffers are kept for reuse.
  if (wide.capacity() > (1u << 22)) std::u16string().swap(wide);
  return ok;
}

bool JsonDocument::parse_w() {
  root_ = json_new_node(kJsonObject);
  return true;
}

bool JsonDocument::parse_w(std::u16string_view text, bool decode_unicode) {
  // A new tree: other handles on the old one keep it.
  root_ = json_new_node(kJsonObject);
  // Empty up to its first zero unit; the scan finds where the text ends.
  if (text.empty() || text[0] == u'\0') return false;
  return json_parse_text(root_.get(), text, decode_unicode) == kJsonParseOk;
}

bool JsonDocument::parse_into_w(std::u16string_view text, bool decode_unicode) {
  // Unlike parse_w, an existing root is kept and parsed into, so other handles on it see the
  // result. A root is made only when the handle has none.
  if (!root_) root_ = json_new_node(kJsonObject);
  return json_parse_text(root_.get(), text, decode_unicode) == kJsonParseOk;
}

bool JsonDocument::parse_lenient(std::string_view text, bool decode_unicode) {
  if (!root_) root_ = json_new_node(kJsonObject);
  // Converts the program text first, then uses the lenient parser on the existing or newly made
  // root.
  return json_parse_text_lenient(root_.get(), text_to_wide_bytes(text), decode_unicode) == kJsonParseOk;
}

std::u16string JsonDocument::to_json_w(std::u16string_view path, bool pretty, bool escape) {
  std::u16string out;
  // An absent path gives an empty string, not the text of null.
  if (JsonNode* n = find_for_read(root_, path)) json_write_node(*n, out, pretty, 0, escape);
  return out;
}

std::string JsonDocument::to_text(std::string_view path, bool pretty, bool escape) {
  JsonNode* n = find_for_read(root_, text_to_wide_bytes(path));
  if (!n) return {};
  std::string out;
  json_write_node_text(*n, out, pretty, escape);
  return out;
}

int32_t JsonDocument::node_kind(std::string_view path) { return node_kind_w(text_to_wide_bytes(path)); }

int32_t JsonDocument::node_kind_w(std::u16string_view path) {
  JsonNode* n = find_for_read(root_, path);
  // An absent node reads as -1.
  return n ? n->kind : -1;
}

int32_t JsonDocument::member_count(std::string_view path) { return member_count_w(text_to_wide_bytes(path)); }

int32_t JsonDocument::member_count_w(std::u16string_view path) {
  JsonNode* n = find_for_read(root_, path);
  // Scalars and absent nodes count 0, the same as an empty container.
  if (!n || (n->kind != kJsonObject && n->kind != kJsonArray)) return 0;
  return static_cast<int32_t>(n->items.size());
}

bool JsonDocument::exists(std::string_view path) { return exists_w(text_to_wide_bytes(path)); }

// json_path_exists leaves the tree alone by itself, so no read-walk is needed.
bool JsonDocument::exists_w(std::u16string_view path) { return json_path_exists(root_.get(), path); }

std::string JsonDocument::text_form(std::string_view path) {
  return wide_to_text(text_form_w(text_to_wide_bytes(path)));
}

std::u16string JsonDocument::text_form_w(std::u16string_view path) {
  JsonNode* n = find_for_read(root_, path);
  return n ? json_text_form(*n) : std::u16string();
}

std::string JsonDocument::get_string(std::string_view path) {
  return wide_to_text(get_string_w(text_to_wide_bytes(path)));
}

std::u16string JsonDocument::get_string_w(std::u16string_view path) {
  JsonNode* n = find_for_read(root_, path);
  if (!n || n->kind != kJsonString) return {};
  return n->text;
}

bool JsonDocument::get_bool(std::string_view path) { return get_bool_w(text_to_wide_bytes(path)); }

bool JsonDocument::get_bool_w(std::u16string_view path) {
  JsonNode* n = find_for_read(root_, path);
  // Only a bool node holding true reads true; the string "true" or the number 1 reads false.
  return n && n->kind == kJsonBool && n->value.i != 0;
}

double JsonDocument::get_double(std::string_view path) { return get_double_w(text_to_wide_bytes(path)); }

double JsonDocument::get_double_w(std::u16string_view path) {
  JsonNode* n = find_for_read(root_, path);
  if (!n) return 0;
  if (n->kind == kJsonDouble) return n->value.d;
  // Integers widen to double, which rounds values beyond 2^53.
  if (n->kind == kJsonInt64) return static_cast<double>(n->value.i);
  return 0;
}

int64_t JsonDocument::get_int64(std::string_view path) { return get_int64_w(text_to_wide_bytes(path)); }

int64_t JsonDocument::get_int64_w(std::u16string_view path) {
  JsonNode* n = find_for_read(root_, path);
  if (!n) return 0;
  if (n->kind == kJsonInt64) return n->value.i;
  if (n->kind == kJsonDouble) {
    const double d = std::trunc(n->value.d);
    // Out-of-range and NaN values would be undefined to convert.
    if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18)) {
      if (std::isnan(d)) return 0;
      // Example: 1e19 saturates to INT64_MAX and -1e19 to INT64_MIN, while 3.9 truncates to 3 and
      // -3.9 to -3.
      return d < 0 ? INT64_MIN : INT64_MAX;
    }
    return static_cast<int64_t>(d);
  }
  return 0;
}

int32_t JsonDocument::member_names(std::string_view path, std::vector<std::string>& names) {
  JsonNode* n = find_for_read(root_, text_to_wide_bytes(path));
  if (!n || n->kind != kJsonObject) return 0;
  names.clear();
  names.reserve(n->items.size());
  for (auto& m : n->items) names.push_back(wide_to_text(m->member_key));
  return static_cast<int32_t>(names.size());
}

int32_t JsonDocument::member_names_w(std::u16string_view path, std::vector<std::u16string>& names) {
  JsonNode* n = find_for_read(root_, path);
  if (!n || n->kind != kJsonObject) return 0;
  names.clear();
  names.reserve(n->items.size());
  // Keys are copied out as UTF-16 unchanged, whereas member_names converts them to program text.
  for (auto& m : n->items) names.emplace_back(m->member_key.view());
  return static_cast<int32_t>(names.size());
}

}  // namespace lark
