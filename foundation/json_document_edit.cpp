// Building and editing operations of JsonDocument.
#include <algorithm>

#include "foundation/json_document.h"
#include "foundation/json_document_text.h"

namespace lark {
namespace {

// The handle shares ownership of the node through shared_from_this, so it keeps that subtree alive
// even if the node is later cut from its tree. A null node gives an empty handle.
JsonDocument handle_on(JsonNode* n) { return n ? JsonDocument(n->shared_from_this()) : JsonDocument(); }

// True when `node` is `ancestor` or lies somewhere below it.
bool is_within(const JsonNode* node, const JsonNode* ancestor) {
  for (const JsonNode* n = node; n; n = n->parent)
    if (n == ancestor) return true;
  return false;
}

// Writes a value in place: the node keeps its identity, key and position.
void reset_as(JsonNode& n, int32_t kind) {
  // Members, elements and text the node held are cleared first, so a container turned into a
  // scalar leaves no children behind.
  json_empty_contents(n);
  n.kind = kind;
}

bool merge_nodes(JsonNode& target, const JsonNodePtr& source, bool add_new_keys) {
  // An object merged into an object goes member by member, recursing where a key exists in both.
  // Each source member is deep-copied before it goes in.
  if (target.kind == kJsonObject && source->kind == kJsonObject) {
    bool took_step = false;
    for (const auto& m : source->items) {
      if (JsonNode* tm = target.find_member(m->member_key)) {
        if (!merge_nodes(*tm, json_deep_copy(*m), add_new_keys)) return false;
        took_step = true;
      } else if (add_new_keys) {
        target.add_member(m->member_key, json_deep_copy(*m));
        took_step = true;
      }
    }
    // Returns false when no key matched and add_new_keys was false, so a merge that changed
    // nothing reports failure. A nested failure stops at once, leaving earlier members already
    // merged.
    return took_step;
  }
  JsonNode* parent = target.parent;
  // Any other pairing puts source under target's key in the parent. A target that is the tree's
  // root or an array element has no key to go under, so the merge fails.
  if (!parent || parent->kind != kJsonObject) return false;
  // `target` is let go by this call; its key is copied before that.
  const std::u16string key(target.member_key.view());
  parent->add_member(key, source);
  return true;
}

}  // namespace

JsonDocument JsonDocument::new_object() { return JsonDocument(json_new_node(kJsonObject)); }
JsonDocument JsonDocument::new_array() { return JsonDocument(json_new_node(kJsonArray)); }
JsonDocument JsonDocument::new_null() { return JsonDocument(json_new_node(kJsonNull)); }
JsonDocument JsonDocument::new_bool(bool value) { return JsonDocument(json_new_bool(value)); }
JsonDocument JsonDocument::new_string_w(std::u16string_view value) {
  return JsonDocument(json_new_string(value));
}
JsonDocument JsonDocument::new_string(std::string_view value) {
  return JsonDocument(json_new_string(text_to_wide_bytes(value)));
}
JsonDocument JsonDocument::new_double(double value) { return JsonDocument(json_new_double(value)); }
JsonDocument JsonDocument::new_int64(int64_t value) { return JsonDocument(json_new_int64(value)); }

JsonDocument JsonDocument::parent(std::string_view path) { return parent_w(text_to_wide_bytes(path)); }
JsonDocument JsonDocument::parent_w(std::u16string_view path) {
  JsonNode* n = walk(path);
  // A node with no parent gives an empty handle.
  return handle_on(n ? n->parent : nullptr);
}

JsonDocument JsonDocument::node(std::string_view path) { return node_w(text_to_wide_bytes(path)); }
JsonDocument JsonDocument::node_w(std::u16string_view path) { return handle_on(walk(path)); }

JsonDocument JsonDocument::member(std::string_view path, std::string_view key) {
  return member_w(text_to_wide_bytes(path), text_to_wide_bytes(key));
}
JsonDocument JsonDocument::member_w(std::u16string_view path, std::u16string_view key) {
  // walk may create the path, and the member lookup may then add the key, so asking for a handle
  // on a missing member builds it.
  return handle_on(json_get_or_add_member(walk(path), key));
}

JsonDocument JsonDocument::element(std::string_view path, int32_t index) {
  return element_w(text_to_wide_bytes(path), index);
}
JsonDocument JsonDocument::element_w(std::u16string_view path, int32_t index) {
  return handle_on(json_get_or_add_element(walk(path), index));
}

int32_t JsonDocument::children(std::string_view path, std::vector<JsonDocument>& out) {
  return children_w(text_to_wide_bytes(path), out);
}
int32_t JsonDocument::children_w(std::u16string_view path, std::vector<JsonDocument>& out) {
  JsonNode* n = walk(path);
  // An empty container returns 0 without clearing out, as a scalar or absent node does.
  if (!n || (n->kind != kJsonObject && n->kind != kJsonArray) || n->items.empty()) return 0;
  out.clear();
  // Each child handle shares the child node itself, not a copy.
  for (auto& c : n->items) out.emplace_back(c);
  return static_cast<int32_t>(out.size());
}

JsonDocument JsonDocument::clone(std::string_view path) { return clone_w(text_to_wide_bytes(path)); }
JsonDocument JsonDocument::clone_w(std::u16string_view path) {
  JsonNode* n = walk(path);
  // The clone is a free-standing deep copy; edits to it never reach this tree.
  return n ? JsonDocument(json_deep_copy(*n)) : JsonDocument();
}

bool JsonDocument::remove_key(std::string_view path, std::string_view key) {
  return remove_key_w(text_to_wide_bytes(path), text_to_wide_bytes(key));
}
bool JsonDocument::remove_key_w(std::u16string_view path, std::u16string_view key) {
  JsonNode* n = walk(path);
  if (!n || n->kind != kJsonObject) return false;
  const int pos = n->find_member_position(key);
  if (pos < 0) return false;
  n->take_at(static_cast<std::size_t>(pos));
  return true;
}

bool JsonDocument::remove_at(std::string_view path, int32_t index) {
  return remove_at_w(text_to_wide_bytes(path), index);
}
bool JsonDocument::remove_at_w(std::u16string_view path, int32_t index) {
  JsonNode* n = walk(path);
  // Indexes outside 0 to size-1 fail; an array of 3 accepts 0 to 2.
  if (!n || n->kind != kJsonArray || index < 0 || static_cast<std::size_t>(index) >= n->items.size())
    return false;
  n->take_at(static_cast<std::size_t>(index));
  return true;
}

void JsonDocument::empty(std::string_view path) { empty_w(text_to_wide_bytes(path)); }
void JsonDocument::empty_w(std::u16string_view path) {
  // The walk may create the path, so emptying a missing node adds it before clearing it.
  if (JsonNode* n = walk(path)) json_empty_contents(*n);
}

bool JsonDocument::set_member(std::string_view path, std::string_view key, const JsonDocument& other) {
  return set_member_w(text_to_wide_bytes(path), text_to_wide_bytes(key), other);
}
bool JsonDocument::set_member_w(std::u16string_view path, std::u16string_view key,
                                const JsonDocument& other) {
  JsonNode* n = walk(path);
  JsonNodePtr r = other.root();
  if (!n || !r) return false;
  // A node placed under itself or one of its descendants would make a cycle.
  if (is_within(n, r.get())) return false;
  // The target becomes an object whatever it was. This happens after the cycle test, so a call
  // refused there leaves the target's kind as it was.
  json_make_object(*n);
  // A root already held under this very key is left in place.
  if (r->parent == n && n->find_member(key) == r.get()) return true;
  // The node leaves any old parent first, so it is never the child of two nodes.
  json_detach_from_parent(*r);
  n->add_member(key, std::move(r));
  return true;
}

bool JsonDocument::append_copy(std::string_view path, const JsonDocument& other) {
  return append_copy_w(text_to_wide_bytes(path), other);
}
bool JsonDocument::append_copy_w(std::u16string_view path, const JsonDocument& other) {
  JsonNode* n = walk(path);
  if (!n || !other.root()) return false;
  // The copy is made before the target becomes an array, so appending a node to itself copies its
  // state from before the change.
  JsonNodePtr c = json_deep_copy(*other.root());
  json_make_array(*n);
  n->append(std::move(c));
  return true;
}

bool JsonDocument::set_at_copy(std::string_view path, int32_t index, const JsonDocument& other) {
  return set_at_copy_w(text_to_wide_bytes(path), index, other);
}
bool JsonDocument::set_at_copy_w(std::u16string_view path, int32_t index, const JsonDocument& other) {
  JsonNode* n = walk(path);
  if (!n || !other.root()) return false;
  JsonNodePtr c = json_deep_copy(*other.root());
  json_make_array(*n);
  if (index < 0) return false;
  const auto i = static_cast<std::size_t>(index);
  // An index inside the array swaps the element in place, and the old element's parent link is
  // cut.
  if (i < n->items.size()) {
    n->items[i]->parent = nullptr;
    c->parent = n;
    n->items[i] = std::move(c);
    return true;
  }
  while (n->items.size() < i) n->append(json_new_node(kJsonNull));
  n->append(std::move(c));
  return true;
}

bool JsonDocument::set_string(std::string_view path, std::string_view value) {
  return set_string_w(text_to_wide_bytes(path), text_to_wide_bytes(value));
}
bool JsonDocument::set_string_w(std::u16string_view path, std::u16string_view value) {
  JsonNode* n = walk(path);
  if (!n) return false;
  // The value may be a view into the node's own text.
  std::u16string copy(value);
  reset_as(*n, kJsonString);
  n->text = std::move(copy);
  return true;
}

bool JsonDocument::set_null(std::string_view path) { return set_null_w(text_to_wide_bytes(path)); }
bool JsonDocument::set_null_w(std::u16string_view path) {
  JsonNode* n = walk(path);
  if (!n) return false;
  reset_as(*n, kJsonNull);
  n->canonical_form = true;
  return true;
}

bool JsonDocument::set_bool(std::string_view path, bool value) {
  return set_bool_w(text_to_wide_bytes(path), value);
}
bool JsonDocument::set_bool_w(std::u16string_view path, bool value) {
  JsonNode* n = walk(path);
  if (!n) return false;
  reset_as(*n, kJsonBool);
  n->value.i = value ? 1 : 0;
  n->canonical_form = true;
  return true;
}

bool JsonDocument::set_double(std::string_view path, double value) {
  return set_double_w(text_to_wide_bytes(path), value);
}
bool JsonDocument::set_double_w(std::u16string_view path, double value) {
  JsonNode* n = walk(path);
  if (!n) return false;
  reset_as(*n, kJsonDouble);
  n->value.d = value;
  n->canonical_form = true;
  return true;
}

bool JsonDocument::set_int64(std::string_view path, int64_t value) {
  return set_int64_w(text_to_wide_bytes(path), value);
}
bool JsonDocument::set_int64_w(std::u16string_view path, int64_t value) {
  JsonNode* n = walk(path);
  if (!n) return false;
  reset_as(*n, kJsonInt64);
  n->value.i = value;
  n->canonical_form = true;
  return true;
}

bool JsonDocument::sort_keys(std::string_view path, bool descending) {
  return sort_keys_w(text_to_wide_bytes(path), descending);
}
bool JsonDocument::sort_keys_w(std::u16string_view path, bool descending) {
  JsonNode* n = walk(path);
  // Arrays and scalars fail; only object members carry keys to sort.
  if (!n || n->kind != kJsonObject) return false;
  // Keys are unique, so plain code-unit order is total.
  std::sort(n->items.begin(), n->items.end(), [descending](const JsonNodePtr& a, const JsonNodePtr& b) {
    return descending ? b->member_key.view() < a->member_key.view()
                      : a->member_key.view() < b->member_key.view();
  });
  return true;
}

bool JsonDocument::merge(std::string_view path, std::string_view text, bool decode_unicode,
                         bool add_new_keys) {
  return merge_w(text_to_wide_bytes(path), text_to_wide_bytes(text), decode_unicode, add_new_keys);
}
bool JsonDocument::merge_w(std::u16string_view path, std::u16string_view text, bool decode_unicode,
                           bool add_new_keys) {
  JsonNode* n = walk(path);
  if (!n) return false;
  // The text is parsed into a separate tree first, so a text that fails to parse leaves the target
  // untouched.
  JsonNodePtr source = json_new_node(kJsonObject);
  if (json_parse_text(source.get(), text, decode_unicode) != kJsonParseOk) return false;
  // Hold the target: replacing it in its parent must not end it mid-merge.
  JsonNodePtr keep = n->shared_from_this();
  return merge_nodes(*n, source, add_new_keys);
}

}  // namespace lark
