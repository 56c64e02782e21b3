// A small stateful HTTP client used synchronously: one session, one connection
// and one request at a time. Used for the updater download, whose progress it
// reports from a monitor thread while the transfer runs on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rt {
class HttpTransfer;
}

namespace lark {

// Called on the transfer's monitor thread, never on the caller's thread, with
// the caller's user value, the total length, the bytes done so far and the
// milliseconds elapsed since the transfer began. The references are valid only
// during the call; the callback must not use the client.
using ProgressCallback =
    std::function<void(int user_value, std::int64_t& total, std::int64_t& done, std::int64_t& elapsed)>;

// How a URL is taken apart (host in lower case, path with its query, letter case kept).
struct WinHttpUrlParts {
  bool secure = false;
  std::string host;
  int port = 80;
  std::string path = "/";
};
WinHttpUrlParts split_winhttp_url(std::string_view url);

class WinHttpClient {
 public:
  WinHttpClient();   // init
  ~WinHttpClient();  // destroy: closes
  // A copy takes the settings (proxy, credentials, last headers and body) but
  // no session, connection or request: those stay with the source alone.
  WinHttpClient(const WinHttpClient& other);
  WinHttpClient& operator=(const WinHttpClient& other);

  bool set_option(int option, int value);  // needs an open request
  bool set_proxy(std::string_view proxy, std::string_view user = {}, std::string_view password = {});
  bool set_timeouts(int milliseconds);  // needs the session (after open)
  bool set_credentials(std::string_view user, std::string_view password);
  bool open(std::string_view method, std::string_view url);
  bool add_header(std::string_view name, std::string_view value);  // sent as "name:value"
  [[nodiscard]] bool send(std::string_view body = {}, ProgressCallback callback = {}, int user_value = 0);
  // Streams the body into folder/file_name. True only for a 2xx answer whose
  // every announced byte was written; otherwise no file is left behind.
  [[nodiscard]] bool save_body_to_file(std::string_view folder, std::string_view file_name,
                                       ProgressCallback callback = {}, int user_value = 0);
  std::string body();
  std::string body_text();  // UTF-8 body up to its first zero byte, as program text
  std::string cookies(std::string_view name = {}, bool value_only = false, int cut = 0);
  std::string location();
  std::string header(std::string_view name);  // the whole raw header text when absent
  bool close();

  // Option numbers that set_option understands; others are accepted and ignored.
  static constexpr int kOptionDisableFeature = 63;  // value bit 2: no automatic redirects
  static constexpr int kOptionRedirectPolicy = 88;  // value 0: never redirect

 private:
  bool platform_ = true;
  std::string settings_[8];  // 1 proxy, 2-3 proxy user/password, 4-5 user/password, 6 raw headers, 7 body
  bool session_ = false;
  std::string session_proxy_;
  long timeout_ms_ = 0;
  std::string url_, method_;
  bool connected_ = false;
  bool follow_redirects_ = true;
  std::unique_ptr<rt::HttpTransfer> request_;
  std::vector<std::pair<std::string, std::string>> added_headers_;
  bool sent_ = false;
  bool body_consumed_ = false;
};

}  // namespace lark
