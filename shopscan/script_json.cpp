/*
 * Implements ScriptJson over one JsonValue tree held through a shared pointer. A path is first
 * split into steps by parse_steps; reads walk the steps with look_up, which yields a pointer into
 * the tree or a computed length, and changes use place_of to find the container of the last step
 * and store to write into it. Public methods join their key to the variable with "." (dotted,
 * target) or with separated, and each returns empty, 0 or false when there is no state, so a
 * default-constructed object does nothing until init. Copies share the state; parse and init give
 * this object a fresh one, and child_at copies the found value into a new object.
 */
#include "shopscan/script_json.h"

#include <cmath>
#include <optional>
#include <vector>

#include "runtime/text.h"
#include "shopscan/script_json_value.h"

namespace lark {

// Shared by every ScriptJson copied from the same one, so a change through any of them is seen by
// all until one of them parses, inits or is destroyed.
struct ScriptJsonState {
  JsonValue value;  // Undefined after a failed parse
};

namespace {

using Kind = JsonValue::Kind;

// One step of a path: a member name or a bracketed key or index.
struct Step {
  // The key with its quotes and escapes removed; an index keeps only its digits, so "[007]" and
  // ".7" both give "7".
  std::string key;
};

// Bytes 0x80 and above pass, so a name in a multibyte encoding stays one identifier; digits are
// refused as the first byte, so ".1a" is not a path.
bool identifier_byte(unsigned char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c >= 0x80) return true;
  return !first && c >= '0' && c <= '9';
}

// The steps after the variable name: `rest` is "" (the variable itself) or
// begins with "." or "[". nullopt when it is not a path.
std::optional<std::vector<Step>> parse_steps(std::string_view rest) {
  std::vector<Step> steps;
  std::size_t pos = 0;
  // Only spaces and tabs are blanks in a path, so "a . b [ 0 ]" reads like "a.b[0]".
  auto skip_blanks = [&] {
    while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\t')) ++pos;
  };
  skip_blanks();
  while (pos < rest.size()) {
    if (rest[pos] == '.') {
      ++pos;
      skip_blanks();
      const std::size_t start = pos;
      while (pos < rest.size() && identifier_byte(static_cast<unsigned char>(rest[pos]), pos == start)) ++pos;
      // A dot with no name after it, as in ".", "a." or "a.[0]", makes the whole path invalid.
      if (pos == start) return std::nullopt;
      steps.push_back(Step{std::string(rest.substr(start, pos - start))});
    } else if (rest[pos] == '[') {
      ++pos;
      skip_blanks();
      if (pos >= rest.size()) return std::nullopt;
      const char quote = rest[pos];
      std::string key;
      if (quote == '\'' || quote == '"') {
        ++pos;
        while (pos < rest.size() && rest[pos] != quote) {
          // A backslash takes the next byte as it is, with no other meaning: "['a\'b']" gives a'b
          // and "['\n']" gives n.
          if (rest[pos] == '\\' && pos + 1 < rest.size()) ++pos;
          key += rest[pos++];
        }
        // A quote that never closes makes the path invalid.
        if (pos >= rest.size()) return std::nullopt;
        ++pos;
      } else {
        // Without quotes only digits are allowed, so "[x]" and "[-1]" are invalid paths.
        const std::size_t start = pos;
        while (pos < rest.size() && rest[pos] >= '0' && rest[pos] <= '9') ++pos;
        if (pos == start) return std::nullopt;
        key = std::string(rest.substr(start, pos - start));
        // "[007]" names element 7, as a script reads the number.
        while (key.size() > 1 && key[0] == '0') key.erase(0, 1);
      }
      skip_blanks();
      if (pos >= rest.size() || rest[pos] != ']') return std::nullopt;
      ++pos;
      steps.push_back(Step{std::move(key)});
    } else {
      return std::nullopt;
    }
    skip_blanks();
  }
  return steps;
}

// "." + key, or the key alone when it begins with "[" (the separator rule of
// get_text, child and count).
std::string separated(std::string_view key) {
  if (!key.empty() && key.front() == '[') return std::string(key);
  return "." + std::string(key);
}

// Every set and get key goes through here: "a[0]" becomes ".a[0]", while "" becomes ".", which
// parse_steps rejects, so an empty key reads nothing and changes nothing.
std::string dotted(std::string_view key) { return "." + std::string(key); }

// The target T: the variable itself for an empty key.
std::string target(std::string_view key) { return key.empty() ? std::string() : dotted(key); }

// With rest ".list" and index 2 this gives ".list[2]"; a negative index gives "[-1]", an invalid
// path.
std::string indexed(std::string_view rest, int index) {
  return std::string(rest) + "[" + std::to_string(index) + "]";
}

// A static Undefined value that Found can point at when a step finds nothing.
const JsonValue& undefined_value() {
  static const JsonValue undefined;
  return undefined;
}

// A computed value (".length") has no place in the tree.
struct Found {
  // Points into the tree, or at undefined_value, when no length was computed.
  const JsonValue* value = nullptr;
  std::optional<JsonValue> computed;
  const JsonValue& get() const { return computed ? *computed : *value; }
};

// The value at `rest`; undefined when missing or when a step leaves the tree
// (a step into null or undefined fails like the script's TypeError).
std::optional<Found> look_up(const JsonValue& root, std::string_view rest) {
  // nullopt only for an invalid path or a step from null or undefined; a missing member gives
  // undefined, so for "a.b" with no "a" the first step yields undefined and the second fails.
  const auto steps = parse_steps(rest);
  if (!steps) return std::nullopt;
  const JsonValue* at = &root;
  for (std::size_t i = 0; i < steps->size(); ++i) {
    const std::string& key = (*steps)[i].key;
    if (at->kind == Kind::Undefined || at->kind == Kind::Null) return std::nullopt;
    const JsonValue* next = nullptr;
    if (at->kind == Kind::Object) {
      next = at->member(key);
    } else if (at->kind == Kind::Array) {
      if (const auto index = array_index_of(key)) {
        if (*index < at->items.size()) next = &at->items[*index];
      } else if (key == "length") {
        // "list.length.x" answers undefined instead of stepping into the number.
        if (i + 1 != steps->size()) return Found{&undefined_value(), std::nullopt};
        return Found{nullptr, JsonValue::make_number(static_cast<double>(at->items.size()))};
      }
    } else if (at->kind == Kind::String && key == "length" && i + 1 == steps->size()) {
      // A string's length counts characters with gb_char_count, not bytes, and only as the last
      // step; any other step into a string, number or boolean leads to undefined.
      return Found{nullptr, JsonValue::make_number(static_cast<double>(rt::gb_char_count(at->text)))};
    }
    at = next ? next : &undefined_value();
  }
  return Found{at, std::nullopt};
}

// The container and the last step of `rest`, for a change; nullopt when the
// path is invalid or the container is missing (the script's TypeError).
struct Place {
  JsonValue* container = nullptr;
  std::string key;
};

// All steps but the last must already exist: nothing is created on the way, so set("a.b") with no
// "a" changes nothing.
std::optional<Place> place_of(JsonValue& root, std::string_view rest) {
  const auto steps = parse_steps(rest);
  // A place needs at least one step, so the variable itself is never replaced through here.
  if (!steps || steps->empty()) return std::nullopt;
  JsonValue* at = &root;
  for (std::size_t i = 0; i + 1 < steps->size(); ++i) {
    const std::string& key = (*steps)[i].key;
    JsonValue* next = nullptr;
    if (at->kind == Kind::Object) {
      next = at->member(key);
    } else if (at->kind == Kind::Array) {
      const auto index = array_index_of(key);
      // An index beyond the array's end fails here, although as the last step store would grow the
      // array.
      if (index && *index < at->items.size()) next = &at->items[*index];
    }
    if (!next) return std::nullopt;
    at = next;
  }
  // A number, string or boolean passes as the container; store then keeps nothing.
  if (at->kind == Kind::Undefined || at->kind == Kind::Null) return std::nullopt;
  return Place{at, steps->back().key};
}

// Stores `value` at the place. An array grows with nulls up to a new index;
// other keys of an array, and any key of a plain value, are not kept, as
// they would not be written out either.
void store(const Place& place, JsonValue value) {
  JsonValue& container = *place.container;
  if (container.kind == Kind::Object) {
    container.set_member(place.key, std::move(value));
  } else if (container.kind == Kind::Array) {
    const auto index = array_index_of(place.key);
    if (!index) return;
    // Items 2 long and index 5: items 2 to 4 become null before item 5 is stored.
    if (*index >= container.items.size()) container.items.resize(*index + 1, JsonValue::make_null());
    container.items[*index] = std::move(value);
  }
}

// A value given as text: the exact string, or strict JSON.
std::optional<JsonValue> given_value(std::string_view value, bool json) {
  if (!json) return JsonValue::make_string(std::string(value));
  return read_json_value(value);
}

// The value as the script engine hands it back as text.
std::string script_text(const JsonValue& value) {
  // Arrays join their items' texts with commas, recursing, so [1,[2,3],null] gives "1,2,3," and
  // null or undefined give "".
  switch (value.kind) {
    case Kind::Undefined:
    case Kind::Null:
      return {};
    case Kind::Boolean:
      return value.boolean ? "true" : "false";
    case Kind::Number:
      // An integer read from text keeps its literal digits; other numbers are formatted with
      // script_number_text.
      return json_number_text(value);
    case Kind::String:
      return value.text;
    case Kind::Object:
      return "[object Object]";
    case Kind::Array: {
      std::string out;
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i) out += ',';
        out += script_text(value.items[i]);
      }
      return out;
    }
  }
  return {};
}

// Zero, NaN, the empty string, null and undefined are false; every object and array, even an empty
// one, is true.
bool truthy(const JsonValue& value) {
  switch (value.kind) {
    case Kind::Undefined:
    case Kind::Null:
      return false;
    case Kind::Boolean:
      return value.boolean;
    case Kind::Number:
      return value.number != 0 && !std::isnan(value.number);
    case Kind::String:
      return !value.text.empty();
    default:
      return true;
  }
}

// Booleans fall to kScriptJsonOther, the same code type_of gives for an invalid path.
int type_code(const JsonValue& value) {
  switch (value.kind) {
    case Kind::Undefined:
    case Kind::Null:
      return kScriptJsonNull;
    case Kind::Number:
      return kScriptJsonNumber;
    case Kind::Object:
      return kScriptJsonObject;
    case Kind::Array:
      return kScriptJsonArray;
    case Kind::String:
      return kScriptJsonString;
    default:
      return kScriptJsonOther;
  }
}

}  // namespace

// Besides init, the only way to get a value store; the name stays "da".
ScriptJson make_script_json() {
  ScriptJson json;
  json.init();
  return json;
}

// Only this object's hold is released; copies keep the value, and every later call here reads
// empty.
void ScriptJson::destroy() { state_.reset(); }

// Shares the state, so a change through the copy is seen here too.
ScriptJson ScriptJson::copy() const { return *this; }

void ScriptJson::init() {
  state_ = std::make_shared<ScriptJsonState>();
  state_->value = JsonValue::make_object();
}

bool ScriptJson::parse(std::string_view text) {
  if (!state_) return false;
  // Every parse starts afresh: copies made before keep the old value.
  state_ = std::make_shared<ScriptJsonState>();
  auto value = read_json_value(text);
  if (!value) return false;
  state_->value = std::move(*value);
  // JSON null counts as failure; any other document, even false or 0, returns true.
  return state_->value.kind != Kind::Null;
}

std::string ScriptJson::to_json() const { return state_ ? write_json_value(state_->value) : std::string(); }

void ScriptJson::set(std::string_view key, std::string_view value, bool json) {
  if (!state_) return;
  // With json set, an empty value stores an empty object; without it, the empty string itself.
  auto given = given_value(json && value.empty() ? std::string_view("{}") : value, json);
  const auto place = place_of(state_->value, dotted(key));
  if (given && place) store(*place, std::move(*given));
}

// Unlike set with json, empty text does not read as JSON, so nothing is stored.
void ScriptJson::set_json(std::string_view key, std::string_view json_text) {
  if (!state_) return;
  auto given = read_json_value(json_text);
  const auto place = place_of(state_->value, dotted(key));
  if (given && place) store(*place, std::move(*given));
}

void ScriptJson::set_number(std::string_view key, double number) {
  if (!state_) return;
  const auto place = place_of(state_->value, dotted(key));
  if (place) store(*place, JsonValue::make_number(number));
}

// A string is read as a strict JSON document: "12.5" and " 7" give 12.5 and 7, while "12abc",
// "true", null and anything missing give 0.
double ScriptJson::get_number(std::string_view key) const {
  if (!state_) return 0;
  const auto found = look_up(state_->value, dotted(key));
  if (!found) return 0;
  const JsonValue& value = found->get();
  switch (value.kind) {
    case Kind::Number:
      return value.number;
    case Kind::Boolean:
      return value.boolean ? 1 : 0;
    case Kind::String: {
      const auto number = read_json_value(value.text);
      return number && number->kind == Kind::Number ? number->number : 0;
    }
    default:
      return 0;
  }
}

// A missing value writes as "", not "null"; a null one writes as "null".
std::string ScriptJson::get_json(std::string_view key) const {
  if (!state_) return {};
  const auto found = look_up(state_->value, dotted(key));
  return found ? write_json_value(found->get()) : std::string();
}

// A path starting with "[" joins directly, so "[0]" reads element 0 of the variable and "a" reads
// ".a".
std::string ScriptJson::get_text(std::string_view path, bool json) const {
  if (!state_) return {};
  const auto found = look_up(state_->value, separated(path));
  if (!found) return {};
  return json ? write_json_value(found->get()) : script_text(found->get());
}

ScriptJson ScriptJson::child(std::string_view path) const { return child_at(separated(path)); }

// An empty path counts the variable itself; strings, numbers and missing values count 0.
int ScriptJson::count(std::string_view path) const {
  if (!state_) return 0;
  const auto found = look_up(state_->value, path.empty() ? std::string() : separated(path));
  if (!found) return 0;
  const JsonValue& value = found->get();
  if (value.kind == Kind::Array) return static_cast<int>(value.items.size());
  if (value.kind == Kind::Object) return static_cast<int>(value.members.size());
  return 0;
}

// An existing member or element that is not an array is replaced by a new array first, so with
// {"a":5}, push("x","a") leaves {"a":["x"]}; an empty key pushes onto the root.
void ScriptJson::push(std::string_view value, std::string_view key, bool json) {
  if (!state_) return;
  auto given = given_value(value, json);
  if (!given) return;
  JsonValue* array = nullptr;
  if (key.empty()) {
    array = &state_->value;
  } else {
    const auto place = place_of(state_->value, dotted(key));
    if (!place) return;
    JsonValue& container = *place->container;
    if (container.kind == Kind::Object) {
      // A missing member is created Undefined, then turned into an array below.
      if (!container.member(place->key)) container.set_member(place->key, JsonValue{});
      array = container.member(place->key);
    } else if (container.kind == Kind::Array) {
      const auto index = array_index_of(place->key);
      if (!index) return;
      if (*index >= container.items.size()) container.items.resize(*index + 1, JsonValue::make_null());
      array = &container.items[*index];
    } else {
      return;
    }
  }
  if (array->kind != Kind::Array) *array = JsonValue::make_array();
  array->items.push_back(std::move(*given));
}

// element(2, "list") reads ".list[2]"; a negative index is an invalid path and gives an Undefined
// child.
ScriptJson ScriptJson::element(int index, std::string_view key) const {
  return child_at(indexed(target(key), index));
}

std::string ScriptJson::element_text(int index, std::string_view key, bool json) const {
  if (!state_) return {};
  const auto found = look_up(state_->value, indexed(target(key), index));
  if (!found) return {};
  return json ? write_json_value(found->get()) : script_text(found->get());
}

// Works on the root only; on an object root the digits become a member name, so set_element(0,
// ...) stores member "0".
void ScriptJson::set_element(int index, std::string_view value, bool json) {
  if (!state_ || index < 0) return;
  auto given = given_value(value, json);
  const auto place = place_of(state_->value, indexed("", index));
  if (given && place) store(*place, std::move(*given));
}

// Only a root array changes: with 3 items, -1 removes the last and -5 removes the first, and an
// index of 3 or more removes nothing.
void ScriptJson::remove_at(int index) {
  if (!state_ || state_->value.kind != Kind::Array) return;
  auto& items = state_->value.items;
  const long long size = static_cast<long long>(items.size());
  // A negative start counts from the end, as splice does.
  long long at = index < 0 ? std::max(0LL, size + index) : index;
  if (at < size) items.erase(items.begin() + at);
}

// "true" whenever the container was found, whether or not the key was there; "" when the path or
// container is invalid.
std::string ScriptJson::remove(std::string_view key) {
  if (!state_) return {};
  const auto place = place_of(state_->value, dotted(key));
  if (!place) return {};
  JsonValue& container = *place->container;
  if (container.kind == Kind::Object) {
    container.remove_member(place->key);
  } else if (container.kind == Kind::Array) {
    // delete leaves a hole, which is written out as null.
    const auto index = array_index_of(place->key);
    if (index && *index < container.items.size()) container.items[*index] = JsonValue::make_null();
  }
  return "true";
}

// Codes other than 0, object and array leave the value as it was.
void ScriptJson::reset(int type) {
  if (!state_) return;
  if (type == 0 || type == kScriptJsonObject) state_->value = JsonValue::make_object();
  if (type == kScriptJsonArray) state_->value = JsonValue::make_array();
}

// Replaces the whole value and answers its truthiness: assign("0", true) stores 0 and returns
// false; text that is not JSON changes nothing and returns false.
bool ScriptJson::assign(std::string_view value, bool json) {
  if (!state_) return false;
  auto given = given_value(value, json);
  if (!given) return false;
  state_->value = std::move(*given);
  return truthy(state_->value);
}

// A member holding null counts as absent.
bool ScriptJson::exists(std::string_view key) const {
  if (!state_) return false;
  const auto found = look_up(state_->value, dotted(key));
  return found && found->get().kind != Kind::Undefined && found->get().kind != Kind::Null;
}

// Objects list names in members_in_script_order; arrays and strings list "0" to "n-1", a string
// counting characters.
int ScriptJson::member_names(TextArray& names, std::string_view key) const {
  names.clear();
  if (!state_) return 0;
  const auto found = look_up(state_->value, target(key));
  if (!found) return 0;
  const JsonValue& value = found->get();
  if (value.kind == Kind::Object) {
    for (const JsonMember* m : members_in_script_order(value)) names.push_back(m->key);
  } else if (value.kind == Kind::Array) {
    for (std::size_t i = 0; i < value.items.size(); ++i) names.push_back(std::to_string(i));
  } else if (value.kind == Kind::String) {
    for (std::size_t i = 0; i < rt::gb_char_count(value.text); ++i) names.push_back(std::to_string(i));
  }
  return static_cast<int>(names.size());
}

int ScriptJson::type_of(std::string_view key) const {
  if (!state_) return kScriptJsonOther;
  const auto found = look_up(state_->value, target(key));
  if (!found) return kScriptJsonOther;
  return type_code(found->get());
}

void ScriptJson::clear() {
  if (state_) state_->value = JsonValue::make_object();
}

// The found value is copied into a new state, so changes to the child never reach this object; a
// missing value or no state gives an Undefined child, and the name carries over.
ScriptJson ScriptJson::child_at(const std::string& rest) const {
  ScriptJson made = make_script_json();
  made.name_ = name_;
  const auto found = state_ ? look_up(state_->value, rest) : std::nullopt;
  made.state_->value = found ? found->get() : JsonValue{};
  return made;
}

}  // namespace lark
