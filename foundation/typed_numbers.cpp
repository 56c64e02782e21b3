#include "foundation/typed_numbers.h"

#include <algorithm>

#include "foundation/text_helpers.h"

namespace lark {
namespace {

constexpr char kCurrencySign = '\x01';  // no seller types it
constexpr std::size_t kMostWholeDigits = 9;

// Full-width digits, point, comma, minus and blank as their ASCII forms; the
// two currency signs as kCurrencySign. Other characters stay as they are.
std::string plain_number_characters(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out += text[i++];
      continue;
    }
    const bool four = i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
    const std::string_view ch = text.substr(i, four ? 4 : 2);
    i += ch.size();
    const auto second = ch.size() == 2 ? static_cast<unsigned char>(ch[1]) : 0;
    if (byte == 0xA3 && second >= 0xB0 && second <= 0xB9)
      out += static_cast<char>('0' + (second - 0xB0));
    else if (ch == "．")
      out += '.';
    else if (ch == "，")
      out += ',';
    else if (ch == "－")
      out += '-';
    else if (ch == "　")
      out += ' ';
    else if (ch == "￥" || ch == "¥")
      out += kCurrencySign;
    else
      out += ch;
  }
  return out;
}

bool only_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool cut_suffix(std::string& text, std::string_view suffix) {
  if (suffix.empty() || !text.ends_with(suffix)) return false;
  text = trim_blanks(std::string_view(text).substr(0, text.size() - suffix.size()));
  return true;
}

bool cut_prefix(std::string& text, char prefix) {
  if (!text.starts_with(prefix)) return false;
  text = trim_blanks(std::string_view(text).substr(1));
  return true;
}

// The sign, the currency sign and the unit the kind allows, taken off. The
// sign may stand on either side of the currency sign ("-￥12", "￥-12"):
// both are written, and both say the same amount.
bool strip_marks(std::string& value, const NumberKind& kind, bool& negative) {
  negative = kind.may_be_negative && cut_prefix(value, '-');
  if (kind.currency) {
    if (cut_prefix(value, kCurrencySign)) {
      if (!negative) negative = kind.may_be_negative && cut_prefix(value, '-');
    } else {
      cut_suffix(value, "元");
    }
  }
  if (!cut_suffix(value, kind.unit_a)) cut_suffix(value, kind.unit_b);
  return !value.empty();
}

}  // namespace

bool fit_number_digits(std::string whole, std::string fraction, const NumberKind& kind, std::string& out) {
  if (!only_digits(whole) || !only_digits(fraction) || (whole.empty() && fraction.empty())) return false;
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.size() > kMostWholeDigits) return false;
  if (fraction.size() > kind.decimals) {
    if (fraction.find_first_not_of('0', kind.decimals) != std::string::npos) return false;
    fraction.resize(kind.decimals);
  }
  if (whole.empty()) whole = "0";
  // A price is written with exactly its two decimals; other kinds as short as they go.
  if (kind.decimals == 2 && kind.currency) fraction.resize(2, '0');
  if (!(kind.decimals == 2 && kind.currency))
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  out = fraction.empty() ? whole : whole + "." + fraction;
  return true;
}

std::optional<std::string> read_typed_number(std::string_view text, const NumberKind& kind) {
  std::string value = trim_blanks(plain_number_characters(text));
  if (value.empty()) {
    if (!kind.when_empty) return std::nullopt;
    return std::string(*kind.when_empty);
  }
  bool negative = false;
  if (!strip_marks(value, kind, negative)) return std::nullopt;
  const std::size_t point = value.find('.');
  std::string whole = value.substr(0, point);
  const std::string fraction = point == std::string::npos ? std::string() : value.substr(point + 1);
  if (point != std::string::npos && fraction.empty()) return std::nullopt;
  if (whole.find(',') != std::string::npos) {
    // Thousands separators: one to three digits not led by a zero, then
    // groups of three. "0,500" or "00,100" separates no thousands: it is half
    // of one where the comma is the decimal point, so it is refused, never
    // read as a thousand times that.
    const TextArray groups = split_text(whole, ",");
    if (groups[0].empty() || groups[0].size() > 3 || groups[0][0] == '0') return std::nullopt;
    whole.clear();
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (!only_digits(groups[i]) || (i > 0 && groups[i].size() != 3)) return std::nullopt;
      whole += groups[i];
    }
  }
  std::string out;
  if (!fit_number_digits(whole, fraction, kind, out)) return std::nullopt;
  const bool zero = out.find_first_not_of("0.") == std::string::npos;
  return negative && !zero ? "-" + out : out;
}

std::optional<std::int64_t> read_typed_whole(std::string_view text, const NumberKind& kind) {
  const std::optional<std::string> read = read_typed_number(text, kind);
  if (!read || read->find('.') != std::string::npos) return std::nullopt;
  // At most nine digits and a sign: always within range.
  return std::stoll(*read);
}

bool may_be_typed_number(std::string_view text, const NumberKind& kind) {
  const std::string plain = plain_number_characters(text);
  std::string_view rest = plain;
  while (!rest.empty()) {
    const char c = rest.front();
    if ((c >= '0' && c <= '9') || c == '.' || c == ',' || c == ' ' || (c == '-' && kind.may_be_negative) ||
        (c == kCurrencySign && kind.currency)) {
      rest.remove_prefix(1);
      continue;
    }
    std::size_t unit = 0;
    for (std::string_view mark :
         {kind.currency ? std::string_view("元") : std::string_view(), kind.unit_a, kind.unit_b})
      if (!mark.empty() && rest.starts_with(mark)) unit = mark.size();
    if (unit == 0) return false;
    rest.remove_prefix(unit);
  }
  return true;
}

std::string unreadable_number_text(std::string_view what, std::string_view text, const NumberKind& kind) {
  const std::string typed = trim_blanks(text);
  if (typed.empty()) return std::string(what) + "不能为空";
  return std::string(what) + "“" + typed + "”无法识别为" + std::string(kind.noun);
}

std::string typed_number_refusal(std::string_view what, std::string_view text, const NumberKind& kind) {
  return unreadable_number_text(what, text, kind) + std::string(kind.hint);
}

}  // namespace lark
