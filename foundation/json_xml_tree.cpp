// The node table, the path syntax and single values by path.
#include "foundation/json_xml_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "foundation/text_helpers.h"

namespace lark {

namespace {

// find_text gives a 1-based position and 0 when the text is absent, so anything above 0 means
// found.
bool text_contains(std::string_view text, std::string_view sought) { return find_text(text, sought) > 0; }

// Leading integer of a text (blanks, sign, digits), 0 when there is none; clamped to 32 bits.
int64_t leading_integer(std::string_view text) {
  // Example: "  -42x" skips the blanks, reads the sign and the digits 4 and 2, stops at 'x' and
  // gives -42.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits stop adding once n reaches INT32_MAX, and the last step may overshoot it; the clamp
    // below fixes that, so "99999999999" gives 2147483647.
    if (n < INT32_MAX) n = n * 10 + (text[i] - '0');
  }
  if (n > INT32_MAX) n = INT32_MAX;
  return negative ? -n : n;
}

}  // namespace

// A shrinking reset can leave used_count_ past the table's end, so every scan stops at whichever
// bound is smaller.
int32_t JsonXmlTree::scan_end() const { return std::min<int32_t>(used_count_, table_size()); }

// Mixes the parent's path id and the key's hash into one 64-bit key for SlotIndex. Different
// places may share a hash, so lookups confirm the match on the node itself.
std::uint64_t JsonXmlTree::node_hash(int32_t parent, std::string_view key) {
  const std::uint64_t p = static_cast<std::uint64_t>(static_cast<uint32_t>(parent)) * 0x9E3779B97F4A7C15ULL;
  const std::uint64_t k = std::hash<std::string_view>{}(key);
  return p ^ (k + 0x9E3779B97F4A7C15ULL + (p << 6) + (p >> 2));
}

// Linear probing that stops at the first empty cell or at the cell holding this exact path. It
// ends only because note keeps at most half the cells full, and the mask needs a power-of-two size
// (64, then doubling).
std::size_t JsonXmlTree::PathTable::cell_of(std::string_view path, std::uint64_t hash) const {
  const std::size_t mask = cells_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const auto& cell = cells_[at];
    if (cell.second < 0) return at;
    if (cell.first == hash && text(cell.second) == path) return at;
  }
}

// Gives -1 for a path the table has never noted, including when no cell exists yet.
int32_t JsonXmlTree::PathTable::find(std::string_view path) const {
  if (cells_.empty()) return -1;
  return cells_[cell_of(path, std::hash<std::string_view>{}(path))].second;
}

// Interns a path and returns its id; a path already noted gets its old id back. The table grows
// before the insert whenever the count after it would fill more than half the cells.
int32_t JsonXmlTree::PathTable::note(std::string_view path) {
  if ((refs_.size() + 1) * 2 > cells_.size()) {
    std::vector<std::pair<std::uint64_t, int32_t>> old(std::max<std::size_t>(64, cells_.size() * 2), {0, -1});
    // After the swap cells_ is the larger, empty table and `old` holds the previous cells. These
    // are placed again using their stored hashes, without hashing the paths a second time.
    old.swap(cells_);
    for (const auto& cell : old)
      if (cell.second >= 0) cells_[cell_of(text(cell.second), cell.first)] = cell;
  }
  const std::uint64_t hash = std::hash<std::string_view>{}(path);
  auto& cell = cells_[cell_of(path, hash)];
  if (cell.second >= 0) return cell.second;
  // Path bytes are only ever appended, so a returned id and its text stay valid until clear.
  refs_.push_back({static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(path.size())});
  bytes_.append(path);
  cell = {hash, static_cast<int32_t>(refs_.size() - 1)};
  return cell.second;
}

// `id` must be one that note returned since the last clear; it is not checked.
std::string_view JsonXmlTree::PathTable::text(int32_t id) const {
  const TextRef ref = refs_[static_cast<std::size_t>(id)];
  return {bytes_.data() + ref.at, ref.size};
}

void JsonXmlTree::PathTable::clear() {
  bytes_.clear();
  refs_.clear();
  // Keeps the cell memory and only marks every cell empty, so a reused table does not allocate
  // again.
  if (!cells_.empty()) std::fill(cells_.begin(), cells_.end(), std::pair<std::uint64_t, int32_t>{0, -1});
}

// texts_ only grows; the bytes of an overwritten or freed node stay in it until clear or destroy.
JsonXmlTree::TextRef JsonXmlTree::store(std::string_view text) {
  const TextRef ref{static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(text.size())};
  texts_.append(text);
  return ref;
}

// Example: a value "abcd" replaced by "xy" keeps its offset and shrinks to size 2. Replaced by
// "hello!", it gets fresh bytes at the end of texts_ and the old four bytes are left unused.
void JsonXmlTree::assign(TextRef& ref, std::string_view text) {
  // No two nodes share bytes, so a text that fits overwrites its own.
  if (text.size() <= ref.size) {
    // memmove also copes with a `text` that points into texts_ itself.
    std::memmove(texts_.data() + ref.at, text.data(), text.size());
    ref.size = static_cast<uint32_t>(text.size());
  } else {
    ref = store(text);
  }
}

// Builds the outside record from a stored node, turning the parent id back into its path text.
JsonXmlNode JsonXmlTree::to_node(const Node& n) const {
  JsonXmlNode node;
  node.in_use = n.in_use;
  node.kind = n.kind;
  node.cdata = n.cdata;
  node.visited = n.visited;
  node.key = view(n.key);
  node.value = view(n.value);
  node.parent = parent_text(n);
  return node;
}

// The reverse of to_node: the parent path is interned, and the key and value are appended as new
// texts.
JsonXmlTree::Node JsonXmlTree::from_node(const JsonXmlNode& node) {
  Node n;
  n.in_use = node.in_use;
  n.kind = node.kind;
  n.cdata = node.cdata;
  n.visited = node.visited;
  n.parent = paths_.note(node.parent);
  n.key = store(node.key);
  n.value = store(node.value);
  return n;
}

// Keeps one cell per hash holding the lowest slot noted for it. Places that collide share a cell,
// which is why find_node checks the node it gets and falls back to a scan.
void JsonXmlTree::SlotIndex::note(std::uint64_t hash, int32_t slot) {
  if ((used_ + 1) * 2 > cells_.size()) grow(std::max<std::size_t>(64, cells_.size() * 2));
  const std::size_t mask = cells_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    auto& cell = cells_[at];
    if (cell.second < 0) {
      cell = {hash, slot};
      ++used_;
      return;
    }
    if (cell.first == hash) {
      if (slot < cell.second) cell.second = slot;
      return;
    }
  }
}

// Gives -1 at the first empty cell, since note never leaves a gap before a hash it placed.
int32_t JsonXmlTree::SlotIndex::find(std::uint64_t hash) const {
  if (cells_.empty()) return -1;
  const std::size_t mask = cells_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const auto& cell = cells_[at];
    if (cell.second < 0) return -1;
    if (cell.first == hash) return cell.second;
  }
}

void JsonXmlTree::SlotIndex::clear() {
  // An index with nothing in it is already all empty, so the fill is skipped.
  if (used_ == 0) return;
  std::fill(cells_.begin(), cells_.end(), std::pair<std::uint64_t, int32_t>{0, -1});
  used_ = 0;
}

// Places every live cell again through note; the new size already keeps the load under half, so
// note never grows the table from inside this loop.
void JsonXmlTree::SlotIndex::grow(std::size_t cells) {
  std::vector<std::pair<std::uint64_t, int32_t>> old(cells, {0, -1});
  old.swap(cells_);
  used_ = 0;
  for (const auto& cell : old)
    if (cell.second >= 0) note(cell.first, cell.second);
}

// Sizes the table to a power of two of at least 64 that keeps the load at half or under. Example:
// 100 nodes need 202 cells, so the size becomes 256. An empty index takes the thread's spare cells
// when they are big enough.
void JsonXmlTree::SlotIndex::reserve(std::size_t count, Cells& spare) {
  std::size_t needed = 64;
  while (needed < (count + 1) * 2) needed *= 2;
  if (cells_.size() >= needed) return;
  if (used_ == 0 && spare.size() >= needed) {
    cells_.swap(spare);
    std::fill(cells_.begin(), cells_.end(), std::pair<std::uint64_t, int32_t>{0, -1});
    return;
  }
  grow(needed);
}

// Hands the cells to the spare only when they are larger than the spare's own and no more than
// `most` bytes; the index is then left with nothing.
void JsonXmlTree::SlotIndex::give(Cells& spare, std::size_t most) {
  if (cells_.size() > spare.size() && cells_.size() * sizeof(cells_[0]) <= most) {
    spare.swap(cells_);
    cells_.clear();
    used_ = 0;
  }
}

namespace {
// Set while this thread's spare buffers exist: a tree let go of after they
// were (a static one at exit) keeps nothing.
thread_local bool spare_alive = false;
// Upper bound on the bytes of any one buffer kept for reuse, so a single huge answer does not hold
// on to its memory.
constexpr std::size_t kSpareMostBytes = std::size_t{16} << 20;
}  // namespace

// One set of buffers per thread, handed on from destroyed trees to trees about to be filled.
struct JsonXmlTree::Spare {
  Spare() { spare_alive = true; }
  ~Spare() { spare_alive = false; }
  Spare(const Spare&) = delete;
  Spare& operator=(const Spare&) = delete;
  std::vector<Node> nodes;
  std::string texts;
  SlotIndex::Cells cells;
  PathTable paths;
};

JsonXmlTree::Spare* JsonXmlTree::spare(bool make) {
  // Without `make`, a thread whose buffers were never built, or were already destroyed, gets null.
  // The buffers themselves are built on the first call with `make`.
  if (!make && !spare_alive) return nullptr;
  thread_local Spare buffers;
  return &buffers;
}

// Donates any buffer that is larger than the spare's copy and within the size bound; the spare's
// smaller buffer comes back in exchange and is freed with the tree.
JsonXmlTree::~JsonXmlTree() {
  Spare* s = spare(false);
  if (!s) return;
  if (texts_.capacity() > s->texts.capacity() && texts_.capacity() <= kSpareMostBytes) s->texts.swap(texts_);
  if (nodes_.capacity() > s->nodes.capacity() && nodes_.capacity() * sizeof(Node) <= kSpareMostBytes)
    s->nodes.swap(nodes_);
  index_.give(s->cells, kSpareMostBytes);
  // paths_.cells() * 16 estimates the bytes of the path cells for the size bound.
  if (paths_.cells() > s->paths.cells() && paths_.cells() * 16 <= kSpareMostBytes)
    std::swap(s->paths, paths_);
}

// Takes a donated buffer only when this tree's own is empty and too small while the donated one is
// big enough. The clear drops the bytes the donating tree left in it.
void JsonXmlTree::take_buffers(std::size_t text_bytes, std::size_t nodes) {
  Spare* s = spare(true);
  if (texts_.empty() && texts_.capacity() < text_bytes && s->texts.capacity() >= text_bytes) {
    texts_.swap(s->texts);
    texts_.clear();
  }
  texts_.reserve(text_bytes);
  if (nodes_.empty() && nodes_.capacity() < nodes && s->nodes.capacity() >= nodes) {
    nodes_.swap(s->nodes);
    nodes_.clear();
  }
  nodes_.reserve(nodes);
  // The path table is handed over as a whole, then cleared of the donor's paths.
  if (paths_.empty() && paths_.cells() < s->paths.cells()) {
    std::swap(paths_, s->paths);
    paths_.clear();
  }
}

void JsonXmlTree::index_slot(int32_t i) {
  const Node& n = nodes_[static_cast<std::size_t>(i)];
  // While the index is stale there is nothing to add to, since the next build_index covers every
  // slot.
  if (!n.in_use || !index_built_) return;
  index_.note(node_hash(n.parent, view(n.key)), i);
}

// Only marks the index stale; it is rebuilt lazily on the next lookup.
void JsonXmlTree::rebuild_index() { index_built_ = false; }

// Runs from const lookups, so index_ and index_built_ change even through a const tree.
void JsonXmlTree::build_index() const {
  if (index_built_) return;
  index_.clear();
  const int32_t end = scan_end();
  Spare* s = spare(true);
  index_.reserve(static_cast<std::size_t>(end), s->cells);
  for (int32_t i = 0; i < end; ++i) {
    const Node& n = nodes_[static_cast<std::size_t>(i)];
    if (n.in_use) index_.note(node_hash(n.parent, view(n.key)), i);
  }
  index_built_ = true;
}

// Returns the 1-based slot of the node under `parent` with `key`, or 0 when none exists.
int32_t JsonXmlTree::find_node(const std::string& parent, const std::string& key) const {
  // No node has a parent path the table never noted.
  const int32_t id = paths_.find(parent);
  if (id < 0) return 0;
  build_index();
  const int32_t slot = index_.find(node_hash(id, key));
  if (slot < 0) return 0;
  // The lowest slot of all places sharing the hash is the lowest of this
  // place too, when it is this place; another place there means a collision.
  const Node& n = nodes_[static_cast<std::size_t>(slot)];
  // The slot matches, so the index answered directly; otherwise another place took the cell and a
  // full scan settles it.
  if (n.parent == id && view(n.key) == key) return slot + 1;
  return scan_for_node(parent, key);
}

// Returns the lowest matching slot, 1-based, or 0 when none matches.
int32_t JsonXmlTree::scan_for_node(const std::string& parent, const std::string& key) const {
  const int32_t id = paths_.find(parent);
  if (id < 0) return 0;
  const int32_t end = scan_end();
  for (int32_t i = 0; i < end; ++i) {
    const Node& n = nodes_[i];
    if (n.in_use && n.parent == id && view(n.key) == key) return i + 1;
  }
  return 0;
}

// Example: ".a.b" becomes parent ".a" and key "b", with an empty value.
JsonXmlNode JsonXmlTree::node_for_path(const std::string& path, int32_t kind) {
  JsonXmlNode n;
  n.in_use = 1;
  n.kind = kind;
  n.parent = path;
  parent_and_key(n.parent, n.key);
  return n;
}

std::string JsonXmlTree::full_path(const JsonXmlNode& node) {
  // A root parent gives ".key" and not "..key".
  if (node.parent == ".") return "." + node.key;
  return node.parent + "." + node.key;
}

// Unlike clear, this releases the memory itself. An empty table has nothing to index, so the index
// counts as built.
void JsonXmlTree::destroy() {
  nodes_.clear();
  nodes_.shrink_to_fit();
  std::string().swap(texts_);
  paths_ = PathTable();
  index_.clear();
  index_built_ = true;
  used_count_ = 0;
  root_kind_ = 0;
}

// Replaces the table with `n` free slots. used_count_ and the texts are left as they are, and a
// negative `n` changes nothing.
void JsonXmlTree::reset(int32_t n) {
  if (n < 0) return;
  nodes_.assign(static_cast<std::size_t>(n), Node{});
  index_.clear();
  index_built_ = true;
}

void JsonXmlTree::clear() {
  // Freed slots keep no texts, so the texts and paths start afresh.
  const int32_t end = scan_end();
  // Only slots up to scan_end can be in use, so later slots are already free.
  for (int32_t i = 0; i < end; ++i) nodes_[i] = Node{};
  texts_.clear();
  paths_.clear();
  index_.clear();
  index_built_ = true;
  used_count_ = 0;
  root_kind_ = 0;
}

bool JsonXmlTree::set_text(const std::string& path, const std::string& value, int32_t cdata) {
  std::string parent = normalise_path({}, path);
  std::string key;
  parent_and_key(parent, key);
  return set_node(key, value, kText, parent, cdata);
}

bool JsonXmlTree::set_number(const std::string& path, double number, int32_t cdata) {
  char buffer[64];
  // 13 significant digits with trailing zeros dropped: 0.1 + 0.2 is written as "0.3".
  std::snprintf(buffer, sizeof buffer, "%.13g", number);
  std::string parent = normalise_path({}, path);
  std::string key;
  parent_and_key(parent, key);
  return set_node(key, buffer, kNumber, parent, cdata);
}

bool JsonXmlTree::set_bool(const std::string& path, bool flag, int32_t cdata) {
  std::string parent = normalise_path({}, path);
  std::string key;
  parent_and_key(parent, key);
  return set_node(key, flag ? "true" : "false", kBool, parent, cdata);
}

std::string JsonXmlTree::get_text(const std::string& path) const {
  std::string parent = normalise_path({}, path);
  std::string key;
  parent_and_key(parent, key);
  const int32_t slot = find_node(parent, key);
  // An absent path reads as the text "{null}", not as an empty string.
  if (slot == 0) return "{null}";
  const Node& n = nodes_[slot - 1];
  switch (n.kind) {
    case kText:
    case kNumber:
    case kBool:
      // Collectors turn dots into full-width stops before parsing so that dots
      // inside values cannot split paths; reading turns them back.
      return replace_all(view(n.value), "\xA1\xA3", ".");
    case kObject:
      return "{object}";
    case kArray:
      return "[array]";
    default:
      return "?unknown?";
  }
}

// Names come in slot order and include the index keys of array elements, such as "[0]". An unknown
// path gives 0 names.
int32_t JsonXmlTree::member_names(const std::string& path, std::vector<std::string>& names) const {
  names.clear();
  const int32_t parent = paths_.find(normalise_path({}, path));
  if (parent < 0) return 0;
  const int32_t end = scan_end();
  for (int32_t i = 0; i < end; ++i) {
    const Node& n = nodes_[i];
    if (n.in_use && n.parent == parent) names.emplace_back(view(n.key));
  }
  return static_cast<int32_t>(names.size());
}

// Positions are 1-based. Example: text "a<b>c", left "<", right ">" gives p 2, s 3 and q 4,
// returns "b" and sets *end to 4, the last character of the right marker.
std::string JsonXmlTree::between(const std::string& text, const std::string& left, const std::string& right,
                                 int32_t* end) {
  const int p = find_text(text, left);
  if (p < 1) return {};
  const int s = p + static_cast<int>(left.size());
  const int q = find_text(text, right, s);
  if (end) *end = q + static_cast<int32_t>(right.size()) - 1;
  if (q < 1) return {};
  return text.substr(static_cast<std::size_t>(s - 1), static_cast<std::size_t>(q - s));
}

// Returns true when `text` is already listed; otherwise it appends only when `append` is set and
// returns false.
bool JsonXmlTree::add_unique(std::vector<std::string>& list, const std::string& text, bool append) {
  if (std::find(list.begin(), list.end(), text) != list.end()) return true;
  if (append) list.push_back(text);
  return false;
}

int32_t JsonXmlTree::add_node(const JsonXmlNode& node) {
  // Reuses the first free slot among the first used_count_ + 1, so the table grows only when the
  // slots in use are packed.
  const int32_t limit = std::min<int32_t>(table_size(), used_count_ + 1);
  for (int32_t i = 0; i < limit; ++i) {
    if (!nodes_[i].in_use) {
      nodes_[i] = from_node(node);
      nodes_[i].in_use = 1;
      used_count_ = std::max(used_count_, i + 1);
      index_slot(i);
      return i + 1;
    }
  }
  // No free slot within reach: the table grows by one. After a shrinking
  // reset used_count may lie beyond the table; scans stop at the table's end.
  nodes_.push_back(from_node(node));
  nodes_.back().in_use = 1;
  used_count_ += 1;
  index_slot(table_size() - 1);
  return table_size();
}

// split_path lists the deepest prefix first, and missing nodes are added downward from there until
// one already exists. Example: ".a.[0]" in an empty tree adds ".a.[0]" untyped, then ".a" as an
// array, because its child's key ends in ']'.
bool JsonXmlTree::create_parents(const std::string& path) {
  std::vector<std::string> prefixes;
  split_path(normalise_path({}, path), prefixes);
  int32_t kind_to_give = kUntyped;
  for (std::string entry : prefixes) {
    std::string probe = entry;
    if (node_type(probe, kUntyped) != -1) break;
    add_node(node_for_path(entry, kind_to_give));
    kind_to_give = (!entry.empty() && entry.back() == ']') ? kArray : kObject;
  }
  return true;
}

// Returns the kind at `path` and gives an untyped node, or an unset root, the kind passed in; -1
// when no node is there. The root's kind lives in root_kind_, not in a slot.
int32_t JsonXmlTree::node_type(std::string& path, int32_t kind) {
  if (path.empty()) path = ".";
  if (path == ".") {
    if (root_kind_ == 0) root_kind_ = kind;
    return root_kind_;
  }
  std::string parent = path;
  std::string key;
  parent_and_key(parent, key);
  const int32_t slot = find_node(parent, key);
  if (slot == 0) return -1;
  Node& n = nodes_[slot - 1];
  if (n.kind == kUntyped) n.kind = kind;
  return n.kind;
}

bool JsonXmlTree::has_child(const std::string& parent, const std::string& key) const {
  return find_node(parent, key) != 0;
}

// Example: ".a.b.c" gives ".a.b.c", ".a.b" and ".a", deepest first. A "[]" segment is first
// replaced by the next free index under the prefix built so far.
int32_t JsonXmlTree::split_path(const std::string& path, std::vector<std::string>& prefixes) const {
  prefixes.clear();
  std::size_t start = path.find_first_not_of('.');
  if (start == std::string::npos) return 0;
  const std::string rest = path.substr(start);
  std::string prefix;
  for (std::string segment : split_text(rest, ".")) {
    if (segment == "[]") {
      std::string probe = prefix;
      segment = next_index(probe);
    }
    prefix += "." + segment;
    prefixes.insert(prefixes.begin(), prefix);
  }
  return static_cast<int32_t>(prefixes.size());
}

std::string JsonXmlTree::next_index(std::string& path) const {
  if (path.empty()) path = ".";
  bool any_child = false;
  bool any_index = false;
  // Example: children with keys "[0]" and "[3]" give "[4]". No children at all give "[0]", and
  // children with no index key give an empty string.
  int64_t highest = -99999;
  const int32_t parent = paths_.find(path);
  const int32_t end = parent < 0 ? 0 : scan_end();
  for (int32_t i = 0; i < end; ++i) {
    const Node& n = nodes_[i];
    if (!n.in_use || n.parent != parent) continue;
    any_child = true;
    const std::string_view key = view(n.key);
    const std::size_t open = key.find('[');
    if (open == std::string::npos) continue;
    const std::size_t close = key.find(']', open + 1);
    if (close == std::string::npos) continue;
    any_index = true;
    highest = std::max(highest, leading_integer(key.substr(open + 1, close - open - 1)));
  }
  if (!any_child) return "[0]";
  if (!any_index) return {};
  return "[" + std::to_string(highest + 1) + "]";
}

// An existing place is updated in place when it is untyped or of the same kind. Otherwise the
// parents are created and the parent's kind checked before the new node is added.
bool JsonXmlTree::set_node(const std::string& key, const std::string& value, int32_t kind,
                           const std::string& parent, int32_t cdata) {
  std::string where = normalise_path(parent, key);
  std::string own_key;
  parent_and_key(where, own_key);
  // parent_and_key leaves an empty parent for a place directly under the root.
  if (where.empty()) where = ".";

  if (const int32_t slot = find_node(where, own_key)) {
    Node& existing = nodes_[slot - 1];
    // A kind clash, such as writing text where an object stands, refuses the write.
    if (existing.kind != kUntyped && existing.kind != kind) return false;
    // Same parent and key: the place stays, the rest is the new record's.
    existing.kind = kind;
    existing.cdata = cdata;
    existing.visited = 0;
    assign(existing.value, value);
    return true;
  }

  JsonXmlNode record;
  record.in_use = 1;
  record.kind = kind;
  record.cdata = cdata;
  record.key = own_key;
  record.value = value;
  record.parent = where;

  create_parents(where);
  std::string probe = where;
  int32_t t = node_type(probe, kUntyped);
  if (t == -1) return false;
  // An index key asks for an array parent, also when that parent is itself an
  // array element (a[0][1]); a member key below an array element asks for an object.
  if (text_contains(own_key, "[")) {
    if (t == kUntyped) t = node_type(probe, kArray);
    if (t != kArray) return false;
  } else {
    if (!where.empty() && where.back() == ']') {
      if (t == kUntyped) t = node_type(probe, kObject);
      if (t != kObject) return false;
    }
    if (t == kUntyped) t = node_type(probe, kObject);
    if (t == kArray) return false;
  }
  add_node(record);
  return true;
}

// Example: base "" and path "a[2].b" become ".a[2].b", then "a[2].b", then "a.[2].b", and end as
// ".a.[2].b". Index keys therefore stand as their own segments, such as "[2]".
std::string JsonXmlTree::normalise_path(const std::string& base, const std::string& path) const {
  std::string s = base + "." + path;
  s.erase(0, std::min(s.find_first_not_of('.'), s.size()));
  s = replace_all(s, "[", ".[");
  if (s.empty()) return ".";
  if (text_contains(s, "[]")) {
    // Each "[]" is resolved against the path built so far.
    std::string built;
    for (std::string segment : split_text(s, ".")) {
      if (segment == "[]") {
        std::string probe = built;
        segment = next_index(probe);
        // "[]" under a parent whose children have no index keys starts at "[0]".
        if (segment.empty()) segment = "[0]";
      }
      built += "." + segment;
    }
    s = built;
  }
  while (text_contains(s, "..")) s = replace_all(s, "..", ".");
  if (s.empty() || s.front() != '.') s.insert(s.begin(), '.');
  if (s.size() > 1 && s.back() == '.') s.pop_back();
  return s;
}

// Splits at the last dot: ".a.[2]" gives path ".a" and key "[2]", and ".a" gives path "." and key
// "a". An empty path, ".", or a path without a dot gives an empty path and the key ".".
void JsonXmlTree::parent_and_key(std::string& path, std::string& key) {
  const std::size_t dot = path.rfind('.');
  if (path.empty() || path == "." || dot == std::string::npos) {
    path.clear();
    key = ".";
    return;
  }
  key = path.substr(dot + 1);
  path.erase(dot);
  if (path.empty()) path = ".";
}

}  // namespace lark
