/*
 * Builds a goods request as one JSON object whose members are all strings, then returns its text
 * without the outer braces. The galleries, the SKU list and the properties are first turned into
 * JSON text of their own and stored as string values, so their quotes are escaped again inside the
 * request. pad_image_list is separate: it fills an image list up to a minimum by cycling through
 * its entries.
 */
#include "publish/goods_request.h"

#include "foundation/json_document.h"

namespace lark {

// The source is copied before the list is cleared, so the fallback is used only when the list was
// empty. Example: source {a,b} with minimum 5 gives a,b,a,b,a. A negative minimum counts as 0 and
// leaves the source as it is, and an empty source leaves the list empty.
void pad_image_list(TextArray& list, int minimum, const TextArray& fallback) {
  const TextArray source = list.empty() ? fallback : list;
  list.clear();
  if (source.empty()) return;
  if (source.size() >= static_cast<std::size_t>(std::max(minimum, 0))) {
    list = source;
    return;
  }
  // This point is reached only when minimum exceeds the non-empty source size, so the modulo
  // always has a non-zero divisor.
  for (std::size_t i = 0; list.size() < static_cast<std::size_t>(minimum); ++i)
    list.push_back(source[i % source.size()]);
}

namespace {

// Example: {"x","y"} becomes the text ["x","y"].
std::string compact_array(const TextArray& texts) {
  JsonDocument array = JsonDocument::new_array();
  for (const std::string& text : texts) array.append_copy("", JsonDocument::new_string(text));
  return array.to_text();
}

// limit_quantity and weight are the same fixed numbers for every SKU. spec_id_list is a string,
// not an array: colour 12 with size 34 gives "[12,34]", and no size gives "[12]".
std::string sku_list_text(const std::vector<GoodsSku>& skus) {
  JsonDocument array = JsonDocument::new_array();
  for (const GoodsSku& sku : skus) {
    JsonDocument object = JsonDocument::new_object();
    object.set_int64("is_onsale", sku.is_onsale);
    object.set_int64("limit_quantity", 999);
    object.set_int64("price", sku.price);
    object.set_int64("weight", 1000);
    object.set_int64("multi_price", sku.multi_price);
    object.set_string("thumb_url", sku.thumb_url);
    object.set_string("out_sku_sn", sku.out_sku_sn);
    object.set_int64("quantity", sku.quantity);
    std::string spec_ids = "[" + sku.colour_spec_id;
    if (!sku.size_spec_id.empty()) spec_ids += "," + sku.size_spec_id;
    object.set_string("spec_id_list", spec_ids + "]");
    array.append_copy("", object);
  }
  return array.to_text();
}

}  // namespace

std::string goods_request_members(const GoodsRequest& r) {
  JsonDocument request = JsonDocument::new_object();
  // Every member, numbers such as market_price included, is stored as a JSON string.
  const auto put = [&request](std::string_view name, std::string_view value) {
    request.set_string(name, value);
  };
  put("cat_id", r.cat_id);
  put("second_hand", r.second_hand);
  put("goods_type", r.goods_type);
  put("country_id", r.country_id);
  put("warehouse", r.warehouse);
  put("is_customs", "false");
  put("is_pre_sale", r.is_pre_sale);
  put("pre_sale_time", r.pre_sale_time);
  put("is_refundable", r.is_refundable);
  put("shipment_limit_second", r.shipment_limit_second);
  put("is_folt", r.is_folt);
  put("goods_name", r.goods_name);
  put("tiny_name", "");
  put("market_price", std::to_string(r.market_price));
  put("goods_desc", r.goods_desc);
  put("customer_num", "2");
  put("buy_limit", "999999");
  put("order_limit", "999999");
  put("fabric", "1");
  put("fabric_content", "1");
  put("out_goods_id", r.out_goods_id);
  put("cost_template_id", r.cost_template_id);
  put("image_url", r.image_url);
  put("thumb_url", r.thumb_url);
  put("hd_thumb_url", r.hd_thumb_url);
  put("carousel_gallery", compact_array(r.carousel_gallery));
  put("detail_gallery", compact_array(r.detail_gallery));
  put("sku_list", sku_list_text(r.skus));
  // The items are the JSON writer's own compact text already.
  put("goods_properties", "[" + r.goods_properties + "]");
  std::string text = request.to_text();
  // Drops the first and last characters, the object's braces, so {"a":"1"} becomes "a":"1"; text
  // shorter than two characters gives "".
  return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
}

}  // namespace lark
