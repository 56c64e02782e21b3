/*
 * Stands up the vendor service for tests. The constructor writes the vendor's settings under "服务"
 * into Config.ini in the program folder, registers the routes on an HTTPS fake server and starts
 * it. The setters store the category list, version fields, page modes, digest, notices and files
 * under one mutex. The route handlers read that same state under the mutex as each request
 * arrives, so a test may change the answers while the server runs. The version and notice pages
 * are rebuilt on every request: the primary host sends the text as built, and the site host sends
 * it converted to UTF-8.
 */
#include "tests/fakes/fake_vendor.h"

#include <gtest/gtest.h>

#include "foundation/vendor_service.h"
#include "runtime/files.h"
#include "runtime/ini.h"
#include "runtime/text.h"

namespace testsupport {
namespace {

constexpr const char* kAppCode = "larkspan2";

// Wraps one section between matching markers: key "sha256" with text "ab" gives
// "larkspan2sha256Start===ab===Endsha256larkspan2"; the version section uses the empty key.
std::string section(const std::string& key, const std::string& text) {
  return std::string(kAppCode) + key + "Start===" + text + "===End" + key + kAppCode;
}

std::string site_url(const char* path) { return std::string("https://") + FakeVendor::kSiteHost + path; }

}  // namespace

FakeVendor::FakeVendor() {
  // Each write is an expectation, so a failed write fails the test and names its key, but
  // construction carries on.
  const std::string ini = rt::join_path(rt::program_folder(), "Config.ini");
  const std::pair<const char*, std::string> settings[] = {
      {lark::kVendorHostKey, kHost},
      {lark::kVendorVersionFallbackKey, site_url("/banben.html")},
      {lark::kVendorNoticeFallbackKey, site_url("/tongzhi.html")},
      {lark::kVendorHomePageKey, home_page()},
      {lark::kTitleSuffixKey, kTitleSuffix},
      {lark::kSupportLineKey, kSupportLine},
      {lark::kDownloadSiteKey, download_site()},
  };
  for (const auto& [key, value] : settings) EXPECT_TRUE(rt::ini_write(ini, "服务", key, value)) << key;

  server_.on("GET", kHost, "/brdapp/zujian/Pdd_Categories.txt", [this](const FakeRequest&) {
    // The reply is copied under the lock, so a concurrent set_category_list cannot change it
    // halfway; before any call it is a default FakeReply.
    std::lock_guard lock(mu_);
    return list_;
  });
  // The primary and fallback pages share one builder, and its flag picks both the page mode and
  // the text encoding.
  server_.on("GET", kHost, "/brdapp/banben.php", [this](const FakeRequest&) { return version_reply(true); });
  server_.on("GET", kSiteHost, "/banben.html", [this](const FakeRequest&) { return version_reply(false); });
  server_.on("GET", kHost, "/brdapp/tongzhi.php", [this](const FakeRequest&) { return notice_reply(true); });
  server_.on("GET", kSiteHost, "/tongzhi.html", [this](const FakeRequest&) { return notice_reply(false); });
  // A prefix of its own, so that tests adding routes of their own under
  // other paths are not shadowed by this one.
  server_.on("GET", kHost, "/vendor-files/*", [this](const FakeRequest& request) {
    std::lock_guard lock(mu_);
    const auto it = files_.find(request.path.substr(std::string_view("/vendor-files/").size()));
    return it == files_.end() ? FakeReply{.status = 404, .body = "not found"} : it->second;
  });
  // Started only after every route is registered, so no request can arrive before its handler
  // exists.
  server_.start();
}

void FakeVendor::set_category_list(std::string bytes, int status) {
  std::lock_guard lock(mu_);
  list_.body = std::move(bytes);
  list_.status = status;
  list_.content_type = "text/plain";
}

std::vector<std::string> FakeVendor::fields(const std::string& version) {
  std::vector<std::string> all(21, "0");
  all[0] = all[1] = version;
  all[2] = std::string("https://") + kHost + "/";
  all[3] = "vendor-files/";
  return all;
}

std::string FakeVendor::file_url(const std::string& name) {
  return std::string("https://") + kHost + "/vendor-files/" + name;
}
std::string FakeVendor::home_page() { return site_url("/"); }
std::string FakeVendor::download_site() { return site_url("/download.html"); }

void FakeVendor::set_version_page(std::vector<std::string> fields, Page primary, Page fallback) {
  std::lock_guard lock(mu_);
  fields_ = std::move(fields);
  // Until this is called both modes are Missing, so both version addresses answer 404.
  primary_ = primary;
  fallback_ = fallback;
}

void FakeVendor::set_digest(std::string digest) {
  std::lock_guard lock(mu_);
  digest_ = std::move(digest);
}

void FakeVendor::set_notice(const std::string& key, std::string text) {
  std::lock_guard lock(mu_);
  notices_[key] = std::move(text);
}

void FakeVendor::set_file(const std::string& name, std::string bytes, int status) {
  set_file_reply(
      name,
      FakeReply{.status = status, .body = std::move(bytes), .content_type = "application/octet-stream"});
}

void FakeVendor::set_file_reply(const std::string& name, FakeReply reply) {
  std::lock_guard lock(mu_);
  // A later call for the same name replaces the earlier reply.
  files_[name] = std::move(reply);
}

FakeReply FakeVendor::version_reply(bool primary) const {
  std::lock_guard lock(mu_);
  // NoBars puts the maintenance text where the joined fields would go, so that section holds no
  // "|".
  const Page page = primary ? primary_ : fallback_;
  if (page == Page::Missing) return FakeReply{.status = 404, .body = "not found"};
  std::string joined;
  // No bar comes before the first field: {"a","b","c"} gives "a|b|c".
  for (std::size_t i = 0; i < fields_.size(); ++i) joined += (i ? "|" : "") + fields_[i];
  std::string text = "<html>" + section("", page == Page::Sections ? joined : "系统维护中") + "\r\n";
  // An empty digest leaves the sha256 section out entirely.
  if (!digest_.empty()) text += section("sha256", digest_) + "\r\n";
  text += "</html>";
  return FakeReply{.body = primary ? text : rt::gb_to_utf8(text), .content_type = "text/html"};
}

FakeReply FakeVendor::notice_reply(bool primary) const {
  std::lock_guard lock(mu_);
  std::string text;
  // Sections follow the map's key order, one per line; with no notices the page is empty but still
  // answers.
  for (const auto& [key, notice] : notices_) text += section(key, notice) + "\r\n";
  return FakeReply{.body = primary ? text : rt::gb_to_utf8(text), .content_type = "text/html"};
}

}  // namespace testsupport
