// Products for publish-queue runs: stored records, their main-list rows and
// their queue items. Shared by the queue tests, the headless queue helper and
// the queue benchmark, so it stays free of the test framework.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_helpers.h"
#include "runtime/forms.h"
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
