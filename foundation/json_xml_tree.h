// A JSON or XML document held as a flat table of nodes. Every node names its
// place by the normal path of its parent and its own key; callers read and
// write values by path texts such as data.items[0].title.
//
// The table keeps each distinct parent path once and the nodes' keys and
// values in one block of text (a parsed document's values stay where the
// document had them), so a parse makes no allocation per node. JsonXmlNode is
// the copy of a node that callers see and give.
//
// Texts are program text (GB18030 bytes), compared byte by byte. The readers
// decode nothing: values keep the escapes and entities they had in the
// document, and the writers put them back as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lark {

struct JsonXmlNode {
  int32_t in_use = 0;   // 1 live, 0 free slot
  int32_t kind = 0;     // 0 untyped, 1 text, 2 number, 3 bool, 4 object, 5 array
  int32_t cdata = 0;    // written inside a CDATA section by the XML writer
  int32_t visited = 0;  // walk mark of the writers
  std::string key;      // member name or "[n]"
  std::string value;    // scalar value text; empty for containers
  std::string parent;   // normal path of the parent ("." for top-level members)
};

using JsonXmlNodeList = std::vector<JsonXmlNode>;

// One element met by the XML reader, before it becomes a node.
struct XmlElementEntry {
  std::string path;
  int32_t content_start = 0;  // 1-based position after the opening tag; 0 for <x/>
  int32_t content_end = 0;    // 1-based position where the closing part starts; 0 while open
  int32_t depth = 0;
  int32_t kind = 0;
  int32_t cdata = 0;
  std::string value;
};

class JsonXmlTree {
 public:
  enum Kind : int32_t { kUntyped = 0, kText = 1, kNumber = 2, kBool = 3, kObject = 4, kArray = 5 };
  // The readers keep per-level state for levels 1..kMaxLevels; deeper input is refused.
  static constexpr int32_t kMaxLevels = 1024;

  // ---- lifecycle ----------------------------------------------------------------
  JsonXmlTree() = default;
  JsonXmlTree(const JsonXmlTree&) = default;
  JsonXmlTree(JsonXmlTree&&) noexcept = default;
  JsonXmlTree& operator=(const JsonXmlTree&) = default;
  JsonXmlTree& operator=(JsonXmlTree&&) noexcept = default;
  // Leaves its larger buffers to the thread's next parse.
  ~JsonXmlTree();
  void destroy();
  JsonXmlTree copy() const { return *this; }
  // Replaces the table by n free slots; a negative n is refused and changes nothing.
  void reset(int32_t n);
  void clear();

  // ---- values by path -------------------------------------------------------------
  bool set_text(const std::string& path, const std::string& value = {}, int32_t cdata = 0);
  bool set_number(const std::string& path, double number = 0, int32_t cdata = 0);
  bool set_bool(const std::string& path, bool flag = false, int32_t cdata = 0);
  // The value at the path; "{null}" when missing, "{object}", "[array]" or
  // "?unknown?" for a container or untyped node. Full-width "。" reads as ".".
  std::string get_text(const std::string& path) const;
  // Keys of the children of the path in slot order; the root when the path is empty.
  int32_t member_names(const std::string& path, std::vector<std::string>& names) const;
  int32_t member_names(std::vector<std::string>& names) const { return member_names({}, names); }

  // ---- sub-trees, sorting, node lists -------------------------------------------
  bool put_tree(const std::string& path, const JsonXmlTree& other);
  bool put_tree(const JsonXmlTree& other) { return put_tree({}, other); }
  JsonXmlTree get_subtree(const std::string& path) const;
  void remove(const std::string& path);
  bool make_container(const std::string& path = {}, bool array = false);
  void sort_by_key(const std::string& path, bool descending = false);
  void sort_by_value(const std::string& path, bool descending = false);
  std::string to_query(const std::string& path = {}, const std::string& key_separator = "=",
                       const std::string& pair_separator = "&") const;
  void export_nodes(JsonXmlNodeList& nodes) const;
  void import_nodes(const JsonXmlNodeList& nodes, int32_t root_kind);
  static void qsort_key(JsonXmlNodeList& nodes, bool ascending, int32_t first = 1, int32_t last = -1);
  static void qsort_value(JsonXmlNodeList& nodes, bool ascending, int32_t first = 1, int32_t last = -1);

  // ---- text forms -------------------------------------------------------------------
  bool parse_json(const std::string& text);
  std::string to_json();
  bool parse_xml(const std::string& text);
  // An empty root name writes "xml"; no line break given writes CR LF.
  std::string to_xml(const std::string& root_name = {}, const std::string& attributes = {},
                     const std::optional<std::string>& line_break = std::nullopt);

  // ---- primitives ---------------------------------------------------------------------
  // Text between the first `left` and the next `right`; `end` (when given)
  // receives the 1-based position of the last byte of that right delimiter.
  static std::string between(const std::string& text, const std::string& left, const std::string& right,
                             int32_t* end = nullptr);
  void no_op() {}
  static bool add_unique(std::vector<std::string>& list, const std::string& text, bool append = false);
  int32_t add_node(const JsonXmlNode& node);
  bool create_parents(const std::string& path);
  int32_t node_type(std::string& path, int32_t kind);
  bool has_child(const std::string& parent, const std::string& key) const;
  int32_t split_path(const std::string& path, std::vector<std::string>& prefixes) const;
  std::string next_index(std::string& path) const;
  bool set_node(const std::string& key, const std::string& value, int32_t kind, const std::string& parent,
                int32_t cdata);
  std::string normalise_path(const std::string& base, const std::string& path) const;
  static void parent_and_key(std::string& path, std::string& key);

  // Writer walk: the next group of unvisited children of a path (members that
  // share a key come together, at the place of the first of them).
  bool next_group(const std::string& path, JsonXmlNodeList& group);
  bool next_unmarked(const std::string& parent, const std::string& key, JsonXmlNode& node);
  std::string write_json(const std::string& path, bool array);
  std::string write_xml(const std::string& name, const std::string& path, const std::string& line_break,
                        bool in_array);

  // Reader primitives. scan_json reads the bytes where the tree keeps its
  // texts (a copy of them, unless they are that block already) and writes NUL
  // bytes there.
  int32_t scan_json(std::string& bytes);
  int32_t scan_xml(const std::string& text);
  static void enter_level(int32_t& depth, std::string& key, std::string& path);
  static void leave_level(int32_t& depth, std::string& key, std::string& path,
                          std::vector<int32_t>& counters);
  static int32_t kind_at(int32_t level, const std::vector<int32_t>& kinds);
  static void set_kind_at(int32_t kind, int32_t level, std::vector<int32_t>& kinds);
  static int32_t counter_at(int32_t level, const std::vector<int32_t>& counters);
  static void count_up(int32_t level, std::vector<int32_t>& counters);
  void open_container(const std::string& path, bool array);
  void append_node(const JsonXmlNode& node);
  static void close_element(const std::string& path, int32_t position, std::vector<XmlElementEntry>& entries);

  // ---- inspection ---------------------------------------------------------------------
  int32_t used_count() const { return used_count_; }
  int32_t root_kind() const { return root_kind_; }
  int32_t table_size() const { return static_cast<int32_t>(nodes_.size()); }
  // A copy of the node in a slot; slot 1 is the first.
  JsonXmlNode slot(int32_t position) const { return to_node(nodes_[static_cast<std::size_t>(position - 1)]); }
  // Slot of the live node in the lowest slot with this parent and key; 0 when none.
  int32_t find_node(const std::string& parent, const std::string& key) const;
  // The same answer found by walking the table.
  int32_t scan_for_node(const std::string& parent, const std::string& key) const;

 private:
  // Slots a scan may look at: 1..used_count, never beyond the table.
  int32_t scan_end() const;
  // A text in texts_.
  struct TextRef {
    uint32_t at = 0;
    uint32_t size = 0;
  };
  // A node as the table holds it: the parent path by its number in paths_.
  struct Node {
    int32_t in_use = 0;
    int32_t kind = 0;
    int32_t cdata = 0;
    int32_t visited = 0;
    int32_t parent = -1;
    TextRef key;
    TextRef value;
  };

  // Each distinct path once, numbered in the order first met. All of it is
  // plain values, so copying a tree copies the table as it is.
  class PathTable {
   public:
    int32_t find(std::string_view path) const;  // -1 when the path was never noted
    int32_t note(std::string_view path);
    std::string_view text(int32_t id) const;
    void clear();
    bool empty() const { return refs_.empty(); }
    std::size_t cells() const { return cells_.size(); }

   private:
    std::size_t cell_of(std::string_view path, std::uint64_t hash) const;
    std::string bytes_;
    std::vector<TextRef> refs_;
    std::vector<std::pair<std::uint64_t, int32_t>> cells_;  // id -1: empty cell
  };

  std::string_view view(TextRef ref) const { return {texts_.data() + ref.at, ref.size}; }
  std::string_view parent_text(const Node& n) const {
    return n.parent < 0 ? std::string_view() : paths_.text(n.parent);
  }
  TextRef store(std::string_view text);
  // Gives the node's text a new value, in its own place when the new one fits there.
  void assign(TextRef& ref, std::string_view text);
  JsonXmlNode to_node(const Node& n) const;
  Node from_node(const JsonXmlNode& node);
  static std::uint64_t node_hash(int32_t parent, std::string_view key);
  static std::string full_path(const JsonXmlNode& node);
  // A live node of the kind, placed at the path (parent and key from splitting it).
  static JsonXmlNode node_for_path(const std::string& path, int32_t kind);
  // Notes the node in this 0-based slot unless a lower slot already answers for its hash.
  void index_slot(int32_t i);
  void rebuild_index();
  // Builds the index where a parse left it to the first read.
  void build_index() const;

  // The next slot of a reader, grown into the table.
  Node& take_slot();

  // Hash of a place -> the lowest 0-based slot noted for it, in one flat
  // block (a parse of many nodes makes no allocation per entry).
  class SlotIndex {
   public:
    using Cells = std::vector<std::pair<std::uint64_t, int32_t>>;  // slot -1: empty cell
    // Notes the slot unless a lower one is already noted for the hash.
    void note(std::uint64_t hash, int32_t slot);
    int32_t find(std::uint64_t hash) const;  // -1 when none
    void clear();
    // Room for `count` notes without growing; an empty index takes the
    // cells of `spare` when they are enough.
    void reserve(std::size_t count, Cells& spare);
    // Hands its cells to `spare` when they are more than spare holds and at most `most` bytes.
    void give(Cells& spare, std::size_t most);

   private:
    void grow(std::size_t cells);
    Cells cells_;
    std::size_t used_ = 0;
  };

  // Buffers trees on a thread let go of, for its next parse: a run of large
  // answers then parses without fresh pages for each.
  struct Spare;
  static Spare* spare(bool make);
  // Takes spare buffers where its own are smaller, and makes room for a parse.
  void take_buffers(std::size_t text_bytes, std::size_t nodes);

  std::vector<Node> nodes_;
  // Keys and values of the nodes. A parse puts the document here and its
  // values stay in place; other texts are added at the end. A text given a
  // longer value moves to the end, leaving its old bytes unused until the
  // next parse, import or clear.
  std::string texts_;
  PathTable paths_;
  // Hash of parent and key -> the lowest 0-based slot among the live nodes
  // within the scanned slots that have that hash, so that a read by path
  // costs one lookup instead of a pass over the table. A JSON parse leaves it
  // to the first read to build (in one pass, sized for the table: noting
  // node by node as the scan goes costs more than the rest of the parse);
  // every other write keeps a built index in step. Since the first read
  // builds it, one tree is read by one thread at a time.
  mutable SlotIndex index_;
  mutable bool index_built_ = true;
  int32_t used_count_ = 0;
  int32_t root_kind_ = 0;
};

}  // namespace lark
