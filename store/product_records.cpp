/*
 * Wraps LocalStore::product_record's numbered modes in one typed function per mode. Each function
 * copies the key and any values into locals, since the mode call takes them through non-const
 * pointers, then calls it once and moves its result and cause into a named struct. Field values
 * given by number are turned into separator-joined pairs by field_pairs before an append or
 * update. The readers clear what they read unless the result is Done, and find_product is a
 * one-field read of the product-number field.
 */
#include "store/product_records.h"

#include "store/product_record.h"

namespace lark {
namespace {

// The call's result, its cause kept in `cause`.
ProductResult result_of(ProductCall call, std::string& cause) {
  // The cause is moved out, so `call` is taken by value and is spent after this; the result is an
  // enum and is still read from it afterwards.
  cause = std::move(call.cause);
  return call.result;
}

ProductWrite write_of(ProductCall call) {
  ProductWrite write;
  // result_of writes the cause straight into the returned struct's own field.
  write.result = result_of(std::move(call), write.cause);
  return write;
}

std::vector<std::string> field_pairs(const ProductFieldValues& fields) {
  std::vector<std::string> pairs;
  pairs.reserve(fields.size());
  // Each entry becomes "<number><separator><value>", e.g. field 5 with "abc" gives "5", the
  // separator, then "abc"; entries keep the given order, repeats included.
  for (const auto& [number, value] : fields)
    pairs.push_back(std::to_string(number) + std::string(kFieldPairSeparator) + value);
  return pairs;
}

}  // namespace

ProductReservation reserve_product(LocalStore& store) {
  ProductReservation reservation;
  // Mode 0 passes no values; the store writes the new key through the pointer into the
  // reservation.
  ProductCall call = store.product_record(0, nullptr, &reservation.key);
  if (call.result == ProductResult::Done) {
    reservation.result = ProductResult::Done;
    reservation.number = call.number;
  } else {
    reservation.result = result_of(std::move(call), reservation.cause);
    // A failed reservation carries no key, so nothing can append under one the store may have half
    // written.
    reservation.key.clear();
  }
  return reservation;
}

ProductWrite append_product(LocalStore& store, std::string_view key, const ProductFieldValues& fields) {
  std::vector<std::string> pairs = field_pairs(fields);
  std::string k(key);
  return write_of(store.product_record(1, &pairs, &k));
}

ProductWrite append_product_values(LocalStore& store, std::string_view key,
                                   const std::vector<std::string>& values) {
  // The values are copied because the mode call takes a non-const pointer to them.
  std::vector<std::string> in = values;
  std::string k(key);
  return write_of(store.product_record(6, &in, &k));
}

ProductWrite update_product(LocalStore& store, std::string_view key, const ProductFieldValues& fields) {
  std::vector<std::string> pairs = field_pairs(fields);
  std::string k(key);
  return write_of(store.product_record(2, &pairs, &k));
}

ProductFields read_product(LocalStore& store, std::string_view key, std::string_view saved_time) {
  ProductFields read;
  std::string k(key);
  // Mode 3 fills read.values in place; with a saved time it can answer Unchanged instead.
  ProductCall call = store.product_record(3, &read.values, &k, saved_time);
  // Taken before the call is moved into result_of.
  read.met_in_front = call.met_in_front;
  read.result = result_of(std::move(call), read.cause);
  // Any result other than Done, Unchanged included, leaves the values empty.
  if (read.result != ProductResult::Done) read.values.clear();
  return read;
}

ProductFields read_product_fields(LocalStore& store, std::string_view key, const std::vector<int>& numbers) {
  ProductFields read;
  std::string k(key);
  // Mode 5 passes no saved time, field 0 and no single-value output; only the list of numbers
  // matters.
  read.result = result_of(store.product_record(5, &read.values, &k, {}, 0, nullptr, &numbers), read.cause);
  if (read.result != ProductResult::Done) read.values.clear();
  return read;
}

ProductFieldRead read_product_field(LocalStore& store, std::string_view key, int field) {
  ProductFieldRead read;
  std::string k(key);
  // Mode 4 writes the one field through &read.value.
  ProductCall call = store.product_record(4, nullptr, &k, {}, field, &read.value);
  read.met_in_front = call.met_in_front;
  read.result = result_of(std::move(call), read.cause);
  if (read.result != ProductResult::Done) read.value.clear();
  return read;
}

ProductResult find_product(LocalStore& store, std::string_view key) {
  // A key names a stored product when its product-number field can be read; only the result is
  // kept.
  return read_product_field(store, key, kProductNumberField).result;
}

}  // namespace lark
