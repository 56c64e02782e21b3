// The tree behind JsonDocument. Every value is a JsonNode held by shared
// ownership: a container owns its children, a handle owns its root, and the
// parent link is a plain pointer that containers clear when they let go.
// All texts inside the tree are UTF-16; program text is converted at the edges.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lark {

enum JsonKind : int32_t {
  kJsonRaw = -1,
  kJsonNull = 0,
  kJsonDouble = 1,
  kJsonInt64 = 2,
  kJsonBool = 3,
  kJsonString = 4,
  kJsonArray = 5,
  kJsonObject = 6,
};

// A member name. Names of API answers are short, so they are kept inside the
// node; longer ones go to the heap, and the place of the short ones then holds
// the pointer, which keeps every node of a large answer smaller.
class JsonKey {
 public:
  JsonKey() = default;
  ~JsonKey() { delete[] heap(); }
  JsonKey(const JsonKey&) = delete;
  JsonKey& operator=(const JsonKey&) = delete;
  void assign(std::u16string_view s) {
    // `s` may view this key itself: let the old text go only after the copy.
    char16_t* old = heap();
    if (s.size() > kInline) {
      char16_t* fresh = new char16_t[s.size()];
      std::copy(s.begin(), s.end(), fresh);
      std::memcpy(inline_, &fresh, sizeof fresh);
    } else {
      std::memmove(inline_, s.data(), s.size() * sizeof(char16_t));
    }
    size_ = static_cast<uint32_t>(s.size());
    delete[] old;
  }
  std::u16string_view view() const { return {size_ > kInline ? heap() : inline_, size_}; }
  operator std::u16string_view() const { return view(); }

 private:
  char16_t* heap() const {
    if (size_ <= kInline) return nullptr;
    char16_t* p;
    std::memcpy(&p, inline_, sizeof p);
    return p;
  }
  static constexpr std::size_t kInline = 18;
  static_assert(kInline * sizeof(char16_t) >= sizeof(char16_t*));
  // A name of 4G units would take 8 GB of answer text before it.
  uint32_t size_ = 0;
  char16_t inline_[kInline];
};

class JsonNode;
using JsonNodePtr = std::shared_ptr<JsonNode>;

class JsonNode : public std::enable_shared_from_this<JsonNode> {
 public:
  explicit JsonNode(int32_t kind = kJsonNull);
  ~JsonNode();
  JsonNode(const JsonNode&) = delete;
  JsonNode& operator=(const JsonNode&) = delete;

  int32_t kind;
  // The text form of a scalar is the printed value (the common case, kept
  // without a copy of the text). Kept beside `kind` so that neither pads.
  bool canonical_form = false;
  JsonNode* parent = nullptr;
  JsonKey member_key;
  // The value of a string node, or the text form of a scalar as written.
  std::u16string text;
  union {
    double d;
    int64_t i;
  } value{};
  // Elements of an array, or the members of an object in member order.
  std::vector<JsonNodePtr> items;

  // Member under `key`, or null. Large objects keep a hash index so lookups
  // do not scan.
  JsonNode* find_member(std::u16string_view key);
  int find_member_position(std::u16string_view key);
  // Puts `child` under `key`: a key already present keeps its position and
  // takes the new node (the old one is let go), a new key goes to the end.
  void add_member(std::u16string_view key, JsonNodePtr child);
  void append(JsonNodePtr child);
  // Takes the child at `pos` out of this container and gives it back free.
  JsonNodePtr take_at(std::size_t pos);
  void invalidate_index() { index_.reset(); }

 private:
  friend void json_empty_contents(JsonNode& node);
  void build_index();
  std::unique_ptr<std::unordered_map<std::u16string_view, JsonNode*>> index_;
};

JsonNodePtr json_new_node(int32_t kind);

// Where the nodes of one parse come from: one block of memory taken in large
// pieces instead of one allocation per node. Each node keeps the block alive,
// so the block goes when the last of its nodes does, whichever tree or handle
// holds that node by then; a handle kept on one small node keeps the whole
// block.
struct JsonNodeBlock;

class JsonNodeArena {
 public:
  // `expected_bytes` sizes the first piece; the block grows as needed.
  explicit JsonNodeArena(std::size_t expected_bytes);
  ~JsonNodeArena();
  JsonNodeArena(const JsonNodeArena&) = delete;
  JsonNodeArena& operator=(const JsonNodeArena&) = delete;
  JsonNodePtr make(int32_t kind);

 private:
  JsonNodeBlock* block_;
};
JsonNodePtr json_new_string(std::u16string_view text);
JsonNodePtr json_new_double(double v);
JsonNodePtr json_new_int64(int64_t v);
JsonNodePtr json_new_bool(bool v);

// Releases children (clearing the parent of those that live on), frees the
// text and zeroes the number; the kind stays.
void json_empty_contents(JsonNode& node);
// Turns the node into an empty container of that kind unless it already is one;
// its key and parent stay.
void json_make_object(JsonNode& node);
void json_make_array(JsonNode& node);
// Takes the node out of the container that holds it, if any.
void json_detach_from_parent(JsonNode& node);

struct JsonPathSegment {
  bool has_name = false;
  std::u16string name;
  bool has_index = false;
  int32_t index = 0;
};

std::vector<JsonPathSegment> json_parse_path(std::u16string_view path);
// Follows the path from `start`, adding what is missing as nulls and turning
// nodes of the wrong kind into containers. Null only for a negative index.
JsonNode* json_walk_path(JsonNode* start, std::u16string_view path);
// True when every segment exists already; adds nothing.
bool json_path_exists(JsonNode* start, std::u16string_view path);
JsonNode* json_get_or_add_member(JsonNode* node, std::u16string_view key);
JsonNode* json_get_or_add_element(JsonNode* node, int32_t index);

// A free-standing copy; numbers get their text form printed anew.
JsonNodePtr json_deep_copy(const JsonNode& node);

// The text form of a scalar; empty for strings and containers.
std::u16string json_text_form(const JsonNode& node);
// "%.13g" and decimal text forms of numbers made by operations.
std::u16string json_double_text(double v);
std::u16string json_int64_text(int64_t v);

}  // namespace lark
