// The goods of one shop behind the loopback platform: the router's goods list
// and sale-status methods, the back office's goods paths and a picture host at
// a real CDN name. Every change a request makes lands in the model, so a test
// reads the shop's state afterwards instead of counting calls.
//
//   testsupport::FakeOpenPlatform platform;
//   platform.start();
//   testsupport::FakeBackOffice office;
//   office.set_session_cookie("PASS_ID=1");
//   testsupport::FakeShop shop(platform, office);
//   shop.add_goods({.id = 101, .name = u8"连衣裙"});
//
// Texts are UTF-8, as on the wire.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/fakes/fake_back_office.h"
#include "tests/fakes/fake_open_platform.h"

namespace testsupport {

struct ShopGoods {
  std::int64_t id = 0;
  std::string name;
  std::string image_url;  // empty: the picture host's address for the id
  bool on_sale = true;
  bool sold_out = false;
  std::string listed_id;  // the back office's goods list shows this id instead (a broken id)
};

struct ShopCommit {
  std::int64_t id = 0;
  int check_status = 0;   // 0 editing, 1 submitted, 3 rejected
  std::string listed_id;  // the commit list shows this id instead
};

// How the router answers a sale-status request for one goods id.
struct GoodsFault {
  enum class Kind { error, too_frequent, malformed, http_error };
  Kind kind = Kind::error;
  std::int64_t code = 0;
  std::string message;
  int times = 1;  // -1: every time
};

class FakeShop {
 public:
  static constexpr const char* kImageHost = "t00img.yangkeduo.com";
  static constexpr std::int64_t kOnSaleRefusal = 2000012;
  static constexpr std::int64_t kNoSuchGoods = 2000010;
  static constexpr std::int64_t kBadRequest = 4000000;

  // Serves the platform's goods methods and the office's goods paths; the
  // picture host is started here.
  FakeShop(FakeOpenPlatform& platform, FakeBackOffice& office);
  ~FakeShop();
  FakeShop(const FakeShop&) = delete;
  FakeShop& operator=(const FakeShop&) = delete;

  void add_goods(ShopGoods goods);
  // `count` goods with ids from `first_id`, names "商品<id>", on sale.
  void add_many(int count, std::int64_t first_id = 1000);
  void add_commit(ShopCommit commit);
  std::vector<ShopGoods> goods() const;
  bool has_goods(std::int64_t id) const;
  bool on_sale(std::int64_t id) const;

  void fault(std::int64_t id, GoodsFault fault);
  // Back-office deletion of this id answers with this code and message.
  void refuse_delete(std::int64_t id, std::int64_t code, std::string message);

  // The back office's lists: this page of the goods list (or every commit
  // list read) answers an error; the goods list serves page 1 whatever is
  // asked.
  void fail_goods_page(int page);
  void fail_commit_lists();
  void serve_same_page();
  // A commit delete or submit of this id answers this code and message.
  void refuse_commit(std::int64_t id, std::int64_t code, std::string message);
  std::vector<ShopCommit> commits() const;

  // Every back-office deletion answers this instead (a cut-off or non-JSON answer).
  void break_deletes(FakeReply reply);

  // What was done, in order: "list <is_onsale> <page>", "sale <id> <is_onsale>",
  // "delete <id>", "goods-list <is_onsale> <sold_out> <page>",
  // "commit-list <check_status> <start>", "commit-delete <id>", "commit-submit <id>".
  std::vector<std::string> operations() const;
  void clear_operations();
  // Back-office delete requests as received.
  std::vector<FakeRequest> delete_requests() const;

  // ---- the picture host
  static std::string picture_url(std::int64_t id);
  // What every picture path answers (a small JPEG unless set).
  void set_picture(std::string bytes);
  // Requests of these paths wait until release() (or the host stops).
  void hold(const std::string& path);
  void release();
  std::size_t picture_requests() const;
  std::vector<std::string> picture_paths() const;
  FakeHttpServer& pictures();

 private:
  std::string list(const PlatformRequest& request);
  std::string sale_status(const PlatformRequest& request);
  PlatformAnswer choose_sale_answer(const PlatformRequest& request);
  FakeReply delete_goods(const FakeRequest& request);
  FakeReply picture(const FakeRequest& request);
  FakeReply goods_list(const FakeRequest& request);
  FakeReply commit_list(const FakeRequest& request);
  FakeReply commit_edit(const FakeRequest& request);

  FakeBackOffice& office_;
  mutable std::mutex mu_;
  std::condition_variable released_;
  std::vector<ShopGoods> goods_;
  std::vector<ShopCommit> commits_;
  std::map<std::int64_t, GoodsFault> faults_;
  std::map<std::int64_t, std::pair<std::int64_t, std::string>> delete_refusals_;
  std::vector<std::string> operations_;
  std::vector<FakeRequest> deletes_;
  std::optional<FakeReply> broken_delete_;
  std::set<int> failed_goods_pages_;
  bool failed_commit_lists_ = false;
  bool same_page_ = false;
  std::map<std::int64_t, std::pair<std::int64_t, std::string>> commit_refusals_;
  std::string picture_;
  std::set<std::string> held_;
  bool stopping_ = false;
  FakeHttpServer pictures_{FakeHttpServer::Https};
};

}  // namespace testsupport
