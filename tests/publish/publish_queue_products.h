// Products for publish-queue runs: stored records, their main-list rows and
// their queue items. Shared by the queue tests, the headless queue helper and
// the queue benchmark, so it stays free of the test framework.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_helpers.h"
#include "runtime/files.h"
#include "runtime/forms.h"
#include "runtime/image.h"
#include "runtime/recorddb.h"
#include "store/local_store.h"
#include "store/main_list.h"
#include "store/product_record.h"
#include "store/product_records.h"

namespace publishtest {

// One SKU entry of a record (nine parts).
inline std::string sku_entry(std::string_view colour, std::string_view size, std::string_view group_price,
                             std::string_view picture = "0") {
  return "0*M*-*FG3*" + std::string(colour) + "*M*-*FG3*" + std::string(size) + "*M*-*FG3*" +
         std::string(picture) + "*M*-*FG3*" + std::string(group_price) + "*M*-*FG3*" +
         std::to_string(std::stod(std::string(group_price)) + 1) + "*M*-*FG3*5*M*-*FG3*0*M*-*FG3*1";
}

// 59 fields of a product the checks refuse before anything is sent: its
// group price is far above 1.1 times its source price.
inline lark::TextArray refused_fields(std::string_view title) {
  lark::TextArray f(lark::kProductFieldCount);
  f[1] = "0";
  f[2] = "未发布";
  f[3] = std::string(title);
  f[4] = "这是一件很好的商品，欢迎选购，质量保证。";
  f[10] = sku_entry("红色", "S", "50");
  f[23] = "80";
  f[44] = "1";
  f[45] = "0";
  f[57] = "1";
  f[58] = "1";
  return f;
}

// A small JPEG file with a soft pattern, written once; its path, or empty
// when it could not be written (the benchmarks share this, so no test macros).
inline std::string write_picture(const std::string& path, int width = 300, int height = 300) {
  if (rt::file_exists(path)) return path;
  rt::Picture p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.rgba.insert(p.rgba.end(), {static_cast<std::uint8_t>(x * 255 / width),
                                   static_cast<std::uint8_t>(y * 255 / height), 128, 255});
  return rt::write_file(path, rt::encode_image(p, rt::ImageEncoding::jpeg, 90)) ? path : std::string();
}

// 59 fields of a product that goes all the way to the platform: a category
// and a freight template chosen, local pictures, two colours by two sizes.
// `pictures` holds at least one picture path.
inline lark::TextArray publishable_fields(std::string_view title, const std::vector<std::string>& pictures) {
  auto list = [](const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& item : items) joined += (joined.empty() ? "" : "*M*-*FG2*") + item;
    return joined;
  };
  const std::string& picture = pictures.front();
  lark::TextArray f(lark::kProductFieldCount);
  f[1] = "0";
  f[2] = "未发布";
  f[3] = std::string(title);
  f[4] = "纯棉面料，舒适透气，做工精细，欢迎选购。";
  f[5] = "LY-01";
  f[6] = "29.9";
  f[7] = "35";
  f[8] = "红色*M*-*FG2*蓝色";
  f[9] = "S*M*-*FG2*M";
  f[10] = list({sku_entry("红色", "S", "29.9", picture), sku_entry("红色", "M", "29.9", picture),
                sku_entry("蓝色", "S", "29.9", picture), sku_entry("蓝色", "M", "29.9", picture)});
  f[12] = list(pictures);
  f[15] = list(pictures);
  f[16] = list(pictures);
  f[23] = "60";
  f[24] = "女装/女士精品-连衣裙|连衣裙|50000436|12";
  f[27] = "https://item.taobao.com/item.htm?id=600100";
  f[28] = "默认运费模板|123456|1";
  f[33] = "1215";
  f[34] = "1226";
  f[40] = "1";
  f[43] = "172800";
  f[44] = "1";
  f[45] = "0";
  f[57] = "30";
  f[58] = "28";
  return f;
}

struct StoredProduct {
  std::string key;
  std::string item;  // the queue item "<row>---<key>---<title>"
};

// Stores the fields as a new product (status and result as the fields say)
// and gives its key and queue item; `row` is the main-list row the item names.
inline StoredProduct store_product(lark::LocalStore& store, lark::TextArray fields, int row) {
  const lark::ProductReservation reserved = lark::reserve_product(store);
  if (reserved.result != lark::ProductResult::Done) return {};
  fields[0] = std::to_string(reserved.number);
  lark::ProductFieldValues values;
  for (std::size_t i = 0; i < fields.size(); ++i) values.emplace_back(static_cast<int>(i) + 1, fields[i]);
  if (lark::append_product(store, reserved.key, values) != lark::ProductResult::Done) return {};
  return {reserved.key, std::to_string(row) + "---" + reserved.key + "---" + fields[3]};
}

// Stores many products in one new product file at once (numbers 1, 2, …),
// far faster than one creation each; their keys and queue items in order.
inline std::vector<StoredProduct> store_products_at_once(const std::string& file,
                                                         const std::vector<lark::TextArray>& products) {
  std::vector<StoredProduct> stored;
  if (!lark::create_product_data_file(file)) return stored;
  rt::RecordDb db;
  if (!db.open(file, lark::product_table_password()) || !db.begin()) return stored;
  for (std::size_t i = 0; i < products.size(); ++i) {
    lark::TextArray fields = products[i];
    fields[0] = std::to_string(i + 1);
    if (!db.append(fields)) return {};
    const std::string key = file + "---" + fields[0];
    stored.push_back({key, std::to_string(i) + "---" + key + "---" + fields[3]});
  }
  if (!db.set_counter(static_cast<long long>(products.size())) || !db.commit()) return {};
  return stored;
}

// Appends the main-list rows of these products, in this order.
inline void add_main_rows(rt::ListView list, lark::LocalStore& store,
                          const std::vector<StoredProduct>& products) {
  std::vector<lark::TextArray> rows;
  for (const StoredProduct& p : products) {
    const lark::ProductFields f = lark::read_product(store, p.key);
    rows.push_back(lark::list_row_cells(f.values, f.values.size() > 2 ? f.values[2] : "", p.key));
  }
  lark::append_list_rows(list, rows);
}

}  // namespace publishtest
