// The Taobao and Tmall item sites of tests/fixtures/collect on loopback: item
// pages, their data and description hosts, and small JPEG pictures on the
// picture host, for tests that collect an item as the collector does.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/fakes/fake_http_server.h"
#include "tests/support/test_home.h"

namespace testsupport {

struct FixtureItemSites {
  FakeHttpServer https{FakeHttpServer::Https};
  FakeHttpServer http{FakeHttpServer::Http};
  // `picture`: the bytes every picture address answers (a tiny grey JPEG
  // unless given; publishing needs pictures of at least 50 pixels a side),
  // a byte every `picture_drip` when that is above 0.
  explicit FixtureItemSites(std::string picture = read_fixture("grey_128.jpg"),
                            std::chrono::milliseconds picture_drip = {}) {
    https.on("GET", "item.taobao.com", "/item.htm",
             serve(FakeReply{.body = read_fixture("collect/taobao_item.html")}));
    https.on("GET", "detail.tmall.com", "/item.htm",
             serve(FakeReply{.body = read_fixture("collect/tmall_item.html")}));
    https.on("GET", "detailskip.taobao.com", "/service/getData/1/p2/item/detail/sib.htm",
             [this](const FakeRequest& r) {
               seen(r);
               const bool tmall = r.query.find("itemId=700200") != std::string::npos;
               return FakeReply{
                   .body = read_fixture(tmall ? "collect/tmall_sib.json" : "collect/taobao_sib.json")};
             });
    // Protocol-relative description locations are fetched over https.
    https.on("GET", "desc.example-cdn.com", "/desc/600100",
             serve(FakeReply{.body = read_fixture("collect/taobao_desc.js")}));
    https.on("GET", "desc.example-cdn.com", "/tm/700200.desc",
             serve(FakeReply{.body = read_fixture("collect/tmall_desc.js")}));
    const FakeReply reply{.body = std::move(picture), .content_type = "image/jpeg", .drip = picture_drip};
    const FakeHandler pictures = [this, reply](const FakeRequest& r) {
      seen(r);
      std::lock_guard lock(watch_lock_);
      for (const auto& [path, special] : picture_replies_)
        if (r.path.starts_with(path)) return special;
      return reply;
    };
    https.on("GET", "img.example-cdn.com", "/*", pictures);
    http.on("GET", "img.example-cdn.com", "/*", pictures);
    https.start();
    http.start();
  }
  ~FixtureItemSites() {
    https.stop();
    http.stop();
  }

  // The picture host answers `reply` for the pictures whose path starts with
  // `path` ("/bao/main2.jpg"), in place of the picture given at construction.
  void picture_at(std::string path, FakeReply reply) {
    std::lock_guard lock(watch_lock_);
    picture_replies_.emplace_back(std::move(path), std::move(reply));
  }

  // Called on the servers' threads with every request before it is answered
  // (a test kills a child process from here); empty: none.
  void watch(std::function<void(const FakeRequest&)> watcher) {
    std::lock_guard lock(watch_lock_);
    watcher_ = std::move(watcher);
  }

 private:
  void seen(const FakeRequest& r) {
    std::function<void(const FakeRequest&)> watcher;
    {
      std::lock_guard lock(watch_lock_);
      watcher = watcher_;
    }
    if (watcher) watcher(r);
  }
  FakeHandler serve(FakeReply reply) {
    return [this, reply = std::move(reply)](const FakeRequest& r) {
      seen(r);
      return reply;
    };
  }

  std::mutex watch_lock_;
  std::function<void(const FakeRequest&)> watcher_;
  std::vector<std::pair<std::string, FakeReply>> picture_replies_;
};

}  // namespace testsupport
