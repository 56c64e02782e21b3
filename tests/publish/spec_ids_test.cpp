/*
 * Checks get_spec_id against the fake platform of PublishTest. A name reaches
 * pdd.goods.spec.id.get as UTF-8 in a signed request. A failure gives id "0" with the code and the
 * reason after one recorded pause of one second. A stopped job skips that pause, and a parent id
 * that is no number sends nothing at all. The file also checks quote_image_list.
 */
#include "publish/spec_ids.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/json_document.h"
#include "runtime/jobs.h"
#include "tests/publish/publish_test_support.h"

using namespace lark;
using publishtest::PublishTest;
using testsupport::PlatformAnswer;

namespace {

// The router method under which the fake platform files and scripts spec-id requests.
const std::string kSpecId = "pdd.goods.spec.id.get";

using SpecIdTest = PublishTest;

TEST_F(SpecIdTest, NamesReachThePlatformAsGivenAndSigned) {
  // Kept for the whole loop, so any pause get_spec_id asks for is recorded for every name.
  rt::testing::RecordPauses pauses;
  struct Case {
    std::string name;  // program text
    std::string read;  // what the platform reads, UTF-8
  } cases[] = {
      {"红 色", u8"红 色"},
      {"5\"寸", u8"5\"寸"},
      {"100%", u8"100%"},
      {"A&B", u8"A&B"},
      {"L+", u8"L+"},
      {"藏青色", u8"藏青色"},
      {utf8_to_ansi(u8"𠮷色"), u8"𠮷色"},  // a four-byte character
      {"尺码=L?", u8"尺码/L"},             // the content changes of signed values
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    // Cleared per name, so requests(kSpecId) holds only this name's request and a size of 1 proves
    // a single send.
    platform_.clear_requests();
    const SpecIdAnswer answer = get_spec_id("1215", c.name);
    const auto sent = platform_.requests(kSpecId);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].signature_ok) << sent[0].body;
    // The platform reads UTF-8 even where the program text is not, as with the four-byte character
    // passed through utf8_to_ansi.
    EXPECT_EQ(sent[0].param("spec_name"), c.read);
    EXPECT_EQ(sent[0].param("parent_spec_id"), "1215");
    // The fake keeps one id per parent and name read, so the answer must be the id for exactly
    // what it read.
    EXPECT_EQ(answer.id, std::to_string(platform_.spec_id("1215", c.read)));
    EXPECT_NE(answer.id, "0");
    EXPECT_EQ(answer.code, "1000000");
  }
  // The same name under the same parent is the same id.
  EXPECT_EQ(get_spec_id("1215", "藏青色").id, std::to_string(platform_.spec_id("1215", u8"藏青色")));
}

TEST_F(SpecIdTest, FailuresGiveZeroWithTheReasonAfterOneSecond) {
  struct Case {
    const char* name;
    PlatformAnswer answer;
    // code is the platform's own error code, or "0" where it gave none; message is the reason told
    // to the seller.
    std::string code, message;
  } cases[] = {
      {"refused", PlatformAnswer::error(10000, u8"规格名称非法"), "10000", "规格名称非法"},
      // JSON without the method's response is no answer to read.
      {"no members", PlatformAnswer::success("{}"), "0", "平台应答无法识别"},
      {"spec id 0", PlatformAnswer::success("{\"goods_spec_id_get_response\":{\"spec_id\":0}}"), "0", ""},
      {"closed", PlatformAnswer::closed(), "0", "平台无应答（网络错误或超时）"},
      {"malformed", PlatformAnswer::malformed(), "0", "平台应答无法识别"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop so each case holds only its own pauses, checked as exactly one of
    // 1000000.
    rt::testing::RecordPauses pauses;
    platform_.clear_requests();
    // One scripted answer; a request count of 1 then shows that a failure is not retried.
    platform_.script(kSpecId, {c.answer});
    const SpecIdAnswer answer = get_spec_id("1226", "XL");
    EXPECT_EQ(answer.id, "0");
    EXPECT_EQ(answer.code, c.code);
    EXPECT_EQ(answer.message, c.message);
    EXPECT_EQ(pauses.pauses(), std::vector<long long>{1000000});
    EXPECT_EQ(platform_.request_count(kSpecId), 1u);
  }
}

TEST_F(SpecIdTest, StoppedJobGetsTheSuccessCodeAtOnce) {
  // A fallback rather than a script, so any request at all is refused with the same error.
  platform_.set_fallback(kSpecId, PlatformAnswer::error(10000, u8"规格名称非法"));
  std::atomic<int> stop{0};
  // Raises the stop flag while the request goes out, so the stop only comes once the refusal is
  // under way.
  platform_.on_request([&](const testsupport::PlatformRequest&) { stop = 1; });
  rt::testing::RecordPauses pauses;
  rt::JobStopScope scope(stop);
  const SpecIdAnswer answer = get_spec_id("1215", "红色");
  EXPECT_EQ(answer.id, "0");
  // A stop that came too late leaves the reason of the refusal it waited out.
  EXPECT_EQ(answer.code, "1000000") << answer.message << "; stop " << stop.load() << ", requests "
                                    << platform_.request_count();
  EXPECT_TRUE(pauses.pauses().empty()) << answer.message;
  EXPECT_EQ(platform_.request_count(kSpecId), 1u);
  // Unhooked so the callback, which captures the local flag, does not outlive it.
  platform_.on_request(nullptr);
}

TEST_F(SpecIdTest, ParentIdThatIsNoNumberSendsNothing) {
  // An empty id, a non-digit, a smuggled parameter and a negative number are all turned down
  // before any request.
  for (const char* parent : {"", "12a", "1215&spec_name=x", "-1"}) {
    SCOPED_TRACE(parent);
    const SpecIdAnswer answer = get_spec_id(parent, "红色");
    EXPECT_EQ(answer.id, "0");
    EXPECT_EQ(answer.code, "0");
    EXPECT_FALSE(answer.message.empty());
  }
  EXPECT_EQ(platform_.request_count(), 0u);
}

// Each comma-separated piece is quoted, so an empty list gives one empty string and a trailing
// comma an empty last item.
TEST(QuoteImageList, GivesTheArrayInsideOfJsonStrings) {
  struct Case {
    std::string list, quoted, wire;  // wire: "[" + quoted + "]" as a string value of the goods request
  } cases[] = {
      {"", "\"\"", "\"[\\\"\\\"]\""},
      {"https://a/1.jpeg", "\"https://a/1.jpeg\"", "\"[\\\"https://a/1.jpeg\\\"]\""},
      {"https://a/1.jpeg,https://a/2.jpeg", "\"https://a/1.jpeg\",\"https://a/2.jpeg\"",
       "\"[\\\"https://a/1.jpeg\\\",\\\"https://a/2.jpeg\\\"]\""},
      {"a,", "\"a\",\"\"", "\"[\\\"a\\\",\\\"\\\"]\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const std::string quoted = quote_image_list(c.list);
    EXPECT_EQ(quoted, c.quoted);
    // Bracketed and written as a JSON string value, the list must come out with its inner quotes
    // escaped as the goods request carries it.
    EXPECT_EQ(JsonDocument::new_string("[" + quoted + "]").to_text(), c.wire);
  }
}

}  // namespace
