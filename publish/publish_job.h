// What every publishing step gets from the job that runs it, besides its own
// arguments: where its log lines go and the upload settings of the run. The
// publish window fills it for its worker; tests record into it. Stop and
// pauses are the running job's own (runtime/jobs.h).
#pragma once

#include <string>
#include <string_view>

#include "foundation/text_helpers.h"

namespace lark {

struct PublishJob {
  // 编辑框_发布日志 of the publish window.
  LogBox log;
  // "发布设置_快速上传模式": carousel and detail pictures get the smaller size limit.
  bool fast_upload = false;

  void log_line(std::string_view text) const;
};

class JsonDocument;

// Reads a router answer into `reply`. The platform always answers with an
// object, so anything else (an empty answer, an error page) is no answer,
// however leniently it would parse.
bool is_json_answer(std::string_view answer, JsonDocument& reply);

// "[hh:mm:ss]" of the local time now, the start of every progress and result line.
std::string log_time_prefix();

}  // namespace lark
