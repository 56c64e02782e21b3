// The regular-expression object the program code drives: a pattern with the
// Global, IgnoreCase and Multiline switches, run over program text (GB18030
// bytes). The dialect is the ECMAScript-like one the page parsers were written
// for: "." matches neither CR nor LF, "^" and "$" with Multiline match at CR,
// LF and CR LF line ends, "$" without Multiline only at the very end, \d \w \s
// are ASCII classes, \uXXXX names a character, and letter case is ignored for
// non-ASCII letters too when IgnoreCase is set. The engine's default match
// limits stay in force, because subjects are pages from outside; a search that
// hits them fails like an invalid pattern.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// One capture group of a match; a group that took no part in the match has
// matched == false and an empty value.
struct RegexSubMatch {
  bool matched = false;
  std::size_t first_index = 0;  // 0-based byte offset into the subject
  std::string value;
};

struct RegexMatch {
  std::size_t first_index = 0;  // 0-based byte offset into the subject
  std::string value;
  std::vector<RegexSubMatch> submatches;  // groups 1..n, in pattern order
};

using RegexMatchCollection = std::vector<RegexMatch>;

class RegExp {
 public:
  std::string pattern;  // program text
  bool global = false;
  bool ignore_case = false;
  bool multiline = false;

  // The matches of the pattern in the subject: every match with global, the
  // first one otherwise. std::nullopt when the pattern does not compile or the
  // search fails (a match limit reached).
  std::optional<RegexMatchCollection> execute(std::string_view subject) const;

  // The subject with the matches replaced (all of them with global, the first
  // one otherwise). The replacement understands $1..$99, $&, $`, $' and $$;
  // any other "$" stays as written. std::nullopt as for execute.
  std::optional<std::string> replace(std::string_view subject, std::string_view replacement) const;

  // True when the pattern matches somewhere in the subject.
  bool test(std::string_view subject) const;
};

}  // namespace rt
