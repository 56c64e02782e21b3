/*
 * Asks the platform for one spec id and turns the reply into a SpecIdAnswer, and builds the
 * JSON-quoted URL lists the goods request sends. get_spec_id relies on router_answer_failure to
 * fill the reply and to return an empty reason on success. Any answer without an id becomes a
 * failure with the platform's error code, after a pause, unless the job was stopped.
 */
#include "publish/spec_ids.h"

#include "foundation/codings.h"
#include "foundation/json_document.h"
#include "foundation/misc_helpers.h"
#include "platform/router_api.h"
#include "publish/publish_job.h"
#include "publish/publish_result_text.h"
#include "publish/publish_text_utils.h"
#include "runtime/jobs.h"

namespace lark {

namespace {

// One second, in microseconds.
constexpr std::int32_t kRefusalPauseUs = 1000000;

}  // namespace

SpecIdAnswer get_spec_id(std::string_view parent_spec_id, std::string_view spec_name) {
  if (!is_decimal_id(parent_spec_id)) return {.code = "0", .message = "上级规格ID不是数字，未获取规格ID"};
  // Content cleaning only: the percent-encoding is the one escape the name gets.
  const std::string name = url_encode(clean_sign_text(spec_name), false, true);
  const std::string params = "parent_spec_id=" + std::string(parent_spec_id) + "&spec_name=" + name;
  const CallAnswer answer = call_open_api("pdd.goods.spec.id.get", params, true);

  JsonDocument reply;
  std::string why = router_answer_failure(answer, "goods_spec_id_get_response", reply);
  // A successful reply whose spec_id reads as 0 still gives "0" and is handled below like a
  // failure.
  const std::string spec_id =
      why.empty() ? std::to_string(reply.get_int64("goods_spec_id_get_response.spec_id")) : std::string("0");
  // The stop check follows the call, so a stopped job skips the pause and gets kSpecIdSuccess with
  // id "0".
  if (spec_id != "0" || rt::job_stop_requested()) return {.id = spec_id, .code = std::string(kSpecIdSuccess)};
  // The platform's error code is used only for a refusal; the message is the failure reason, which
  // is empty when the call succeeded but gave id 0.
  SpecIdAnswer refused{.code = is_refusal_answer(reply)
                                   ? std::to_string(reply.get_int64("error_response.error_code"))
                                   : std::string("0"),
                       .message = std::move(why)};
  delay_us(kRefusalPauseUs);
  return refused;
}

std::string quote_image_list(std::string_view list) {
  // Every piece between commas is an item, empty ones too, so the count of
  // items always matches the commas the caller gave.
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    if (start > 0) out += ",";
    // When no comma is left, `comma - start` is huge and substr takes the rest, so "a,,b" gives
    // "a","","b".
    out += JsonDocument::new_string(list.substr(start, comma - start)).to_text();
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace lark
