// The fields of a product record that publishing reads, by their numbers.
#pragma once

#include <string>

#include "foundation/text_helpers.h"

namespace lark {

enum ProductField : int {
  kStatusField = 2,
  kResultField = 3,
  kTitleField = 4,
  kDescriptionField = 5,
  kItemNumberField = 6,
  kGroupPriceField = 7,
  kSinglePriceField = 8,
  kColoursField = 9,
  kSizesField = 10,
  kSkuMapField = 11,
  kAttributesField = 12,
  kMainImagesField = 13,
  kDetailImagesField = 16,
  kCarouselImagesField = 17,
  kMarketPriceField = 24,
  kCategoryField = 25,
  kSourceUrlField = 28,
  kFreightTemplateField = 29,
  kSpec1ParentField = 34,
  kSpec2ParentField = 35,
  kGoodsTypeField = 41,
  kShipmentTimeField = 44,
  kSevenDayReturnField = 45,
  kFakeCompensationField = 46,
  kSourceMaxPriceField = 58,
  kSourceMinPriceField = 59,
};

// Field `number` of a record held as its fields in order (element 0 is field
// 1); "" for a field the record's file does not have.
inline std::string product_field(const TextArray& fields, int number) {
  return number >= 1 && number <= static_cast<int>(fields.size()) ? fields[number - 1] : std::string();
}

}  // namespace lark
