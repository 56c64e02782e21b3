/*
 * Tests the goods picture upload against a fake open platform. upload_images_of_kind walks a list
 * of pictures, logs a progress line for each, sends each one through upload_goods_image up to the
 * kind's limit, and returns the joined URLs or an ended outcome. Each test scripts the platform's
 * answers for the upload method, then checks the URLs, the request counts, the recorded log lines
 * and the pauses. Stops come from an atomic flag that the platform's request hook raises under
 * rt::JobStopScope. The fake platform numbers uploaded images across the whole test, so cases that
 * reuse it note uploaded_images().size() before they run.
 */
#include "publish/goods_image_upload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "images/upload_resize.h"
#include "runtime/files.h"
#include "runtime/jobs.h"
#include "tests/publish/publish_test_support.h"
#include "tests/support/test_home.h"

using namespace lark;
using publishtest::PublishTest;
using testsupport::FakeOpenPlatform;
using testsupport::FakeReply;
using testsupport::PlatformAnswer;

namespace {

// The method name that the fake platform scripts, answers and counts; every per-method request
// count here is keyed on it.
const std::string kUpload = "pdd.goods.image.upload";

class GoodsImageUploadTest : public PublishTest {
 protected:
  // n pictures served as /p<i>.jpg.
  TextArray pictures(int n, int width = 120, int height = 120) {
    // Serves pictures p1.jpg to pn.jpg, numbered from 1, and lists their locations in that order.
    TextArray list;
    for (int i = 1; i <= n; ++i) list.push_back(serve_jpeg("p" + std::to_string(i) + ".jpg", width, height));
    return list;
  }
  static std::string urls(std::size_t first, std::size_t count) {
    // Expected URL list for images numbered first to first+count-1, joined with commas; for
    // example, urls(3, 2) gives image_url(3),image_url(4).
    std::string out;
    for (std::size_t i = first; i < first + count; ++i)
      out += (out.empty() ? "" : ",") + FakeOpenPlatform::image_url(i);
    return out;
  }
  std::vector<std::string> progress_lines() {
    // Keeps only the lines holding " 正在上传", which drops refusal lines and any other log output.
    std::vector<std::string> out;
    for (const std::string& line : recorder_.lines())
      if (line.find(" 正在上传") != std::string::npos) out.push_back(line);
    return out;
  }
};

// An empty list sends no request, writes no line and yields an empty URL list.
TEST_F(GoodsImageUploadTest, EmptyListUploadsNothingAndLogsNothing) {
  TextArray none;
  EXPECT_EQ(upload_images_of_kind(recorder_.job(), none, "主图").urls, "");
  EXPECT_TRUE(recorder_.lines().empty());
  EXPECT_EQ(platform_.request_count(), 0u);
}

TEST_F(GoodsImageUploadTest, EachKindUploadsAtMostItsLimit) {
  struct Case {
    const char* kind;
    int pictures;
    std::size_t uploaded;
  } cases[] = {
      {"主图", 5, 1},     {"SKU图", 3, 1},    {"缩略图200", 2, 1}, {"缩略图400", 2, 1},
      {"轮播图", 12, 10}, {"详情图", 25, 20}, {"其他图", 4, 4},
  };
  // Each case uploads more pictures than the kind keeps; for example, 12 carousel pictures give 10
  // URLs from 10 requests, while 4 other pictures all go out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The request count is reset for each case, but the uploaded image numbering keeps growing,
    // hence before.
    platform_.clear_requests();
    const std::size_t before = platform_.uploaded_images().size();
    TextArray list = pictures(c.pictures);
    EXPECT_EQ(upload_images_of_kind(recorder_.job(), list, c.kind).urls, urls(before, c.uploaded));
    EXPECT_EQ(platform_.request_count(kUpload), c.uploaded);
  }
}

// A picture the platform refuses nine times ends its list with the refusal:
// no other picture takes the main picture's place, and no list goes out a
// picture short.
TEST_F(GoodsImageUploadTest, APictureRefusedNineTimesEndsTheListWithTheRefusal) {
  // The first request gets the platform's own answer and every later one gets the refusal. Picture
  // 1 uploads with 1 request, picture 2 is refused 9 times and picture 3 is never sent, so 10
  // requests are made in all.
  platform_.script(kUpload, {PlatformAnswer::own()});
  platform_.set_fallback(kUpload, PlatformAnswer::error(10000, u8"图片过大"));
  TextArray list = pictures(3);
  const KindUpload up = upload_images_of_kind(recorder_.job(), list, "轮播图");
  // Picture 1's URL is dropped as well; the list yields nothing.
  EXPECT_EQ(up.urls, "");
  EXPECT_EQ(platform_.request_count(kUpload), 10u);
  ASSERT_TRUE(up.ended);
  EXPECT_EQ(up.ended->status, kPublishFailedStatus);
  EXPECT_TRUE(up.ended->record_flag);
  EXPECT_EQ(up.ended->result_text, "轮播图第2张上传失败：图片过大");
  const std::vector<std::string> lines = recorder_.lines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_TRUE(lines[1].ends_with(" 正在上传轮播图2/3"));
  for (std::size_t k = 2; k <= 10; ++k) EXPECT_EQ(lines[k], "图片上传模块：图片过大");
}

TEST_F(GoodsImageUploadTest, StopDuringTheThirdPictureDropsWhatWasGathered) {
  struct Case {
    const char* name;
    bool third_refused;
  } cases[] = {{"third uploads", false}, {"third refused", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.clear_requests();
    // Raised by the hook when the third upload request arrives, so the stop lands while the third
    // picture is in flight.
    std::atomic<int> stop{0};
    platform_.on_request([&](const testsupport::PlatformRequest&) {
      if (platform_.request_count(kUpload) == 3) stop = 1;
    });
    if (c.third_refused) platform_.set_fallback(kUpload, PlatformAnswer::error(10000, u8"拒绝"));
    // Only the first two requests are scripted; the third gets the refusal fallback in the refused
    // case.
    platform_.script(kUpload, {PlatformAnswer::own(), PlatformAnswer::own()});
    TextArray list = pictures(5);
    rt::JobStopScope scope(stop);
    const KindUpload up = upload_images_of_kind(recorder_.job(), list, "详情图");
    ASSERT_TRUE(up.ended);
    EXPECT_EQ(up.ended->result_text, kPublishStoppedResult);
    EXPECT_FALSE(up.ended->record_flag);
    // No further try of the third picture and nothing of the fourth.
    EXPECT_EQ(platform_.request_count(kUpload), 3u);
    // The hook captures this case's stop by reference, so it is removed before stop goes out of
    // scope.
    platform_.on_request(nullptr);
  }
}

TEST_F(GoodsImageUploadTest, ProgressLineShowsTheLabelOrTheCounter) {
  TextArray one = pictures(1);
  // A given label replaces the counter: "SKU图2/5" instead of "1/1".
  upload_images_of_kind(recorder_.job(), one, "SKU图", {.label = "2/5"});
  TextArray two = pictures(2);
  upload_images_of_kind(recorder_.job(), two, "轮播图");
  const std::vector<std::string> lines = progress_lines();
  ASSERT_EQ(lines.size(), 3u);
  // "[hh:mm:ss]" is 10 characters, which substr(10) strips before the text is compared.
  const std::regex time_prefix(R"(^\[\d\d:\d\d:\d\d\] .*)");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, time_prefix)) << line;
  EXPECT_EQ(lines[0].substr(10), " 正在上传SKU图2/5");
  EXPECT_EQ(lines[1].substr(10), " 正在上传轮播图1/2");
  EXPECT_EQ(lines[2].substr(10), " 正在上传轮播图2/2");
}

TEST_F(GoodsImageUploadTest, LocalFilesAndUrlsAreBothUploadedAndCompletedLocationsWrittenBack) {
  const std::string file = testsupport::home_path("主图 1.jpg");
  ASSERT_TRUE(rt::write_file(file, publishtest::jpeg(200, 200)));
  serve_jpeg("a.jpg!/format/jpg");
  // The URL asks for the webp form, but only the jpg form is served. The list entry is rewritten
  // to the jpg location it was fetched from, while the local file path stays as it was.
  TextArray list = {file, std::string("https://") + publishtest::kImageHost + "/a.jpg!/format/webp"};
  EXPECT_EQ(upload_images_of_kind(recorder_.job(), list, "轮播图").urls, urls(0, 2));
  EXPECT_EQ(list[0], file);
  EXPECT_EQ(list[1], std::string("https://") + publishtest::kImageHost + "/a.jpg!/format/jpg");
}

TEST_F(GoodsImageUploadTest, PicturesThatCannotBeHadSendNothing) {
  const std::string folder = testsupport::home_path("goods");
  ASSERT_TRUE(rt::ensure_dir(folder));
  const std::string big_png = rt::encode_image(publishtest::pattern(4000, 4000), rt::ImageEncoding::png);
  struct Case {
    const char* name;
    std::string location;
    std::size_t uploads;
  } cases[] = {
      {"404", serve("gone.jpg", FakeReply{.status = 404, .body = "not found"}), 0},
      {"cut short",
       serve("cut.jpg",
             FakeReply{.body = publishtest::jpeg(300, 300).substr(0, 500), .declared_length = 40000}),
       0},
      {"not a picture", serve("page.jpg", FakeReply{.body = "<html>hello</html>"}), 0},
      {"folder", folder, 0},
      {"missing file", testsupport::home_path("nothing.jpg"), 0},
      {"4000 x 4000", serve("huge.png", FakeReply{.body = big_png, .content_type = "image/png"}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.clear_requests();
    const std::size_t before = platform_.uploaded_images().size();
    TextArray list = {c.location};
    // Locations that can't be fetched or aren't pictures give an empty list with no request; only
    // the oversized PNG is sent.
    EXPECT_EQ(upload_images_of_kind(recorder_.job(), list, "主图").urls, c.uploads ? urls(before, 1) : "");
    EXPECT_EQ(platform_.request_count(), c.uploads);
  }
  int width = 0, height = 0;
  // The last image uploaded is the 4000 x 4000 PNG, brought to the main picture's 750 x 352 box.
  publishtest::picture_size(platform_.uploaded_images().back(), width, height);
  EXPECT_EQ(width, 750);
  EXPECT_EQ(height, 352);
  // None of the failed fetches reached the platform, so no upload-module line was logged.
  EXPECT_EQ(recorder_.count("图片上传模块："), 0u);
}

TEST_F(GoodsImageUploadTest, EveryKindIsSentAtItsBoxWithinItsSizeLimit) {
  // Fine detail, so that the size limits bite.
  const std::string source =
      serve("detail.jpg", FakeReply{.body = publishtest::jpeg(640, 640, 120), .content_type = "image/jpeg"});
  struct Case {
    const char* kind;
    int width, height;  // 0: a square picture keeps its size in these uses
  } cases[] = {
      {"主图", 750, 352},      {"SKU图", 480, 480},     {"轮播图", 0, 0},
      {"缩略图400", 400, 400}, {"缩略图200", 200, 200}, {"详情图", 0, 0},
  };
  // Plain mode then fast mode, six kinds each, so uploads 0 to 5 are plain and 6 to 11 are fast,
  // in case order.
  for (bool fast : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.kind) + (fast ? " fast" : ""));
      std::string location = source;
      ASSERT_FALSE(upload_goods_image(recorder_.job(fast), location, c.kind).empty());
      const std::string sent = platform_.uploaded_images().back();
      const UploadBox box = upload_box_for_group(c.kind);
      // The size limit in KB depends on both the box kind and the mode.
      EXPECT_LE(sent.size(), std::size_t(upload_size_limit_kb(box.kind, fast)) * 1024);
      int width = 0, height = 0;
      publishtest::picture_size(sent, width, height);
      if (c.width) {
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
      } else {
        // Kinds that keep a square picture's size are only checked for width 640.
        EXPECT_EQ(width, 640);
      }
    }
  }
  // The fast mode's smaller limit reached the resize: the same detail
  // picture went out smaller.
  const auto sent = platform_.uploaded_images();
  // Index 5 is the plain detail picture and index 11 the fast one.
  EXPECT_LT(sent[11].size(), sent[5].size());
}

TEST_F(GoodsImageUploadTest, UnusableAnswersAreLoggedAndTriedAgain) {
  struct Case {
    const char* name;
    PlatformAnswer answer;
    std::string logged;  // "" when the answer is a success after all
  } cases[] = {
      {"refusal", PlatformAnswer::error(10000, u8"图片过大"), "图片上传模块：图片过大"},
      {"connection closed", PlatformAnswer::closed(), "图片上传模块：平台无应答（网络错误或超时）"},
      {"malformed", PlatformAnswer::malformed(), "图片上传模块：平台应答无法识别"},
      {"HTTP 500", PlatformAnswer::http_error(500), "图片上传模块：平台应答出错（服务器返回 500）"},
      // JSON of another shape, read as every reader reads it, never logged without a cause.
      {"no members", PlatformAnswer::success("{}"), "图片上传模块：平台应答无法识别"},
      {"slow", PlatformAnswer::slow(std::chrono::milliseconds(300)), ""},
  };
  TextArray list = pictures(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recorder for each case keeps the line counts to that case alone.
    publishtest::RecordingJob recorder;
    platform_.clear_requests();
    const std::size_t before = platform_.uploaded_images().size();
    // A failing answer is scripted three times and tried three times, one logged line per try; a
    // slow success needs only the one answer.
    platform_.script(kUpload, std::vector<PlatformAnswer>(c.logged.empty() ? 1 : 3, c.answer));
    const std::string url = upload_goods_image(recorder.job(), list[0], "主图");
    if (c.logged.empty()) {
      EXPECT_EQ(url, FakeOpenPlatform::image_url(before));
      EXPECT_EQ(platform_.request_count(kUpload), 1u);
      EXPECT_TRUE(recorder.lines().empty());
    } else {
      EXPECT_EQ(url, "");
      EXPECT_EQ(platform_.request_count(kUpload), 3u);
      EXPECT_EQ(recorder.count(c.logged), 3u);
      EXPECT_EQ(recorder.lines().size(), 3u);
    }
  }
  // Blank lines before the object are still an answer.
  platform_.script(
      kUpload,
      {PlatformAnswer::success(
          "\r\n{\"goods_image_upload_response\":{\"image_url\":\"https://img.pddpic.com/x.jpeg\"}}")});
  // The returned URL is the one in the answer, not one of the fake platform's numbered URLs.
  EXPECT_EQ(upload_goods_image(recorder_.job(), list[0], "主图"), "https://img.pddpic.com/x.jpeg");
}

TEST_F(GoodsImageUploadTest, BusyAnswersAreResentAndTheResendEndsAtStop) {
  rt::testing::RecordPauses pauses;
  TextArray list = pictures(1);
  // Two busy answers and then the platform's own answer: 3 identical requests, two pauses of
  // 500000, and only the one progress line, since busy answers are not logged.
  platform_.script(kUpload, {PlatformAnswer::too_frequent(), PlatformAnswer::too_frequent()});
  EXPECT_EQ(upload_images_of_kind(recorder_.job(), list, "主图").urls, FakeOpenPlatform::image_url(0));
  auto sent = platform_.requests(kUpload);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].body, sent[0].body);
  EXPECT_EQ(sent[2].body, sent[0].body);
  EXPECT_EQ(pauses.pauses(), (std::vector<long long>{500000, 500000}));
  EXPECT_EQ(recorder_.lines().size(), 1u);

  platform_.clear_requests();
  // Every answer is now busy; the stop raised at the second request ends the resending after
  // exactly 2 requests.
  platform_.set_fallback(kUpload, PlatformAnswer::too_frequent());
  std::atomic<int> stop{0};
  platform_.on_request([&](const testsupport::PlatformRequest&) {
    if (platform_.request_count(kUpload) >= 2) stop = 1;
  });
  rt::JobStopScope scope(stop);
  const KindUpload stopped = upload_images_of_kind(recorder_.job(), list, "主图");
  ASSERT_TRUE(stopped.ended);
  EXPECT_EQ(stopped.ended->result_text, kPublishStoppedResult);
  EXPECT_EQ(platform_.request_count(kUpload), 2u);
}

}  // namespace
