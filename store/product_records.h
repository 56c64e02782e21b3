// Typed calls over LocalStore::product_record for new callers (publishing,
// the goods manager, batch edits): one function per mode, named results, and
// field values by number instead of hand-made field pairs. The mode function
// stays as it is for the code that speaks in modes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/local_store.h"

namespace lark {

// Field values by field number (1-based), written as given; a later entry
// for the same field wins, numbers outside 1..59 are skipped.
using ProductFieldValues = std::vector<std::pair<int, std::string>>;

struct ProductReservation {
  ProductResult result = ProductResult::Failed;  // Done, CannotCreate or Failed
  long long number = 0;                          // the product number when Done
  std::string key;                               // "<file>---<number>" when Done
  std::string cause;                             // see ProductCall::cause
};
// Reserves today's next product number (mode 0).
ProductReservation reserve_product(LocalStore& store);

// A write's result, read as the ProductResult it is, and its cause (see ProductCall::cause).
struct ProductWrite {
  ProductResult result = ProductResult::Failed;
  std::string cause;
  operator ProductResult() const { return result; }
};

// Appends the reserved product with these fields (mode 1).
[[nodiscard]] ProductWrite append_product(LocalStore& store, std::string_view key,
                                          const ProductFieldValues& fields);
// Appends a product from whole values in field order (mode 6): field 2 is
// "0" and field 3 "未发布" whatever the values say.
[[nodiscard]] ProductWrite append_product_values(LocalStore& store, std::string_view key,
                                                 const std::vector<std::string>& values);
// Writes these fields into the stored product (mode 2).
[[nodiscard]] ProductWrite update_product(LocalStore& store, std::string_view key,
                                          const ProductFieldValues& fields);

struct ProductFields {
  ProductResult result = ProductResult::Failed;
  std::vector<std::string> values;  // filled when Done
  std::string cause;                // see ProductCall::cause
  bool met_in_front = false;        // see ProductCall::met_in_front (read_product only)
};
// All 59 fields (mode 3). With `saved_time`, Unchanged (and no values) when
// the product's saved time is that one.
ProductFields read_product(LocalStore& store, std::string_view key, std::string_view saved_time = {});
// The listed fields, in the order asked (mode 5); a number out of range reads "".
ProductFields read_product_fields(LocalStore& store, std::string_view key, const std::vector<int>& numbers);

struct ProductFieldRead {
  ProductResult result = ProductResult::Failed;
  std::string value;          // when Done
  std::string cause;          // see ProductCall::cause
  bool met_in_front = false;  // see ProductCall::met_in_front
};
// One field (mode 4).
ProductFieldRead read_product_field(LocalStore& store, std::string_view key, int field);

// Whether the key names a stored product: Done, NotFound, BadKey or Failed.
ProductResult find_product(LocalStore& store, std::string_view key);

}  // namespace lark
