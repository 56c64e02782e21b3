// What every publishing step gets from the job that runs it, besides its own
// arguments: where its log lines go and the upload settings of the run. The
// publish window fills it for its worker; tests record into it. Stop and
// pauses are the running job's own (runtime/jobs.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/text_helpers.h"
#include "platform/platform_answers.h"

namespace lark {

enum class GoodsRequestMark {
  Marked,   // the mark is in the store: send
  Held,     // another run marked or held it since it was read: do not send
  Changed,  // another run published it or changed its state since it was read: do not send
  Failed,   // the store took no mark: do not send
};

// What came of the mark asked for just before the goods request leaves.
struct GoodsRequestMarking {
  GoodsRequestMark mark = GoodsRequestMark::Failed;
  std::string shown;  // Held or Changed: what the row shows
  std::string cause;  // Failed: the store's cause, naming the file; empty when it gave none
};

struct PublishJob {
  // 编辑框_发布日志 of the publish window.
  LogBox log;
  // "发布设置_快速上传模式": carousel and detail pictures get the smaller size limit.
  bool fast_upload = false;

  // Asked just before the goods request leaves: commits to the store that it
  // is on its way, so a run that dies before the answer is read leaves the
  // product held. Empty in tests that publish no stored product.
  std::function<GoodsRequestMarking()> mark_goods_request;
  // Asked when the platform turned the request away unread (a stop during
  // "too frequent" resends): the product gets its fields back.
  std::function<void()> unmark_goods_request;

  void log_line(std::string_view text) const;
};

// "[hh:mm:ss]" of the local time now, the start of every progress and result line.
std::string log_time_prefix();

}  // namespace lark
