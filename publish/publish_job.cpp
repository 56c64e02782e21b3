/*
 * Writes each log line into the job's own log box, and brackets the current time to open progress
 * lines.
 */
#include "publish/publish_job.h"

#include "foundation/json_document.h"
#include "foundation/time_and_files.h"

namespace lark {

void PublishJob::log_line(std::string_view text) const { append_log_line(log, text); }

std::string log_time_prefix() { return "[" + time_to_text(std::nullopt, 1, 3) + "]"; }

}  // namespace lark
