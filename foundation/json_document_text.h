// JSON text in and out of the JsonDocument tree: the code-page edges, the
// forward-scanning parser (strict and lenient) and the writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/json_document_node.h"

namespace lark {

// Parser results.
enum JsonParseCode : int32_t {
  kJsonParseOk = 0,
  kJsonParseAddFailed = -1,
  kJsonParseNoInput = -2,
  // Also given when containers nest deeper than kJsonMaxDepth.
  kJsonParseNoContainer = -3,
  kJsonParseNoKey = -4,
  kJsonParseOutsideContainer = -5,
  kJsonParseTrailingComma = -7,
  kJsonParseColonInArray = -8,
};

// Remote answers may nest no deeper than this, so that the recursive writer,
// copy and merge stay within the stack.
constexpr std::size_t kJsonMaxDepth = 1024;

// Program text (code page 936) up to its first NUL, as UTF-16.
std::u16string text_to_wide_bytes(std::string_view text);
// The same into `out`, reusing its memory: a run of large answers then
// converts without fresh pages for each.
void text_to_wide_bytes_into(std::string_view text, std::u16string& out);
// UTF-16 up to its first zero unit, as program text; characters the code page
// lacks (lone surrogates) become "?".
std::string wide_to_text(std::u16string_view wide);

// Parses `text` (up to its first zero unit) into `root`. The root is emptied
// first and again after any failure; it keeps its kind unless the text makes it
// an object or an array.
int32_t json_parse_text(JsonNode* root, std::u16string_view text, bool decode_unicode);
// As json_parse_text, but member names may stand without quotes.
int32_t json_parse_text_lenient(JsonNode* root, std::u16string_view text, bool decode_unicode);

void json_write_node(const JsonNode& node, std::u16string& out, bool pretty, int depth, bool escape);
// Appends the same text as program text, as wide_to_text would make of it.
void json_write_node_text(const JsonNode& node, std::string& out, bool pretty, bool escape);
std::u16string json_escape_text(std::u16string_view s);
// Decodes backslash escapes in place; "\u" escapes only with `decode_unicode`.
void json_decode_escapes(std::u16string& s, bool decode_unicode);

// Kind of an unquoted, trimmed value: null, bool, double, int64 or raw.
int32_t json_classify_value(std::u16string_view v);
bool json_number_syntax(std::u16string_view v, bool& needs_double);
int64_t json_text_to_int64(std::u16string_view v);
double json_text_to_double(std::u16string_view v);

}  // namespace lark
