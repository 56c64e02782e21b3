// Every reader of the platform's and the back office's answers tells an
// answer's shape with one set of words: whatever the status, the body and
// how the transfer ended, the picture upload, the goods request, the router
// readers (templates, categories) and the back office's lists say the same
// for the same shape, and a refusal keeps the platform's own words.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/json_document.h"
#include "platform/platform_answers.h"
#include "publish/back_office_requests.h"
#include "publish/goods_image_upload.h"
#include "publish/publish_result_text.h"
#include "tests/support/property.h"

using namespace lark;

namespace {

enum class Status {
  Ok = 200,
  BadRequest = 400,
  Forbidden = 403,
  ServerError = 500,
  BadGateway = 502,
  Unavailable = 503
};
// OddKind: a code or an error_response of a kind neither the platform nor
// the back office writes (null, a text, a list), which is JSON of another
// shape to every reader.
enum class Body { Empty, Html, Expected, Other, Refusal, Cut, OddKind };
enum class End { Answered, NeverLeft, CutMidway, TimedOut };

// One answer as the transfer hands it to a reader.
struct Shape {
  int status = 200;
  Body body = Body::Expected;
  End end = End::Answered;
  std::string error_msg, sub_msg;  // of a refusal
  std::string unsent_cause;        // of a request that never left
  std::string odd_kind;            // the body of an OddKind
};

// A reader: the bodies it is answered with, and what it tells of an answer
// ("" when it read what it asked for).
struct Reader {
  const char* name;
  std::function<std::string()> expected;
  std::function<std::string(const std::string& error_msg, const std::string& sub_msg)> refusal;
  std::function<std::string(const CallAnswer&)> told;
};

// A member of a refusal, left out when the platform gave none.
std::string member(const char* name, const std::string& value, bool first = false) {
  return value.empty() ? std::string() : std::string(first ? "" : ",") + "\"" + name + "\":\"" + value + "\"";
}

std::vector<Reader> readers() {
  return {
      {"router reader (templates, categories)",
       [] { return std::string(R"({"goods_cats_get_response":{"goods_cats_list":[]}})"); },
       [](const std::string& msg, const std::string& sub) {
         return R"({"error_response":{"error_code":50000)" + member("error_msg", msg) +
                member("sub_msg", sub) + "}}";
       },
       [](const CallAnswer& answer) {
         JsonDocument reply;
         return router_answer_failure(answer, "goods_cats_get_response", reply);
       }},
      {"picture upload",
       [] {
         return std::string(R"({"goods_image_upload_response":{"image_url":"https://img.example/1.jpg"}})");
       },
       [](const std::string& msg, const std::string& sub) {
         return R"({"error_response":{"error_code":50000)" + member("error_msg", msg) +
                member("sub_msg", sub) + "}}";
       },
       [](const CallAnswer& answer) {
         std::string url;
         const std::string why = read_image_upload_answer(answer, url);
         EXPECT_EQ(url.empty(), !why.empty());
         return why;
       }},
      {"goods request",
       [] { return std::string(R"({"goods_add_response":{"goods_id":101,"goods_commit_id":202}})"); },
       [](const std::string& msg, const std::string& sub) {
         return R"({"error_response":{"error_code":50000)" + member("error_msg", msg) +
                member("sub_msg", sub) + "}}";
       },
       [](const CallAnswer& answer) {
         const GoodsSendReply reply = read_goods_send_reply(answer, true);
         if (reply.succeeded()) return std::string();
         // The row the seller sees starts with the same words.
         const std::string row = publish_failure_text(reply);
         EXPECT_TRUE(row.starts_with(reply.error_message)) << row;
         return reply.error_message;
       }},
      {"back-office goods list",
       [] { return std::string(R"({"errorCode":1000000,"result":{"total":0,"goods_list":[]}})"); },
       [](const std::string& msg, const std::string& sub) {
         return R"({"errorCode":54001)" + member("errorMsg", msg) + member("sub_msg", sub) + "}";
       },
       [](const CallAnswer& answer) {
         JsonDocument reply;
         return answer_failure(answer, back_office_goods_body(answer, reply));
       }},
      {"back-office drafts and deletion",
       [] { return std::string(R"({"error_code":1000000,"result":{"total":0,"list":[]}})"); },
       [](const std::string& msg, const std::string& sub) {
         return R"({"error_code":54001)" + member("error_msg", msg) + member("sub_msg", sub) + "}";
       },
       [](const CallAnswer& answer) {
         JsonDocument reply;
         return answer_failure(answer, back_office_code_body(answer, reply));
       }},
  };
}

// The answer of `shape` as `reader`'s call would hand it over.
CallAnswer answer_of(const Shape& shape, const Reader& reader) {
  CallAnswer answer;
  rt::HttpOutcome& transfer = answer.result.transfer;
  switch (shape.end) {
    case End::Answered:
      break;
    case End::NeverLeft:
      transfer = {rt::HttpFailure::CouldNotConnect, shape.unsent_cause, true, true, 0};
      return answer;
    case End::CutMidway:
      transfer = {rt::HttpFailure::Broken, "连接中断", false, false, 0};
      return answer;
    case End::TimedOut:
      transfer = {rt::HttpFailure::NoAnswerInTime, "等待应答超时", true, false, 0};
      return answer;
  }
  answer.result.status = shape.status;
  switch (shape.body) {
    case Body::Empty:
      break;
    case Body::Html:
      answer.text = "<html><body>" + std::to_string(shape.status) + " Bad Gateway</body></html>";
      break;
    case Body::Expected:
      answer.text = reader.expected();
      break;
    case Body::Other:
      answer.text = R"({"result":{"x":1}})";
      break;
    case Body::Refusal:
      answer.text = reader.refusal(shape.error_msg, shape.sub_msg);
      break;
    case Body::Cut:
      answer.text = reader.expected();
      answer.text.resize(answer.text.size() / 2);
      break;
    case Body::OddKind:
      answer.text = shape.odd_kind;
      break;
  }
  return answer;
}

// The one set of words, stated apart from the code that says them.
std::string words_for(const Shape& shape) {
  switch (shape.end) {
    case End::Answered:
      break;
    case End::NeverLeft:
      return "连接平台失败（" + shape.unsent_cause + "）";
    case End::CutMidway:
      return "平台无应答（网络错误或超时）";
    case End::TimedOut:
      return "平台无应答（等待应答超时）";
  }
  switch (shape.body) {
    case Body::Expected:
      return {};
    case Body::Refusal: {
      const bool said = shape.error_msg.find_first_not_of(' ') != std::string::npos;
      const bool detailed = shape.sub_msg.find_first_not_of(' ') != std::string::npos;
      if (said && detailed && shape.sub_msg != shape.error_msg)
        return shape.error_msg + "（" + shape.sub_msg + "）";
      if (said) return shape.error_msg;
      if (detailed) return shape.sub_msg;
      return "平台拒绝，未说明原因";
    }
    case Body::Empty:
    case Body::Html:
    case Body::Other:
    case Body::Cut:
    case Body::OddKind:
      break;
  }
  return shape.status >= 400 ? "平台应答出错（服务器返回 " + std::to_string(shape.status) + "）"
                             : std::string(kUnreadableAnswer);
}

std::string described(const Shape& s) {
  return "status " + std::to_string(s.status) + ", body " + std::to_string(int(s.body)) + ", end " +
         std::to_string(int(s.end)) + ", error_msg “" + s.error_msg + "”, sub_msg “" + s.sub_msg + "”" +
         (s.body == Body::OddKind ? ", " + s.odd_kind : std::string());
}

void check_every_reader(const Shape& shape) {
  std::set<std::string> told;
  for (const Reader& reader : readers()) {
    SCOPED_TRACE(std::string(reader.name) + ": " + described(shape));
    const std::string words = reader.told(answer_of(shape, reader));
    EXPECT_EQ(words, words_for(shape));
    told.insert(words);
  }
  EXPECT_EQ(told.size(), 1u) << described(shape);
}

// The answers the issue named, as a seller meets them.
TEST(AnswerShapes, NamedAnswersReadAlikeInEveryReader) {
  const Shape rows[] = {
      // A gateway's 502 with nothing in it is an answer of the gateway, not none.
      {.status = 502, .body = Body::Empty},
      {.status = 502, .body = Body::Html},
      // A proxy port closed: nothing left, in the goods request as in the others.
      {.end = End::NeverLeft, .unsent_cause = "无法连接代理服务器（127.0.0.1:9）"},
      // JSON of another shape is unreadable in the back office and the upload too.
      {.status = 200, .body = Body::Other},
      {.status = 200, .body = Body::Empty},
      {.status = 200, .body = Body::Refusal, .error_msg = "类目不存在", .sub_msg = "请重新选择"},
      {.status = 200, .body = Body::Refusal, .sub_msg = "店铺已被关闭"},
      {.status = 200, .body = Body::Refusal},
      // A refusal keeps its words whatever the status.
      {.status = 403, .body = Body::Refusal, .error_msg = "access_token已过期"},
      {.end = End::TimedOut},
      {.end = End::CutMidway},
  };
  for (const Shape& row : rows) check_every_reader(row);
}

LARKSPAN_PROPERTY(AnswerShapes, EveryShapeReadsAlikeInEveryReader, 10000, ()) {
  Shape shape;
  shape.status =
      static_cast<int>(*rc::gen::element(Status::Ok, Status::BadRequest, Status::Forbidden,
                                         Status::ServerError, Status::BadGateway, Status::Unavailable));
  shape.body = *rc::gen::element(Body::Empty, Body::Html, Body::Expected, Body::Other, Body::Refusal,
                                 Body::Cut, Body::OddKind);
  const std::string field = *rc::gen::element<std::string>("errorCode", "error_code", "error_response");
  const std::string value =
      *rc::gen::element<std::string>("null", R"("1000000")", R"("x")", R"("")", "[]", "[1000000]", "true",
                                     "false", "1000000.5", R"({"error_code":1000000})");
  // An object under error_response is a refusal, whatever it holds.
  shape.odd_kind = "{\"" + field +
                   "\":" + (field == "error_response" && value.starts_with('{') ? "[]" : value) +
                   *rc::gen::element<std::string>("", R"(,"result":{"total":0})") + "}";
  shape.end = *rc::gen::element(End::Answered, End::Answered, End::NeverLeft, End::CutMidway, End::TimedOut);
  const auto messages =
      rc::gen::element<std::string>("", " ", "类目不存在", "商品图片不合规", "access token expired");
  shape.error_msg = *messages;
  shape.sub_msg = *messages;
  shape.unsent_cause =
      *rc::gen::element<std::string>("无法连接服务器", "无法连接代理服务器（127.0.0.1:9）", "证书无效",
                                     "代理服务器拒绝连接（127.0.0.1:3128 返回 400）");
  std::set<std::string> told;
  for (const Reader& reader : readers()) {
    const std::string words = reader.told(answer_of(shape, reader));
    RC_ASSERT(words == words_for(shape));
    told.insert(words);
  }
  RC_ASSERT(told.size() == 1u);
}

// A code or an error_response that is not what the platform or the back
// office writes (null, a string, a list) is JSON of another shape, told as
// every reader tells one, never as a refusal without a reason.
TEST(AnswerShapes, ACodeOrRefusalOfAnotherKindIsJsonOfAnotherShape) {
  const char* const bodies[] = {
      R"({"errorCode":null})",    R"({"errorCode":"1000000"})", R"({"error_code":null})",
      R"({"error_code":"x"})",    R"({"error_response":null})", R"({"error_response":"boom"})",
      R"({"error_response":[]})",
  };
  for (const int status : {200, 502}) {
    for (const char* body : bodies) {
      CallAnswer answer;
      answer.result.status = status;
      answer.text = body;
      for (const Reader& reader : readers())
        EXPECT_EQ(reader.told(answer),
                  status >= 400 ? "平台应答出错（服务器返回 502）" : std::string(kUnreadableAnswer))
            << reader.name << ": " << status << " " << body;
    }
  }
}

}  // namespace
