#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "foundation/service_settings.h"
#include "platform/freight_templates.h"
#include "platform/merchant_session.h"
#include "platform/open_platform_settings.h"
#include "platform/router_api.h"
#include "runtime/ini.h"
#include "runtime/text.h"
#include "tests/platform/session_fixture.h"

using namespace lark;
using testsupport::FakeReply;

namespace {

constexpr const char* kUnreadable = "平台应答无法识别";

class PlatformAnswersTest : public sessiontest::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    give_shop(86400, 86400 * 20);
    ShopAuthorisedFlag = 1;
    WorkingShopId.set(sessiontest::kShopId);
    open_main_window();
    // "Too often" is told as it stands, without the half minute of resends
    // that the router's own tests cover.
    set_router_busy_give_up_ms(0);
  }
  void TearDown() override {
    set_router_busy_give_up_ms(30000);
    ::unsetenv("https_proxy");
    SessionFixture::TearDown();
  }
  std::string told() {
    const auto boxes = rt::testing::shown_dialogs();
    return boxes.size() == 1 ? boxes[0].text : "boxes: " + std::to_string(boxes.size());
  }
};

// Each answer that is not the one asked for (the router's refusal, an error
// page, an empty or unreadable body, a proxy that let nothing through) is
// told by the template load, the category refresh and the token exchange
// with the same cause in each one's own sentence: a refusal as the
// platform's word, an error status as the platform's fault, and the network
// blamed only where nothing reached the platform.
TEST_F(PlatformAnswersTest, EveryReaderTellsAnAnswerOfAnotherKindByTheSameWords) {
  testsupport::FakeHttpServer refusing_proxy;  // knows no CONNECT: refuses every tunnel with 400
  refusing_proxy.start();
  const struct {
    const char* shape;
    std::optional<FakeReply> reply;  // nullopt: the platform's own answer through a refusing proxy
    std::string cause;
  } shapes[] = {
      {"router refusal",
       FakeReply{
           .body = rt::gb_to_utf8(
               R"({"error_response":{"error_code":70031,"error_msg":"调用过于频繁","sub_msg":"稍后再试"}})")},
       "调用过于频繁（稍后再试）"},
      {"router refusal with sub_msg only",
       FakeReply{.body =
                     rt::gb_to_utf8(R"({"error_response":{"error_code":50000,"sub_msg":"店铺已被关闭"}})")},
       "店铺已被关闭"},
      {"html error page", FakeReply{.status = 502, .body = "<html><body>502 Bad Gateway</body></html>"},
       "平台应答出错（服务器返回 502）"},
      {"empty error status", FakeReply{.status = 502}, "平台应答出错（服务器返回 502）"},
      // Nothing left: told as the goods request tells it.
      {"proxy refusal", std::nullopt,
       "连接平台失败（代理服务器拒绝连接（" + refusing_proxy.authority() + " 返回 400））"},
      {"json of another shape", FakeReply{.body = R"({"result":{"x":1}})"}, std::string(kUnreadable)},
      // An answer with nothing in it is an answer, not a network error.
      {"empty body", FakeReply{.body = ""}, std::string(kUnreadable)},
  };
  const struct {
    const char* reader;
    std::function<std::string()> run;  // what the seller is told
    std::function<std::string(const std::string&)> words;
  } readers[] = {
      {"加载运费模板",
       [this] {
         load_freight_templates();
         return told();
       },
       [](const std::string& cause) { return "未加载到运费模板（" + cause + "），请重试"; }},
      {"更新商品分类",
       [this] {
         refresh_categories(false);
         return told();
       },
       [](const std::string& cause) { return "未加载到商品分类（" + cause + "），请重试\r\n"; }},
      {"授权换取令牌", [] { return merchant_session()->exchange_code("code-1").message; },
       [](const std::string& cause) {
         // A refusal is the platform's own word, told as it stands.
         return cause.starts_with("平台") || cause.starts_with("连接平台") ? "未获得授权（" + cause + "）"
                                                                           : cause;
       }},
  };
  for (const auto& shape : shapes) {
    for (const auto& reader : readers) {
      SCOPED_TRACE(std::string(shape.shape) + " / " + reader.reader);
      rt::testing::reset();
      CategoryJobRunning = 0;
      platform.set_raw_reply(shape.reply);
      if (!shape.reply) ::setenv("https_proxy", ("http://" + refusing_proxy.authority()).c_str(), 1);
      const std::string text = reader.run();
      ::unsetenv("https_proxy");
      EXPECT_EQ(text, reader.words(shape.cause));
    }
  }
  platform.set_raw_reply(std::nullopt);
}

// A load never sent because the application's credentials are not set is
// not the platform's fault nor the network's: sending it again sends
// nothing, so the seller is told which setting to fill in, not to retry.
TEST_F(PlatformAnswersTest, ALoadNeverSentForWantOfCredentialsIsNotToBeRetried) {
  ASSERT_TRUE(rt::ini_write(config_path(), "服务", kClientIdKey, ""));
  const struct {
    const char* reader;
    std::function<void()> run;
  } readers[] = {
      {"加载运费模板", [] { load_freight_templates(); }},
      {"更新商品分类", [] { refresh_categories(false); }},
  };
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.reader);
    rt::testing::reset();
    CategoryJobRunning = 0;
    reader.run();
    const std::string text = told();
    EXPECT_EQ(text.find("请重试"), std::string::npos) << text;
    EXPECT_NE(text.find("开放平台设置"), std::string::npos) << text;
    EXPECT_NE(text.find("应用ID和密钥"), std::string::npos) << text;
  }
  EXPECT_EQ(platform.router_requests(), 0);
}

}  // namespace
