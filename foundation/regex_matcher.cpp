/*
 * Runs one rt::RegExp search and keeps the expression, a copy of the subject and the match
 * collection; copies share the expression and collection through shared pointers. Callers' 1-based
 * indexes become 0-based in match_at, which the match and group readers use, so an index out of
 * range yields nothing instead of reading past the collection.
 */
#include "foundation/regex_matcher.h"

#include "foundation/text_helpers.h"

namespace lark {
namespace {

constexpr int kNoStart = -2;

}  // namespace

bool RegexMatcher::execute(const std::string& pattern, const std::string& subject, bool case_sensitive,
                           bool multi_line, bool global, bool quote_placeholder) {
  // Both are cleared first, so a search that fails leaves no results of the previous one behind.
  regex_.reset();
  matches_.reset();
  auto re = std::make_shared<rt::RegExp>();
  re->ignore_case = !case_sensitive;
  re->multiline = multi_line;
  re->global = global;
  re->pattern = quote_placeholder ? replace_all(pattern, "#引号", "\"") : pattern;
  regex_ = re;
  // Kept for replace, which works on the subject of the last search.
  subject_ = subject;
  if (auto found = re->execute(subject_))
    matches_ = std::make_shared<const rt::RegexMatchCollection>(std::move(*found));
  return matches_ != nullptr;
}

std::string RegexMatcher::pattern() const { return regex_ ? regex_->pattern : std::string(); }

std::string RegexMatcher::replace(const std::string& replacement) const {
  if (!regex_) return {};
  return regex_->replace(subject_, replacement).value_or(std::string());
}

int RegexMatcher::match_count() const { return matches_ ? static_cast<int>(matches_->size()) : 0; }

const rt::RegexMatch* RegexMatcher::match_at(int index) const {
  if (!matches_ || index < 1 || index > static_cast<int>(matches_->size())) return nullptr;
  return &(*matches_)[static_cast<std::size_t>(index - 1)];
}

std::string RegexMatcher::match_text(int index) const {
  int ignored;
  return match_text(index, ignored);
}

std::string RegexMatcher::match_text(int index, int& start) const {
  const rt::RegexMatch* m = match_at(index);
  if (!m) {
    start = kNoStart;
    return {};
  }
  start = static_cast<int>(m->first_index);
  return m->value;
}

std::string RegexMatcher::submatch(int index, int group) const {
  int ignored;
  return submatch(index, group, ignored);
}

std::string RegexMatcher::submatch(int index, int group, int& start) const {
  // Set before the checks, so each early return reports -2.
  start = kNoStart;
  const rt::RegexMatch* m = match_at(index);
  if (!m || group < 1 || group > static_cast<int>(m->submatches.size())) return {};
  const rt::RegexSubMatch& g = m->submatches[static_cast<std::size_t>(group - 1)];
  // A group that took no part in the match gives "" with a start of -2.
  if (!g.matched) return {};
  start = static_cast<int>(g.first_index);
  return g.value;
}

int RegexMatcher::submatch_count() const {
  const rt::RegexMatch* first = match_at(1);
  return first ? static_cast<int>(first->submatches.size()) : 0;
}

}  // namespace lark
