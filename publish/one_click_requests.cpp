#include "publish/one_click_requests.h"
#include "publish/publish_result_text.h"

#include <algorithm>

#include "foundation/json_document.h"
#include "foundation/json_xml_tree.h"
#include "platform/shop_session_globals.h"
#include "publish/back_office_requests.h"
#include "publish/publish_job.h"
#include "runtime/jobs.h"

namespace lark {
namespace {

constexpr int kPageSize = 15;
constexpr long long kElementPauseUs = 100000;

long long to_number(const std::string& text) {
  long long n = 0;
  std::size_t i = text.starts_with("-") ? 1 : 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 100000000000000000LL; ++i)
    n = n * 10 + (text[i] - '0');
  return text.starts_with("-") ? -n : n;
}

// What a draft request answered: the back office's code and message, and
// its answer as a tree with texts, which the lists are read from.
struct DraftAnswer {
  bool answered = false;  // the back office carried it out or refused it
  int code = 0;           // its "error_code"; 0 when not answered
  std::string message;    // its "error_msg", or why it was not answered
  JsonXmlTree tree;
};

DraftAnswer draft_request(std::string_view path, const std::string& headers, std::string_view body) {
  const CallAnswer answer = back_office_post(path, headers, body);
  JsonDocument reply;
  AnswerBody read = back_office_code_body(answer, reply);
  DraftAnswer out;
  out.answered = read.shape == AnswerBody::Shape::Expected || read.shape == AnswerBody::Shape::Refusal;
  // What the document reader took but the tree does not is JSON the lists cannot be read from.
  if (out.answered && !out.tree.parse_json(answer.text)) {
    out.answered = false;
    read = {AnswerBody::Shape::Other, {}};
  }
  if (!out.answered) {
    out.message = answer_failure(answer, read);
    return out;
  }
  out.message = read.shape == AnswerBody::Shape::Refusal ? read.refusal : reply.get_string("error_msg");
  out.code = static_cast<int>(reply.get_int64("error_code"));
  return out;
}

// A commit id goes into a path, so only a plain number is ever sent.
DraftCommitDone commit_operation(std::string_view commit_id, bool submit) {
  if (!valid_platform_id(commit_id)) return {.message = "ID无效"};
  const std::string path = submit ? std::string("/glide/v2/mms/edit/commit/submit")
                                  : "/glide/v2/mms/edit/commit/" + std::string(commit_id) + "/delete";
  DraftAnswer answer =
      draft_request(path, back_office_headers_b(), submit ? submit_commit_body(commit_id) : "{}");
  return {.code = answer.code, .message = std::move(answer.message)};
}

}  // namespace

std::string goods_list_body(std::string_view is_onsale, int sold_out, int page, std::string_view mall_id) {
  return JsonBody()
      .text("sort_by", "id")
      .text("sort_type", "DESC")
      .number("is_onsale", is_onsale)
      .number("sold_out", sold_out)
      .number("size", kPageSize)
      .number("page", page)
      .number("mall_id", mall_id)
      .str();
}

std::string commit_list_body(std::string_view start, std::string_view check_status) {
  return JsonBody()
      .number("start", start)
      .number("length", kPageSize)
      .text("check_status", check_status)
      .str();
}

std::string submit_commit_body(std::string_view commit_id) {
  return JsonBody().text("goods_commit_id", commit_id).str();
}

BackOfficeGoodsRead list_back_office_goods(std::string_view is_onsale, int page, int sold_out) {
  const std::string shop_id = WorkingShopId.get();
  if (!valid_platform_id(shop_id) || !valid_platform_id(is_onsale)) return {.failure = "店铺ID错误"};
  const std::string body = goods_list_body(is_onsale, sold_out, std::max(page, 1), shop_id);
  const CallAnswer answer =
      back_office_post("/vodka/v2/mms/query/display/mall/goodsList", back_office_headers_a(), body);
  JsonDocument reply;
  const AnswerBody read = back_office_goods_body(answer, reply);
  if (read.shape != AnswerBody::Shape::Expected) {
    return {
        .code = read.shape == AnswerBody::Shape::Refusal ? std::to_string(reply.get_int64("errorCode")) : "",
        .failure = answer_failure(answer, read)};
  }
  BackOfficeGoodsRead out{.total = static_cast<int>(reply.get_int64("result.total"))};
  if (out.total <= 0) {
    out.code = "0";
    return out;
  }
  const int n = reply.member_count("result.goods_list");
  for (int j = 0; j < n; ++j) {
    const std::string item = "result.goods_list[" + std::to_string(j) + "]";
    // The id is taken as the back office wrote it, so a value that is no
    // plain number reaches the job's check instead of turning into another id.
    out.ids.push_back(reply.node_kind(item + ".id") == kJsonString ? reply.get_string(item + ".id")
                                                                   : reply.to_text(item + ".id"));
    if (j + 1 < n && !rt::job_pause(kElementPauseUs)) break;
  }
  out.code = std::string(kBackOfficeSuccess);
  return out;
}

DraftCommitsRead list_draft_commits(std::string_view start, std::string_view check_status) {
  DraftAnswer answer = draft_request("/glide/v2/mms/query/commit/list", back_office_headers_a(),
                                     commit_list_body(start, check_status));
  if (!answer.answered || answer.code != kDraftSuccess)
    return {.code = answer.code, .failure = std::move(answer.message)};
  DraftCommitsRead out{.code = answer.code,
                       .total = static_cast<int>(to_number(answer.tree.get_text("result.total")))};
  if (out.total <= 0) {
    out.code = 0;
    return out;
  }
  std::vector<std::string> elements;
  const int n = answer.tree.member_names("result.list", elements);
  for (int j = 0; j < n; ++j)
    out.ids.push_back(answer.tree.get_text("result.list[" + std::to_string(j) + "].id"));
  return out;
}

DraftCommitDone delete_draft_commit(std::string_view commit_id) { return commit_operation(commit_id, false); }

DraftCommitDone submit_draft_commit(std::string_view commit_id) { return commit_operation(commit_id, true); }

}  // namespace lark
