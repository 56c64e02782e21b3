// The fields of a product record by their numbers (field 1 first), one name
// each for every reader and writer of the record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"

namespace lark {

inline constexpr int kProductNumberField = 1;
inline constexpr int kProductStatusField = 2;
inline constexpr int kProductResultField = 3;
inline constexpr int kProductSavedTimeField = 54;

// 发布状态 (field 2), stored as its number: what publishing last did with the
// product. Files of older versions know no kHeldStatus (store/publish_hold.h).
enum PublishStatus : int {
  kUnpublishedStatus = 0,
  kPublishedStatus = 1,
  kPublishFailedStatus = 2,
  kDeletedStatus = 3,  // 删除 marked: publishing and the import pass it by
  kHeldStatus = 4,     // a goods request went out without a usable answer
};

// The status as field 2 stores it.
inline std::string publish_status_text(PublishStatus status) {
  return std::to_string(static_cast<int>(status));
}

enum ProductField : int {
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
  kSkuImagesField = 14,
  kDetailImagesField = 16,
  kCarouselImagesField = 17,
  kMarketPriceField = 24,
  kCategoryField = 25,
  kSourceUrlField = 28,
  kFreightTemplateField = 29,
  kSpec1ParentField = 34,
  kSpec2ParentField = 35,
  kSpec1NameField = 37,
  kSpec2NameField = 38,
  kGroupSizeField = 40,
  kGoodsTypeField = 41,
  kPresaleField = 42,  // 出售方式
  kShipmentTimeField = 44,
  kSevenDayReturnField = 45,
  kFakeCompensationField = 46,
  kRangePriceFlagField = 51,  // "1" when the SKUs have prices of their own (区间价)
  kDataKindField = 52,        // how the product came: the intake's mode
  kTotalStockField = 53,
  kSubtitleField = 55,      // 副标题
  kGoodsIdField = 56,       // the platform's id of the published goods
  kSourceSkuMapField = 57,  // the SKU map as collected
  kSourceMaxPriceField = 58,
  kSourceMinPriceField = 59,
};

// The fewest fields a record may hold and still be shown, edited or
// exported: files of older versions end at the goods id.
inline constexpr std::size_t kFewestProductFields = kGoodsIdField;

// Field `number` of a record held as its fields in order (element 0 is field
// 1); "" for a field the record's file does not have.
inline std::string product_field(const TextArray& fields, int number) {
  return number >= 1 && number <= static_cast<int>(fields.size()) ? fields[number - 1] : std::string();
}

// The values a store call read for the fields `asked` (a change's `before`,
// a read of some fields), each found by the field it was asked for: "" for
// a field not asked or not read. Both lists must outlive the reader.
class AskedFields {
 public:
  AskedFields(const std::vector<int>& asked, const TextArray& values) : asked_(asked), values_(values) {}
  std::string operator[](int field) const {
    const auto at = std::find(asked_.begin(), asked_.end(), field);
    const auto index = static_cast<std::size_t>(at - asked_.begin());
    return at != asked_.end() && index < values_.size() ? values_[index] : std::string();
  }

 private:
  const std::vector<int>& asked_;
  const TextArray& values_;
};

}  // namespace lark
