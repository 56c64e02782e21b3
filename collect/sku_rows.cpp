/*
 * Builds the level-3 text rows for SKUs. parse_sku_property_list turns one property list into
 * entries, and build_sku_rows_from_properties crosses colour and size entries into keyed rows that
 * the branches look up in the data fetch_taobao_dynamic_data returns. build_default_sku_rows makes
 * finished rows from plain names. Every row is joined by join_sku_parts, so they all share one
 * separator level.
 */
#include "collect/sku_rows.h"

#include "collect/collector_text.h"
#include "collect/source_hosts.h"
#include "foundation/codings.h"

namespace lark {

namespace {

constexpr int kSkuLevel = 3;

std::string join_sku_parts(std::initializer_list<std::string_view> parts) {
  TextArray list;
  std::string row;
  std::size_t left = parts.size();
  // Each part goes through append_level_part, and only the last is flagged final; `row` collects
  // the text and `list` is scratch.
  for (std::string_view part : parts) append_level_part(list, part, --left == 0, kSkuLevel, row);
  return row;
}

struct PropertyValue {
  std::string id, name, image;
};

PropertyValue property_value(const std::string& entry) {
  TextArray parts = split_text(entry, level_separator(kSkuLevel));
  // Pads to three parts so a short entry still yields all fields: "12" gives id "12", with empty
  // name and image.
  parts.resize(3);
  return {parts[0], parts[1], parts[2]};
}

}  // namespace

void parse_sku_property_list(const std::string& html, bool large_thumbnails, TextArray& names,
                             TextArray& images, TextArray& entries) {
  names.clear();
  images.clear();
  entries.clear();
  extract_all_between_nearest(html, "<span>", "</span>", names);
  extract_all_between(html, "background:url(", large_thumbnails ? "_40x40" : "_30x30", images);
  TextArray values;
  extract_all_between_nearest(html, "<li data-value=\"", "\"", values);
  // When names and values differ in number, `entries` stays empty while names and images stay
  // filled; a value with no image of its own gets "0".
  if (values.size() != names.size()) return;
  for (std::size_t i = 0; i < values.size(); ++i) {
    entries.push_back(join_sku_parts({values[i], names[i], i < images.size() ? images[i] : "0"}));
  }
}

void build_sku_rows_from_properties(const TextArray& colours, const TextArray& sizes, TextArray& rows,
                                    bool clear) {
  // With `clear` false, the new rows go after those already held.
  if (clear) rows.clear();
  if (!colours.empty() && sizes.empty()) {
    for (const std::string& entry : colours) {
      const PropertyValue c = property_value(entry);
      const std::string key = ";" + c.id + ";";
      rows.push_back(join_sku_parts({key, c.name, "0", c.image, key}));
    }
  } else if (!colours.empty()) {
    for (const std::string& colour_entry : colours) {
      const PropertyValue c = property_value(colour_entry);
      for (const std::string& size_entry : sizes) {
        const PropertyValue s = property_value(size_entry);
        // Example: colour id "c1" and size id "s2" give key ";s2;c1;" and other key ";c1;s2;";
        // there are colours × sizes rows.
        const std::string key = ";" + s.id + ";" + c.id + ";";
        const std::string other_key = ";" + c.id + ";" + s.id + ";";
        rows.push_back(join_sku_parts({key, c.name, s.name, c.image, other_key}));
      }
    }
  } else {
    // With neither colours nor sizes this loop runs over an empty list and adds nothing.
    for (const std::string& size_entry : sizes) {
      const PropertyValue s = property_value(size_entry);
      const std::string key = ";" + s.id + ";";
      rows.push_back(join_sku_parts({key, "图片色", s.name, "0", key}));
    }
  }
}

std::string extract_taobao_item_id(const std::string& page, int variant) {
  if (variant == 0) return text_between_v2(page, "itemId           : '", "'");
  return text_between_v2(page, "\"itemId\":\"", "\"");
}

std::string fetch_taobao_dynamic_data(const std::string& item_id, SiteCookieStore& cookies) {
  const std::string url = "https://" + source_host(SourceHost::TaobaoDataHost) +
                          "/service/getData/1/p2/item/detail/sib.htm?itemId=" + item_id +
                          "&modules=dynStock,price,originalPrice,xmpPromotion";
  const std::string headers =
      "Referer: https://" + source_host(SourceHost::TaobaoItemHost) + "/item.htm?id=" + item_id;
  // The Referer names the item page; cookies of the answer go back into `cookies`.
  return json_unescape_text(request_with_site_cookies(url, {.headers = headers}, &cookies).body);
}

void build_default_sku_rows(TextArray& rows, const TextArray& colours, const TextArray& sizes,
                            TextArray& images, const std::string& price, const std::string& original_price) {
  // Example: one image and three colours give "img", "0", "0"; an empty list stays empty and every
  // row takes "0".
  if (!images.empty() && images.size() < colours.size()) images.resize(colours.size(), "0");
  // Without colours no rows are added, whatever the sizes.
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::string image = images.empty() ? "0" : images[i];
    if (sizes.empty()) {
      rows.push_back(join_sku_parts({"0", colours[i], "0", image, price, original_price, "100", "0", "1"}));
    }
    for (const std::string& size : sizes) {
      rows.push_back(join_sku_parts({"0", colours[i], size, image, price, original_price, "100", "0", "1"}));
    }
  }
  // Repeats are removed across all of `rows`, including rows held before the call.
  remove_duplicate_items(rows);
}

}  // namespace lark
