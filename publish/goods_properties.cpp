/*
 * Builds goods_properties items, each a compact JSON object made by property_item. The food items
 * come from the category's mall template, fetched by one router call: each property whose alias is
 * the production date or the shelf life in any module adds one item. The book item needs no call,
 * because its template and module ids are the category id's distance from the first book category
 * added to fixed starting ids.
 */
#include "publish/goods_properties.h"

#include <charconv>
#include <cstdint>

#include "foundation/json_document.h"
#include "platform/router_api.h"
#include "publish/publish_job.h"
#include "publish/publish_text_utils.h"

namespace lark {

namespace {

// These four constants are used only by the book arithmetic: category 3238 + k gives template_pid
// 4754 + k and module 750 + k, with pid always 61.
constexpr std::int64_t kFirstBookCategory = 3238;
constexpr std::int64_t kFirstBookModule = 750;
constexpr std::int64_t kFirstBookTemplatePid = 4754;
constexpr std::int64_t kIsbnPid = 61;

// Goes through the JSON writer so a value with quotes or backslashes becomes a valid escaped
// string literal.
std::string json_string(std::string_view value) { return JsonDocument::new_string(value).to_text(); }

// vid is always 0, and the ids are written as plain decimal numbers.
std::string property_item(std::int64_t template_pid, std::int64_t module_id, std::int64_t pid,
                          std::string_view value, std::string_view unit) {
  return "{\"template_pid\":" + std::to_string(template_pid) +
         ",\"template_module_id\":" + std::to_string(module_id) + ",\"pid\":" + std::to_string(pid) +
         ",\"vid\":0,\"value\":" + json_string(value) + ",\"value_unit\":" + json_string(unit) + "}";
}

}  // namespace

std::string build_food_properties(std::string_view cat_id, std::string_view production_date,
                                  std::string_view shelf_life) {
  // A non-decimal id returns before any router call is made.
  if (!is_decimal_id(cat_id)) return {};
  const std::string answer =
      call_open_api("pdd.goods.mall.template.get", "cat_id=" + std::string(cat_id)).text;
  JsonDocument reply;
  if (!is_json_answer(answer, reply)) return {};
  std::string result;
  const std::string modules = "mall_template_get_response.modules";
  const int module_count = reply.member_count(modules);
  for (int i = 0; i < module_count; ++i) {
    const std::string module = modules + "[" + std::to_string(i) + "]";
    const std::string properties = module + ".propertys";
    const int property_count = reply.member_count(properties);
    for (int j = 0; j < property_count; ++j) {
      const std::string property = properties + "[" + std::to_string(j) + "]";
      const std::string alias = reply.get_string(property + ".name_alias");
      // Every matching property of every module adds an item, so a template that repeats an alias
      // yields repeated items.
      const bool is_date = alias == "生产日期";
      if (!is_date && alias != "保质期") continue;
      if (!result.empty()) result += ",";
      // The property's id goes in as template_pid, the module's id as template_module_id and the
      // property's pid as pid; only the shelf life gets the unit.
      result += property_item(reply.get_int64(property + ".id"), reply.get_int64(module + ".id"),
                              reply.get_int64(property + ".pid"), is_date ? production_date : shelf_life,
                              is_date ? "" : "天");
    }
  }
  return result;
}

std::string build_isbn_property(std::string_view cat_id, std::string_view isbn) {
  std::int64_t category = 0;
  if (!is_decimal_id(cat_id)) return {};
  // from_chars fails on overflow and must consume the whole id, so a number too large for int64
  // gives "".
  const auto [end, error] = std::from_chars(cat_id.data(), cat_id.data() + cat_id.size(), category);
  if (error != std::errc() || end != cat_id.data() + cat_id.size() || category < kFirstBookCategory)
    return {};
  const std::int64_t offset = category - kFirstBookCategory;
  // Example: cat_id "3240" gives offset 2, template_pid 4756 and template_module_id 752.
  return property_item(kFirstBookTemplatePid + offset, kFirstBookModule + offset, kIsbnPid, isbn, "");
}

}  // namespace lark
