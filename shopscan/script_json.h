// ScriptJson: one JSON value held under a variable name and read or changed
// by paths of the script kind ("items[0].title", "['total_results']").
//
// It is a strict JSON reader of its own with a value tree; nothing is ever
// evaluated. An invalid path, a missing value or text that is not JSON gives
// an empty text, 0 or false, and a change that cannot be made leaves the
// value as it was. Copies share their value; child and element copy it.
//
// Paths join to the variable name with "." (a path beginning with "[" joins
// directly only in get_text, child and count). A path is made of ".name",
// "[index]" and "['key']" (or "[\"key\"]") steps; ".length" of an array or a
// string is its length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text_helpers.h"

namespace lark {

// What type_of answers.
enum JsonTypeCode : int {
  kScriptJsonNull = 0,  // null or missing
  kScriptJsonNumber = 2,
  kScriptJsonObject = 4,
  kScriptJsonArray = 5,
  kScriptJsonString = 6,
  kScriptJsonOther = -1,  // true, false
};

struct ScriptJsonState;

class ScriptJson {
 public:
  ScriptJson() = default;  // without a value store: every read is empty until init

  void destroy();
  ScriptJson copy() const;
  void init();
  bool parse(std::string_view text);
  std::string to_json() const;

  void set(std::string_view key, std::string_view value, bool json = false);
  void set_json(std::string_view key, std::string_view json_text);
  void set_number(std::string_view key, double number);
  double get_number(std::string_view key) const;
  std::string get_json(std::string_view key) const;
  std::string get_text(std::string_view path, bool json = false) const;
  ScriptJson child(std::string_view path) const;
  int count(std::string_view path = {}) const;
  void push(std::string_view value, std::string_view key = {}, bool json = false);
  ScriptJson element(int index, std::string_view key = {}) const;
  std::string element_text(int index, std::string_view key = {}, bool json = false) const;
  void set_element(int index, std::string_view value, bool json = false);
  void remove_at(int index);
  std::string remove(std::string_view key);
  void reset(int type);
  bool assign(std::string_view value, bool json = false);
  bool exists(std::string_view key) const;
  int member_names(TextArray& names, std::string_view key = {}) const;
  int type_of(std::string_view key = {}) const;
  void clear();

  const std::string& name() const { return name_; }

 private:
  friend ScriptJson make_script_json();
  ScriptJson child_at(const std::string& rest) const;
  std::string name_ = "da";
  std::shared_ptr<ScriptJsonState> state_;
};

// A new object named "da" holding an empty object.
ScriptJson make_script_json();

}  // namespace lark
