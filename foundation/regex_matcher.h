// One regular-expression search over program text and its results: the
// matches, their capture groups and a replacement. Indexes from callers are
// 1-based. Copies share the search's results and keep their own subject.
#pragma once

#include <memory>
#include <string>

#include "runtime/regex.h"

namespace lark {

class RegexMatcher {
 public:
  RegexMatcher() = default;

  // Runs a new search, forgetting the last one. With quote_placeholder every
  // "#引号" in the pattern stands for one double quote. True when the search
  // produced a match collection (also an empty one); false for an invalid
  // pattern or a search the engine gave up on.
  bool execute(const std::string& pattern, const std::string& subject, bool case_sensitive = false,
               bool multi_line = true, bool global = true, bool quote_placeholder = false);

  // Kept for callers that call it; does nothing.
  void empty() {}

  // The pattern of the last search as it was run, "" before the first.
  std::string pattern() const;

  // The subject of the last search with its matches replaced (all of them
  // when that search was global, else the first); "" when there was no valid search.
  std::string replace(const std::string& replacement) const;

  int match_count() const;

  // The text of match `index`, "" when there is none. The overload with
  // `start` also gives the match's 0-based byte offset in the subject, -2
  // when there is no such match.
  std::string match_text(int index) const;
  std::string match_text(int index, int& start) const;

  // The text of capture group `group` of match `index`, "" when there is none
  // or the group took no part in the match; `start` as for match_text.
  std::string submatch(int index, int group) const;
  std::string submatch(int index, int group, int& start) const;

  // The number of capture groups, read from the first match; 0 without one.
  int submatch_count() const;

 private:
  const rt::RegexMatch* match_at(int index) const;

  std::shared_ptr<const rt::RegExp> regex_;
  std::shared_ptr<const rt::RegexMatchCollection> matches_;
  std::string subject_;
};

}  // namespace lark
