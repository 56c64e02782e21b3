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

// The draft requests read their lists as a tree with texts.
int draft_request(std::string_view path, const std::string& headers, std::string_view body, JsonXmlTree& tree,
                  std::string& message, bool& answered) {
  const CallAnswer answer = back_office_post(path, headers, body);
  JsonDocument reply;
  AnswerBody read = back_office_code_body(answer, reply);
  answered = read.shape == AnswerBody::Shape::Expected || read.shape == AnswerBody::Shape::Refusal;
  // What the document reader took but the tree does not is JSON the lists cannot be read from.
  if (answered && !tree.parse_json(answer.text)) {
    answered = false;
    read = {AnswerBody::Shape::Other, {}};
  }
  if (!answered) {
    message = answer_failure(answer, read);
    return 0;
  }
  message = read.shape == AnswerBody::Shape::Refusal ? read.refusal : reply.get_string("error_msg");
  return static_cast<int>(reply.get_int64("error_code"));
}

// A commit id goes into a path, so only a plain number is ever sent.
int commit_operation(std::string_view commit_id, bool submit, std::string& message) {
  if (!valid_platform_id(commit_id)) {
    message = "ID无效";
    return 0;
  }
  const std::string path = submit ? std::string("/glide/v2/mms/edit/commit/submit")
                                  : "/glide/v2/mms/edit/commit/" + std::string(commit_id) + "/delete";
  JsonXmlTree tree;
  bool answered = false;
  return draft_request(path, back_office_headers_b(), submit ? submit_commit_body(commit_id) : "{}", tree,
                       message, answered);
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

BackOfficeGoodsRead list_back_office_goods(std::string_view is_onsale, TextArray& ids, TextArray* names,
                                           TextArray* images, int page, int sold_out, int& total) {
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
  total = static_cast<int>(reply.get_int64("result.total"));
  if (total <= 0) return {.code = "0"};
  const int n = reply.member_count("result.goods_list");
  for (int j = 0; j < n; ++j) {
    const std::string item = "result.goods_list[" + std::to_string(j) + "]";
    const std::string name = reply.get_string(item + ".goods_name");
    // The id is taken as the back office wrote it, so a value that is no
    // plain number reaches the job's check instead of turning into another id.
    std::string id = reply.node_kind(item + ".id") == kJsonString ? reply.get_string(item + ".id")
                                                                  : reply.to_text(item + ".id");
    ids.push_back(std::move(id));
    if (names) names->push_back(name);
    if (images) images->push_back(reply.get_string(item + ".image_url"));
    if (j + 1 < n && !rt::job_pause(kElementPauseUs)) break;
  }
  return {.code = std::string(kBackOfficeSuccess)};
}

DraftCommitsRead list_draft_commits(TextArray& ids, std::string_view start, std::string_view check_status,
                                    int& total) {
  ids.clear();
  JsonXmlTree tree;
  std::string message;
  bool answered = false;
  const int code = draft_request("/glide/v2/mms/query/commit/list", back_office_headers_a(),
                                 commit_list_body(start, check_status), tree, message, answered);
  if (!answered || code != 1000000) return {.code = code, .failure = std::move(message)};
  total = static_cast<int>(to_number(tree.get_text("result.total")));
  if (total <= 0) return {.code = 0};
  std::vector<std::string> elements;
  const int n = tree.member_names("result.list", elements);
  for (int j = 0; j < n; ++j) ids.push_back(tree.get_text("result.list[" + std::to_string(j) + "].id"));
  return {.code = code};
}

int delete_draft_commit(std::string_view commit_id, std::string& message) {
  return commit_operation(commit_id, false, message);
}

int submit_draft_commit(std::string_view commit_id, std::string& message) {
  return commit_operation(commit_id, true, message);
}

}  // namespace lark
