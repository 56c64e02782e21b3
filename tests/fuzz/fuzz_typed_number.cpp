// Whatever a box holds is read by its kind's one rule: a number read is in
// the kind's stored form and reads back as itself, and a refusal names the
// box. The first byte picks the kind, the rest is the box's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/typed_numbers.h"

namespace {

const lark::NumberKind* const kKinds[] = {
    &lark::kPriceNumber,         &lark::kStockNumber,      &lark::kFactorNumber,      &lark::kCountNumber,
    &lark::kDeletingCountNumber, &lark::kPriceLimitNumber, &lark::kPresaleDaysNumber, &lark::kShelfLifeNumber,
    &lark::kSecondsNumber,       &lark::kStepNumber,       &lark::kPageNumber,        &lark::kSettingNumber,
    &lark::kMarkupNumber,
};

bool stored_form(std::string_view number, const lark::NumberKind& kind) {
  if (number.starts_with('-')) {
    if (!kind.may_be_negative) return false;
    number.remove_prefix(1);
  }
  const std::size_t dot = number.find('.');
  const std::string_view whole = number.substr(0, dot);
  if (whole.empty() || whole.size() > 9 || (whole.size() > 1 && whole[0] == '0')) return false;
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
  if (dot != std::string_view::npos && (fraction.empty() || fraction.size() > kind.decimals)) return false;
  for (const std::string_view digits : {whole, fraction})
    for (const char c : digits)
      if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const lark::NumberKind& kind = *kKinds[data[0] % std::size(kKinds)];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<std::string> number = lark::read_typed_number(text, kind);
  // An empty or blank box reads as the kind's empty value, as that is written.
  if (number && !(kind.when_empty && *number == *kind.when_empty)) {
    if (!stored_form(*number, kind)) __builtin_trap();
    if (lark::read_typed_number(*number, kind) != number) __builtin_trap();
  } else if (!number) {
    if (text.empty() && kind.when_empty) __builtin_trap();
    if (lark::typed_number_refusal("团购价", text, kind).find("团购价") == std::string::npos)
      __builtin_trap();
  }
  if (kind.decimals == 0) {
    const std::optional<std::int64_t> whole = lark::read_typed_whole(text, kind);
    if (whole.has_value() != number.has_value()) __builtin_trap();
    if (whole && (*whole > 999'999'999 || *whole < -999'999'999)) __builtin_trap();
  }
  return 0;
}
