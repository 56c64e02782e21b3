/*
 * Sends one HTTP request at a time through rt::HttpTransfer and reads its answer. open parses the
 * URL and starts a session, add_header and set_option shape the request, and send runs the
 * transfer and keeps its raw headers; body, save_body_to_file, header, location and cookies then
 * read what it left. The settings_ strings are the shared state: slots 1 to 5 hold the proxy and
 * credentials, slot 6 the raw response headers and slot 7 the cached body. Options, headers and
 * timeouts are refused before a successful open, and the body can be taken once, either into
 * memory or into a file. Progress reaches the caller through a ProgressMonitor job that polls a
 * shared counter.
 */
#include "foundation/win_http_client.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "runtime/files.h"
#include "runtime/http.h"
#include "runtime/jobs.h"
#include "runtime/text.h"

namespace lark {

namespace {

// Uploads go in 2048-byte pieces; saved downloads are read 5120 bytes at a time and in-memory
// bodies 10240 bytes at a time.
constexpr std::size_t kUploadPiece = 2048;
constexpr std::size_t kSaveRead = 5120;
constexpr std::size_t kBodyRead = 10240;
// A negative done value that no byte count can take; finish stores it to tell the monitor the
// transfer is over.
constexpr std::int64_t kEndMarker = -768;

// Only A to Z change, so the text keeps its length and positions found in it match the URL as
// written, which split_winhttp_url relies on.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// What one transfer shares with its monitor thread. The transferring thread
// writes done and elapsed; the monitor only reads them.
struct TransferProgress {
  ProgressCallback callback;
  int user_value = 0;
  std::atomic<std::int64_t> total{0};
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> elapsed{0};
  std::atomic<std::int64_t> final_done{0};  // what the last call reports as done
  std::chrono::steady_clock::time_point noted;

  // Adds the time since the last note to elapsed and publishes `value` as done.
  void advance(std::int64_t value) {
    // Runs only on the transferring thread, so noted needs no atomic; the first interval is
    // counted from the monitor's construction.
    auto now = std::chrono::steady_clock::now();
    elapsed += std::chrono::duration_cast<std::chrono::milliseconds>(now - noted).count();
    noted = now;
    done = value;
  }
};

// Calls the callback whenever done has grown, at most every 10 ms, and once
// more at the end with the final count. Joined before the transfer returns,
// so no call outlives it.
class ProgressMonitor {
 public:
  // Every field is filled before the job starts, so the monitor never reads an unset total or
  // callback.
  ProgressMonitor(ProgressCallback callback, int user_value, std::int64_t total) {
    progress_.callback = std::move(callback);
    progress_.user_value = user_value;
    progress_.total = total;
    progress_.final_done = total;
    progress_.noted = std::chrono::steady_clock::now();
    job_ = rt::Job::start([this] { run(); });
  }
  ~ProgressMonitor() { abandon(); }

  TransferProgress& progress() { return progress_; }
  // final_done is stored before the end marker, and the monitor reads it only after seeing the
  // marker, so the last callback reports the right count; wait then joins the job.
  void finish(std::int64_t final_done) {
    progress_.final_done = final_done;
    progress_.done = kEndMarker;
    job_.wait();
  }
  // Stops the monitor without a final callback; used when a transfer fails and by the destructor.
  void abandon() { job_.stop(); }

 private:
  // Polls every 10 ms. A grown done gives one callback with the elapsed time so far. The end
  // marker gives the last callback, with final_done and the elapsed time of the last report plus
  // 50, or 0 when nothing was reported; reports at 40 and 120 ms followed by finish(5000) end with
  // 5000 at 170 ms.
  void run() {
    std::int64_t previous = 0, final_elapsed = 0;
    for (;;) {
      std::int64_t done = progress_.done;
      if (done >= 0 && done > previous) {
        std::int64_t total = progress_.total, seen = done, elapsed = progress_.elapsed;
        progress_.callback(progress_.user_value, total, seen, elapsed);
        final_elapsed = progress_.elapsed + 50;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else if (done == kEndMarker) {
        std::int64_t total = progress_.total, seen = progress_.final_done, elapsed = final_elapsed;
        progress_.callback(progress_.user_value, total, seen, elapsed);
        return;
      } else if (rt::job_stop_requested()) {
        return;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      previous = done;
    }
  }

  TransferProgress progress_;
  rt::Job job_;  // last: stopped before the progress it reads goes
};

}  // namespace

WinHttpUrlParts split_winhttp_url(std::string_view url) {
  WinHttpUrlParts parts;
  std::string lower = lower_ascii(url);
  parts.secure = lower.compare(0, 5, "https") == 0;
  std::size_t begin = lower.starts_with("http://") ? 7 : lower.starts_with("https://") ? 8 : 0;
  std::size_t end = lower.find('/', begin);
  std::string host_port = lower.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  std::size_t colon = host_port.find(':');
  parts.host = host_port.substr(0, colon);
  if (colon != std::string::npos) {
    parts.port = std::atoi(host_port.c_str() + colon + 1);
  } else {
    parts.port = parts.secure ? 443 : 80;
  }
  // The host is found again in the URL as written, so the path keeps its letter
  // case; from where the host begins, or a host such as "h" is found in "http".
  std::size_t host_at = lower.find(parts.host, begin);
  std::size_t slash = host_at == std::string::npos ? std::string::npos : url.find('/', host_at);
  parts.path = slash == std::string::npos ? "/" : std::string(url.substr(slash));
  return parts;
}

WinHttpClient::WinHttpClient() = default;

WinHttpClient::~WinHttpClient() { close(); }

// A copy takes platform_ and all eight settings strings, including the other's raw headers and
// cached body, but no session, request or added headers; it must be opened before it sends.
WinHttpClient::WinHttpClient(const WinHttpClient& other) { *this = other; }

WinHttpClient& WinHttpClient::operator=(const WinHttpClient& other) {
  if (this == &other) return *this;
  close();
  platform_ = other.platform_;
  for (int i = 0; i < 8; ++i) settings_[i] = other.settings_[i];
  return *this;
}

// Works only between a successful open and the next one, since open turns redirects back on; once
// connected, every option returns true.
bool WinHttpClient::set_option(int option, int value) {
  if (!connected_) return false;
  if (option == kOptionDisableFeature && (value & 2)) follow_redirects_ = false;
  if (option == kOptionRedirectPolicy) follow_redirects_ = value != 0;
  // Options that would switch certificate checks off are accepted and not applied.
  return true;
}

// The proxy enters the session only at the first open after a close, so a later change waits for
// close; the proxy user and password are read at each send.
bool WinHttpClient::set_proxy(std::string_view proxy, std::string_view user, std::string_view password) {
  settings_[1] = proxy;
  settings_[2] = user;
  settings_[3] = password;
  return platform_;
}

// Needs a session, so it works only after open. The value serves as both timeouts given to the
// transfer, and 0 or less keeps the 60000 and 30000 ms defaults.
bool WinHttpClient::set_timeouts(int milliseconds) {
  if (!session_) return false;
  timeout_ms_ = milliseconds;
  return true;
}

bool WinHttpClient::set_credentials(std::string_view user, std::string_view password) {
  settings_[4] = user;
  settings_[5] = password;
  return platform_;
}

bool WinHttpClient::open(std::string_view method, std::string_view url) {
  WinHttpUrlParts parts = split_winhttp_url(url);
  if (!session_) {
    session_ = true;
    session_proxy_ = settings_[1];
  }
  connected_ = false;
  request_.reset();
  if (parts.host.empty() || parts.port <= 0 || parts.port > 65535) {
    session_ = false;
    session_proxy_.clear();
    return false;
  }
  url_ = (parts.secure ? "https://" : "http://") + parts.host + ":" + std::to_string(parts.port) + parts.path;
  method_ = std::string(method);
  for (char& c : method_)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  added_headers_.clear();
  follow_redirects_ = true;
  connected_ = true;
  sent_ = false;
  return platform_;
}

// Headers pile up in call order, duplicates included, until the next open.
bool WinHttpClient::add_header(std::string_view name, std::string_view value) {
  if (!connected_) return false;
  added_headers_.emplace_back(std::string(name), std::string(value));
  return true;
}

// The previous answer's headers and body are cleared even when no request is open, so a failed
// send leaves nothing of an older response.
bool WinHttpClient::send(std::string_view body, ProgressCallback callback, int user_value) {
  settings_[6].clear();
  settings_[7].clear();
  body_consumed_ = false;
  if (!connected_) return false;
  request_ = std::make_unique<rt::HttpTransfer>();
  rt::HttpTransfer& transfer = *request_;
  transfer.set_method(method_);
  transfer.set_url(url_);
  for (const auto& [name, value] : added_headers_) transfer.set_header(name, value, false);
  transfer.set_follow_redirects(follow_redirects_);
  // The client that saves bodies to files: update packages are its largest.
  transfer.set_body_kind(rt::HttpBodyKind::Package);
  transfer.set_proxy(session_proxy_);
  if (!settings_[2].empty()) transfer.set_proxy_credentials(settings_[2], settings_[3]);
  if (!settings_[4].empty()) transfer.set_server_credentials(settings_[4], settings_[5]);
  transfer.set_timeouts(timeout_ms_ > 0 ? timeout_ms_ : 60000, timeout_ms_ > 0 ? timeout_ms_ : 30000);

  const std::size_t length = body.size();
  const std::size_t first = length % kUploadPiece;
  std::unique_ptr<ProgressMonitor> monitor;
  if (callback) monitor = std::make_unique<ProgressMonitor>(callback, user_value, std::int64_t(length));
  // An empty body is sent only for POST and PUT; other methods with no body send none.
  if (length > 0 || method_ == "POST" || method_ == "PUT") {
    // The remainder goes first, then whole pieces; done is each piece's offset
    // before it is handed over.
    auto offset = std::make_shared<std::size_t>(0);
    // For 5000 bytes the pieces are 904, 2048 and 2048. Done is published as 904 and 2952 before
    // the two whole pieces, and finish reports 5000.
    TransferProgress* progress = monitor ? &monitor->progress() : nullptr;
    std::string bytes(body);
    // The reader keeps its own copy of the body, and the offset sits behind a shared pointer
    // because the lambda's call operator is const and cannot change a captured value.
    transfer.set_body(std::int64_t(length), [bytes, offset, first, progress](char* out, std::size_t max) {
      std::size_t at = *offset;
      if (at >= bytes.size()) return std::size_t{0};
      std::size_t n = at == 0 && first > 0 ? first : kUploadPiece;
      // When the transfer asks for less than a piece, the offset moves by what was given and the
      // next call goes on from there.
      if (n > max) n = max;
      if (progress && !(at == 0 && first > 0)) progress->advance(std::int64_t(at));
      bytes.copy(out, n, at);
      *offset = at + n;
      return n;
    });
  }
  // A false start without failed() still goes on as answered; only a failure skips the final
  // callback and the headers.
  bool answered = transfer.start();
  if (!answered && transfer.failed()) {
    if (monitor) monitor->abandon();
    return false;
  }
  // Headers are kept and sent_ is set only past this point, so body() and save_body_to_file read
  // nothing after a failed send.
  if (monitor) monitor->finish(std::int64_t(length));
  settings_[6] = transfer.raw_headers();
  sent_ = true;
  return platform_;
}

// Needs an existing folder, a sent request and a Content-Length of leading digits. A missing
// header makes header() return all raw headers, which parse to 0 unless they begin with a digit,
// and so refuse.
bool WinHttpClient::save_body_to_file(std::string_view folder, std::string_view file_name,
                                      ProgressCallback callback, int user_value) {
  if (!rt::dir_exists(folder)) return false;
  std::string path(folder);
  if (!path.ends_with('/')) path += '/';
  path += file_name;
  std::string length_text = header("Content-Length");
  std::int64_t total = 0;
  for (char c : length_text) {
    if (c < '0' || c > '9') break;
    total = total * 10 + (c - '0');
  }
  std::unique_ptr<ProgressMonitor> monitor;
  // When the refusal below returns, the monitor made here is stopped by its destructor with no
  // callback.
  if (callback && total > 0) monitor = std::make_unique<ProgressMonitor>(callback, user_value, total);
  if (total <= 0 || !request_ || !sent_) return false;

  std::FILE* file = std::fopen(rt::native_path(path).c_str(), "wb");
  std::int64_t received = 0;
  bool written = file != nullptr;
  char buffer[kSaveRead];
  long n;
  // Reading goes on after a failed write or an unopened file, so the body is still drained and
  // counted.
  while ((n = request_->read(buffer, sizeof buffer)) > 0) {
    if (file && std::fwrite(buffer, 1, std::size_t(n), file) != std::size_t(n)) written = false;
    received += n;
    if (monitor) monitor->progress().advance(received);
  }
  body_consumed_ = true;
  if (file && std::fclose(file) != 0) written = false;
  int status = request_->status();
  // Every write must succeed, the last read must return 0 rather than an error, exactly
  // Content-Length bytes must arrive and the status must be 2xx; an error page of the right length
  // still fails.
  bool complete = written && n == 0 && received == total && status >= 200 && status < 300;
  if (monitor) monitor->finish(complete ? total : received);
  // An error page or a cut-off download is no package: leave nothing behind.
  if (file && !complete) rt::delete_file(path);
  return complete;
}

// Reads the rest of the body once and caches it in settings_[7], and later calls return the cache.
// Nothing is read before send, after a failed send or after save_body_to_file.
std::string WinHttpClient::body() {
  if (settings_[7].empty() && request_ && sent_ && !body_consumed_) {
    char buffer[kBodyRead];
    long n;
    while ((n = request_->read(buffer, sizeof buffer)) > 0) settings_[7].append(buffer, std::size_t(n));
  }
  return settings_[7];
}

// The bytes end at their first NUL and then pass through rt::utf8_to_gb.
std::string WinHttpClient::body_text() {
  std::string bytes = body();
  std::size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  return rt::utf8_to_gb(bytes);
}

// Matching is case-sensitive, and an empty or unmatched name returns every raw header. The value
// starts one character past the colon and ends at the next CRLF, so "Content-Length: 512\r\n"
// gives "512".
std::string WinHttpClient::header(std::string_view name) {
  const std::string& headers = settings_[6];
  if (name.empty()) return headers;
  std::string sought = std::string(name) + ":";
  std::size_t at = headers.find(sought);
  if (at == std::string::npos) return headers;
  std::size_t begin = std::min(headers.size(), at + sought.size() + 1);
  std::size_t end = headers.find("\r\n", begin);
  return headers.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Skips the ten characters of "Location: " after the first "Location". Unlike header(), a missing
// one gives "".
std::string WinHttpClient::location() {
  const std::string& headers = settings_[6];
  std::size_t at = headers.find("Location");
  if (at == std::string::npos) return {};
  std::size_t begin = std::min(headers.size(), at + 10);
  std::size_t end = headers.find("\r\n", begin);
  return headers.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// For each "Set-Cookie", takes from 12 characters past it through the next ';' and one more
// character. With "Set-Cookie: sid=abc; Path=/", name "sid" gives "sid=abc; ", or "abc" with
// value_only, and cut 2 drops the last two characters. With no match, all pieces come back joined.
std::string WinHttpClient::cookies(std::string_view name, bool value_only, int cut) {
  const std::string& headers = settings_[6];
  auto shorten = [cut](std::string text) {
    std::size_t drop = cut > 0 ? std::min<std::size_t>(std::size_t(cut), text.size()) : 0;
    text.resize(text.size() - drop);
    return text;
  };
  std::string collected;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = headers.find("Set-Cookie", from);
    if (at == std::string::npos) break;
    std::size_t begin = std::min(headers.size(), at + 12);
    from = begin;
    std::size_t semi = headers.find(';', begin);
    std::string piece;
    if (semi != std::string::npos) piece = headers.substr(begin, std::min(headers.size(), semi + 2) - begin);
    std::size_t eq = piece.find('=');
    std::string piece_name = eq == std::string::npos ? std::string{} : piece.substr(0, eq);
    if (piece_name == name) {
      if (!value_only) return shorten(piece);
      std::size_t value_end = piece.find(';', eq == std::string::npos ? 0 : eq);
      std::size_t value_begin = eq == std::string::npos ? 0 : eq + 1;
      return shorten(piece.substr(
          value_begin, value_end == std::string::npos ? std::string::npos : value_end - value_begin));
    }
    collected += piece;
  }
  return shorten(collected);
}

// Forgets the transfer, every settings string including proxy and credentials, and the timeout, so
// the next open starts a new session with whatever is set again.
bool WinHttpClient::close() {
  request_.reset();
  for (std::string& setting : settings_) setting.clear();
  session_ = false;
  session_proxy_.clear();
  connected_ = false;
  sent_ = false;
  body_consumed_ = false;
  added_headers_.clear();
  timeout_ms_ = 0;
  return platform_;
}

}  // namespace lark
