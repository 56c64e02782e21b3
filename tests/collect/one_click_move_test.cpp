// 一键搬家 killed outright (SIGKILL) at moments swept over its run, the move
// and the publish run it starts, in a child process (the headless move
// helper) against the loopback source sites and platform: every product
// file opens, every product is whole and each number comes once, every
// product the seller was shown is stored, and publishing the moved products
// again sends no goods twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "foundation/codings.h"
#include "foundation/service_settings.h"
#include "publish/goods_request_owner.h"
#include "publish/publish_result_text.h"
#include "runtime/files.h"
#include "runtime/image.h"
#include "runtime/ini.h"
#include "runtime/recorddb.h"
#include "store/data_transfer.h"
#include "store/local_store.h"
#include "store/product_record.h"
#include "store/product_records.h"
#include "store/publish_hold.h"
#include "tests/fakes/fake_open_platform.h"
#include "tests/fakes/fixture_item_sites.h"
#include "tests/publish/publish_queue_products.h"
#include "tests/support/killed_publish_run.h"
#include "tests/support/test_home.h"

namespace {

using lark::TextArray;
using testsupport::FakeRequest;
using testsupport::PlatformRequest;

constexpr const char* kShopId = "45";
constexpr const char* kDescription = "纯棉面料，舒适透气，做工精细，欢迎选购。";
// One item a move: each round starts a move and a publish run, and two
// items would only repeat the first one's moments.
constexpr const char* kItems[] = {"https://item.taobao.com/item.htm?id=600100"};

bool is_goods_request(const PlatformRequest& r) {
  return r.method == "pdd.goods.add" || r.method == "pdd.goods.edit.goods.commit";
}

// What a product's publish fields say of it.
enum class State { Untouched, Published, Held, Broken };
// Intake stores a "0" or empty field as a blank.
State state_of(const TextArray& f) {
  const std::string status = lark::trim_blanks(f[1]), goods_id = lark::trim_blanks(f[55]);
  if ((status.empty() || status == "0") && f[2] == "未发布" && goods_id.empty()) return State::Untouched;
  if (status == "1" && f[2].starts_with("发布成功") && !goods_id.empty() &&
      lark::goods_id_of_result(f[2]) == goods_id)
    return State::Published;
  if (f[1] == std::to_string(lark::kHeldStatus)) return State::Held;
  return State::Broken;
}

// How a helper ended, for a failure message.
std::string how_it_ended(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

class OneClickMoveKilled : public ::testing::Test {
 protected:
  void SetUp() override {
    lark::local_store().make_working_folders();
    const std::string config = lark::config_path();
    // Pictures kept on disk, the price notice seen, and goods published once
    // only (the key is inverted).
    for (const char* key :
         {"发布设置_价格限加", "图片_网络图全部保存到本地", "发布设置_发布成功的商品允许再次发布"})
      ASSERT_TRUE(rt::ini_write(config, "设置", key, "1"));
    platform_.start();
  }
  void TearDown() override {
    sites_.watch({});
    platform_.on_request({});
    rt::recorddb_release_all();
  }

  // The list lines of a round: each item under a title of the round's own,
  // with the seller's item code and description.
  static std::string lines(int round) {
    std::string text;
    for (std::size_t i = 0; i < std::size(kItems); ++i)
      text += std::string(text.empty() ? "" : "\r\n") + kItems[i] + "======" + title(round, i) +
              "===E1===" + kDescription;
    return text;
  }
  static std::string title(int round, std::size_t item) {
    return "连衣裙第" + std::to_string(round) + "批" + std::to_string(item) + "号";
  }
  static std::string listed_path() { return testsupport::home_path("listed.txt"); }

  pid_t start_move(int round) {
    const std::string line_file = testsupport::home_path("move_lines.txt");
    rt::delete_file(listed_path());
    if (!rt::write_file(line_file, lines(round))) return -1;
    return testsupport::start_test_helper(
        {LARKSPAN_ONE_CLICK_MOVE_HELPER, line_file, platform_.token(), kShopId, listed_path()});
  }
  static int wait_for(pid_t pid) { return testsupport::wait_publish_helper(pid); }

  // Every product of every product file, by key; a file that does not open
  // or read fails the test.
  static std::map<std::string, TextArray> stored_products() {
    std::map<std::string, TextArray> all;
    const std::string folder = testsupport::home_path("goods");
    for (const rt::DirEntry& e : rt::list_dir(folder)) {
      if (!e.name.ends_with(".dat")) continue;
      const std::string path = rt::join_path(folder, e.name);
      lark::ProductFileReader reader(path);
      EXPECT_TRUE(reader.opened()) << path;
      EXPECT_TRUE(reader.walk([&](const TextArray& f) {
        EXPECT_TRUE(all.emplace(path + "---" + f[0], f).second) << "number " << f[0] << " twice in " << path;
        return true;
      })) << path;
    }
    return all;
  }
  // Goods requests the platform has read, by the goods' name.
  std::map<std::string, int> goods_sent() const {
    std::map<std::string, int> sent;
    for (const PlatformRequest& r : platform_.requests())
      if (is_goods_request(r)) ++sent[r.param("goods_name")];
    return sent;
  }
  static int sent_for(const std::map<std::string, int>& sent, const TextArray& f) {
    const auto found = sent.find(lark::gbk_to_utf8(f[3]));
    return found == sent.end() ? 0 : found->second;
  }

  // After a killed move of `round`: the stores hold whole products only,
  // each shown one among them; a product whose goods went out is published
  // or held. Then the round's products are published again (as the seller,
  // back, publishes the day's products) and none is sent twice.
  void check_and_publish_again(int round) {
    const std::map<std::string, TextArray> all = stored_products();
    for (const std::string& key : lark::split_text(rt::read_file(listed_path()), "\n"))
      if (!key.empty()) {
        EXPECT_TRUE(all.count(key)) << "shown but not stored: " << lark::gbk_to_utf8(key);
      }
    const std::map<std::string, int> sent = goods_sent();
    std::map<std::string, TextArray> mine;
    for (const auto& [key, f] : all) {
      SCOPED_TRACE(lark::gbk_to_utf8(key));
      ASSERT_EQ(f.size(), 59u);
      EXPECT_FALSE(f[3].empty());
      ASSERT_FALSE(f[12].empty());
      for (const std::string& picture : lark::split_text(f[12], "*M*-*FG2*")) {
        rt::Picture decoded;
        EXPECT_TRUE(rt::decode_image(rt::read_file(picture), decoded)) << lark::gbk_to_utf8(picture);
      }
      for (const std::string& entry : lark::split_text(f[10], "*M*-*FG2*"))
        EXPECT_GE(lark::split_text(entry, "*M*-*FG3*").size(), 8u) << entry;
      if (!f[3].starts_with("连衣裙第" + std::to_string(round) + "批")) continue;
      mine.emplace(key, f);
      const int n = sent_for(sent, f);
      EXPECT_LE(n, 1);
      switch (state_of(f)) {
        case State::Untouched:
          EXPECT_EQ(n, 0) << "goods made for a product left as it was";
          break;
        case State::Published:
          EXPECT_EQ(n, 1);
          break;
        case State::Held:
          EXPECT_FALSE(lark::goods_request_waited_on(lark::goods_request_mark_owner(f[2]))) << f[2];
          break;
        case State::Broken:
          ADD_FAILURE() << "publish fields: " << f[1] << " " << f[2] << " " << f[55];
      }
    }

    std::vector<std::string> queue;
    for (const auto& [key, f] : mine)
      queue.push_back(std::to_string(queue.size()) + "---" + key + "---" + f[3]);
    const int status =
        wait_for(testsupport::start_publish_helper(LARKSPAN_PUBLISH_QUEUE_HELPER, queue, platform_, kShopId));
    ASSERT_EQ(status, 0) << how_it_ended(status);
    const std::map<std::string, int> sent_again = goods_sent();
    for (const auto& [key, before] : mine) {
      SCOPED_TRACE(lark::gbk_to_utf8(key));
      const TextArray now = lark::read_product(lark::local_store(), key).values;
      ASSERT_EQ(now.size(), 59u);
      if (state_of(before) == State::Untouched) {
        EXPECT_EQ(state_of(now), State::Published) << now[2];
        EXPECT_EQ(sent_for(sent_again, now), 1);
      } else {
        EXPECT_EQ(now, before);
        EXPECT_EQ(sent_for(sent_again, now), sent_for(sent, before));
      }
    }
  }

  testsupport::FakeOpenPlatform platform_;
  testsupport::FixtureItemSites sites_{
      rt::read_file(publishtest::write_picture(testsupport::home_path("pic.jpg")))};
};

// A move killed at requests of every kind to the source sites (the item's
// pages, its pictures) and to the platform (the goods request, the relation
// sent once its answer came), and at moments spread evenly over a whole
// move (the product write, the list row and the result write fall between
// requests).
TEST_F(OneClickMoveKilled, KillsSweptOverAMoveLoseNothingShownAndSendNothingTwice) {
  // Spread evenly rather than at random: a few rounds cover the run, and
  // each round costs a move and a publish run.
  constexpr int kTimedKills = 4;
  int round = 0;

  // One whole move: the order of its requests, and its length.
  std::mutex hosts_lock;
  std::vector<std::string> hosts;
  sites_.watch([&](const FakeRequest& r) {
    std::lock_guard lock(hosts_lock);
    hosts.push_back(r.host);
  });
  const auto t0 = std::chrono::steady_clock::now();
  const int whole = wait_for(start_move(++round));
  const auto span = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(whole, 0) << how_it_ended(whole);
  sites_.watch({});
  {
    const std::map<std::string, TextArray> all = stored_products();
    ASSERT_EQ(all.size(), std::size(kItems));
    for (const auto& [key, f] : all) EXPECT_EQ(state_of(f), State::Published) << f[2];
  }
  // Where to kill (1-based): at the first request to each source host (the
  // item's pages, then the pictures), the rest repeating what these reach;
  // at the goods request and the relation sent once its answer came. The
  // publish queue's other requests are swept in the publish tests, on the
  // same worker.
  std::vector<std::size_t> site_points, platform_points;
  std::set<std::string> first_hosts;
  for (std::size_t i = 0; i < hosts.size(); ++i)
    if (first_hosts.insert(hosts[i]).second) site_points.push_back(i + 1);
  const std::vector<PlatformRequest> sent = platform_.requests();
  for (std::size_t i = 0; i + 1 < sent.size() && platform_points.empty(); ++i)
    if (is_goods_request(sent[i])) platform_points = {i + 1, i + 2};
  ASSERT_EQ(platform_points.size(), 2u);
  EXPECT_EQ(sent[platform_points[1] - 1].method, "pdd.goods.relation.set");

  // The n-th request of one kind kills the helper, as the fake reads it.
  std::atomic<int> kind{0};  // 1 source sites, 2 platform
  std::atomic<pid_t> child{0};
  std::atomic<std::size_t> seen{0}, at{0};
  const auto kill_at = [&](int k) {
    if (kind.load() != k || ++seen != at.load()) return;
    // The child may ask before the test has its process id in hand.
    for (int i = 0; i < 5000 && child.load() <= 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (const pid_t p = child.load(); p > 0) ::kill(p, SIGKILL);
  };
  sites_.watch([&](const FakeRequest&) { kill_at(1); });
  platform_.on_request([&](const PlatformRequest&) { kill_at(2); });
  for (const auto& [k, what, points] :
       {std::tuple{1, "source site request", site_points}, {2, "platform request", platform_points}}) {
    for (const std::size_t n : points) {
      SCOPED_TRACE(std::string("killed at ") + what + " " + std::to_string(n));
      kind = 0;
      seen = 0;
      at = n;
      kind = k;
      const pid_t pid = start_move(++round);
      ASSERT_GT(pid, 0);
      child = pid;
      const int status = wait_for(pid);
      kind = 0;
      child = 0;
      ASSERT_TRUE(WIFSIGNALED(status)) << how_it_ended(status);
      check_and_publish_again(round);
    }
  }
  sites_.watch({});
  platform_.on_request({});

  int landed = 0;
  for (int k = 0; k < kTimedKills; ++k) {
    SCOPED_TRACE("killed at " + std::to_string(2 * k + 1) + "/" + std::to_string(2 * kTimedKills) +
                 " of a move");
    const pid_t pid = start_move(++round);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(span * (2 * k + 1) / (2 * kTimedKills));
    ::kill(pid, SIGKILL);
    if (WIFSIGNALED(wait_for(pid))) ++landed;
    check_and_publish_again(round);
  }
  EXPECT_GT(landed, 0);
}

}  // namespace
