// From a source item's property lists to SKU rows: reading one property list
// of a Taobao or Tmall page, combining colour and size values into keyed rows
// that are looked up in the site's price and stock data, the item id, the
// dynamic price and stock data, and default rows for sites that give colours
// and sizes but no per-SKU data.
//
// A SkuPropertyEntry is "<data-value>*M*-*FG3*<name>*M*-*FG3*<image or 0>".
// A SkuKeyRow is "<key>*M*-*FG3*<colour>*M*-*FG3*<size or 0>*M*-*FG3*<image or 0>*M*-*FG3*<other key>":
// the key is ";<size id>;<colour id>;" for two properties and ";<id>;" for
// one; the other key names the same SKU with its ids the other way round,
// because the sites write either order.
#pragma once

#include <string>

#include "collect/site_cookies.h"
#include "foundation/text_helpers.h"

namespace lark {

// Reads one "<ul data-property=…>" list: value names, their images (the
// location before the "_30x30" thumbnail suffix, "_40x40" with
// `large_thumbnails`) and, when names and values agree in number, the entries.
void parse_sku_property_list(const std::string& html, bool large_thumbnails, TextArray& names,
                             TextArray& images, TextArray& entries);

// Colour-major rows of every colour with every size (see above); colours
// alone give ";<colour id>;" keys, sizes alone the colour "图片色".
void build_sku_rows_from_properties(const TextArray& colours, const TextArray& sizes, TextArray& rows,
                                    bool clear);

// Variant 0: the "itemId           : '…'" of a script block; variant 1: "\"itemId\":\"…\"".
std::string extract_taobao_item_id(const std::string& page, int variant);

// Price, promotion and stock data of an item from the Taobao data host, with
// the store's cookies for that host (answer cookies kept). The body with its
// \u escapes decoded; "" when the request fails.
std::string fetch_taobao_dynamic_data(const std::string& item_id, SiteCookieStore& cookies);

// One row per colour, or per colour and size: "0", colour, size or "0",
// image or "0", price, original price, "100", "0", "1"; repeats removed.
// `images` is padded with "0" to the number of colours when shorter.
void build_default_sku_rows(TextArray& rows, const TextArray& colours, const TextArray& sizes,
                            TextArray& images, const std::string& price, const std::string& original_price);

}  // namespace lark
