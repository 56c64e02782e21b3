#include "publish/publish_result_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "foundation/service_settings.h"
#include "platform/open_platform_settings.h"
#include "platform/router_api.h"
#include "publish/goods_request_owner.h"
#include "runtime/http.h"
#include "store/publish_hold.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/raw_proxies.h"
#include "tests/support/refusing_port.h"

namespace lark {
namespace {

// What the goods call hands its reader: the answer and how its transfer ended.
CallAnswer answer_of(const rt::WinHttpRequest& request) {
  return {request.response_body(), {.transfer = request.outcome()}};
}

TEST(PublishResultText, RepliesToResultLines) {
  struct Case {
    bool auto_submit;
    std::string answer;
    bool success;
    std::string text;
  } cases[] = {
      {true, R"({"goods_add_response":{"goods_id":123456789,"goods_commit_id":987}})", true,
       "发布成功，已提交审核，商品ID：123456789，店铺ID：55，编辑ID：987"},
      {false, R"({"goods_update_response":{"goods_id":12,"goods_commit_id":34}})", true,
       "发布成功，已保存到编辑中，商品ID：12，店铺ID：55，编辑ID：34"},
      // The other mode's member is not this mode's answer: JSON of another shape.
      {false, R"({"goods_add_response":{"goods_id":12,"goods_commit_id":34}})", false,
       "平台应答无法识别，商品可能已创建，请到店铺后台核对后再发布"},
      {true, R"({"goods_add_response":{"goods_id":12,"goods_commit_id":0}})", false,
       "平台应答不完整，商品可能已创建，请到店铺后台核对后再发布"},
      {true, R"({"error_response":{"error_code":70031,"error_msg":"类目不存在"}})", false,
       "类目不存在，错误代码：70031"},
      {true, R"({"error_response":{"error_code":0}})", false, "平台拒绝，未说明原因，错误代码：0"},
      {true, "", false, "平台无应答（网络错误或超时），商品可能已创建，请到店铺后台核对后再发布"},
      {true, "<html>502</html>", false, "平台应答无法识别，商品可能已创建，请到店铺后台核对后再发布"},
  };
  for (const Case& c : cases) {
    const GoodsSendReply reply = read_goods_send_reply({c.answer}, c.auto_submit);
    EXPECT_EQ(reply.succeeded(), c.success) << c.answer;
    const std::string text = reply.succeeded()
                                 ? publish_success_text(c.auto_submit, reply.goods_id, "55", reply.commit_id)
                                 : publish_failure_text(reply);
    EXPECT_EQ(text, c.text) << c.answer;
    // A failure is held back unless the platform refused the request.
    EXPECT_EQ(product_held(c.success ? "1" : "2", text), !c.success && !reply.refused) << text;
    if (c.success) {
      EXPECT_EQ(goods_id_of_result(text), reply.goods_id);
      EXPECT_EQ(commit_id_of_result(text), reply.commit_id);
    } else {
      EXPECT_EQ(goods_id_of_result(text), "");
    }
  }
}

// Only the platform's refusal says the goods were not made: a response
// without the goods' ids or an error_response of another kind is held, told
// by the status when it is an error's.
TEST(PublishResultText, AnAnswerWithoutGoodsOrRefusalIsHeldAndToldByItsStatus) {
  const std::string check_shop = "，" + std::string(kCheckShopMark);
  const struct {
    int status;
    const char* answer;
    std::string text;
  } cases[] = {
      {200, R"({"goods_add_response":{}})", "平台应答不完整" + check_shop},
      {502, R"({"goods_add_response":{}})", "平台应答出错（服务器返回 502）" + check_shop},
      {502, R"({"goods_add_response":{"goods_id":12,"goods_commit_id":0}})",
       "平台应答出错（服务器返回 502）" + check_shop},
      {200, R"({"error_response":null})", "平台应答无法识别" + check_shop},
      {200, R"({"error_response":"boom","goods_add_response":{}})", "平台应答不完整" + check_shop},
      {502, R"({"error_response":[]})", "平台应答出错（服务器返回 502）" + check_shop},
      {502, R"({"error_response":{"error_code":70031,"error_msg":"类目不存在"}})",
       "类目不存在，错误代码：70031"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.answer);
    CallAnswer answer{c.answer};
    answer.result.status = c.status;
    const GoodsSendReply reply = read_goods_send_reply(answer, true);
    EXPECT_EQ(publish_failure_text(reply), c.text);
    EXPECT_EQ(reply.refused, !c.text.ends_with(check_shop));
    EXPECT_EQ(product_held("2", publish_failure_text(reply)), !reply.refused);
  }
}

// A goods request that failed says why, with one cause that names the hop
// that refused. One that never reached the platform (no connection,
// certificate refused, a proxy that refused or never answered the tunnel,
// wherever the proxy was set) made no goods and is not held; one that went
// out and got no whole answer may have, and is held: also when the platform
// answered with a redirect that could not be followed, which is an answer.
TEST(PublishResultText, AFailedRequestIsHeldOnlyWhenItWentOut) {
  const testsupport::RefusingPort closed;
  const std::string closed_https = "https://127.0.0.1:" + std::to_string(closed.port()) + "/goods";
  testsupport::FakeHttpServer trusted(testsupport::FakeHttpServer::Https);  // keeps the test CA configured
  trusted.on("POST", "gw-api.example.com", "/api/router",
             testsupport::FakeReply{.body = "{\"goods", .declared_length = 4000});
  trusted.on("POST", "gw-api.example.com", "/to-closed",
             testsupport::FakeReply{.status = 302, .headers = {{"Location", closed_https}}});
  trusted.on(
      "POST", "gw-api.example.com", "/to-rogue",
      testsupport::FakeReply{.status = 302, .headers = {{"Location", "https://pay.example.com/goods"}}});
  trusted.on("POST", "gw-api.example.com", "/again",
             testsupport::FakeReply{.status = 307, .headers = {{"Location", "/api/router"}}});
  trusted.start();
  testsupport::FakeHttpServer rogue(testsupport::FakeHttpServer::Https, {.untrusted_ca = true});
  rogue.on("*", "pay.example.com", "/*", testsupport::FakeReply{.body = "{}"});
  rogue.start();
  // The loopback server knows no CONNECT: it refuses every tunnel with 400.
  testsupport::FakeHttpServer refusing_proxy;
  refusing_proxy.start();
  const testsupport::RawProxy silent_proxy(testsupport::RawProxy::Kind::Silent);
  const testsupport::RawProxy socks(testsupport::RawProxy::Kind::SocksRefusing);
  const std::string closed_proxy = "127.0.0.1:" + std::to_string(closed.port());
  const std::string platform = "https://gw-api.example.com/api/router";
  const std::string check_shop = "，" + std::string(kCheckShopMark);
  const std::string refused_tunnel =
      "连接平台失败（代理服务器拒绝连接（" + refusing_proxy.authority() + " 返回 400）），商品未发出";
  const struct {
    std::string url;
    std::string text;
    bool held;
    const char* variable = nullptr;  // the environment's proxy
    std::string proxy;               // its value, or the proxy the program sets
  } cases[] = {
      {"https://pay.example.com/api/router", "连接平台失败（证书无效），商品未发出", false},
      {closed.url("/api/router"), "连接平台失败（无法连接服务器），商品未发出", false},
      {platform, "平台无应答（网络错误或超时）" + check_shop, true},
      {"https://gw-api.example.com/to-closed", "平台应答跳转（302），未能跟随：无法连接服务器" + check_shop,
       true},
      {"https://gw-api.example.com/to-rogue", "平台应答跳转（302），未能跟随：证书无效" + check_shop, true},
      {"https://gw-api.example.com/again", "平台应答跳转（307），未能跟随：跟随会再次发出请求" + check_shop,
       true},
      {platform, refused_tunnel, false, nullptr, refusing_proxy.authority()},
      {platform, refused_tunnel, false, "https_proxy", "http://" + refusing_proxy.authority()},
      {platform, "连接平台失败（无法连接代理服务器（" + closed_proxy + "）），商品未发出", false,
       "https_proxy", "http://" + closed_proxy},
      {platform, "连接平台失败（代理服务器未应答（" + silent_proxy.authority() + "）），商品未发出", false,
       "https_proxy", "http://" + silent_proxy.authority()},
      {platform, "连接平台失败（代理服务器未应答（" + silent_proxy.authority() + "）），商品未发出", false,
       nullptr, silent_proxy.authority()},
      {platform, "连接平台失败（代理服务器拒绝连接（" + socks.authority() + "）），商品未发出", false,
       "all_proxy", "socks5h://" + socks.authority()},
      {platform, "连接平台失败（无法连接代理服务器（" + closed_proxy + "）），商品未发出", false, "all_proxy",
       "socks5h://" + closed_proxy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + (c.variable ? c.variable : "") + " " + c.proxy);
    if (c.variable) ::setenv(c.variable, c.proxy.c_str(), 1);
    rt::WinHttpRequest request;
    if (!c.variable) request.set_proxy(c.proxy);
    request.open("POST", c.url);
    EXPECT_FALSE(request.send("{}"));
    if (c.variable) ::unsetenv(c.variable);
    const GoodsSendReply reply = read_goods_send_reply(answer_of(request), true);
    EXPECT_EQ(publish_failure_text(reply), c.text);
    EXPECT_EQ(reply.outcome_unknown(), c.held);
    EXPECT_EQ(product_held("2", publish_failure_text(reply)), c.held);
  }
}

// A goods request whose redirect was not followed says why: the platform
// answered, so the goods may be made, and the cause is the redirect's, not
// a network error.
TEST(PublishResultText, ARedirectNotFollowedNamesWhyNotANetworkError) {
  testsupport::FakeHttpServer platform(testsupport::FakeHttpServer::Https);
  platform.on("*", "gw-api.example.com", "/loop",
              testsupport::FakeReply{.status = 302, .headers = {{"Location", "/loop"}}});
  platform.on(
      "POST", "gw-api.example.com", "/to-ftp",
      testsupport::FakeReply{.status = 302, .headers = {{"Location", "ftp://gw-api.example.com/goods"}}});
  platform.on(
      "POST", "gw-api.example.com", "/to-http",
      testsupport::FakeReply{.status = 302, .headers = {{"Location", "http://gw-api.example.com/goods"}}});
  platform.start();
  const std::string check_shop = "，" + std::string(kCheckShopMark);
  const struct {
    std::string path, text;
  } cases[] = {
      {"/loop", "平台应答跳转（302），未能跟随：跳转次数过多" + check_shop},
      {"/to-ftp", "平台应答跳转（302），未能跟随：跳转地址的协议不能跟随（ftp）" + check_shop},
      {"/to-http", "平台应答跳转（302），未能跟随：跳转地址的协议不能跟随（http）" + check_shop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    rt::WinHttpRequest request;
    request.open("POST", "https://gw-api.example.com" + c.path);
    EXPECT_FALSE(request.send("{}"));
    const GoodsSendReply reply = read_goods_send_reply(answer_of(request), true);
    EXPECT_EQ(publish_failure_text(reply), c.text);
    EXPECT_TRUE(reply.outcome_unknown());
    EXPECT_TRUE(product_held("2", publish_failure_text(reply)));
  }
}

// The proxy a goods request's row names is the one its failing hop went
// through: the platform's answer came through the machine's proxy, and the
// redirect it gave went direct (no_proxy), so no proxy is to blame.
TEST(PublishResultText, AProxyTheFailingHopNeverUsedIsNotNamed) {
  const testsupport::RefusingPort closed;
  testsupport::FakeHttpServer proxy;  // answers for the platform it stands before
  proxy.on("POST", "*", "/api/router",
           testsupport::FakeReply{.status = 302, .headers = {{"Location", closed.url("/goods")}}});
  proxy.start();
  ::setenv("http_proxy", ("http://" + proxy.authority()).c_str(), 1);
  ::setenv("no_proxy", "127.0.0.0/8", 1);
  rt::WinHttpRequest request;
  request.open("POST", "http://gw-api.example.com/api/router");
  EXPECT_FALSE(request.send("{}"));
  ::unsetenv("http_proxy");
  ::unsetenv("no_proxy");
  EXPECT_EQ(proxy.request_count(), 1u);
  const GoodsSendReply reply = read_goods_send_reply(answer_of(request), true);
  EXPECT_EQ(publish_failure_text(reply),
            "平台应答跳转（302），未能跟随：无法连接服务器，" + std::string(kCheckShopMark));
  EXPECT_TRUE(reply.outcome_unknown());
}

// A product held by a mark of another computer's program (a folder shared
// between two computers, or brought over with its marks): nothing here knows
// whether that request failed or still waits for its answer, so a run's row
// must not say the last publish got no answer. It says whose request holds
// the product, naming the computer, as 核对后重新发布 does.
TEST(PublishResultText, AHoldFromAnotherComputerIsToldAsThatComputersRequest) {
  const std::string mark = goods_request_mark("old-pc/4242/987654/1", "2026-12-01 09:30:00");
  const struct {
    const char* what;
    std::string result;
  } cases[] = {
      {"marked there", mark},
      {"marked there, brought in as a copy", copied_product_result(mark)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(product_held("4", c.result));
    for (const std::string& shown :
         {held_product_result(c.result), changed_product_result("a.dat---1", "4", c.result, "1893456000")}) {
      EXPECT_NE(shown, kHeldProductResult);
      EXPECT_EQ(shown.find("上次发布未得到平台应答"), std::string::npos) << shown;
      EXPECT_NE(shown.find("old-pc"), std::string::npos) << shown;
    }
  }
}

// A refusal the platform sent without its words (no error_msg, or an empty
// one) still names a cause on the row: a text that opens on "，错误代码："
// tells the seller nothing of why the goods were not made.
TEST(PublishResultText, ARefusalWithoutItsWordsStillNamesACause) {
  for (const char* answer :
       {R"({"error_response":{"error_code":0}})", R"({"error_response":{"error_code":70031,"error_msg":""}})",
        R"({"error_response":{"error_code":70031,"sub_msg":"类目不存在"}})", R"({"error_response":{}})"}) {
    SCOPED_TRACE(answer);
    const GoodsSendReply reply = read_goods_send_reply({answer}, true);
    ASSERT_TRUE(reply.refused);
    const std::string text = publish_failure_text(reply);
    EXPECT_FALSE(text.starts_with("，")) << text;
    EXPECT_FALSE(text.empty());
  }
}

// A goods request that could not be signed for want of the app's
// credentials left nothing: its row says so once, of the goods, and does
// not hold the product. A refusal's sub_msg names what failed beside the
// kind error_msg gives.
TEST(PublishResultText, ARowSaysItsCauseOnceInItsOwnWords) {
  const std::string kept = service_setting(kClientIdKey);
  ASSERT_TRUE(set_service_setting(kClientIdKey, ""));
  const GoodsSendReply unsigned_reply = read_goods_send_reply(call_open_api("pdd.goods.add", ""), true);
  ASSERT_TRUE(set_service_setting(kClientIdKey, kept));
  EXPECT_EQ(publish_failure_text(unsigned_reply),
            "未配置开放平台应用ID和密钥（店铺管理 → 开放平台设置），商品未发出");
  EXPECT_FALSE(unsigned_reply.outcome_unknown());

  const GoodsSendReply refused = read_goods_send_reply(
      {R"({"error_response":{"error_code":50001,"error_msg":"业务服务错误","sub_msg":"模板服务不可用"}})"},
      true);
  EXPECT_TRUE(publish_failure_text(refused).starts_with("业务服务错误（模板服务不可用）"))
      << publish_failure_text(refused);
}

// A copy brought in with its mark (导出全部 → 导入数据) says on the row that
// its hold came with the copy, whoever sent the original's request: also
// when that sender was a program of this computer that has ended since (the
// seller exported, restarted, imported), not only one of another computer.
TEST(PublishResultText, ACopysHoldSaysItCameWithTheCopyWhateverItsSender) {
  const std::string settled = new_goods_request_owner();
  goods_request_settled(settled);
  const std::string me = program_identity(::getpid());
  ASSERT_FALSE(me.empty());
  const struct {
    const char* what;
    std::string owner;
  } cases[] = {
      {"this program's request, answered since", settled},
      {"a program of this computer that has ended", me + "1/3"},
      {"a program of another computer", "old-pc/4242/987654/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(goods_request_sender(c.owner) == GoodsRequestSender::OtherComputer,
              std::string_view(c.what) == "a program of another computer");
    const std::string copy = copied_product_result(goods_request_mark(c.owner, "2026-12-01 09:30:00"));
    ASSERT_TRUE(read_goods_request_mark(copy).copied);
    ASSERT_TRUE(product_held("4", copy));
    for (const std::string& shown :
         {held_product_result(copy), changed_product_result("a.dat---1", "4", copy, "1893456000")}) {
      EXPECT_NE(shown.find("导入的数据副本"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("上次发布未得到平台应答"), std::string::npos) << shown;
    }
  }
}

// A copy of a product whose original's request this program still waits on
// is held by that request: the row says it is still out, as 核对后重新发布
// refuses to release it until the answer came.
TEST(PublishResultText, ACopyWhoseOriginalsRequestIsStillOutSaysSo) {
  const std::string owner = new_goods_request_owner();
  const std::string copy = copied_product_result(goods_request_mark(owner, "2026-12-01 09:30:00"));
  ASSERT_TRUE(read_goods_request_mark(copy).copied);
  EXPECT_EQ(held_product_result(copy), kRequestOutHereResult);
  EXPECT_EQ(changed_product_result("a.dat---1", "4", copy, "1893456000"), kRequestOutHereResult);
  EXPECT_EQ(held_saved_message(copy), "已保存。本程序的发布请求仍在等待平台应答，此商品暂缓，不会再次发布");
  goods_request_settled(owner);
  EXPECT_NE(held_product_result(copy).find("导入的数据副本"), std::string::npos);
}

// A hold written with the platform's answer tells that answer at later
// runs: a platform that answered with a redirect, or with what could not
// be read, did answer.
TEST(PublishResultText, AHoldWrittenWithTheAnswerTellsItAtLaterRuns) {
  const std::string tail = "，" + std::string(kCheckShopMark);
  const struct {
    std::string result, cause;
  } cases[] = {
      {"平台应答跳转（302），未能跟随：无法连接服务器" + tail,
       "平台应答跳转（302），未能跟随：无法连接服务器"},
      {"平台应答跳转（302），未跟随" + tail, "平台应答跳转（302），未跟随"},
      {std::string(kUnreadableAnswer) + tail, std::string(kUnreadableAnswer)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    ASSERT_TRUE(product_held("4", c.result));
    EXPECT_EQ(
        held_product_result(c.result),
        "上次发布时" + c.cause + "，商品可能已创建，请到店铺后台核对；未创建时右键选择“核对后重新发布”");
    EXPECT_EQ(held_saved_message(c.result).find("未得到平台应答"), std::string::npos);
    EXPECT_NE(held_saved_message(c.result).find(c.cause), std::string::npos);
  }
  // A run that died on the way left only its mark, and a request that timed
  // out got no answer: "未得到平台应答" is true of both.
  EXPECT_EQ(held_product_result(goods_request_mark("")), kHeldProductResult);
  EXPECT_EQ(held_product_result("平台无应答（等待应答超时）" + tail), kHeldProductResult);
}

}  // namespace
}  // namespace lark
