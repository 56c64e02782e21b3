// The JSON reader and writer, and the level and walk primitives the XML side shares.
#include <algorithm>
#include <charconv>
#include <optional>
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
  Node n = from_node(node);
  take_slot() = n;
  index_slot(used_count_ - 1);
}

JsonXmlTree::Node& JsonXmlTree::take_slot() {
  used_count_ += 1;
  if (table_size() + 1 == used_count_) return nodes_.emplace_back();
  if (table_size() < used_count_) nodes_.resize(static_cast<std::size_t>(used_count_));
  return nodes_[used_count_ - 1];
}

// ---- reading ----------------------------------------------------------------------

bool JsonXmlTree::parse_json(const std::string& text) {
  clear();
  // The document becomes the table's text block: values stay where they
  // are, keys (up to half as much again in a typical answer) go after it.
  // An answer has a node for about every 20 bytes.
  take_buffers(text.size() + text.size() / 2 + 64, text.size() / 16 + 16);
  texts_.assign(text);
  return scan_json(texts_) == 0;
}

int32_t JsonXmlTree::scan_json(std::string& given) {
  // Values are kept where the scan finds them, so the scan runs over the
  // table's own text block; other bytes are copied to its end first.
  std::size_t base = 0;
  if (&given != &texts_) {
    base = texts_.size();
    texts_.append(given);
  }
  std::string& bytes = texts_;
  // Containers are added as the scan goes: the index is built after it, on the first read.
  index_built_ = false;
  enum State { kBeforeKey = 1, kInKey, kAfterKey, kValue, kElement, kInValue, kAfterValue };
  int state = kValue;
  int32_t depth = 0;
  std::string key = ".";
  // Where the document has the member name in `key`, when it was read from there.
  std::optional<TextRef> key_in_text;
  std::string path;
  std::size_t t = 0;  // 1-based position of the last delimiter
  char quote = '"';
  bool skip = false;
  bool escape = false;
  std::vector<int32_t> kinds(kMaxLevels, 0);
  std::vector<int32_t> counters(kMaxLevels, 0);
  // The path changes only at a level's edges; its number is kept for the
  // nodes. Leaving a level mostly goes back to the path it was entered from
  // (not when a key holds a dot), so that one is tried before a lookup.
  int32_t path_id = paths_.note(path);
  std::vector<int32_t> entered_from;
  const auto path_entered = [&] {
    entered_from.push_back(path_id);
    path_id = paths_.note(path);
  };
  const auto path_left = [&] {
    const int32_t back = entered_from.empty() ? -1 : entered_from.back();
    if (!entered_from.empty()) entered_from.pop_back();
    path_id = back >= 0 && paths_.text(back) == path ? back : paths_.note(path);
  };
  std::size_t last_nul = 0;  // 1-based position of the last NUL the scan wrote
  char element_buffer[16];

  // Positions i and t count from the start of the scanned bytes (1-based);
  // the scanned bytes begin at `base` in the text block.
  const std::size_t length = given.size();
  for (std::size_t i = 1; i <= length; ++i) {
    if ((state == kInValue || state == kInKey) && !skip && !escape) {
      // Inside a quoted text only its quote, a backslash and the lead byte
      // of a double-byte character mean anything: pass the rest at once.
      const char* at = bytes.data() + base;
      for (;;) {
        if (i > length) break;
        const unsigned char c = static_cast<unsigned char>(at[i - 1]);
        if (c >= 0x81) {
          i += 2;
        } else if (c == static_cast<unsigned char>(quote) || c == '\\') {
          break;
        } else {
          ++i;
        }
      }
      if (i > length) break;
    }
    const unsigned char b = static_cast<unsigned char>(bytes[base + i - 1]);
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
    auto pending_ref = [&]() -> TextRef {
      if (t >= i - 1) return {static_cast<uint32_t>(base + t), 0};
      const std::string_view s(bytes.data() + base + t, i - 1 - t);
      const std::size_t size = last_nul > t ? std::min(s.find('\0'), s.size()) : s.size();
      return {static_cast<uint32_t>(base + t), static_cast<uint32_t>(size)};
    };
    auto pending = [&]() -> std::string_view { return view(pending_ref()); };
    auto element_key = [&]() -> std::string_view {
      element_buffer[0] = '[';
      char* end = std::to_chars(element_buffer + 1, element_buffer + sizeof element_buffer - 1,
                                counter_at(depth, counters))
                      .ptr;
      *end++ = ']';
      return {element_buffer, static_cast<std::size_t>(end - element_buffer)};
    };
    // The value stays in the text block where the document has it.
    auto add_value = [&](int32_t kind, std::string_view node_key) {
      Node& n = take_slot();
      n.in_use = 1;
      n.kind = kind;
      n.cdata = 1;
      n.visited = 0;
      n.parent = path_id;
      n.key = key_in_text && node_key.data() == key.data() ? *key_in_text : store(node_key);
      n.value = pending_ref();
    };
    auto leave = [&] {
      leave_level(depth, key, path, counters);
      key_in_text.reset();
      path_left();
    };
    // Opening a container: its kind is kept for levels 1..kMaxLevels only,
    // so anything deeper is refused before it is stored.
    auto open = [&](bool array) -> bool {
      enter_level(depth, key, path);
      key_in_text.reset();
      path_entered();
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
            key_in_text.reset();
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
            key_in_text = pending_ref();
            key.assign(view(*key_in_text));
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
            bytes[base + i - 1] = '\0';
            last_nul = i;
          }
        }
        break;
    }
  }
  return 0;
}

// ---- writing ----------------------------------------------------------------------

bool JsonXmlTree::next_unmarked(const std::string& parent, const std::string& key, JsonXmlNode& node) {
  const int32_t id = paths_.find(parent);
  const int32_t end = id < 0 ? 0 : scan_end();
  for (int32_t i = 0; i < end; ++i) {
    Node& n = nodes_[i];
    if (n.in_use && !n.visited && n.parent == id && view(n.key) == key) {
      n.visited = 1;
      node = to_node(n);
      return true;
    }
  }
  return false;
}

bool JsonXmlTree::next_group(const std::string& path, JsonXmlNodeList& group) {
  group.clear();
  const int32_t id = paths_.find(path);
  if (id < 0) return false;
  const int32_t end = scan_end();
  int32_t first = 0;
  for (; first < end; ++first) {
    const Node& n = nodes_[first];
    if (n.in_use && !n.visited && n.parent == id) break;
  }
  if (first == end) return false;
  nodes_[first].visited = 1;
  group.push_back(to_node(nodes_[first]));
  // The rest of the group lies after the first member: one pass finds them in
  // the order repeated next_unmarked calls would.
  const std::string_view key = view(nodes_[first].key);
  for (int32_t i = first + 1; i < end; ++i) {
    Node& n = nodes_[i];
    if (n.in_use && !n.visited && n.parent == id && view(n.key) == key) {
      n.visited = 1;
      group.push_back(to_node(n));
    }
  }
  return true;
}

std::string JsonXmlTree::to_json() {
  for (Node& n : nodes_) n.visited = 0;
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
