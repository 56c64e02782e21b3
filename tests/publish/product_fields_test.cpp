// The field numbers publishing reads by name are the store's numbers: one set
// of constants, and a source may include the store's records and the
// publisher's fields together.
#include "store/product_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/recorddb.h"
#include "store/local_store.h"
#include "store/product_records.h"

namespace {

TEST(ProductFields, NamedNumbersReadTheStoredFields) {
  lark::LocalStore& store = lark::local_store();
  store.make_working_folders();
  const lark::ProductReservation reserved = lark::reserve_product(store);
  std::vector<std::string> values(lark::kSourceMinPriceField);
  values[0] = std::to_string(reserved.number);
  values[lark::kTitleField - 1] = "连衣裙";
  values[lark::kSourceUrlField - 1] = "https://item.taobao.com/item.htm?id=1";
  ASSERT_EQ(lark::append_product_values(store, reserved.key, values), lark::ProductResult::Done);

  const lark::ProductFieldRead title = lark::read_product_field(store, reserved.key, lark::kTitleField);
  EXPECT_EQ(title.result, lark::ProductResult::Done);
  EXPECT_EQ(title.value, "连衣裙");
  EXPECT_EQ(lark::read_product_field(store, reserved.key, lark::kSourceUrlField).value,
            "https://item.taobao.com/item.htm?id=1");
  rt::recorddb_release_all();
}

}  // namespace
