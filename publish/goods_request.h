// The goods request of one product: its image lists made long enough, and
// the request itself written by the JSON writer, so every title, description
// and code is escaped exactly once whatever it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"

namespace lark {

// Makes `list` hold at least `minimum` images: its own when it has enough,
// else its own (or, when it is empty, the fallback's) repeated in turn.
void pad_image_list(TextArray& list, int minimum, const TextArray& fallback = {});

// One SKU of the request. Prices are whole cents.
struct GoodsSku {
  std::int64_t is_onsale = 1;
  std::int64_t price = 0;
  std::int64_t multi_price = 0;
  std::string thumb_url;
  std::string out_sku_sn;
  std::int64_t quantity = 0;
  std::string colour_spec_id;
  std::string size_spec_id;  // "" on the one-spec path
};

// The request's values as program text; flags are "true" or "false".
struct GoodsRequest {
  std::string cat_id;
  std::string second_hand = "false";
  std::string goods_type;
  std::string country_id;
  std::string warehouse;
  std::string is_pre_sale = "false";
  std::string pre_sale_time;
  std::string is_refundable = "false";
  std::string shipment_limit_second;
  std::string is_folt = "false";
  std::string goods_name;
  std::int64_t market_price = 0;  // cents
  std::string goods_desc;
  std::string out_goods_id;
  std::string cost_template_id;
  std::string image_url;
  std::string thumb_url;
  std::string hd_thumb_url;
  TextArray carousel_gallery;
  TextArray detail_gallery;
  std::vector<GoodsSku> skus;
  // Property items as the property builders write them, joined by ",".
  std::string goods_properties;
};

// The members of the request object without its braces, as the signed router
// call takes them. Every value is a string; the galleries, the SKU list and
// the properties are compact JSON arrays inside their string values.
std::string goods_request_members(const GoodsRequest& request);

}  // namespace lark
