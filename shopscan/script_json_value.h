// The value tree behind ScriptJson, its strict reader and its writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lark {

// Inputs above this are refused unread; nesting deeper than the depth limit too.
inline constexpr std::size_t kScriptJsonMaxInput = 64u * 1024u * 1024u;
inline constexpr int kScriptJsonMaxDepth = 1024;

struct JsonMember;

struct JsonValue {
  enum class Kind { Undefined, Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Undefined;
  bool boolean = false;
  double number = 0;
  // A string's program text; for a number written as an integer, its exact
  // digits (so ids longer than a double holds keep every digit), else empty.
  std::string text;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;

  static JsonValue make_null();
  static JsonValue make_string(std::string text);
  static JsonValue make_number(double number);
  static JsonValue make_object();
  static JsonValue make_array();

  bool is_container() const { return kind == Kind::Array || kind == Kind::Object; }
  const JsonValue* member(std::string_view key) const;
  JsonValue* member(std::string_view key);
  // Sets (or adds at the end) a member.
  void set_member(std::string_view key, JsonValue value);
  bool remove_member(std::string_view key);
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Strict JSON of program text (GB18030); nullopt for anything else, for more
// than kScriptJsonMaxInput bytes and for nesting deeper than kScriptJsonMaxDepth.
std::optional<JsonValue> read_json_value(std::string_view text);

// Compact JSON; "" for an undefined value.
std::string write_json_value(const JsonValue& value);
// A number as the script engine writes it: shortest round trip, "1e+21" style
// exponents from 1e21 and below 1e-6; an integer's own digits when it has them.
std::string json_number_text(const JsonValue& number);
std::string script_number_text(double number);

// Member keys in the order a script walks them: array-index keys ascending,
// then the others as inserted.
std::vector<const JsonMember*> members_in_script_order(const JsonValue& object);

// Whether a key names an array element ("0", "17"; not "01" or "-1").
std::optional<std::size_t> array_index_of(std::string_view key);

}  // namespace lark
