// Whole-tree operations: grafting, sub-trees, removal, sorting, the query
// writer and node lists.
#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "foundation/json_xml_tree.h"
#include "foundation/text_helpers.h"

namespace lark {

namespace {

// Paths are compared by whole segments: ".ab" is not below ".a", nor ".a.[10]" below ".a.[1]".
bool is_below(std::string_view path, std::string_view base) {
  return path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '.';
}

// Quicksort with the first element as pivot and a moving hole. The smaller
// side recurses and the larger one loops, so the depth stays logarithmic
// even for a list that is already in order.
template <typename Field>
void quicksort(JsonXmlNodeList& list, bool ascending, int32_t lo, int32_t hi, Field field) {
  while (lo < hi) {
    JsonXmlNode pivot = list[lo - 1];
    int32_t i = lo;
    int32_t j = hi;
    auto not_before = [&](const JsonXmlNode& n) {
      return ascending ? field(n) >= field(pivot) : field(n) <= field(pivot);
    };
    auto not_after = [&](const JsonXmlNode& n) {
      return ascending ? field(n) <= field(pivot) : field(n) >= field(pivot);
    };
    while (i < j) {
      while (i < j && not_before(list[j - 1])) --j;
      if (i < j) list[(i++) - 1] = list[j - 1];
      while (i < j && not_after(list[i - 1])) ++i;
      if (i < j) list[(j--) - 1] = list[i - 1];
    }
    list[i - 1] = std::move(pivot);
    if (i - lo < hi - i) {
      quicksort(list, ascending, lo, i - 1, field);
      lo = i + 1;
    } else {
      quicksort(list, ascending, i + 1, hi, field);
      hi = i - 1;
    }
  }
}

void clamp_range(const JsonXmlNodeList& list, int32_t& first, int32_t& last) {
  const int32_t size = static_cast<int32_t>(list.size());
  if (last < 0 || last > size) last = size;
  if (first < 1) first = 1;
}

}  // namespace

bool JsonXmlTree::put_tree(const std::string& path, const JsonXmlTree& other) {
  const std::string base = normalise_path({}, path);
  JsonXmlNodeList nodes;
  other.export_nodes(nodes);
  for (const JsonXmlNode& n : nodes) {
    set_node(n.key, n.value, n.kind, normalise_path(base, n.parent), n.cdata);
  }
  return true;
}

JsonXmlTree JsonXmlTree::get_subtree(const std::string& path) const {
  const std::string base = normalise_path({}, path);
  JsonXmlTree result;
  JsonXmlNodeList nodes;
  if (base == ".") {
    export_nodes(nodes);
    result.import_nodes(nodes, root_kind_);
    return result;
  }
  const int32_t end = scan_end();
  for (int32_t i = 0; i < end; ++i) {
    const Node& n = nodes_[i];
    if (!n.in_use) continue;
    const std::string_view parent = parent_text(n);
    if (parent == base) {
      nodes.push_back(to_node(n));
      nodes.back().parent = ".";
    } else if (is_below(parent, base)) {
      nodes.push_back(to_node(n));
      nodes.back().parent = parent.substr(base.size());
    }
  }
  std::string parent = base;
  std::string key;
  parent_and_key(parent, key);
  const int32_t slot = find_node(parent, key);
  const bool array = slot != 0 && nodes_[slot - 1].kind == kArray;
  result.import_nodes(nodes, array ? kArray : kObject);
  return result;
}

void JsonXmlTree::remove(const std::string& path) {
  const std::string base = normalise_path({}, path);
  if (base == ".") {
    clear();
    return;
  }
  const int32_t end = scan_end();
  for (int32_t i = 0; i < end; ++i) {
    Node& n = nodes_[i];
    if (!n.in_use) continue;
    const std::string full = full_path(to_node(n));
    if (full == base || is_below(full, base)) n.in_use = 0;
  }
  rebuild_index();
}

bool JsonXmlTree::make_container(const std::string& path, bool array) {
  const int32_t wanted = array ? kArray : kObject;
  std::string where = normalise_path({}, path);
  if (where == ".") {
    if (root_kind_ == 0) root_kind_ = wanted;
    return root_kind_ == wanted;
  }
  std::string probe = where;
  if (node_type(probe, kUntyped) == -1) create_parents(where);
  probe = where;
  return node_type(probe, wanted) == wanted;
}

void JsonXmlTree::sort_by_key(const std::string& path, bool descending) {
  const int32_t base = paths_.find(normalise_path({}, path));
  JsonXmlNodeList children;
  const int32_t end = base < 0 ? 0 : scan_end();
  for (int32_t i = 0; i < end; ++i) {
    Node& n = nodes_[i];
    if (n.in_use && n.parent == base) {
      children.push_back(to_node(n));
      n.in_use = 0;
    }
  }
  rebuild_index();
  qsort_key(children, !descending);
  for (const JsonXmlNode& n : children) add_node(n);
}

void JsonXmlTree::sort_by_value(const std::string& path, bool descending) {
  const int32_t base = paths_.find(normalise_path({}, path));
  JsonXmlNodeList children;
  std::set<std::string> staying_keys;
  const int32_t end = base < 0 ? 0 : scan_end();
  for (int32_t i = 0; i < end; ++i) {
    Node& n = nodes_[i];
    if (!n.in_use || n.parent != base) continue;
    if (n.kind == kText || n.kind == kNumber || n.kind == kBool) {
      children.push_back(to_node(n));
      n.in_use = 0;
    } else {
      staying_keys.emplace(view(n.key));
    }
  }
  rebuild_index();
  qsort_value(children, !descending);
  // Sorted array elements are renumbered in their new order; indexes still
  // held by the containers that stay in place are passed over, so no two
  // elements end up sharing one index.
  int32_t counter = 0;
  for (JsonXmlNode& n : children) {
    if (find_text(n.key, "[") < 1) continue;
    while (staying_keys.count("[" + std::to_string(counter) + "]")) ++counter;
    n.key = "[" + std::to_string(counter++) + "]";
  }
  for (const JsonXmlNode& n : children) add_node(n);
}

std::string JsonXmlTree::to_query(const std::string& path, const std::string& key_separator,
                                  const std::string& pair_separator) const {
  const int32_t base = paths_.find(normalise_path({}, path));
  std::string out;
  const int32_t end = base < 0 ? 0 : scan_end();
  for (int32_t i = 0; i < end; ++i) {
    const Node& n = nodes_[i];
    if (n.in_use && n.parent == base && (n.kind == kText || n.kind == kNumber || n.kind == kBool)) {
      out.append(view(n.key)).append(key_separator).append(view(n.value)).append(pair_separator);
    }
  }
  out.erase(out.size() - std::min(out.size(), pair_separator.size()));
  return out;
}

void JsonXmlTree::export_nodes(JsonXmlNodeList& nodes) const {
  nodes.clear();
  const int32_t end = scan_end();
  for (int32_t i = 0; i < end; ++i) {
    if (nodes_[i].in_use) nodes.push_back(to_node(nodes_[i]));
  }
}

void JsonXmlTree::import_nodes(const JsonXmlNodeList& nodes, int32_t root_kind) {
  nodes_.clear();
  texts_.clear();
  paths_.clear();
  nodes_.reserve(nodes.size());
  for (const JsonXmlNode& n : nodes) nodes_.push_back(from_node(n));
  used_count_ = static_cast<int32_t>(nodes.size());
  root_kind_ = root_kind;
  rebuild_index();
}

void JsonXmlTree::qsort_key(JsonXmlNodeList& nodes, bool ascending, int32_t first, int32_t last) {
  clamp_range(nodes, first, last);
  quicksort(nodes, ascending, first, last, [](const JsonXmlNode& n) -> const std::string& { return n.key; });
}

void JsonXmlTree::qsort_value(JsonXmlNodeList& nodes, bool ascending, int32_t first, int32_t last) {
  clamp_range(nodes, first, last);
  quicksort(nodes, ascending, first, last,
            [](const JsonXmlNode& n) -> const std::string& { return n.value; });
}

}  // namespace lark
