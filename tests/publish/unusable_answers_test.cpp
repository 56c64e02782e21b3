// Every call to the platform or its back office that gets no usable answer
// tells why in the same words: a redirect the platform answered with is an
// answer, told with its status (and why it could not be followed, where the
// call follows redirects), never as "平台无应答"; a connection that closed
// is no answer, with its cause; one that never came about sent nothing; an
// error status is told as such. Each tells the cause of its own request,
// wherever that request ran.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "foundation/json_document.h"
#include "foundation/service_settings.h"
#include "platform/merchant_session.h"
#include "platform/open_platform_settings.h"
#include "platform/router_api.h"
#include "publish/goods_pages.h"
#include "publish/goods_sale_status.h"
#include "publish/one_click_requests.h"
#include "publish/publish_result_text.h"
#include "publish/spec_ids.h"
#include "runtime/http.h"
#include "runtime/http_testing.h"
#include "runtime/jobs.h"
#include "runtime/text.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/publish/goods_shop_support.h"
#include "tests/support/refusing_port.h"

using namespace lark;
using goodstest::GoodsShopTest;

namespace {

// The token service's host, as the token exchange reaches it.
std::string oauth_host() {
  const std::string url = oauth_token_url();
  const std::size_t start = url.find("://") + 3;
  return url.substr(start, url.find('/', start) - start);
}

// The cause a box frames in its own words, without the frame.
std::string unframed(std::string text, std::string_view open, std::string_view close) {
  if (text.starts_with(open) && text.ends_with(close))
    text = text.substr(open.size(), text.size() - open.size() - close.size());
  return text;
}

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
        {"back-office goods", [] { return list_back_office_goods("1", 1, 0).failure; }, false},
        {"draft commits", [] { return list_draft_commits("0", "1").failure; }, false},
        {"draft submit", [] { return submit_draft_commit("77").message; }, false},
        {"spec id",
         [] {
           rt::testing::RecordPauses pauses;
           return get_spec_id("1226", "XL").message;
         }},
        {"freight templates",
         [] {
           TextArray lines;
           int count = 0;
           return merchant_session()->load_freight_templates(lines, count, {}, false).failure;
         }},
        {"token exchange",
         [] { return unframed(merchant_session()->exchange_code("code-1").message, "未获得授权（", "）"); }},
    };
  }
  // The hosts every reader's request goes to.
  static std::vector<std::string> hosts() { return {router_host(), back_office_host(), oauth_host()}; }
};

TEST_F(UnusableAnswers, EveryReaderTellsWhyInTheSameWords) {
  const testsupport::RefusingPort closed;
  const std::string moved = "https://127.0.0.1:" + std::to_string(closed.port()) + "/moved";
  // Started after the shop's fakes, so every reader's host now leads here.
  using Served = std::shared_ptr<void>;
  // Room for every reader's request at once: a stalled answer holds its server thread.
  const auto answering = [](testsupport::FakeReply reply, bool trusted = true) {
    auto server = std::make_shared<testsupport::FakeHttpServer>(
        testsupport::FakeHttpServer::Https,
        testsupport::FakeHttpServer::Options{.untrusted_ca = !trusted, .pool_size = 16});
    for (const std::string& host : hosts()) server->on("*", host, "/*", reply);
    server->start();
    return Served(server);
  };
  const auto refusing = [] {
    auto port = std::make_shared<testsupport::RefusingPort>();
    for (const std::string& host : hosts()) port->map_host(host, 443);
    return Served(port);
  };
  const struct {
    const char* name;
    std::function<Served()> serve;
    std::string told;
    std::string told_unfollowed;  // by the back office's calls, where it differs
    long total_limit_ms = 0;      // the whole time of a page or API answer; 0 the usual
  } cases[] = {
      // Nothing of the request left: told as the goods request tells it.
      {"a refused connection", refusing, "连接平台失败（无法连接服务器）"},
      {"an untrusted certificate", [&] { return answering({.body = "{}"}, false); },
       "连接平台失败（证书无效）"},
      // Far past the limit, and the limit far past the loopback handshake, so
      // the request has always gone out when the limit ends it.
      {"no answer in time",
       [&] { return answering({.body = "{}", .stall = std::chrono::seconds(60)}); },
       "平台无应答（等待应答超时）",
       {},
       2000},
      {"a redirect to a closed port",
       [&] {
         return answering({.status = 302, .headers = {{"Location", moved}}});
       },
       "平台应答跳转（302），未能跟随：无法连接服务器", "平台应答跳转（302），未跟随"},
      {"a redirect to ftp",
       [&] {
         return answering({.status = 301, .headers = {{"Location", "ftp://127.0.0.1/moved"}}});
       },
       "平台应答跳转（301），未能跟随：跳转地址的协议不能跟随（ftp）", "平台应答跳转（301），未跟随"},
      {"an answer cut off", [&] { return answering({.body = "{\"goods", .declared_length = 4000}); },
       "平台无应答（网络错误或超时）"},
      // A gateway's error is an answer: its status says more than its page or empty body.
      {"a page", [&] { return answering({.status = 502, .body = "<html>502</html>"}); },
       "平台应答出错（服务器返回 502）"},
      {"an error status with nothing in it", [&] { return answering({.status = 502}); },
       "平台应答出错（服务器返回 502）"},
  };
  for (const auto& c : cases) {
    const Served served = c.serve();
    const rt::testing::PageTotalLimit limit(c.total_limit_ms);
    for (const Reader& reader : readers()) {
      SCOPED_TRACE(std::string(c.name) + ", " + reader.name);
      EXPECT_EQ(reader.told(),
                reader.follows_redirects || c.told_unfollowed.empty() ? c.told : c.told_unfollowed);
    }
  }
}

// A call whose request ran on a worker is told on the thread that reads it
// by its own request's failure, not by one that thread met before.
TEST_F(UnusableAnswers, AFailureOnAnotherThreadDoesNotChangeWhatAReaderTells) {
  testsupport::FakeHttpServer rogue(testsupport::FakeHttpServer::Https, {.untrusted_ca = true});
  rogue.on("*", "pay.example.com", "/*", testsupport::FakeReply{.body = "{}"});
  rogue.start();
  rt::WinHttpRequest earlier;
  earlier.open("GET", "https://pay.example.com/");
  ASSERT_FALSE(earlier.send(""));
  ASSERT_EQ(earlier.failure_text(), "证书无效");

  testsupport::RefusingPort closed;
  closed.map_host(router_host(), 443);
  CallAnswer answer;
  std::thread worker([&] { answer = call_open_api("pdd.goods.list.get", "page=1"); });
  worker.join();
  JsonDocument reply;
  EXPECT_EQ(router_answer_failure(answer, "goods_list_get_response", reply),
            "连接平台失败（无法连接服务器）");
  EXPECT_EQ(publish_failure_text(read_goods_send_reply(answer, true)),
            "连接平台失败（无法连接服务器），商品未发出");
}

// The router's readers judge an answer by its shape, as the shop's template,
// category and token readers do: a refusal is one whatever its code, and
// JSON without the method's response is no answer to read, never an empty
// page or a refusal without words; nor is JSON without the back office's
// code in the back office's readers.
TEST_F(UnusableAnswers, RouterReadersTellAnAnswerOfAnotherShapeByTheSameWords) {
  const struct {
    const char* name;
    std::string body;
    std::string told;
    bool back_office_too = false;  // the back office refuses in a shape of its own
  } cases[] = {
      {"json of another shape", R"({"result":{"x":1}})", std::string(kUnreadableAnswer), true},
      {"a refusal without its code", rt::gb_to_utf8(R"({"error_response":{"sub_msg":"类目不存在"}})"),
       "类目不存在"},
  };
  for (const auto& c : cases) {
    testsupport::FakeHttpServer platform(testsupport::FakeHttpServer::Https);
    for (const std::string& host : hosts())
      platform.on("*", host, "/*", testsupport::FakeReply{.body = c.body});
    platform.start();
    for (const Reader& reader : readers()) {
      if (!reader.follows_redirects && !c.back_office_too) continue;  // the back office's
      SCOPED_TRACE(std::string(c.name) + ", " + reader.name);
      EXPECT_EQ(reader.told(), c.told);
    }
  }
}

}  // namespace

namespace {

// With the app's id or secret gone from the settings (cleared in
// 开放平台设置 after the shop was authorised) a router call sends nothing.
// A reader must not tell that as a platform that did not answer, and a goods
// request that never left must not be held as one that may have made goods.
TEST_F(UnusableAnswers, ACallNeverSentForWantOfTheAppsCredentialsIsNoMissingAnswer) {
  for (const char* key : {kClientIdKey, kClientSecretKey}) {
    SCOPED_TRACE(key);
    const std::string kept = service_setting(key);
    ASSERT_TRUE(set_service_setting(key, ""));
    rt::testing::RecordPauses pauses;
    const std::string message = get_spec_id("1226", "XL").message;
    EXPECT_EQ(message.find("平台无应答"), std::string::npos) << message;
    const GoodsSendReply reply =
        read_goods_send_reply(call_router_api_signed("pdd.goods.add", "\"a\":\"1\""), true);
    EXPECT_FALSE(reply.outcome_unknown()) << publish_failure_text(reply);
    EXPECT_TRUE(reply.never_sent);
    ASSERT_TRUE(set_service_setting(key, kept));
  }
}

}  // namespace
