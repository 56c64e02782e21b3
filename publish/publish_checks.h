// The first stage of publishing one product: the skip rules, the title,
// description and item number, the default SKU of a product without SKUs and
// the 10 % price rule. Pure over the record's fields and a snapshot of the
// settings, so the publish worker never touches a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text_helpers.h"
#include "images/unified_detail_images.h"
#include "publish/publish_text_utils.h"
#include "store/product_fields.h"

namespace lark {

// The result of a product the seller stopped: the record stays as it was.
inline constexpr std::string_view kPublishStoppedResult = "已停止发布";

// What publishing one product hands back to the worker.
struct PublishOutcome {
  PublishStatus status = kUnpublishedStatus;  // stored only with record_flag
  std::string result_text;                    // the result line shown in the lists and the log
  bool record_flag = false;                   // set: status, result text and goods id go into the record
  std::string goods_id;
};

// A product refused before anything went out: the record takes the refusal.
inline PublishOutcome publish_refused(std::string_view result_text) {
  return PublishOutcome{kPublishFailedStatus, std::string(result_text), true, ""};
}

// A product the seller stopped before anything went out.
inline PublishOutcome publish_stopped() {
  return PublishOutcome{kUnpublishedStatus, std::string(kPublishStoppedResult), false, ""};
}

// UnifiedDetailImages, the main window's "统一设置详情图", is the image panel's
// (images/unified_detail_images.h).

// Settings and main-window controls the publisher reads, taken once on the
// window thread before a product is published, so a box changed mid-run
// counts from the next product.
struct PublishSnapshot {
  // AppSettings, filled through set_publish_settings_filler (shell).
  bool allow_republish = false;      // "发布设置_发布成功的商品允许再次发布"
  bool second_hand = false;          // "发布设置_是否为二手商品"
  bool one_picture_per_sku = false;  // "采集_相同颜色不同规格SKU图不同"
  bool single_spec = false;          // "设置_规格_使用单规格"
  // PublishSettings of the publish window.
  bool item_number_after_title = false;        // "发布设置_货号加在标题后面"
  bool item_number_after_description = false;  // "发布设置_货号加在描述后面"
  bool auto_submit = false;  // "发布设置_发布后自动上架" (box "发布后自动提交审核")
  bool fast_upload = false;  // "发布设置_快速上传模式"
  // The main window (read_publish_controls).
  ProductionDateControls production_dates;    // 编辑框_发布设置_保质期, 日期框z, 日期框y
  UnifiedDetailImages unified_detail_images;  // 统一设置详情图 of the image page, as it stood
  // The vendor's food-category words (production_date_categories()).
  TextArray production_date_categories;
  // current_shop().shop_id: the id the success text names.
  std::string shop_id;
  // Unix seconds for the pre-sale and production-date rules; the clock when unset.
  std::optional<std::int64_t> now;
};

// The working values of a product after the checks.
struct PreparedProduct {
  std::optional<PublishOutcome> outcome;             // set when the product ends here
  PublishStatus publish_state = kUnpublishedStatus;  // as the record stores it, any number
  std::string title;        // fitted to 60 bytes and cleaned, item number appended when asked
  std::string description;  // fitted to 20..500 characters and cleaned
  std::string item_number;
  std::string colours;  // comma lists
  std::string sizes;
  std::string sku_map;           // the record's map or the default SKU, completed: what is sent
  std::string market_price;      // what is sent: a range's high end, as the editor and 批量编辑 read it
  std::string seven_day_return;  // "true" or "false"
  std::string fake_compensation;
  std::string source_max_price;  // "0" for records without the source price fields
  std::string source_min_price;
};

// `fields` holds the record's fields in order (element 0 is field 1).
PreparedProduct prepare_publish_product(const TextArray& fields, const PublishSnapshot& snapshot);

}  // namespace lark
