// The vendor service on a loopback HTTPS server at test hosts.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/fake_http_server.h"

namespace testsupport {

// The vendor service: writes its "服务" settings and serves the version page,
// the notice page (each at its primary address in GB18030 and at its fallback
// address in UTF-8), the category list and the files under the file base that
// version fields 2 and 3 name.
class FakeVendor {
 public:
  static constexpr const char* kHost = "vendor.larkspan.test";
  // The vendor's public web site: the fallback pages, home and download pages.
  static constexpr const char* kSiteHost = "www.vendor.larkspan.test";
  static constexpr const char* kTitleSuffix = "-拼购助手官网";
  static constexpr const char* kSupportLine = "客服QQ：10000";

  // How one version page answers.
  enum class Page { Sections, NoBars, Missing };

  FakeVendor();  // started, and the vendor configured
  void set_category_list(std::string bytes, int status = 200);
  std::size_t count() const { return server_.request_count(); }
  // For routes of further vendor files.
  FakeHttpServer& server() { return server_; }

  // 21 fields announcing `version`: field 1 the same tag, fields 2 and 3 the
  // file base, every other field "0".
  static std::vector<std::string> fields(const std::string& version = "4.8.5");
  // "https://vendor.larkspan.test/vendor-files/" + name.
  static std::string file_url(const std::string& name);
  static std::string home_page();
  static std::string download_site();

  // The version section of both pages; each page may instead hold a section
  // without "|" or be missing altogether.
  void set_version_page(std::vector<std::string> fields, Page primary = Page::Sections,
                        Page fallback = Page::Sections);
  // The "sha256" section beside the version section ("" leaves it out).
  void set_digest(std::string digest);
  // A section of the notice page ("" is the general notice, "kefu" the contact line).
  void set_notice(const std::string& key, std::string text);
  // A file under the file base.
  void set_file(const std::string& name, std::string bytes, int status = 200);
  void set_file_reply(const std::string& name, FakeReply reply);

 private:
  FakeReply version_reply(bool primary) const;
  FakeReply notice_reply(bool primary) const;

  mutable std::mutex mu_;
  FakeReply list_;
  std::vector<std::string> fields_;
  Page primary_ = Page::Missing, fallback_ = Page::Missing;
  std::string digest_;
  std::map<std::string, std::string> notices_;
  std::map<std::string, FakeReply> files_;
  FakeHttpServer server_{FakeHttpServer::Https};
};

}  // namespace testsupport
