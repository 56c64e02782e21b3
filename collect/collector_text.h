// Small text routines of the item-page parser: cutting repeated fragments out
// of page text, building level-joined parts, cleaning record values and
// decoding JSON fragments and numeric character references.
//
// Texts are program text. Searches ignore the case of ASCII letters only and
// never match inside a two- or four-byte character.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text_helpers.h"

namespace lark {

// The separator of a level of the program's joined texts: "*M*-*FG<level>*".
std::string level_separator(int level);

struct NearestExtractOptions {
  bool append = false;  // keep what `items` already holds
  std::string suffix{};
  std::string prefix{};
  bool raw = false;  // keep the blanks around each piece
  // Moves the end of each piece on to the next `extension_marker` after its end marker.
  bool extend = false;
  std::string extension_marker{};
  // Replaces `sought` by `replacement` in each piece (case-sensitive).
  bool replace = false;
  std::string sought{};
  std::string replacement{};
};

// Every piece between a start marker and the next end marker, each piece
// beginning after the start marker nearest before its end marker, so nested
// or repeated start markers count only once. Blank pieces are dropped,
// repeats kept. Pumps window events after each piece. Returns the size of `items`.
int extract_all_between_nearest(std::string_view text, std::string_view start_marker,
                                std::string_view end_marker, TextArray& items,
                                const NearestExtractOptions& options = {});

// Appends `text` to `parts`; with `finish` joins the parts with the separator
// of `level` into `out` and empties `parts`. Empty parts before the first
// non-empty one vanish, later ones stay as empty fields.
void append_level_part(TextArray& parts, std::string_view text, bool finish, int level, std::string& out);

// Trims the variable and deletes every TAB in it. The result is "0" for an
// empty text or "{null}"; otherwise full-width colons become ":" (in the
// variable too) and the text is the result.
std::string clean_cell_value(std::string& text);

// strip_crlf, "\/" to "/", \u escapes decoded, and unless `keep_quotes` every
// double quote deleted. Written back.
std::string decode_json_fragment(std::string& text, bool keep_quotes = false);

// Appends each element of `source` that equals no element `target` held when
// the call began (repeats inside `source` are all appended).
void append_missing_items(const TextArray& source, TextArray& target);

// Replaces every numeric character reference, decimal (&#20013;) or
// hexadecimal (&#x4E2D;), by its character. A reference to no character (0,
// a surrogate, beyond U+10FFFF) stays as it is. Written back.
std::string decode_numeric_entities(std::string& text);

// Deletes \ / : ? " < > | and * ; nothing else changes. Written back.
std::string make_file_name_safe(std::string& text);

}  // namespace lark
