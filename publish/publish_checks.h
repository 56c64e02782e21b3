// The first stage of publishing one product: the skip rules, the title,
// description and item number, the default SKU of a product without SKUs and
// the 10 % price rule. Pure over the record's fields and a snapshot of the
// settings, so the publish worker never touches a window.
#pragma once

#include <optional>
#include <string>

#include "foundation/text_helpers.h"
#include "publish/publish_text_utils.h"

namespace lark {

// What publishing one product hands back to the worker.
struct PublishOutcome {
  int status = 0;            // 1 published, 2 failed, 3 deleted
  std::string result_text;   // the result line shown in the lists and the log
  bool record_flag = false;  // set: status, result text and goods id go into the record
  std::string goods_id;
};

// Settings and main-window controls the publisher reads, taken once on the
// window thread before a product is published.
struct PublishSnapshot {
  bool allow_republish = false;                // "发布设置_发布成功的商品允许再次发布"
  bool item_number_after_title = false;        // "发布设置_货号加在标题后面"
  bool item_number_after_description = false;  // "发布设置_货号加在描述后面"
  ProductionDateControls production_dates;     // shelf life and the two date boxes
};

// The working values of a product after the checks.
struct PreparedProduct {
  std::optional<PublishOutcome> outcome;  // set when the product ends here
  int publish_state = 0;
  std::string title;        // fitted to 60 bytes and cleaned, item number appended when asked
  std::string description;  // fitted to 20..500 characters and cleaned
  std::string item_number;
  std::string colours;  // comma lists
  std::string sizes;
  std::string sku_map;           // the record's map, or the default SKU
  std::string seven_day_return;  // "true" or "false"
  std::string fake_compensation;
  std::string source_max_price;  // "0" for records without the source price fields
  std::string source_min_price;
};

// `fields` holds the record's fields in order (element 0 is field 1).
PreparedProduct prepare_publish_product(const TextArray& fields, const PublishSnapshot& snapshot);

}  // namespace lark
