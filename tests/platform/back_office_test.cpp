/*
 * Drives the merchant session's back-office calls against a fake back office, `office`, which
 * records every request and answers each path with a reply the test sets or a handler it installs.
 * Each test arranges replies, calls a MerchantSession method through merchant_session(), then
 * checks the returned state and message and the recorded requests' bodies and headers. Most tests
 * are tables of cases run in one loop, with SCOPED_TRACE naming the row that failed. The shared
 * state is the fixture's current shop, set in SetUp, whose cookie the session sends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "foundation/codings.h"
#include "platform/merchant_session.h"
#include "runtime/text.h"
#include "tests/platform/session_fixture.h"

using namespace lark;
using testsupport::FakeReply;
using LoginState = MerchantSession::LoginState;

namespace {

// Puts a current shop with the fixture's shop id and cookie in place, so every session call in
// these tests goes out as that shop.
class BackOfficeTest : public sessiontest::SessionFixture {
 protected:
  // The fixture's own SetUp runs first; the shop is set afterwards.
  void SetUp() override {
    SessionFixture::SetUp();
    CurrentShop shop;
    shop.shop_id = sessiontest::kShopId;
    shop.cookie = sessiontest::kCookie;
    set_current_shop(shop);
  }
  // Builds a JSON reply whose body is the given text passed through rt::gb_to_utf8; the status is
  // left at FakeReply's default.
  static FakeReply json(const std::string& program_text) {
    FakeReply reply;
    reply.body = rt::gb_to_utf8(program_text);
    reply.content_type = "application/json";
    return reply;
  }
};

// A mall answer that holds mall_id at its top level is Live with no /userinfo request. A mall_id
// found only inside another member still gives the name and id but ends the session. A mall answer
// with no mall_id costs exactly one /userinfo request, and that answer decides. With the fake's
// session cookie changed away from the shop's kCookie, the check ends with an empty name and id.
TEST_F(BackOfficeTest, SessionCheck) {
  struct Case {
    const char* name;
    std::string mall, userinfo, cookie;
    SessionState result;
    std::size_t userinfo_requests;
    std::string user_name, user_id;
  };
  const Case cases[] = {
      {"mall answer has it all", R"({"mall_id":5,"username":"小店主","id":31})", "{}", sessiontest::kCookie,
       SessionState::Live, 0, "小店主", "31"},
      {"mall_id only inside another member", R"({"x":{"mall_id":5},"username":"小店主","id":31})", "{}",
       sessiontest::kCookie, SessionState::Ended, 0, "小店主", "31"},
      {"user info answers", R"({"nickname":"x"})", R"({"mall_id":5,"username":"店员","id":32})",
       sessiontest::kCookie, SessionState::Live, 1, "店员", "32"},
      {"expired cookie", "{}", "{}", "PASS_ID=old", SessionState::Ended, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The office's request count runs on across cases, so each case compares the difference rather
    // than the total.
    const std::size_t before = office.count("/userinfo");
    office.set_session_answers(c.mall, c.userinfo);
    office.set_session_cookie(c.cookie);
    const SessionCheck check = merchant_session()->check_session();
    EXPECT_EQ(check.state, c.result);
    EXPECT_EQ(office.count("/userinfo") - before, c.userinfo_requests);
    EXPECT_EQ(check.user_name, c.user_name);
    EXPECT_EQ(check.user_id, c.user_id);
    // BackOfficeUserId follows every check, including being emptied by the expired-cookie case.
    EXPECT_EQ(BackOfficeUserId.get(), c.user_id);
  }
  // The first recorded request shows the headers every check sends: the shop's cookie and the back
  // office's page as Referer.
  const auto requests = office.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].header("Cookie"), sessiontest::kCookie);
  EXPECT_EQ(requests[0].header("Referer"), "https://mms.pinduoduo.com/Pdd.html");
}

// Only an answer about the cookie ends a session; a back office that gives
// none (a gateway's error, a path it does not serve, a limit) is told as not
// answering, with the status, so no seller is sent to sign in for nothing.
TEST_F(BackOfficeTest, SessionCheckTellsABackOfficeThatDoesNotAnswerFromAnEndedSession) {
  struct Case {
    int mall_status, userinfo_status;
    SessionState result;
  };
  // Only a 401 or 403 from /userinfo ends the session. Other error statuses give Unreachable,
  // whatever /mall returned. A 200 from /userinfo is Live even after a 502 from /mall. Because the
  // 200 mall answer carries no mall_id, /userinfo is asked in every row, so the status reported is
  // always the userinfo one.
  const Case cases[] = {
      {502, 502, SessionState::Unreachable}, {503, 404, SessionState::Unreachable},
      {200, 429, SessionState::Unreachable}, {401, 401, SessionState::Ended},
      {502, 403, SessionState::Ended},       {502, 200, SessionState::Live},
  };
  // Both handlers hold these by reference, so each case changes the answers just by storing new
  // statuses; the handlers are installed only once.
  std::atomic<int> mall_status{0}, userinfo_status{0};
  // Status 200: the mall answer without its id (so the user info is asked),
  // the user info with the session. An error status's body is the gateway's.
  const auto answering = [](std::atomic<int>& status, std::string session) {
    // Status is read when the request arrives; the session body is copied into the handler.
    return [&status, session](const testsupport::FakeRequest&) {
      FakeReply reply;
      reply.status = status.load();
      reply.content_type = "application/json";
      // Every error reply carries the same "{}" body, so only the status tells the rows apart.
      reply.body = reply.status == 200 ? session : "{}";
      return reply;
    };
  };
  office.on_path("/mall", answering(mall_status, "{}"));
  office.on_path("/userinfo", answering(userinfo_status, R"({"mall_id":5,"username":"u","id":31})"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mall_status) + "/" + std::to_string(c.userinfo_status));
    mall_status = c.mall_status;
    userinfo_status = c.userinfo_status;
    const SessionCheck check = merchant_session()->check_session();
    EXPECT_EQ(check.state, c.result);
    // The status and the text are checked only for Unreachable. The text must contain the userinfo
    // status, for example "429" in the 200/429 row.
    if (c.result != SessionState::Unreachable) continue;
    EXPECT_EQ(check.status, c.userinfo_status);
    EXPECT_NE(check.unreachable_text().find(std::to_string(c.userinfo_status)), std::string::npos)
        << check.unreachable_text();
  }
}

// The username is trimmed of spaces and percent-encoded inside the JSON body. The password keeps
// its backslash and quote, escaped as JSON. A 10008 error answer maps to SmsCodeAsked, with
// error_msg as the message. A blank password is refused as MissingInput.
TEST_F(BackOfficeTest, ChatLoginSendsTheWholeBody) {
  office.set_reply("/chats/auth",
                   json(R"({"auth":true,"mall_id":5,"mobile":"138","username":"u","id":3,"PASS_ID":"p"})"));
  MerchantSession::LoginResult out = merchant_session()->chat_login(" 店主 ", "a\\b\"c", "c=1");
  EXPECT_EQ(out.state, LoginState::LoggedIn);
  EXPECT_EQ(out.message, "登录成功");
  const auto requests = office.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The declared length is not the body's: the real one frames the request.
  EXPECT_EQ(requests[0].body, R"({"username":"%E5%BA%97%E4%B8%BB","password":"a\\b\"c"})");
  EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(requests[0].body.size()));

  office.set_reply("/chats/auth", json(R"({"error_code":10008,"error_msg":"需要短信验证"})"));
  out = merchant_session()->chat_login("u", "p", {});
  EXPECT_EQ(out.state, LoginState::SmsCodeAsked);
  EXPECT_EQ(out.message, "需要短信验证");
  EXPECT_EQ(merchant_session()->chat_login("u", "  ", {}).state, LoginState::MissingInput);
}

// A username of spaces is MissingInput, and an unset CaptchaToken gives NoCaptchaToken. Only one
// request is recorded in the whole test, so neither refused call reached the network. In the form
// body, "&" and "=" in the password and the token are percent-encoded. The fields go in the order
// username, password, authCode, verificationCode, token, and the last argument is not among them.
// The user id is taken from userInfo.id. Error code 2000021 asks for an SMS code.
TEST_F(BackOfficeTest, FormLogin) {
  MerchantSession::LoginResult out = merchant_session()->back_office_login("   ", "p", "1234", {}, {});
  EXPECT_EQ(out.state, LoginState::MissingInput);
  EXPECT_EQ(out.message, "账号、密码、验证码都不能为空，请填写");
  EXPECT_EQ(merchant_session()->back_office_login("u", "p", "1234", {}, {}).state,
            LoginState::NoCaptchaToken);
  CaptchaToken.set("tok&x");
  office.set_reply("/auth", json(R"({"authResult":true,"userInfo":{"mallId":5,"mobile":"138","id":7}})"));
  out = merchant_session()->back_office_login("u", "p&q=1", "12", "9", "c=1");
  EXPECT_EQ(out.state, LoginState::LoggedIn);
  EXPECT_EQ(out.user_id, "7");
  const auto requests = office.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "username=u&password=p%26q%3D1&authCode=12&verificationCode=9&token=tok%26x");
  office.set_reply("/auth", json(R"({"error_code":2000021,"error_msg":"x"})"));
  EXPECT_EQ(merchant_session()->back_office_login("u", "p", "12", {}, {}).state, LoginState::SmsCodeAsked);
}

TEST_F(BackOfficeTest, CaptchaAndSmsCode) {
  // fetch_captcha returns the decoded base64 payload of the data URL and hands back the token
  // through its argument.
  office.set_reply("/captchaCode/getCaptchaCode",
                   json(R"({"token":"cap-1","image":"data:image/png;base64,aGVsbG8="})"));
  std::string token;
  EXPECT_EQ(merchant_session()->fetch_captcha(token), "hello");
  EXPECT_EQ(token, "cap-1");
  // The captcha request carries a query that starts with "rd=".
  EXPECT_EQ(office.requests()[0].query.substr(0, 3), "rd=");

  using SmsCodeState = MerchantSession::SmsCodeState;
  struct Case {
    const char* answer;
    SmsCodeState state;
    long long error_code;
    std::string message;
  };
  // success decides the state: false, or success missing altogether, is Refused. errorCode is
  // passed through even when the state is Sent (1000) and reads as 0 when absent. errorMsg becomes
  // the message.
  const Case cases[] = {
      {R"({"success":false,"errorCode":54001,"errorMsg":"操作太频繁"})", SmsCodeState::Refused, 54001,
       "操作太频繁"},
      {R"({"success":true,"errorCode":1000})", SmsCodeState::Sent, 1000, ""},
      {R"({"success":true})", SmsCodeState::Sent, 0, ""},
      {R"({"errorCode":0})", SmsCodeState::Refused, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    office.set_reply("/earth/api/user/getLoginVerificationCode", json(c.answer));
    const MerchantSession::SmsCodeResult out = merchant_session()->request_login_sms_code("13800000000");
    EXPECT_EQ(out.state, c.state);
    EXPECT_EQ(out.error_code, c.error_code);
    EXPECT_EQ(out.message, c.message);
    EXPECT_EQ(office.requests().back().body, R"({"username":"13800000000"})");
  }
}

// A login or code request the back office gives no answer to (its gateway's
// error page, or an empty error status) is told as not answering, with the
// status, never as a refusal without a reason.
TEST_F(BackOfficeTest, LoginCallsTellABackOfficeThatDoesNotAnswer) {
  // With a token set, back_office_login gets past its NoCaptchaToken check and sends its request.
  CaptchaToken.set("tok");
  struct Call {
    const char* path;
    // Whether the call was told as not answering, and its message.
    std::function<std::pair<bool, std::string>()> run;
  };
  const Call calls[] = {
      {"/auth",
       [] {
         const MerchantSession::LoginResult out =
             merchant_session()->back_office_login("u", "p", "12", {}, {});
         return std::pair(out.state == LoginState::Unreachable, out.message);
       }},
      {"/chats/auth",
       [] {
         const MerchantSession::LoginResult out = merchant_session()->chat_login("u", "p", {});
         return std::pair(out.state == LoginState::Unreachable, out.message);
       }},
      {"/earth/api/user/getLoginVerificationCode",
       [] {
         const MerchantSession::SmsCodeResult out = merchant_session()->request_login_sms_code("13800000000");
         switch (out.state) {
           case MerchantSession::SmsCodeState::Unreachable:
             return std::pair(true, out.message);
           case MerchantSession::SmsCodeState::Sent:
           case MerchantSession::SmsCodeState::Refused:
             break;
         }
         return std::pair(false, out.message);
       }},
  };
  // A 502 with the gateway's HTML page and a 502 with an empty body must both read as not
  // answering.
  const FakeReply replies[] = {
      FakeReply{.status = 502, .body = "<html><body>502 Bad Gateway</body></html>"},
      FakeReply{.status = 502},
  };
  for (const Call& call : calls) {
    for (const FakeReply& reply : replies) {
      SCOPED_TRACE(std::string(call.path) + " " + reply.body);
      office.set_reply(call.path, reply);
      const auto [no_answer, message] = call.run();
      EXPECT_TRUE(no_answer);
      // The message carries the status, 502, in both cases and for all three calls.
      EXPECT_EQ(message, "网页后台没有应答（服务器返回 502），请稍后再试");
    }
  }
}

}  // namespace
