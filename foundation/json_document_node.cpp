/*
 * Builds and edits the node tree that parsed JSON lives in, and supplies the memory its nodes come
 * from during a parse. Containers own their children through shared pointers while each child
 * points back with a plain parent pointer, so every step that lets a child go clears that pointer
 * first; objects with many members also keep a lazily built hash index whose keys are views into
 * the children's own member keys, which add_member and take_at keep in step. Paths such as a.b[2]
 * are cut into name and index segments and are then either walked, adding missing parts, or only
 * tested. Parse nodes come from a reference-counted block of pieces; full-size pieces go back to a
 * process-wide reserve under a mutex when the block dies.
 */
#include "foundation/json_document_node.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>

namespace lark {
namespace {

// Below this many members a scan is cheaper than keeping a hash index.
constexpr std::size_t kIndexThreshold = 16;

// Clears each child's parent link before dropping the owning pointer, so a child kept alive by
// some other holder never points at a container that no longer has it.
void release_children(std::vector<JsonNodePtr>& items) {
  for (auto& child : items) child->parent = nullptr;
  items.clear();
}

// Reads an index as the platform's text-to-integer conversion does: an optional
// minus sign and digits at the start, 0 otherwise; out-of-range values saturate.
int32_t path_index(std::u16string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == u'-') {
    negative = true;
    ++i;
  }
  // The value is kept 64-bit and capped at INT32_MAX + 1 on every digit so it cannot overflow;
  // "2147483648" clamps to INT32_MAX and "-2147483648" gives INT32_MIN, while "12ab" gives 12 and
  // "-" gives 0.
  int64_t v = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    v = v * 10 + (s[i] - u'0');
    if (v > INT32_MAX) v = int64_t{INT32_MAX} + 1;
  }
  if (negative) v = -v;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Copies each byte as one UTF-16 unit, so it is only meant for the ASCII output of the number
// printers below.
std::u16string widen_ascii(const char* s) {
  std::u16string out;
  for (; *s; ++s) out.push_back(static_cast<unsigned char>(*s));
  return out;
}

}  // namespace

// A null node starts canonical so that its text form prints as "null" without stored text.
JsonNode::JsonNode(int32_t k) : kind(k), canonical_form(k == kJsonNull) {}

JsonNode::~JsonNode() {
  // One pass: each child is let go right after its link is cleared, while its
  // memory is at hand, instead of a second walk over a large container.
  for (auto& child : items) {
    child->parent = nullptr;
    child.reset();
  }
}

// The map stores views into the members' JsonKey storage, which stays put because nodes are held
// by pointer and never move; reserving twice the member count keeps rehashing off the first
// inserts.
void JsonNode::build_index() {
  index_ = std::make_unique<std::unordered_map<std::u16string_view, JsonNode*>>();
  index_->reserve(items.size() * 2);
  for (auto& m : items) index_->emplace(m->member_key, m.get());
}

// Finds the node first, through the index when there is one, and then scans for its position, so
// the cost is linear either way.
int JsonNode::find_member_position(std::u16string_view key) {
  JsonNode* m = find_member(key);
  if (!m) return -1;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == m) return static_cast<int>(i);
  return -1;
}

JsonNode* JsonNode::find_member(std::u16string_view key) {
  // Under the threshold the scan ignores any index; once the object reaches it, the first lookup
  // builds the index and later ones use it.
  if (items.size() < kIndexThreshold) {
    for (auto& m : items)
      if (m->member_key.view() == key) return m.get();
    return nullptr;
  }
  if (!index_) build_index();
  auto it = index_->find(key);
  return it == index_->end() ? nullptr : it->second;
}

void JsonNode::add_member(std::u16string_view key, JsonNodePtr child) {
  child->parent = this;
  // A key already present keeps its slot: the old member's index entry is removed before the new
  // node takes over its key text, so the map never holds a view into a node about to be released.
  if (JsonNode* old = find_member(key)) {
    // The same node put back under its own key is left as it is.
    if (old == child.get()) return;
    auto pos = std::find_if(items.begin(), items.end(), [&](auto& m) { return m.get() == old; });
    if (index_) index_->erase(old->member_key);
    child->member_key.assign(old->member_key);
    old->parent = nullptr;
    *pos = std::move(child);  // the old member is let go here
    if (index_) index_->emplace((*pos)->member_key, pos->get());
    return;
  }
  child->member_key.assign(key);
  // The first insert reserves room for eight, which saves the growth steps a container with one or
  // two members would otherwise go through.
  if (items.capacity() == 0) items.reserve(8);
  items.push_back(std::move(child));
  if (index_) index_->emplace(items.back()->member_key, items.back().get());
}

void JsonNode::append(JsonNodePtr child) {
  child->parent = this;
  if (items.capacity() == 0) items.reserve(8);
  items.push_back(std::move(child));
}

// Only objects carry an index, so arrays skip the erase; the parent link is cleared last, after
// the child is out of both the vector and the map.
JsonNodePtr JsonNode::take_at(std::size_t pos) {
  JsonNodePtr child = std::move(items[pos]);
  items.erase(items.begin() + pos);
  if (kind == kJsonObject && index_) index_->erase(child->member_key);
  child->parent = nullptr;
  return child;
}

JsonNodePtr json_new_node(int32_t kind) { return std::make_shared<JsonNode>(kind); }

namespace {

// Full-size pieces let go by finished trees wait here for the next parse, so
// that answer after answer does not hand memory back to the system only to
// fault it in again. Shared by all threads and bounded.
class PieceReserve {
 public:
  // Only pieces of exactly this size are reused; the first, smaller piece of a block and oversized
  // pieces go straight back to the system.
  static constexpr std::size_t kPiece = std::size_t{64} << 10;
  static constexpr std::size_t kMaxKept = 256;  // 16 MB

  static PieceReserve& instance() {
    // Never destroyed: trees may outlive static destruction.
    static PieceReserve* reserve = new PieceReserve;
    return *reserve;
  }

  // The allocation runs outside the lock, so a thread that finds the reserve empty does not hold
  // up the others.
  void* take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!kept_.empty()) {
        void* p = kept_.back();
        kept_.pop_back();
        return p;
      }
    }
    return ::operator new(kPiece);
  }

  void give_back(void* piece) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (kept_.size() < kMaxKept) {
        kept_.push_back(piece);
        return;
      }
    }
    ::operator delete(piece);
  }

 private:
  PieceReserve() { kept_.reserve(kMaxKept); }
  std::mutex mutex_;
  std::vector<void*> kept_;
};

}  // namespace

// Counted by every node taken from it and by the arena while it is open. The
// arena counts its nodes without atomics: it starts with a large share of the
// count and gives back what it did not hand out when it closes.
struct JsonNodeBlock {
  // The open arena holds this share; each node allocation adds one to handed_out without touching
  // the atomic. Example: three nodes handed out and one already freed leaves refs at 2^62 - 1;
  // close subtracts 2^62 - 3, which leaves 2, one for each live node.
  static constexpr std::size_t kOpenShare = std::size_t{1} << 62;

  struct Piece {
    Piece* next;
    std::size_t size;
  };
  // The piece header is rounded up to the strictest fundamental alignment, so the first object
  // carved after it is aligned for any type.
  static constexpr std::size_t kHeader =
      (sizeof(Piece) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

  std::atomic<std::size_t> refs{kOpenShare};
  std::size_t handed_out = 0;
  Piece* pieces = nullptr;
  char* cur = nullptr;
  char* end = nullptr;
  // Small answers get a small first piece of their own; later pieces are full size.
  std::size_t first_size;

  explicit JsonNodeBlock(std::size_t first) : first_size(first) {}
  ~JsonNodeBlock() {
    PieceReserve& reserve = PieceReserve::instance();
    while (pieces) {
      Piece* next = pieces->next;
      if (pieces->size == PieceReserve::kPiece)
        reserve.give_back(pieces);
      else
        ::operator delete(pieces);
      pieces = next;
    }
  }

  // Rounds cur up to a power-of-two alignment; growing by n + align guarantees that the rounded
  // position still fits in the fresh piece.
  void* take(std::size_t n, std::size_t align) {
    auto at = (reinterpret_cast<std::uintptr_t>(cur) + align - 1) & ~(align - 1);
    if (!cur || at + n > reinterpret_cast<std::uintptr_t>(end)) {
      grow(n + align);
      at = (reinterpret_cast<std::uintptr_t>(cur) + align - 1) & ~(align - 1);
    }
    cur = reinterpret_cast<char*>(at + n);
    ++handed_out;
    return reinterpret_cast<void*>(at);
  }

  void grow(std::size_t at_least) {
    // Only the first piece uses the size chosen at construction; every later one is a full piece,
    // or larger when a single request needs more.
    std::size_t size = pieces ? PieceReserve::kPiece : first_size;
    size = std::max(size, at_least + kHeader);
    void* raw = size == PieceReserve::kPiece ? PieceReserve::instance().take() : ::operator new(size);
    pieces = new (raw) Piece{pieces, size};
    cur = static_cast<char*>(raw) + kHeader;
    end = static_cast<char*>(raw) + size;
  }

  // Deletes the block when this release brings the count to zero, which happens only after the
  // arena has closed and its last node has gone.
  void release(std::size_t n = 1) {
    if (refs.fetch_sub(n, std::memory_order_acq_rel) == n) delete this;
  }
  void close() { release(kOpenShare - handed_out); }
};

namespace {

template <class T>
struct ArenaAllocator {
  using value_type = T;
  JsonNodeBlock* block;

  explicit ArenaAllocator(JsonNodeBlock* b) : block(b) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) : block(other.block) {}
  // Each allocate_shared call allocates once and deallocates once, so every piece of memory handed
  // out matches exactly one later release; deallocate frees nothing itself.
  T* allocate(std::size_t n) { return static_cast<T*>(block->take(n * sizeof(T), alignof(T))); }
  void deallocate(T*, std::size_t) { block->release(); }
  template <class U>
  bool operator==(const ArenaAllocator<U>& other) const {
    return block == other.block;
  }
};

}  // namespace

// The first piece is kept between 1 KB and one full piece whatever the estimate.
JsonNodeArena::JsonNodeArena(std::size_t expected_bytes)
    : block_(new JsonNodeBlock(std::clamp<std::size_t>(expected_bytes, 1024, PieceReserve::kPiece))) {}

JsonNodeArena::~JsonNodeArena() { block_->close(); }

JsonNodePtr JsonNodeArena::make(int32_t kind) {
  return std::allocate_shared<JsonNode>(ArenaAllocator<JsonNode>(block_), kind);
}

JsonNodePtr json_new_string(std::u16string_view text) {
  auto n = json_new_node(kJsonString);
  n->text.assign(text);
  return n;
}

JsonNodePtr json_new_double(double v) {
  auto n = json_new_node(kJsonDouble);
  n->value.d = v;
  n->canonical_form = true;
  return n;
}

JsonNodePtr json_new_int64(int64_t v) {
  auto n = json_new_node(kJsonInt64);
  n->value.i = v;
  n->canonical_form = true;
  return n;
}

JsonNodePtr json_new_bool(bool v) {
  auto n = json_new_node(kJsonBool);
  n->value.i = v ? 1 : 0;
  n->canonical_form = true;
  return n;
}

// The kind is left as it is and canonical_form is cleared, so a scalar emptied this way has an
// empty text form until it is given a new value.
void json_empty_contents(JsonNode& node) {
  // Move the children out first: releasing one may run code that looks at this node.
  std::vector<JsonNodePtr> children;
  children.swap(node.items);
  node.index_.reset();
  release_children(children);
  node.text.clear();
  node.canonical_form = false;
  node.value.i = 0;
}

void json_make_object(JsonNode& node) {
  if (node.kind == kJsonObject) return;
  json_empty_contents(node);
  node.kind = kJsonObject;
}

void json_make_array(JsonNode& node) {
  if (node.kind == kJsonArray) return;
  json_empty_contents(node);
  node.kind = kJsonArray;
}

// A parent that no longer lists the node only has its link cleared.
void json_detach_from_parent(JsonNode& node) {
  JsonNode* p = node.parent;
  if (!p) return;
  auto it = std::find_if(p->items.begin(), p->items.end(), [&](auto& c) { return c.get() == &node; });
  if (it == p->items.end()) {
    node.parent = nullptr;
    return;
  }
  // Keep the node alive while its container lets go of it.
  JsonNodePtr keep = p->take_at(static_cast<std::size_t>(it - p->items.begin()));
}

// Example: "a.b[2].c" gives {a}, {b, 2}, {c}; "[3]" gives one segment with an index and no name,
// because a bracket at the start of a segment disallows a name; an unclosed "a[3" still reads 3 at
// the end.
std::vector<JsonPathSegment> json_parse_path(std::u16string_view path_in) {
  std::vector<JsonPathSegment> segments;
  if (path_in.empty()) return segments;
  std::u16string p(path_in);
  JsonPathSegment seg;
  std::size_t s = 0, b = 0;
  bool bracket_open = false, names_allowed = true;
  for (std::size_t i = 0; i <= p.size(); ++i) {
    // Erasing the backslash shifts the escaped character to i, and the loop's increment then steps
    // past it before it can act as a delimiter.
    if (i < p.size() && p[i] == u'\\' && i + 1 < p.size() &&
        (p[i + 1] == u'.' || p[i + 1] == u'[' || p[i + 1] == u']' || p[i + 1] == u'\\')) {
      p.erase(i, 1);  // the escaped character stays literal
      continue;
    }
    if (i == p.size() || p[i] == u'.') {
      if (!seg.has_name && names_allowed) {
        seg.has_name = true;
        seg.name = p.substr(s, i - s);
      }
      if (!seg.has_index && bracket_open) {
        seg.has_index = true;
        seg.index = path_index(std::u16string_view(p).substr(b, i - b));
      }
      segments.push_back(std::move(seg));
      seg = JsonPathSegment{};
      s = i + 1;
      bracket_open = false;
      names_allowed = true;
    } else if (p[i] == u'[') {
      b = i + 1;
      bracket_open = true;
      names_allowed = s < i;
      if (!seg.has_name && s < i) {
        seg.has_name = true;
        seg.name = p.substr(s, i - s);
      }
    } else if (p[i] == u']') {
      if (!seg.has_index && bracket_open) {
        seg.has_index = true;
        seg.index = path_index(std::u16string_view(p).substr(b, i - b));
      }
    }
  }
  return segments;
}

JsonNode* json_get_or_add_member(JsonNode* node, std::u16string_view key) {
  if (!node) return nullptr;
  json_make_object(*node);
  if (JsonNode* m = node->find_member(key)) return m;
  auto added = json_new_node(kJsonNull);
  JsonNode* raw = added.get();
  node->add_member(key, std::move(added));
  return raw;
}

// The node becomes an array before the index is checked, so a negative index still empties a
// non-array node and then returns null. Index 3 on an empty array appends four nulls.
JsonNode* json_get_or_add_element(JsonNode* node, int32_t index) {
  if (!node) return nullptr;
  json_make_array(*node);
  if (index < 0) return nullptr;
  while (node->items.size() <= static_cast<std::size_t>(index)) node->append(json_new_node(kJsonNull));
  return node->items[index].get();
}

JsonNode* json_walk_path(JsonNode* start, std::u16string_view path) {
  JsonNode* c = start;
  const auto segments = json_parse_path(path);
  // The walk stops as soon as a step returns null, and it converts each node on the path to the
  // container kind the segment asks for.
  for (std::size_t k = 0; k < segments.size() && c; ++k) {
    const auto& seg = segments[k];
    if (seg.has_name) c = json_get_or_add_member(c, seg.name);
    if (seg.has_index) {
      if (k == 0 && !seg.has_name) json_make_array(*c);
      c = json_get_or_add_element(c, seg.index);
    }
  }
  return c;
}

// An empty path is false, not true, even though it has no segments to fail.
bool json_path_exists(JsonNode* start, std::u16string_view path) {
  if (!start || path.empty()) return false;
  JsonNode* c = start;
  for (const auto& seg : json_parse_path(path)) {
    if (seg.has_name) {
      if (c->kind != kJsonObject) return false;
      c = c->find_member(seg.name);
      if (!c) return false;
    }
    if (seg.has_index) {
      if (c->kind != kJsonArray || seg.index < 0 || static_cast<std::size_t>(seg.index) >= c->items.size())
        return false;
      c = c->items[seg.index].get();
    }
  }
  return true;
}

// Every node of the copy comes from json_new_node rather than an arena; doubles and integers are
// rebuilt canonical, so a double read as "1.50" is printed as "1.5" in the copy, while raw text is
// kept verbatim.
JsonNodePtr json_deep_copy(const JsonNode& s) {
  switch (s.kind) {
    case kJsonDouble:
      return json_new_double(s.value.d);
    case kJsonInt64:
      return json_new_int64(s.value.i);
    case kJsonBool:
      return json_new_bool(s.value.i != 0);
    case kJsonString:
      return json_new_string(s.text);
    case kJsonRaw: {
      auto n = json_new_node(kJsonRaw);
      n->text = s.text;
      return n;
    }
    case kJsonArray: {
      auto n = json_new_node(kJsonArray);
      n->items.reserve(s.items.size());
      for (auto& e : s.items) n->append(json_deep_copy(*e));
      return n;
    }
    case kJsonObject: {
      auto n = json_new_node(kJsonObject);
      n->items.reserve(s.items.size());
      for (auto& m : s.items) n->add_member(m->member_key, json_deep_copy(*m));
      return n;
    }
    default:
      return json_new_node(kJsonNull);
  }
}

// Non-canonical scalars return the text as written; canonical ones print from the value.
std::u16string json_text_form(const JsonNode& n) {
  if (n.kind == kJsonString || n.kind == kJsonArray || n.kind == kJsonObject) return {};
  if (!n.canonical_form) return n.text;
  switch (n.kind) {
    case kJsonNull:
      return u"null";
    case kJsonBool:
      return n.value.i ? u"true" : u"false";
    case kJsonDouble:
      return json_double_text(n.value.d);
    case kJsonInt64:
      return json_int64_text(n.value.i);
    default:
      return n.text;
  }
}

// Thirteen significant digits: 0.1 + 0.2 prints as "0.3".
std::u16string json_double_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.13g", v);
  return widen_ascii(buf);
}

std::u16string json_int64_text(int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  return widen_ascii(buf);
}

}  // namespace lark
