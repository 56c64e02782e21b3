// The Taobao and Tmall item sites of tests/fixtures/collect on loopback: item
// pages, their data and description hosts, and small JPEG pictures on the
// picture host, for tests that collect an item as the collector does.
#pragma once

#include <string>

#include "tests/fakes/fake_http_server.h"
#include "tests/support/test_home.h"

namespace testsupport {

struct FixtureItemSites {
  FakeHttpServer https{FakeHttpServer::Https};
  FakeHttpServer http{FakeHttpServer::Http};
  // `picture`: the bytes every picture address answers (a tiny grey JPEG
  // unless given; publishing needs pictures of at least 50 pixels a side).
  explicit FixtureItemSites(std::string picture = read_fixture("grey_128.jpg")) {
    https.on("GET", "item.taobao.com", "/item.htm",
             FakeReply{.body = read_fixture("collect/taobao_item.html")});
    https.on("GET", "detail.tmall.com", "/item.htm",
             FakeReply{.body = read_fixture("collect/tmall_item.html")});
    https.on("GET", "detailskip.taobao.com", "/service/getData/1/p2/item/detail/sib.htm",
             [](const FakeRequest& r) {
               const bool tmall = r.query.find("itemId=700200") != std::string::npos;
               return FakeReply{
                   .body = read_fixture(tmall ? "collect/tmall_sib.json" : "collect/taobao_sib.json")};
             });
    // Protocol-relative description locations are fetched over https.
    https.on("GET", "desc.example-cdn.com", "/desc/600100",
             FakeReply{.body = read_fixture("collect/taobao_desc.js")});
    https.on("GET", "desc.example-cdn.com", "/tm/700200.desc",
             FakeReply{.body = read_fixture("collect/tmall_desc.js")});
    const FakeReply reply{.body = std::move(picture), .content_type = "image/jpeg"};
    https.on("GET", "img.example-cdn.com", "/*", reply);
    http.on("GET", "img.example-cdn.com", "/*", reply);
    https.start();
    http.start();
  }
};

}  // namespace testsupport
