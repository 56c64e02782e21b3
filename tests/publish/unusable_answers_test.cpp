// Every call to the platform or its back office that gets no usable answer
// tells why in the same words: a redirect the platform answered with is an
// answer, told with its status (and why it could not be followed, where the
// call follows redirects), never as "平台无应答"; a connection that closed
// is no answer, with its cause.
#include <gtest/gtest.h>

#include <functional>

#include "platform/open_platform_settings.h"
#include "publish/goods_pages.h"
#include "publish/goods_sale_status.h"
#include "publish/one_click_requests.h"
#include "publish/publish_result_text.h"
#include "publish/spec_ids.h"
#include "runtime/http.h"
#include "runtime/jobs.h"
#include "runtime/text.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/publish/goods_shop_support.h"
#include "tests/support/refusing_port.h"

using namespace lark;
using goodstest::GoodsShopTest;

namespace {

class UnusableAnswers : public GoodsShopTest {
 protected:
  // What each reader tells the seller, as it tells it.
  struct Reader {
    const char* name;
    std::function<std::string()> told;
    // The back office's calls leave redirects to the caller (its login page).
    bool follows_redirects = true;
  };
  static std::vector<Reader> readers() {
    return {
        {"goods pages",
         [] {
           TextArray ids, names, images;
           std::string message;
           fetch_shop_goods_pages(
               "1", ids, names, images, [](std::string_view) {}, 1, 1, 0, {}, message);
           return message;
         }},
        {"sale status",
         [] {
           std::string message;
           set_goods_sale_status_or_delete("101", "1", message);
           return message;
         }},
        {"deletion",
         [] {
           std::string message;
           set_goods_sale_status_or_delete("101", "3", message);
           return message;
         },
         false},
        {"back-office goods",
         [] {
           TextArray ids;
           int total = 0;
           std::string failure;
           list_back_office_goods("1", ids, nullptr, nullptr, 1, 0, total, &failure);
           return failure;
         },
         false},
        {"draft commits",
         [] {
           TextArray ids;
           int total = 0;
           std::string failure;
           list_draft_commits(ids, "0", "1", total, &failure);
           return failure;
         },
         false},
        {"draft submit",
         [] {
           std::string message;
           submit_draft_commit("77", message);
           return message;
         },
         false},
        {"spec id",
         [] {
           rt::testing::RecordPauses pauses;
           std::string code, message;
           get_spec_id("1226", "XL", &code, &message);
           return message;
         }},
    };
  }
};

TEST_F(UnusableAnswers, EveryReaderTellsWhyInTheSameWords) {
  const testsupport::RefusingPort closed;
  const std::string moved = "https://127.0.0.1:" + std::to_string(closed.port()) + "/moved";
  const struct {
    const char* name;
    testsupport::FakeReply reply;
    std::string told;
    std::string told_unfollowed;  // by the back office's calls, where it differs
  } cases[] = {
      {"a redirect to a closed port",
       {.status = 302, .headers = {{"Location", moved}}},
       "平台应答跳转（302），未能跟随：无法连接服务器",
       "平台应答跳转（302），未跟随"},
      {"a redirect to ftp",
       {.status = 301, .headers = {{"Location", "ftp://127.0.0.1/moved"}}},
       "平台应答跳转（301），未能跟随：跳转地址的协议不能跟随（ftp）",
       "平台应答跳转（301），未跟随"},
      {"an answer cut off", {.body = "{\"goods", .declared_length = 4000}, "平台无应答（网络错误或超时）"},
      {"a page", {.status = 502, .body = "<html>502</html>"}, std::string(kUnreadableAnswer)},
  };
  for (const auto& c : cases) {
    // Started after the shop's fakes, so the platform's and back office's
    // hosts now lead here.
    testsupport::FakeHttpServer platform(testsupport::FakeHttpServer::Https);
    platform.on("*", router_host(), "/*", c.reply);
    platform.on("*", back_office_host(), "/*", c.reply);
    platform.start();
    for (const Reader& reader : readers()) {
      SCOPED_TRACE(std::string(c.name) + ", " + reader.name);
      EXPECT_EQ(reader.told(),
                reader.follows_redirects || c.told_unfollowed.empty() ? c.told : c.told_unfollowed);
    }
  }
}

// The router's readers judge an answer by its shape, as the shop's template,
// category and token readers do: a refusal is one whatever its code, and
// JSON without the method's response is no answer to read, never an empty
// page or a refusal without words.
TEST_F(UnusableAnswers, RouterReadersTellAnAnswerOfAnotherShapeByTheSameWords) {
  const struct {
    const char* name;
    std::string body;
    std::string told;
  } cases[] = {
      {"json of another shape", R"({"result":{"x":1}})", std::string(kUnreadableAnswer)},
      {"a refusal without its code", rt::gb_to_utf8(R"({"error_response":{"sub_msg":"类目不存在"}})"),
       "类目不存在"},
  };
  for (const auto& c : cases) {
    testsupport::FakeHttpServer platform(testsupport::FakeHttpServer::Https);
    platform.on("*", router_host(), "/*", testsupport::FakeReply{.body = c.body});
    platform.start();
    for (const Reader& reader : readers()) {
      if (!reader.follows_redirects) continue;  // the back office's, read by their own answers' shape
      SCOPED_TRACE(std::string(c.name) + ", " + reader.name);
      EXPECT_EQ(reader.told(), c.told);
    }
  }
}

}  // namespace
