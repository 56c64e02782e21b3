#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/merchant_session.h"
#include "platform/router_api.h"
#include "runtime/text.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/platform/session_fixture.h"

using namespace lark;
using sessiontest::kNow;
using sessiontest::kShopId;
using testsupport::FakeTokenServer;

namespace {

class ShopSessionTest : public sessiontest::SessionFixture {};

// The check's choice between refresh, probe and back office, on both sides of its margins.
TEST_F(ShopSessionTest, CheckRefreshesOnlyInsideTheMargins) {
  struct Case {
    long long access_left, refresh_left;
    int refreshes, probes, flag;
  };
  const Case cases[] = {
      {3599, 601, 1, 0, 1},  // less than an hour left: refreshed
      {3599, 600, 0, 0, 3},  // refresh token nearly gone: back office, no fresh code
      {3600, 601, 0, 1, 1},  // an hour left: only probed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.access_left) + "/" + std::to_string(c.refresh_left));
    give_shop(c.access_left, c.refresh_left);
    const int refreshes_before = platform.token_requests("refresh_token");
    const int probes_before = platform.router_requests();
    check_shop_session(false);
    EXPECT_EQ(platform.token_requests("refresh_token") - refreshes_before, c.refreshes);
    EXPECT_EQ(platform.router_requests() - probes_before, c.probes);
    EXPECT_EQ(ShopAuthorisedFlag.load(), c.flag);
    EXPECT_EQ(SessionCheckedAt.get(), std::to_string(kNow));
  }
}

// Only the platform's word doubts a token. Over every status the platform
// or a gateway answers the probe with and every body it can carry (and an
// answer that never comes), the seller is sent to sign in again only when
// the probe was refused and the back office does not know the seller
// either; any other answer leaves the token in use for its stored lifetime.
TEST_F(ShopSessionTest, OnlyARefusedProbeAsksTheSellerToSignInAgain) {
  enum class Body { Empty, Page, Usable, Other, Refusal, Cut };
  const std::pair<Body, std::string> bodies[] = {
      {Body::Empty, ""},
      {Body::Page, "<html><body>502 Bad Gateway</body></html>"},
      {Body::Usable, R"({"goods_auth_cats_get_response":{"goods_cats_list":[]}})"},
      {Body::Other, R"({"request_id":"17"})"},
      {Body::Refusal, rt::gb_to_utf8(R"({"error_response":{"error_code":20004,"error_msg":"授权已取消"}})")},
      {Body::Cut, R"({"goods_auth_cats_get_response":{"goods_c)"},
  };
  struct Answer {
    int status;
    Body body;
    bool never_answered;
  };
  std::vector<Answer> answers;
  for (const int status : {200, 301, 400, 403, 404, 500, 502, 503, 504})
    for (const auto& [body, text] : bodies) answers.push_back({status, body, false});
  answers.push_back({200, Body::Usable, true});
  open_main_window();  // a request to sign in arms its timer
  for (const Answer& a : answers)
    for (const bool office_knows_seller : {true, false}) {
      SCOPED_TRACE(std::to_string(a.status) + " body " + std::to_string(int(a.body)) +
                   (a.never_answered ? " never answered" : "") +
                   (office_knows_seller ? ", back office signed in" : ", back office signed out"));
      give_shop(7200, 86400);
      ShopAuthorisedFlag = 0;
      ReloginRequested = 0;
      BackOfficeSessionOk = 0;
      office.set_session_cookie(office_knows_seller ? sessiontest::kCookie : "PASS_ID=other");
      testsupport::FakeReply reply;
      reply.status = a.status;
      reply.content_type = "application/json";
      for (const auto& [body, text] : bodies)
        if (body == a.body) reply.body = text;
      if (a.never_answered) {
        // Held past the receive limit; the fake lets go of it when it stops.
        reply.stall = std::chrono::minutes(10);
        set_router_receive_limit_seconds(1);
      }
      platform.set_raw_reply(reply);
      check_shop_session(false);
      platform.set_raw_reply(std::nullopt);
      set_router_receive_limit_seconds(0);

      const bool refused = a.body == Body::Refusal && !a.never_answered;
      EXPECT_EQ(ReloginRequested.load(), refused && !office_knows_seller ? 1 : 0);
      EXPECT_EQ(ShopAuthorisedFlag.load(), refused ? (office_knows_seller ? 3 : 0) : 1);
    }
}

// A check that finds the token usable ends an earlier request to sign in
// again: it was a slow answer's, and start-up would otherwise load no
// categories or freight templates for a shop that works.
TEST_F(ShopSessionTest, AUsableTokenEndsAnEarlierRequestToSignIn) {
  for (const long long access_left : {7200LL, 100LL}) {  // probed, refreshed
    SCOPED_TRACE(access_left);
    give_shop(access_left, 86400);
    ReloginRequested = 1;
    check_shop_session(false);
    EXPECT_EQ(ShopAuthorisedFlag.load(), 1);
    EXPECT_EQ(ReloginRequested.load(), 0);
  }
}

// A refresh the platform never answered says nothing of the token either:
// one with time left stays in use; one run out falls back to the back
// office as a refused one does, and only a refusal is shown to the seller.
TEST_F(ShopSessionTest, ARefreshWithoutAnAnswerKeepsATokenThatHasTimeLeft) {
  using R = FakeTokenServer::TokenReply;
  struct Case {
    R reply;
    bool refused;
  };
  const Case cases[] = {{R::Normal, false},        {R::Refused, true},    {R::Malformed, false},
                        {R::ServerError, false},   {R::NoToken, false},   {R::ZeroExpiry, true},
                        {R::NegativeExpiry, true}, {R::LetterOwner, true}};
  open_main_window();  // a refusal is shown over it
  for (const Case& c : cases)
    for (const long long access_left : {100LL, -100LL})
      for (const bool office_knows_seller : {true, false}) {
        SCOPED_TRACE(std::to_string(int(c.reply)) + " access left " + std::to_string(access_left) +
                     (office_knows_seller ? ", back office signed in" : ", back office signed out"));
        give_shop(access_left, 86400);
        ShopAuthorisedFlag = 0;
        ReloginRequested = 0;
        office.set_session_cookie(office_knows_seller ? sessiontest::kCookie : "PASS_ID=other");
        platform.set_token_reply(c.reply);
        check_shop_session(false);
        platform.set_token_reply(R::Normal);

        const bool usable = c.reply == R::Normal;
        const bool kept = usable || (!c.refused && access_left > 0);
        EXPECT_EQ(ShopAuthorisedFlag.load(), kept ? 1 : office_knows_seller ? 3 : 2);
        EXPECT_EQ(ReloginRequested.load(), !kept && (c.refused || !office_knows_seller) ? 1 : 0);
      }
}

TEST_F(ShopSessionTest, ConcurrentNeedsShareOneRefreshAndTheCallIsResent) {
  give_shop(100, 86400);
  platform.set_tokens("acc-unknown", "ref-0");  // the shop's token has run out on the platform's side
  platform.set_categories({{1, "服装", 0}});
  std::string answer;
  std::thread call([&] { answer = call_open_api("pdd.goods.authorization.cats", {}).text; });
  auto first = session_check_thread(false);
  auto second = session_check_thread(false);
  call.join();
  wait_session_job(first);
  wait_session_job(second);

  EXPECT_EQ(platform.token_requests("refresh_token"), 1);
  EXPECT_NE(answer.find("goods_auth_cats_get_response"), std::string::npos);
  EXPECT_EQ(ShopAuthorisedFlag.load(), 1);
  EXPECT_EQ(current_shop().token, platform.access_token());
  // The store keeps the new tokens; the stored refresh-token expiry stays.
  const CurrentShop stored = stored_shop();
  EXPECT_EQ(stored.token, platform.access_token());
  EXPECT_EQ(stored.refresh_token, platform.refresh_token());
  EXPECT_EQ(stored.refresh_expiry, std::to_string(kNow + 86400));
  EXPECT_EQ(current_shop().refresh_expiry, std::to_string(kNow + 2592000));
}

TEST_F(ShopSessionTest, RevokedRefreshAsksForReloginWithTheReason) {
  for (const bool office_session : {true, false}) {
    SCOPED_TRACE(office_session ? "back office answers" : "back office gone");
    rt::testing::reset();
    open_main_window();
    relogins = 0;
    give_shop(100, 86400);
    platform.set_token_reply(FakeTokenServer::TokenReply::Refused);
    office.set_session_cookie(office_session ? sessiontest::kCookie : "PASS_ID=other");
    check_shop_session(false);
    for (int i = 0; i < 20 && relogins == 0; ++i) pump();

    EXPECT_EQ(relogins.load(), 1);
    EXPECT_EQ(ReloginRequested.load(), 1);
    const CurrentShop stored = stored_shop();
    EXPECT_EQ(stored.token, "acc-0");
    EXPECT_EQ(stored.refresh_token, "ref-0");
    EXPECT_EQ(current_shop().token, "acc-0");
    const auto boxes = rt::testing::shown_dialogs();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "提示");
    EXPECT_EQ(boxes[0].text, "refresh_token已失效，请重新授权");
    window.destroy();
  }
}

TEST_F(ShopSessionTest, UnusableTokenAnswersChangeNothing) {
  using R = FakeTokenServer::TokenReply;
  for (const R reply :
       {R::Malformed, R::ServerError, R::NoToken, R::ZeroExpiry, R::NegativeExpiry, R::LetterOwner}) {
    SCOPED_TRACE(int(reply));
    give_shop(100, 86400);
    platform.set_token_reply(reply);
    const CurrentShop before = current_shop();
    for (const int mode : {0, 1}) {
      OAuthCode.set("code-1");
      platform.set_code("code-1");
      std::string message;
      EXPECT_EQ(merchant_session()->fetch_token(mode, message), TokenResult::NoUsableToken);
      EXPECT_FALSE(message.empty());
      const CurrentShop after = current_shop();
      EXPECT_EQ(after.token, before.token);
      EXPECT_EQ(after.token_expiry, before.token_expiry);
      EXPECT_EQ(after.refresh_token, before.refresh_token);
      EXPECT_EQ(after.shop_id, before.shop_id);
    }
  }
}

TEST_F(ShopSessionTest, CodeExchange) {
  // An empty code sends nothing.
  std::string message;
  EXPECT_EQ(merchant_session()->fetch_token(0, message), TokenResult::NoCode);
  EXPECT_EQ(message, "api code为空，请重新获取授权");
  EXPECT_EQ(platform.token_requests("authorization_code"), 0);

  platform.set_code("code-9");
  platform.set_owner("7654321", "另一店主");
  OAuthCode.set("code-9");
  EXPECT_EQ(merchant_session()->fetch_token(0, message), TokenResult::Usable);
  const CurrentShop shop = current_shop();
  EXPECT_EQ(shop.shop_id, "7654321");
  EXPECT_EQ(shop.token, platform.access_token());
  EXPECT_EQ(shop.token_expiry, std::to_string(kNow + 86400));
  EXPECT_EQ(TokenOwnerName.get(), "另一店主");
  // The code is spent: a later fallback must not send it again.
  EXPECT_EQ(OAuthCode.get(), "");
  EXPECT_EQ(merchant_session()->fetch_token(0, message), TokenResult::NoCode);
  EXPECT_EQ(platform.token_requests("authorization_code"), 1);
}

// A code left behind by an earlier attempt belongs to whoever captured it,
// perhaps another shop: the session check's fallback never exchanges it.
TEST_F(ShopSessionTest, ALeftoverCodeNeverSwitchesTheCurrentShop) {
  struct Case {
    const char* name;
    long long access_left, refresh_left;
    FakeTokenServer::RouterReply probe;
  };
  const Case cases[] = {
      {"probe refused", 7200, 86400, FakeTokenServer::RouterReply::Refused},
      {"refresh token gone", 100, 500, FakeTokenServer::RouterReply::Normal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    give_shop(c.access_left, c.refresh_left);
    const CurrentShop before = current_shop();
    const CurrentShop stored_before = stored_shop();
    platform.set_router_reply(c.probe);
    platform.set_code("left-over");
    platform.set_owner("7654321", "另一店主");
    OAuthCode.set("left-over");
    check_shop_session(false);

    EXPECT_EQ(BackOfficeSessionOk.load(), 1);
    EXPECT_NE(ShopAuthorisedFlag.load(), 1);
    EXPECT_EQ(platform.token_requests("authorization_code"), 0);
    const CurrentShop after = current_shop();
    const CurrentShop stored = stored_shop();
    for (const auto& [was, now] : {std::pair{before, after}, std::pair{stored_before, stored}}) {
      EXPECT_EQ(now.shop_id, was.shop_id);
      EXPECT_EQ(now.token, was.token);
      EXPECT_EQ(now.refresh_token, was.refresh_token);
      EXPECT_EQ(now.cookie, was.cookie);
    }
    EXPECT_EQ(TokenOwnerId.get(), kShopId);
    ShopRecord other;
    other.shop_id = "7654321";
    EXPECT_EQ(local_store().shop_record(ShopMode::Login, other), ShopResult::NotFound);
    platform.set_router_reply(FakeTokenServer::RouterReply::Normal);
    OAuthCode.set({});
  }
}

// An exchange that yields another shop makes a new shop: nothing of the shop
// that was current (name, back-office login, cookie) goes with it.
TEST_F(ShopSessionTest, ACodeOfAnotherShopNeverMixesTwoShops) {
  give_shop(7200, 86400);
  update_current_shop([](CurrentShop& s) {
    s.login_name = "甲账号";
    s.password = "甲密码";
    return true;
  });
  platform.set_code("code-5");
  platform.set_owner("7654321", "另一店主");
  OAuthCode.set("code-5");
  std::string message;
  ASSERT_EQ(merchant_session()->fetch_token(0, message), TokenResult::Usable);
  const CurrentShop shop = current_shop();
  EXPECT_EQ(shop.shop_id, "7654321");
  EXPECT_EQ(shop.shop_name, "");
  EXPECT_EQ(shop.login_name, "");
  EXPECT_EQ(shop.password, "");
  EXPECT_EQ(shop.cookie, "");
  EXPECT_FALSE(shop_call_failed(save_shop_session(false)));
  ShopRecord probe;
  probe.shop_id = "7654321";
  ASSERT_EQ(local_store().shop_record(ShopMode::Login, probe), ShopResult::Done);
  EXPECT_EQ(current_shop().cookie, "");
  EXPECT_EQ(current_shop().password, "");
}

TEST_F(ShopSessionTest, RefreshForASwitchedShopWritesNothing) {
  give_shop(100, 86400);
  CurrentShop other;
  other.shop_id = "999";
  other.token = "acc-other";
  other.refresh_token = "ref-other";
  // The seller switches shops while the refresh is on its way.
  platform.on_token_request([&] { set_current_shop(other); });
  const TokenOutcome outcome = refresh_access_token("acc-0");
  EXPECT_EQ(outcome.result, TokenResult::NoUsableToken);
  EXPECT_EQ(current_shop().shop_id, "999");
  EXPECT_EQ(current_shop().token, "acc-other");
  EXPECT_EQ(current_shop().refresh_token, "ref-other");
  EXPECT_EQ(stored_shop().token, "acc-0");
}

// The new tokens a refresh brings are kept in the shop store; a store that
// takes no write (a folder where its journal goes) is told once by the
// store, with the file and its cause, the caller learns the tokens were not
// kept, and the session goes on with them in memory.
TEST_F(ShopSessionTest, ARefreshTheStoreDoesNotKeepIsToldOnceAndAnswered) {
  std::vector<std::string> told;
  set_store_message_box([&told](std::string_view text) { told.emplace_back(text); });
  struct Case {
    const char* what;
    bool store_takes_writes;
    ShopResult stored;
  } cases[] = {{"kept", true, ShopResult::Updated}, {"not kept", false, ShopResult::Failed}};
  const std::string journal = rt::native_path(shop_store_path() + "-journal");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    give_shop(100, 86400);
    told.clear();
    if (!c.store_takes_writes) {
      ASSERT_TRUE(std::filesystem::create_directory(journal));
    }
    const TokenOutcome outcome = refresh_access_token("acc-0");
    std::filesystem::remove(journal);
    EXPECT_EQ(outcome.result, TokenResult::Usable);
    EXPECT_EQ(outcome.stored, c.stored);
    EXPECT_NE(current_shop().token, "acc-0");
    if (c.store_takes_writes) {
      EXPECT_TRUE(told.empty()) << told[0];
      EXPECT_EQ(stored_shop().token, current_shop().token);
    } else {
      EXPECT_EQ(told,
                std::vector<std::string>{"店铺数据保存失败：店铺数据文件无法写入：" + shop_store_path()});
    }
  }
  set_store_message_box({});
}

}  // namespace
