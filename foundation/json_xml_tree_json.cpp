// The JSON reader and writer, and the level and walk primitives the XML side shares.
#include <algorithm>
#include <charconv>
#include <string_view>

#include "foundation/json_xml_tree.h"

namespace lark {

namespace {

// Reader results beyond the grammar errors 1-13: input the level arrays cannot hold.
constexpr int32_t kErrorTooDeep = 14;
constexpr int32_t kErrorStrayClose = 15;

bool level_in_range(int32_t level) { return level >= 1 && level <= JsonXmlTree::kMaxLevels; }

}  // namespace

// ---- level operations -------------------------------------------------------------

void JsonXmlTree::enter_level(int32_t& depth, std::string& key, std::string& path) {
  depth += 1;
  if (path == "." || path.empty()) {
    path += key;
  } else {
    path += "." + key;
  }
  key.clear();
}

void JsonXmlTree::leave_level(int32_t& depth, std::string& key, std::string& path,
                              std::vector<int32_t>& counters) {
  if (level_in_range(depth) && static_cast<std::size_t>(depth) <= counters.size()) counters[depth - 1] = 0;
  if (depth > 0) depth -= 1;
  parent_and_key(path, key);
}

int32_t JsonXmlTree::kind_at(int32_t level, const std::vector<int32_t>& kinds) {
  if (!level_in_range(level) || static_cast<std::size_t>(level) > kinds.size()) return 0;
  return kinds[level - 1];
}

void JsonXmlTree::set_kind_at(int32_t kind, int32_t level, std::vector<int32_t>& kinds) {
  if (level_in_range(level) && static_cast<std::size_t>(level) <= kinds.size()) kinds[level - 1] = kind;
}

int32_t JsonXmlTree::counter_at(int32_t level, const std::vector<int32_t>& counters) {
  if (!level_in_range(level) || static_cast<std::size_t>(level) > counters.size()) return 0;
  return counters[level - 1];
}

void JsonXmlTree::count_up(int32_t level, std::vector<int32_t>& counters) {
  if (level_in_range(level) && static_cast<std::size_t>(level) <= counters.size()) counters[level - 1] += 1;
}

void JsonXmlTree::open_container(const std::string& path, bool array) {
  if (path == ".") {
    root_kind_ = array ? kArray : kObject;
    return;
  }
  append_node(node_for_path(path, array ? kArray : kObject));
}

void JsonXmlTree::append_node(const JsonXmlNode& node) {
  take_slot() = node;
  index_slot(used_count_ - 1);
}

JsonXmlNode& JsonXmlTree::take_slot() {
  used_count_ += 1;
  if (table_size() < used_count_) nodes_.resize(static_cast<std::size_t>(used_count_));
  return nodes_[used_count_ - 1];
}

// ---- reading ----------------------------------------------------------------------

bool JsonXmlTree::parse_json(const std::string& text) {
  clear();
  std::string working = text;
  return scan_json(working) == 0;
}

int32_t JsonXmlTree::scan_json(std::string& bytes) {
  enum State { kBeforeKey = 1, kInKey, kAfterKey, kValue, kElement, kInValue, kAfterValue };
  int state = kValue;
  int32_t depth = 0;
  std::string key = ".";
  std::string path;
  std::size_t t = 0;  // 1-based position of the last delimiter
  char quote = '"';
  bool skip = false;
  bool escape = false;
  std::vector<int32_t> kinds(kMaxLevels, 0);
  std::vector<int32_t> counters(kMaxLevels, 0);
  // The path changes only at a level's edges; its hash is kept for the index.
  std::uint64_t path_hash = std::hash<std::string_view>{}(path);
  const auto path_changed = [&] { path_hash = std::hash<std::string_view>{}(path); };
  char element_buffer[16];

  const std::size_t length = bytes.size();
  for (std::size_t i = 1; i <= length; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i - 1]);
    if (skip) {
      skip = false;
      continue;
    }
    if (b >= 0x81) {
      skip = true;
      escape = false;
      continue;
    }
    if (escape) {
      escape = false;
      continue;
    }

    // The bytes since the last delimiter, up to a NUL the scan wrote.
    auto pending = [&]() -> std::string_view {
      if (t >= i - 1) return {};
      const std::string_view s(bytes.data() + t, i - 1 - t);
      return s.substr(0, s.find('\0'));
    };
    auto element_key = [&]() -> std::string_view {
      element_buffer[0] = '[';
      char* end = std::to_chars(element_buffer + 1, element_buffer + sizeof element_buffer - 1,
                                counter_at(depth, counters))
                      .ptr;
      *end++ = ']';
      return {element_buffer, static_cast<std::size_t>(end - element_buffer)};
    };
    // Written straight into the next slot, whose texts keep their storage.
    auto add_value = [&](int32_t kind, std::string_view node_key) {
      JsonXmlNode& n = take_slot();
      n.in_use = 1;
      n.kind = kind;
      n.cdata = 1;
      n.visited = 0;
      n.key.assign(node_key);
      n.value.assign(pending());
      n.parent.assign(path);
      index_.note(combine_hashes(path_hash, std::hash<std::string_view>{}(node_key)), used_count_ - 1);
    };
    auto leave = [&] {
      leave_level(depth, key, path, counters);
      path_changed();
    };
    // Opening a container: its kind is kept for levels 1..kMaxLevels only,
    // so anything deeper is refused before it is stored.
    auto open = [&](bool array) -> bool {
      enter_level(depth, key, path);
      path_changed();
      if (depth > kMaxLevels) return false;
      open_container(path, array);
      set_kind_at(array ? kArray : kObject, depth, kinds);
      return true;
    };
    const int32_t level_kind = kind_at(depth, kinds);

    // A closing after a value or a closed container ends the current level
    // whatever its kind; with no level left it is a stray closing.
    if ((b == '}' || b == ']') && state == kAfterValue) {
      if (depth == 0) return kErrorStrayClose;
      leave();
      t = i;
      continue;
    }

    switch (b) {
      case '{':
      case '[': {
        const bool array = b == '[';
        if (state == kValue || state == kElement) {
          if (state == kElement) {
            if (level_kind != kArray) return array ? 3 : 1;
            key = element_key();
          }
          if (!open(array)) return kErrorTooDeep;
          if (array) t = i;
          state = array ? kElement : kBeforeKey;
        } else if (state == kBeforeKey || state == kAfterKey || state == kAfterValue) {
          return array ? 4 : 2;
        }
        break;
      }
      case '}':
        if (state == kBeforeKey) {
          if (level_kind != kObject) return 5;
          leave();
          state = kAfterValue;
        } else if (state == kValue) {
          if (depth == 0) return kErrorStrayClose;
          add_value(kNumber, key);
          leave();
          state = kAfterValue;
        } else if (state == kElement) {
          if (level_kind != kObject) return 6;
          leave();
          state = kAfterValue;
        } else if (state == kAfterKey) {
          return 7;
        }
        break;
      case ']':
        if (state == kElement) {
          if (level_kind != kArray) return 8;
          if (!pending().empty()) add_value(kNumber, element_key());
          leave();
          state = kAfterValue;
        } else if (state == kBeforeKey || state == kAfterKey || state == kValue) {
          return 9;
        }
        break;
      case ',':
        if (state == kValue) {
          add_value(kNumber, key);
          t = i;
          if (level_kind == kArray) count_up(depth, counters);
          state = kBeforeKey;
        } else if (state == kElement) {
          if (level_kind != kArray) return 10;
          add_value(kNumber, element_key());
          t = i;
          count_up(depth, counters);
        } else if (state == kAfterValue) {
          if (level_kind == kObject) {
            state = kBeforeKey;
          } else {
            count_up(depth, counters);
            t = i;
            state = kElement;
          }
        } else if (state == kBeforeKey || state == kAfterKey) {
          return 11;
        }
        break;
      case ':':
        if (state == kAfterKey) {
          t = i;
          state = kValue;
        } else if (state != kInKey && state != kInValue) {
          return 12;
        }
        break;
      case '"':
      case '\'':
        if (state == kBeforeKey) {
          t = i;
          quote = static_cast<char>(b);
          state = kInKey;
        } else if (state == kInKey) {
          if (static_cast<char>(b) == quote) {
            key.assign(pending());
            state = kAfterKey;
          }
        } else if (state == kValue || state == kElement) {
          t = i;
          quote = static_cast<char>(b);
          state = kInValue;
        } else if (state == kInValue) {
          if (static_cast<char>(b) == quote) {
            add_value(kText, level_kind == kArray ? element_key() : key);
            t = i;
            state = kAfterValue;
          }
        } else {
          return 13;
        }
        break;
      case '\\':
        escape = true;
        break;
      default:
        if (b < 0x10 && (state == kValue || state == kElement)) {
          // Leading control bytes are passed over; a later one ends the value.
          if (t == i - 1) {
            t = i;
          } else {
            bytes[i - 1] = '\0';
          }
        }
        break;
    }
  }
  return 0;
}

// ---- writing ----------------------------------------------------------------------

bool JsonXmlTree::next_unmarked(const std::string& parent, const std::string& key, JsonXmlNode& node) {
  const int32_t end = scan_end();
  for (int32_t i = 0; i < end; ++i) {
    JsonXmlNode& n = nodes_[i];
    if (n.in_use && !n.visited && n.parent == parent && n.key == key) {
      n.visited = 1;
      node = n;
      return true;
    }
  }
  return false;
}

bool JsonXmlTree::next_group(const std::string& path, JsonXmlNodeList& group) {
  group.clear();
  const int32_t end = scan_end();
  int32_t first = 0;
  for (; first < end; ++first) {
    const JsonXmlNode& n = nodes_[first];
    if (n.in_use && !n.visited && n.parent == path) break;
  }
  if (first == end) return false;
  nodes_[first].visited = 1;
  group.push_back(nodes_[first]);
  // The rest of the group lies after the first member: one pass finds them in
  // the order repeated next_unmarked calls would.
  const std::string& key = nodes_[first].key;
  for (int32_t i = first + 1; i < end; ++i) {
    JsonXmlNode& n = nodes_[i];
    if (n.in_use && !n.visited && n.parent == path && n.key == key) {
      n.visited = 1;
      group.push_back(n);
    }
  }
  return true;
}

std::string JsonXmlTree::to_json() {
  for (JsonXmlNode& n : nodes_) n.visited = 0;
  if (root_kind_ == kArray) return "[" + write_json(".", true) + "]";
  return "{" + write_json(".", false) + "}";
}

std::string JsonXmlTree::write_json(const std::string& path, bool array) {
  std::string out;
  JsonXmlNodeList group;
  while (next_group(path, group)) {
    for (const JsonXmlNode& n : group) {
      if (!array) out += "\"" + n.key + "\":";
      switch (n.kind) {
        case kText:
          out += "\"" + n.value + "\",";
          break;
        case kNumber:
        case kBool:
          out += n.value + ",";
          break;
        case kObject:
        case kUntyped:
          out += "{" + write_json(full_path(n), false) + "},";
          break;
        default:
          out += "[" + write_json(full_path(n), true) + "],";
          break;
      }
    }
  }
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace lark
