#include "publish/publish_job.h"

#include "foundation/json_document.h"
#include "foundation/time_and_files.h"

namespace lark {

void PublishJob::log_line(std::string_view text) const { append_log_line(log, text); }

bool starts_as_json_object(std::string_view answer) {
  const std::size_t first = answer.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && answer[first] == '{';
}

bool is_json_answer(std::string_view answer, JsonDocument& reply) {
  return starts_as_json_object(answer) && reply.parse(answer);
}

std::string log_time_prefix() { return "[" + time_to_text(std::nullopt, 1, 3) + "]"; }

}  // namespace lark
