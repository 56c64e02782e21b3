/*
 * Plays a shop's goods and drafts behind three servers: the open platform's list and sale-status
 * methods, the back office's delete, goods-list and draft paths, and its own picture host. The
 * constructor hooks every handler (each capturing this) and starts the picture server, so the shop
 * answers as soon as it exists. Tests seed goods and drafts and arm faults, refusals or failing
 * pages, while the handlers read and change that state on server threads, all under mu_. Most
 * handlers first check their input and then log one line to operations_, so a test can assert the
 * order of calls. Picture requests for a held path wait on released_ until release() or
 * destruction.
 */
#include "tests/fakes/fake_shop.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "tests/support/image_samples.h"

namespace testsupport {

namespace {

using nlohmann::json;

// list serves at most this many goods per page: a page_size of 500 is cut to 100.
constexpr std::size_t kMaxPageSize = 100;

// At most 18 digits stays below 2^63, so the stoul and stoll calls that follow a passing check can
// neither throw nor overflow; empty text and any sign or blank fail.
bool digits(const std::string& s) {
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

FakeReply json_reply(const json& body) {
  return FakeReply{.body = body.dump(), .content_type = "application/json;charset=UTF-8"};
}

// success is true exactly when code is 1000000, the code every accepted back-office answer
// carries.
json office_answer(std::int64_t code, const std::string& message) {
  return json{{"success", code == 1000000}, {"error_code", code}, {"error_msg", message}};
}

}  // namespace

// pdd.goods.sale.status.set gets both a chooser and a body: choose_sale_answer runs first, and its
// own() lets sale_status build the answer, so an armed fault replaces the normal reply.
FakeShop::FakeShop(FakeOpenPlatform& platform, FakeBackOffice& office)
    : office_(office), picture_(samples::jpeg(samples::photo(40, 30))) {
  platform.on_method("pdd.goods.list.get", [this](const PlatformRequest& r) { return list(r); });
  platform.on_method("pdd.goods.sale.status.set",
                     [this](const PlatformRequest& r) { return sale_status(r); });
  platform.on_method_answer("pdd.goods.sale.status.set",
                            [this](const PlatformRequest& r) { return choose_sale_answer(r); });
  office.on_path("/plutus/api/plutus/bin/goods/delete",
                 [this](const FakeRequest& r) { return delete_goods(r); });
  office.on_path("/vodka/v2/mms/query/display/mall/goodsList",
                 [this](const FakeRequest& r) { return goods_list(r); });
  office.on_path("/glide/v2/mms/query/commit/list", [this](const FakeRequest& r) { return commit_list(r); });
  office.on_path("/glide/v2/mms/edit/commit/*", [this](const FakeRequest& r) { return commit_edit(r); });
  pictures_.on("GET", kImageHost, "/*", [this](const FakeRequest& r) { return picture(r); });
  pictures_.start();
}

// stopping_ is set under the lock before the wake-up, so any picture handler blocked on a held
// path sees it and returns before the server stops.
FakeShop::~FakeShop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  released_.notify_all();
  pictures_.stop();
}

// Goods without a picture get this shop's own URL for their id, so the image they list is served
// by picture().
void FakeShop::add_goods(ShopGoods goods) {
  if (goods.image_url.empty()) goods.image_url = picture_url(goods.id);
  std::lock_guard lock(mu_);
  goods_.push_back(std::move(goods));
}

// Ids run from first_id on: count 3 with first_id 100 adds 100, 101 and 102, named 商品100 to 商品102.
// A count of zero or less adds nothing.
void FakeShop::add_many(int count, std::int64_t first_id) {
  for (int i = 0; i < count; ++i) {
    const std::int64_t id = first_id + i;
    add_goods({.id = id, .name = u8"商品" + std::to_string(id)});
  }
}

void FakeShop::add_commit(ShopCommit commit) {
  std::lock_guard lock(mu_);
  commits_.push_back(commit);
}

std::vector<ShopGoods> FakeShop::goods() const {
  std::lock_guard lock(mu_);
  return goods_;
}

bool FakeShop::has_goods(std::int64_t id) const {
  std::lock_guard lock(mu_);
  for (const ShopGoods& g : goods_)
    if (g.id == id) return true;
  return false;
}

// For a repeated id only the first entry counts; an unknown id reads as not on sale.
bool FakeShop::on_sale(std::int64_t id) const {
  std::lock_guard lock(mu_);
  for (const ShopGoods& g : goods_)
    if (g.id == id) return g.on_sale;
  return false;
}

// A new fault for the same id replaces the old one, including its remaining times.
void FakeShop::fault(std::int64_t id, GoodsFault fault) {
  std::lock_guard lock(mu_);
  faults_[id] = std::move(fault);
}

void FakeShop::refuse_delete(std::int64_t id, std::int64_t code, std::string message) {
  std::lock_guard lock(mu_);
  delete_refusals_[id] = {code, std::move(message)};
}

void FakeShop::fail_goods_page(int page) {
  std::lock_guard lock(mu_);
  failed_goods_pages_.insert(page);
}

void FakeShop::fail_commit_lists() {
  std::lock_guard lock(mu_);
  failed_commit_lists_ = true;
}

void FakeShop::serve_same_page() {
  std::lock_guard lock(mu_);
  same_page_ = true;
}

void FakeShop::refuse_commit(std::int64_t id, std::int64_t code, std::string message) {
  std::lock_guard lock(mu_);
  commit_refusals_[id] = {code, std::move(message)};
}

std::vector<ShopCommit> FakeShop::commits() const {
  std::lock_guard lock(mu_);
  return commits_;
}

void FakeShop::break_deletes(FakeReply reply) {
  std::lock_guard lock(mu_);
  broken_delete_ = std::move(reply);
}

std::vector<std::string> FakeShop::operations() const {
  std::lock_guard lock(mu_);
  return operations_;
}

void FakeShop::clear_operations() {
  std::lock_guard lock(mu_);
  operations_.clear();
}

std::vector<FakeRequest> FakeShop::delete_requests() const {
  std::lock_guard lock(mu_);
  return deletes_;
}

// A refused request logs no operation. Goods come in the order they were added, filtered by
// on-sale state, and total_count counts all matches rather than the page.
std::string FakeShop::list(const PlatformRequest& r) {
  const std::string state = r.param("is_onsale"), page_text = r.param("page"),
                    size_text = r.param("page_size");
  if ((state != "0" && state != "1") || !digits(page_text) || !digits(size_text))
    return json{{"error_response", {{"error_code", kBadRequest}, {"error_msg", u8"参数错误"}}}}.dump();
  const std::size_t page = std::stoul(page_text),
                    size = std::min<std::size_t>(std::stoul(size_text), kMaxPageSize);
  std::lock_guard lock(mu_);
  operations_.push_back("list " + state + " " + page_text);
  std::vector<const ShopGoods*> matching;
  for (const ShopGoods& g : goods_)
    if (g.on_sale == (state == "1")) matching.push_back(&g);
  json list = json::array();
  // Pages count from 1: page 2 of size 10 serves indices 10 to 19, and page 0 serves an empty list
  // because the page > 0 test fails at once.
  for (std::size_t i = (page == 0 ? 0 : (page - 1) * size);
       page > 0 && i < matching.size() && i < page * size; ++i)
    list.push_back({{"goods_id", matching[i]->id},
                    {"goods_name", matching[i]->name},
                    {"image_url", matching[i]->image_url},
                    {"is_onsale", matching[i]->on_sale ? 1 : 0}});
  return json{{"goods_list_get_response", {{"goods_list", list}, {"total_count", matching.size()}}}}.dump();
}

// A fault with times 0 is spent and lets the method answer normally. A positive times counts down,
// so times 2 faults two requests and the third succeeds, while a negative times never counts down
// and faults every request. A non-numeric id falls through to sale_status, which refuses it.
PlatformAnswer FakeShop::choose_sale_answer(const PlatformRequest& r) {
  const std::string id = r.param("goods_id");
  if (!digits(id)) return PlatformAnswer::own();
  std::lock_guard lock(mu_);
  const auto it = faults_.find(std::stoll(id));
  if (it == faults_.end() || it->second.times == 0) return PlatformAnswer::own();
  GoodsFault& f = it->second;
  if (f.times > 0) --f.times;
  switch (f.kind) {
    case GoodsFault::Kind::error:
      return PlatformAnswer::error(f.code, f.message);
    case GoodsFault::Kind::too_frequent:
      return PlatformAnswer::too_frequent();
    case GoodsFault::Kind::malformed:
      return PlatformAnswer::malformed();
    case GoodsFault::Kind::http_error:
      return PlatformAnswer::http_error(500);
  }
  // Reached only for a Kind value outside the listed cases.
  return PlatformAnswer::own();
}

// The operation is logged before the lookup, so a request for an unknown id still appears in
// operations() and is then refused with kNoSuchGoods.
std::string FakeShop::sale_status(const PlatformRequest& r) {
  const std::string id = r.param("goods_id"), state = r.param("is_onsale");
  auto refuse = [](std::int64_t code, const std::string& message) {
    return json{{"error_response", {{"error_code", code}, {"error_msg", message}}}}.dump();
  };
  if (!digits(id) || (state != "0" && state != "1")) return refuse(kBadRequest, u8"参数错误");
  std::lock_guard lock(mu_);
  operations_.push_back("sale " + id + " " + state);
  for (ShopGoods& g : goods_) {
    if (g.id != std::stoll(id)) continue;
    g.on_sale = state == "1";
    return json{{"goods_sale_status_set_response", {{"is_success", true}}}}.dump();
  }
  return refuse(kNoSuchGoods, u8"商品不存在");
}

// Every request is kept in deletes_ and meets broken_delete_ before the session check, so a broken
// reply goes out even without a session. After that come the session, a JSON POST, a parsable body
// and its shape, and only then the logged operation.
FakeReply FakeShop::delete_goods(const FakeRequest& r) {
  {
    std::lock_guard lock(mu_);
    deletes_.push_back(r);
    if (broken_delete_) return *broken_delete_;
  }
  if (!office_.has_session(r)) return json_reply(office_answer(43001, u8"会话已过期"));
  if (r.method != "POST" || !r.header("Content-Type").starts_with("application/json"))
    return json_reply(office_answer(kBadRequest, u8"请求格式错误"));
  json body;
  try {
    body = json::parse(r.body);  // refuses bytes that are not UTF-8
  } catch (const json::exception&) {
    return json_reply(office_answer(kBadRequest, u8"请求体无法解析"));
  }
  // The body must have exactly these four members: integer goods_id and mall_id, string creator
  // and creator_id. A fifth member, or a numeric creator_id, makes it a parameter error.
  const bool shaped = body.is_object() && body.size() == 4 && body.contains("goods_id") &&
                      body["goods_id"].is_number_integer() && body.contains("mall_id") &&
                      body["mall_id"].is_number_integer() && body.contains("creator") &&
                      body["creator"].is_string() && body.contains("creator_id") &&
                      body["creator_id"].is_string();
  if (!shaped) return json_reply(office_answer(kBadRequest, u8"参数错误"));
  const std::int64_t id = body["goods_id"].get<std::int64_t>();
  std::lock_guard lock(mu_);
  operations_.push_back("delete " + std::to_string(id));
  // A refusal armed for this id wins over everything else, even when the goods is missing or on
  // sale.
  if (const auto it = delete_refusals_.find(id); it != delete_refusals_.end())
    return json_reply(office_answer(it->second.first, it->second.second));
  for (auto g = goods_.begin(); g != goods_.end(); ++g) {
    if (g->id != id) continue;
    // Goods on sale are kept; a test has to take them off sale through sale_status first.
    if (g->on_sale) return json_reply(office_answer(kOnSaleRefusal, u8"在售商品不能删除"));
    goods_.erase(g);
    return json_reply(office_answer(1000000, ""));
  }
  return json_reply(office_answer(kNoSuchGoods, u8"商品不存在"));
}

namespace {

// A back-office JSON body: an object, or nothing (a refusal follows).
std::optional<json> office_body(const FakeRequest& r) {
  if (r.method != "POST" || !r.header("Content-Type").starts_with("application/json")) return std::nullopt;
  try {
    json body = json::parse(r.body);
    if (body.is_object()) return body;
  } catch (const json::exception&) {
  }
  return std::nullopt;
}

}  // namespace

// Filters by on-sale state and, when sold_out is nonzero, keeps only sold-out goods. Matches are
// sorted by id from highest to lowest, and total counts all matches.
FakeReply FakeShop::goods_list(const FakeRequest& r) {
  auto refuse = [](std::int64_t code, const std::string& message) {
    return json_reply(
        json{{"success", false}, {"errorCode", code}, {"errorMsg", message}, {"result", nullptr}});
  };
  if (!office_.has_session(r)) return refuse(43001, u8"会话已过期");
  const std::optional<json> body = office_body(r);
  if (!body || !(*body)["is_onsale"].is_number_integer() || !(*body)["sold_out"].is_number_integer() ||
      !(*body)["page"].is_number_integer() || !(*body)["size"].is_number_integer() ||
      !(*body)["mall_id"].is_number_integer())
    return refuse(kBadRequest, u8"参数错误");
  const int on_sale = (*body)["is_onsale"].get<int>(), sold_out = (*body)["sold_out"].get<int>();
  const std::size_t size = (*body)["size"].get<std::size_t>();
  int page = (*body)["page"].get<int>();
  std::lock_guard lock(mu_);
  operations_.push_back("goods-list " + std::to_string(on_sale) + " " + std::to_string(sold_out) + " " +
                        std::to_string(page));
  // The failure check uses the page asked for, before same_page_ rewrites it, and the operation
  // log also records the requested page.
  if (failed_goods_pages_.count(page)) return refuse(5000, u8"系统繁忙");
  if (same_page_) page = 1;
  std::vector<const ShopGoods*> matching;
  for (const ShopGoods& g : goods_)
    if (g.on_sale == (on_sale == 1) && (sold_out == 0 || g.sold_out)) matching.push_back(&g);
  std::sort(matching.begin(), matching.end(),
            [](const ShopGoods* a, const ShopGoods* b) { return a->id > b->id; });
  json list = json::array();
  // Page 3 of size 20 serves indices 40 to 59. Page 0 or a negative page is served like page 1.
  for (std::size_t i = static_cast<std::size_t>(std::max(page - 1, 0)) * size;
       i < matching.size() && i < static_cast<std::size_t>(std::max(page, 1)) * size; ++i) {
    const ShopGoods& g = *matching[i];
    json item{{"goods_name", g.name}, {"image_url", g.image_url}};
    // A non-empty listed_id is sent as the id (a JSON string) in place of the numeric id.
    if (g.listed_id.empty())
      item["id"] = g.id;
    else
      item["id"] = g.listed_id;
    list.push_back(item);
  }
  return json_reply(json{{"success", true},
                         {"errorCode", 1000000},
                         {"errorMsg", nullptr},
                         {"result", {{"total", matching.size()}, {"goods_list", list}}}});
}

// Paging here is by offset, not page number: start 20 with length 10 serves matches 20 to 29.
// Drafts match when their numeric check_status, written as text, equals the requested string.
FakeReply FakeShop::commit_list(const FakeRequest& r) {
  if (!office_.has_session(r)) return json_reply(office_answer(43001, u8"会话已过期"));
  const std::optional<json> body = office_body(r);
  if (!body || !(*body)["start"].is_number_integer() || !(*body)["length"].is_number_integer() ||
      !(*body)["check_status"].is_string())
    return json_reply(office_answer(kBadRequest, u8"参数错误"));
  const std::size_t start = (*body)["start"].get<std::size_t>(),
                    length = (*body)["length"].get<std::size_t>();
  const std::string status = (*body)["check_status"].get<std::string>();
  std::lock_guard lock(mu_);
  operations_.push_back("commit-list " + status + " " + std::to_string(start));
  if (failed_commit_lists_) return json_reply(office_answer(5000, u8"系统繁忙"));
  std::vector<const ShopCommit*> matching;
  for (const ShopCommit& c : commits_)
    if (std::to_string(c.check_status) == status) matching.push_back(&c);
  json list = json::array();
  for (std::size_t i = start; i < matching.size() && i < start + length; ++i) {
    if (matching[i]->listed_id.empty())
      list.push_back({{"id", matching[i]->id}});
    else
      list.push_back({{"id", matching[i]->listed_id}});
  }
  json answer = office_answer(1000000, "");
  answer["result"] = {{"total", matching.size()}, {"list", list}};
  return json_reply(answer);
}

// The path after the prefix picks the action. With submit, the id comes from the string
// goods_commit_id in the body. With "<id>/delete", it comes from the path, and the body must be an
// empty object. Any other path leaves the id empty, so digits() turns it into a parameter error.
FakeReply FakeShop::commit_edit(const FakeRequest& r) {
  if (!office_.has_session(r)) return json_reply(office_answer(43001, u8"会话已过期"));
  const std::optional<json> body = office_body(r);
  if (!body) return json_reply(office_answer(kBadRequest, u8"参数错误"));
  constexpr std::string_view prefix = "/glide/v2/mms/edit/commit/";
  const std::string rest = r.path.substr(prefix.size());
  std::string id;
  bool submit = false;
  if (rest == "submit") {
    if (!(*body)["goods_commit_id"].is_string()) return json_reply(office_answer(kBadRequest, u8"参数错误"));
    id = (*body)["goods_commit_id"].get<std::string>();
    submit = true;
  } else if (rest.ends_with("/delete") && body->empty()) {
    // 7 is the length of "/delete": for the path "123/delete" this leaves "123".
    id = rest.substr(0, rest.size() - 7);
  }
  if (!digits(id)) return json_reply(office_answer(kBadRequest, u8"参数错误"));
  std::lock_guard lock(mu_);
  operations_.push_back((submit ? "commit-submit " : "commit-delete ") + id);
  const std::int64_t commit = std::stoll(id);
  // An armed refusal wins over the lookup, so even an unknown draft id gets the armed code.
  if (const auto it = commit_refusals_.find(commit); it != commit_refusals_.end())
    return json_reply(office_answer(it->second.first, it->second.second));
  for (auto c = commits_.begin(); c != commits_.end(); ++c) {
    if (c->id != commit) continue;
    // Submitting moves the draft to check_status 1, so it appears only in lists for "1". Deleting
    // removes it from every list.
    if (submit)
      c->check_status = 1;
    else
      commits_.erase(c);
    return json_reply(office_answer(1000000, ""));
  }
  return json_reply(office_answer(kNoSuchGoods, u8"草稿不存在"));
}

std::string FakeShop::picture_url(std::int64_t id) {
  return std::string("https://") + kImageHost + "/goods/" + std::to_string(id) + ".jpeg";
}

void FakeShop::set_picture(std::string bytes) {
  std::lock_guard lock(mu_);
  picture_ = std::move(bytes);
}

// Held paths are compared exactly with the request path, such as "/goods/5.jpeg" for the URL of
// goods 5.
void FakeShop::hold(const std::string& path) {
  std::lock_guard lock(mu_);
  held_.insert(path);
}

// Lets every held path go at once; a hold() made afterwards blocks new requests again.
void FakeShop::release() {
  {
    std::lock_guard lock(mu_);
    held_.clear();
  }
  released_.notify_all();
}

std::size_t FakeShop::picture_requests() const { return pictures_.request_count(); }

std::vector<std::string> FakeShop::picture_paths() const {
  std::vector<std::string> paths;
  for (const FakeRequest& r : pictures_.requests()) paths.push_back(r.path);
  return paths;
}

FakeHttpServer& FakeShop::pictures() { return pictures_; }

// Every path gets the same picture_ bytes. They are read under the lock, so set_picture changes
// the answers that follow, including those that were held.
FakeReply FakeShop::picture(const FakeRequest& r) {
  std::unique_lock lock(mu_);
  // The predicate is checked again on each wake-up, so a request waits until its own path is no
  // longer held or the shop is being destroyed.
  released_.wait(lock, [&] { return stopping_ || !held_.count(r.path); });
  return FakeReply{.body = picture_, .content_type = "image/jpeg"};
}

}  // namespace testsupport
