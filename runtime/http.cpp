#include "runtime/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "runtime/guarded.h"
#include "runtime/http_parts.h"
#include "runtime/http_testing.h"
#include "runtime/jobs.h"
#include "runtime/program_log.h"

namespace rt {

using namespace http_parts;

namespace {

// The host map and the extra CA are set only through the API, never from
// the environment: whoever sets a shipped program's environment must not be
// able to add a trusted CA or send a host elsewhere.
struct TestConfig {
  std::vector<std::string> connect_to;
  std::string ca_file;
};

rt::Guarded<TestConfig>& test_config() {
  static rt::Guarded<TestConfig> config;
  return config;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int status_of(std::string_view status_line) {
  // "HTTP/1.1 200 OK"
  std::size_t space = status_line.find(' ');
  if (space == std::string_view::npos) return 0;
  int code = 0;
  for (std::size_t i = space + 1; i < status_line.size() && status_line[i] >= '0' && status_line[i] <= '9';
       ++i)
    code = code * 10 + (status_line[i] - '0');
  return code;
}

// TLS sessions let a new connection to a server already met resume its
// session instead of a full handshake. A libcurl before 8.10 hands one cached
// session to connections on several threads at once, and OpenSSL's session
// objects race then (a rare crash or heap damage). With such a libcurl each
// engine keeps sessions of its own: an engine serves one transfer at a time,
// and its kept connections go with it. Asked of the libcurl the program runs
// with, not the one it was built against.
bool sessions_shared_by_all_engines() {
  static const bool shared = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->version_num >= 0x080a00;
  }();
  return shared;
}

// The one session cache of every engine, for a libcurl that may share it.
std::mutex g_share_locks[CURL_LOCK_DATA_LAST];
void share_lock(CURL*, curl_lock_data data, curl_lock_access, void*) { g_share_locks[data].lock(); }
void share_unlock(CURL*, curl_lock_data data, void*) { g_share_locks[data].unlock(); }

CURLSH* shared_sessions() {
  static CURLSH* share = [] {
    CURLSH* made = curl_share_init();
    if (!made) return made;
    curl_share_setopt(made, CURLSHOPT_LOCKFUNC, &share_lock);
    curl_share_setopt(made, CURLSHOPT_UNLOCKFUNC, &share_unlock);
    curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return made;
  }();
  return share;
}

// Each transfer runs in an engine (a multi handle) that keeps what the
// transfers before it built: the certificate store read from the CA files,
// DNS answers, idle connections a server left open and, where they are not
// shared, TLS sessions. Engines wait here between transfers; one is only ever
// used by one transfer at a time. The pool and the shared sessions live for
// the whole process (never freed, so no exit-time teardown races libcurl's own).
struct Engine {
  CURLM* multi = nullptr;
  CURLSH* sessions = nullptr;
};

class EnginePool {
 public:
  Engine take() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!idle_.empty()) {
        Engine engine = idle_.back();
        idle_.pop_back();
        return engine;
      }
    }
    Engine engine{curl_multi_init(), nullptr};
    // A few idle connections per engine: a fresh one pushes the oldest out
    // rather than leaving a server holding many that nobody will use again.
    if (engine.multi) curl_multi_setopt(engine.multi, CURLMOPT_MAXCONNECTS, 2L);
    if (sessions_shared_by_all_engines()) {
      engine.sessions = shared_sessions();
    } else if ((engine.sessions = curl_share_init())) {
      curl_share_setopt(engine.sessions, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return engine;
  }
  void give_back(Engine engine) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (idle_.size() < kMaxIdle) {
        idle_.push_back(engine);
        return;
      }
    }
    discard(engine);
  }
  // Closes every connection the idle engines keep.
  void discard_idle() {
    std::vector<Engine> idle;
    {
      std::lock_guard<std::mutex> guard(lock_);
      idle.swap(idle_);
    }
    for (const Engine& engine : idle) discard(engine);
  }
  // After the engine's transfer has left it.
  static void discard(Engine engine) {
    if (engine.multi) curl_multi_cleanup(engine.multi);
    if (engine.sessions && engine.sessions != shared_sessions()) curl_share_cleanup(engine.sessions);
  }

 private:
  static constexpr std::size_t kMaxIdle = 16;
  std::mutex lock_;
  std::vector<Engine> idle_;
};

EnginePool& engines() {
  static EnginePool* pool = new EnginePool;
  return *pool;
}

// Body data waiting to be read is capped; beyond it libcurl is paused, so a
// download into a file never sits whole in memory.
constexpr std::size_t kBufferLimit = 256 * 1024;

// The waiting-data buffer of the thread's last transfer, kept for its next:
// grown anew for every page, it was allocated and handed back to the system
// piece by piece, and its pages faulted in again each time.
thread_local std::string t_spare_buffer;

constexpr long kMinute = 60 * 1000;
// Pages and API answers are what a seller waits for in front of the window:
// a host dripping a byte now and then must not hold an item for long.
constexpr long kPageTotalMs = 2 * kMinute;
std::atomic<long> g_page_total_ms{kPageTotalMs};

// The transfer loop's wait for its sockets; short, so a stop is seen soon.
std::atomic<long> g_poll_timeout_ms{50};
std::atomic<std::uint64_t> g_poll_timeouts{0};

}  // namespace

namespace http_parts {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

BodyLimits body_limits(HttpBodyKind kind) {
  constexpr std::int64_t kMiB = 1 << 20;
  switch (kind) {
    case HttpBodyKind::Json:
      return {64 * kMiB, g_page_total_ms.load(), "JSON answers", "应答过大"};
    case HttpBodyKind::Picture:
      return {64 * kMiB, 10 * kMinute, "pictures", "图片过大"};
    case HttpBodyKind::Package:
      return {1024 * kMiB, 120 * kMinute, "packages", "文件过大"};
    case HttpBodyKind::Page:
      break;
  }
  return {64 * kMiB, g_page_total_ms.load(), "pages", "页面过大"};
}

}  // namespace http_parts

void testing::set_http_poll_timeout(long ms) { g_poll_timeout_ms = ms; }
std::uint64_t testing::http_poll_timeouts() { return g_poll_timeouts; }
long http_page_total_ms() { return g_page_total_ms.load(); }

void testing::set_http_page_total_limit(long ms) { g_page_total_ms = ms > 0 ? ms : kPageTotalMs; }
void testing::close_kept_connections() { engines().discard_idle(); }

void http_map_host(std::string_view host, int port, std::string_view to_host, int to_port) {
  const std::string prefix = std::string(host) + ":" + std::to_string(port) + ":";
  test_config().with([&](TestConfig& config) {
    std::erase_if(config.connect_to, [&](const std::string& e) { return e.starts_with(prefix); });
    config.connect_to.push_back(prefix + std::string(to_host) + ":" + std::to_string(to_port));
  });
}

void http_unmap_host(std::string_view host, int port) {
  const std::string prefix = std::string(host) + ":" + std::to_string(port) + ":";
  test_config().with([&](TestConfig& config) {
    std::erase_if(config.connect_to, [&](const std::string& e) { return e.starts_with(prefix); });
  });
}

void http_clear_host_map() {
  test_config().with([](TestConfig& config) { config.connect_to.clear(); });
}

void http_set_extra_ca_file(std::string_view path) {
  test_config().with([path](TestConfig& config) { config.ca_file = path; });
}

std::vector<std::string> http_host_map() { return test_config().get().connect_to; }

std::string http_extra_ca_file() { return test_config().get().ca_file; }

namespace {

// The cause a seller can act on, in a few words; empty when there is none
// more telling than "a network error". `request_sent`: a time-out came after
// the request went out, so the server was reached and did not answer in time.
std::string failure_cause(CURLcode result, bool request_sent, const char* too_large) {
  switch (result) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return "证书无效";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "无法解析主机";
    case CURLE_OPERATION_TIMEDOUT:
      // Past the connection the request is out: the server may have acted on it.
      return request_sent ? "等待应答超时" : "连接超时";
    case CURLE_COULDNT_CONNECT:
      return "无法连接服务器";
    case CURLE_SSL_CONNECT_ERROR:
      return "安全连接失败";
    case CURLE_WRITE_ERROR:
      // The body cap refuses the bytes past it, which libcurl reports as a write error.
      return too_large ? too_large : "";
    default:
      return {};
  }
}

HttpFailure failure_kind(CURLcode result, bool request_sent) {
  switch (result) {
    case CURLE_OK:
      return HttpFailure::None;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return HttpFailure::Certificate;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
      return HttpFailure::CouldNotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return request_sent ? HttpFailure::NoAnswerInTime : HttpFailure::CouldNotConnect;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpFailure::Stopped;
    default:
      return HttpFailure::Broken;
  }
}

// The seller's words for a failure libcurl has no telling cause for.
std::string plain_cause(CURLcode result) {
  switch (result) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return "连接中断";
    case CURLE_ABORTED_BY_CALLBACK:
      return "已停止";
    default:
      return "网络错误";
  }
}

// An answer whose header lines pass libcurl's limits (a host sending
// megabytes of them) has no code of its own: libcurl 7.x ends it as out of
// memory (its header buffer's bound, the one allocation an answer can push
// past), later releases with a message. The body never comes to this: its
// caps end it first.
bool headers_over_limit(CURLcode result, std::string_view error) {
  return result == CURLE_OUT_OF_MEMORY || error.find("Too large response headers") != std::string_view::npos;
}

}  // namespace

namespace {

// A failed transfer goes to the program log with host and path only: libcurl's
// text may quote the address, so anything from a "?" on is cut from it too.
void note_failure(const std::string& url, const std::string& cause, const std::string& error) {
  std::string detail;
  bool in_query = false;
  for (char c : error) {
    if (c == '?') in_query = true;
    if (c == ' ') in_query = false;
    if (!in_query) detail += c;
  }
  log_line("传输失败：" + loggable_url(url) + " " + (cause.empty() ? std::string("网络错误") : cause) + "（" +
           detail + "）");
}

}  // namespace

struct HttpTransfer::Impl {
  CURL* easy = nullptr;
  Engine engine;
  CURLM* multi = nullptr;  // the engine's
  curl_slist* headers = nullptr;
  curl_slist* proxy_headers = nullptr;
  curl_slist* connect_to = nullptr;

  std::string method = "GET", url;
  std::vector<std::pair<std::string, std::string>> header_lines;  // name, whole line
  std::string proxy_authorization;                                // whole line
  bool follow = true;
  bool repeatable = false;
  int refused_redirect = 0;  // the status of a redirect not followed (must_not_repeat)
  std::string proxy, proxy_user, proxy_password, user, password;
  long connect_ms = 0, receive_ms = 0, total_ms = 0;
  HttpBodyKind body_kind = HttpBodyKind::Page;
  std::int64_t received = 0;  // body bytes taken in, against the cap
  std::int64_t cap = 0;       // set_body_cap; 0 the kind's own
  bool over_cap = false;
  bool has_body = false;
  std::int64_t body_total = 0;
  BodySource source;
  std::string body_bytes;
  std::size_t body_offset = 0;
  bool body_is_bytes = false;

  std::int64_t body_handed = 0;  // request body bytes given to libcurl to send
  bool answer_began = false;     // a line of any answer came back, interim ones included

  std::string collecting;  // headers of the response being received
  std::string raw;
  std::vector<HttpAnswer> answers;
  int status = 0;
  bool headers_ready = false;
  std::string buffer;
  std::size_t buffer_pos = 0;
  bool paused = false;
  bool started = false, done = false;
  CURLcode result = CURLE_OK;
  HttpOutcome outcome;            // set once the transfer is done
  std::function<bool()> stopped;  // the stop check of the job that started it
  char error_text[CURL_ERROR_SIZE] = {};
  std::string error;

  Impl() {
    buffer.swap(t_spare_buffer);
    // One write past the limit at most: libcurl hands over up to its own write size at a time.
    buffer.reserve(kBufferLimit + CURL_MAX_WRITE_SIZE);
  }

  ~Impl() {
    buffer.clear();
    if (buffer.capacity() <= 2 * kBufferLimit) t_spare_buffer.swap(buffer);
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    // An engine whose transfer broke off may hold a half-used connection.
    if (done && result == CURLE_OK)
      engines().give_back(engine);
    else
      EnginePool::discard(engine);
    curl_slist_free_all(headers);
    curl_slist_free_all(proxy_headers);
    curl_slist_free_all(connect_to);
  }

  std::int64_t body_cap() const {
    return cap > 0 ? std::min(cap, body_limits(body_kind).cap) : body_limits(body_kind).cap;
  }

  // The kind's whole time, and on top the time a request body takes to go
  // out over a slow line: a picture sent inside a JSON call must not run out
  // of the time meant for the answer.
  long kind_total_ms() const {
    constexpr std::int64_t kSlowLineBytesPerSecond = 32 * 1024;
    const std::int64_t sending = has_body ? body_total * 1000 / kSlowLineBytesPerSecond : 0;
    return static_cast<long>(
        std::min<std::int64_t>(body_limits(body_kind).total_ms + sending, 24L * 3600 * 1000));
  }

  // Whether the transfer got past connecting (and the TLS handshake) to
  // sending its request.
  bool request_sent() const {
    curl_off_t pretransfer = 0;
    return curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK && pretransfer > 0;
  }

  // The address of the hop the transfer is at: after a redirect, the one it
  // was sent on to (libcurl moves its effective address there before it
  // connects), so a failure is told of the hop that failed.
  std::string hop_url() const {
    char* at = nullptr;
    if (easy && curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &at) == CURLE_OK && at && *at) return at;
    return url;
  }

  // Why a transfer through a proxy failed at the proxy, naming the proxy the
  // failing hop went through, wherever it was set: the seller then looks at
  // the proxy, not at the site. Empty when that hop used none, or the proxy
  // is not known to be the cause.
  std::string proxy_cause() const {
    const std::string hop = hop_url();
    const std::string through = http_hop_proxy(hop, proxy);
    if (through.empty()) return {};
    const std::string named = proxy_host_port(through);
    long connect_code = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (connect_code >= 300)
      return "代理服务器拒绝连接（" + named + " 返回 " + std::to_string(connect_code) + "）";
    switch (result) {
      case CURLE_COULDNT_CONNECT:  // a proxy is the only place such a hop connects to
        return "无法连接代理服务器（" + named + "）";
      case CURLE_COULDNT_RESOLVE_PROXY:
        return "无法解析代理服务器（" + named + "）";
      case CURLE_PROXY: {  // the SOCKS or tunnel handshake failed
        long why = 0;
        curl_easy_getinfo(easy, CURLINFO_PROXY_ERROR, &why);
        return why == CURLPX_RECV_CONNECT || why == CURLPX_RECV_ADDRESS || why == CURLPX_RECV_AUTH ||
                       why == CURLPX_RECV_REQACK
                   ? "代理服务器未应答（" + named + "）"
                   : "代理服务器拒绝连接（" + named + "）";
      }
      default:
        break;
    }
    // Closed or silent before the tunnel stood: the request never left for the server.
    if (connect_code == 0 && starts_with_nocase(hop, "https:") && !request_sent() && answers.empty() &&
        !answer_began && result != CURLE_ABORTED_BY_CALLBACK)
      return "代理服务器未应答（" + named + "）";
    return {};
  }

  // Why a redirect the server answered with was not followed; empty when
  // the transfer did not stop at one. Its target's own failure (no
  // connection, an untrusted certificate) is told as any hop's.
  std::string redirect_cause() const {
    if (refused_redirect) return "跟随会再次发出请求";
    if (result == CURLE_TOO_MANY_REDIRECTS) return "跳转次数过多";
    if (result == CURLE_UNSUPPORTED_PROTOCOL && !answers.empty()) {
      const std::string hop = hop_url();
      const std::size_t scheme = hop.find("://");
      return "跳转地址的协议不能跟随（" + (scheme == std::string::npos ? hop : hop.substr(0, scheme)) + "）";
    }
    return {};
  }

  // Whether nothing of the request can have reached the server: no answer
  // and no redirect came back, and not one byte of its body was handed over
  // to be sent (a request without a body: no connection to send it on).
  // Bytes handed over may still sit in a buffer; counting them keeps the
  // answer on the safe side.
  bool request_unsent() const {
    if (answer_began || !answers.empty()) return false;
    return body_total > 0 ? body_handed == 0 : !request_sent();
  }

  // The status of the last answer when it was a redirect, else 0.
  int redirect_answered() const {
    const int last = answers.empty() ? 0 : status_of(answers.back().raw_headers);
    return last >= 300 && last < 400 ? last : 0;
  }

  // Records why the transfer failed, in the log and for the caller.
  void note_failed() {
    outcome.request_unsent = request_unsent();
    const bool sent = request_sent();
    HttpFailure failure = over_cap ? HttpFailure::OverLimit : failure_kind(result, sent);
    std::string cause = failure_cause(result, sent, over_cap ? body_limits(body_kind).too_large : nullptr);
    if (std::string at_redirect = redirect_cause(); !at_redirect.empty()) cause = std::move(at_redirect);
    if (cause.empty() && headers_over_limit(result, error)) cause = "应答头过大";
    if (std::string at_proxy = proxy_cause(); !at_proxy.empty()) {
      failure = HttpFailure::CouldNotConnect;
      cause = std::move(at_proxy);
    }
    outcome.failure = failure;
    outcome.cause = cause.empty() ? plain_cause(result) : cause;
    outcome.redirect_status = redirect_answered();
    // A stop is the seller's own doing: no cause to tell, nothing to log.
    if (failure != HttpFailure::Stopped) {
      outcome.telling = !cause.empty();
      note_failure(url, cause, error);
    }
  }

  // A request that must not reach the server twice (set_repeatable).
  bool must_not_repeat() const { return !repeatable && !iequals(method, "GET") && !iequals(method, "HEAD"); }

  // Whether following this answer would send the request again with its
  // method (and body): 307 and 308 always; any redirect of a method libcurl
  // keeps as given (PUT, DELETE …). Only a POST that 301, 302 or 303 turns
  // into a GET may be followed.
  static bool redirect_repeats(int code, std::string_view method, std::string_view headers) {
    const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    if (!redirect || (code != 307 && code != 308 && iequals(method, "POST"))) return false;
    for (std::size_t at = 0; (at = headers.find("\r\n", at)) != std::string_view::npos;)
      if (starts_with_nocase(headers.substr(at += 2), "location:")) return true;
    return false;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* d = static_cast<Impl*>(self);
    std::string_view line(data, size * count);
    d->answer_began = true;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      d->collecting.assign(line);
      d->collecting += "\r\n";
    } else if (line.empty()) {
      if (d->collecting.empty()) return size * count;
      int code = status_of(d->collecting);
      if (code >= 200) {  // 1xx interim answers are not the response
        d->raw = d->collecting + "\r\n";
        d->status = code;
        // Still this answer's URL: a redirect is followed only after its headers.
        char* url = nullptr;
        curl_easy_getinfo(d->easy, CURLINFO_EFFECTIVE_URL, &url);
        d->answers.push_back({url ? std::string(url) : d->url, d->raw});
        // Refused here, before libcurl follows it: the transfer fails with
        // this answer's status and headers kept.
        if (d->follow && d->must_not_repeat() && redirect_repeats(code, d->method, d->collecting)) {
          d->refused_redirect = code;
          return 0;
        }
      }
      d->collecting.clear();
    } else if (!d->collecting.empty()) {
      d->collecting.append(line);
      d->collecting += "\r\n";
    }
    return size * count;
  }

  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self) {
    auto* d = static_cast<Impl*>(self);
    std::size_t n = size * count;
    if (d->buffer.size() - d->buffer_pos > kBufferLimit) {
      d->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    d->received += static_cast<std::int64_t>(n);
    if (d->received > d->body_cap()) {
      d->over_cap = true;
      return 0;  // libcurl ends the transfer as failed
    }
    d->headers_ready = true;
    d->buffer.append(data, n);
    return n;
  }

  static std::size_t on_read(char* data, std::size_t size, std::size_t count, void* self) {
    auto* d = static_cast<Impl*>(self);
    std::size_t max = size * count;
    if (d->body_is_bytes) {
      std::size_t n = std::min(max, d->body_bytes.size() - d->body_offset);
      std::memcpy(data, d->body_bytes.data() + d->body_offset, n);
      d->body_offset += n;
      d->body_handed += static_cast<std::int64_t>(n);
      return n;
    }
    const std::size_t n = d->source ? d->source(data, max) : 0;
    d->body_handed += static_cast<std::int64_t>(n);
    return n;
  }

  static int on_seek(void* self, curl_off_t offset, int origin) {
    auto* d = static_cast<Impl*>(self);
    if (!d->body_is_bytes || origin != SEEK_SET || offset < 0 ||
        static_cast<std::size_t>(offset) > d->body_bytes.size())
      return CURL_SEEKFUNC_CANTSEEK;
    d->body_offset = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

  void configure() {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Like WinHTTP's default policy: a redirect never leaves https for http.
    bool secure = starts_with_nocase(url, "https:");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // In-memory cookie engine: cookies set by a redirect go on to its target
    // when their domain matches, as the platform's request object does.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    if (engine.sessions) curl_easy_setopt(easy, CURLOPT_SHARE, engine.sessions);
    // libcurl resends a request by itself when a reused connection proves
    // closed: one that must not repeat goes on connections used by nothing else.
    if (must_not_repeat()) {
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    {
      const TestConfig config = test_config().get();
      for (const std::string& entry : config.connect_to)
        connect_to = curl_slist_append(connect_to, entry.c_str());
      if (!config.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, config.ca_file.c_str());
    }
    if (connect_to) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to);

    // A named proxy wins, for every hop; without one the environment's
    // http_proxy, https_proxy, all_proxy and no_proxy apply hop by hop, as
    // for the embedded browser (http_hop_proxy tells which one a hop used).
    // A proxy's answer to CONNECT, the machine's proxy's too, is never the
    // server's: a refusal there must not read as an answer to the request.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!proxy.empty()) {
      curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
      // The seller's own proxy carries every request, as http_hop_proxy names
      // it: the machine's no_proxy, read by libcurl otherwise, is not asked.
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
      curl_easy_setopt(easy, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
      if (!proxy_user.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy_user.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy_password.c_str());
      }
    }
    if (!user.empty()) {
      curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
      curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str());
      curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
    }
    if (connect_ms > 0) curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_ms > 0 ? total_ms : kind_total_ms());
    if (receive_ms > 0) {
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, (receive_ms + 999) / 1000));
    }

    // Only the headers the caller gave: libcurl's own Accept, Content-Type
    // and Expect are switched off unless the caller set them.
    bool has_accept = false, has_type = false, has_expect = false;
    for (const auto& [name, line] : header_lines) {
      has_accept |= iequals(name, "Accept");
      has_type |= iequals(name, "Content-Type");
      has_expect |= iequals(name, "Expect");
      headers = curl_slist_append(headers, line.c_str());
    }
    if (!has_accept) headers = curl_slist_append(headers, "Accept:");
    if (!has_type) headers = curl_slist_append(headers, "Content-Type:");
    if (!has_expect) headers = curl_slist_append(headers, "Expect:");
    // Proxy credentials reach the proxy only: with a tunnel (https) they go
    // with the CONNECT, with plain http the proxy receives the request itself.
    if (!proxy_authorization.empty() && !proxy.empty()) {
      if (secure)
        proxy_headers = curl_slist_append(proxy_headers, proxy_authorization.c_str());
      else
        headers = curl_slist_append(headers, proxy_authorization.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (proxy_headers) {
      curl_easy_setopt(easy, CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));
      curl_easy_setopt(easy, CURLOPT_PROXYHEADER, proxy_headers);
    }

    bool sends_body = has_body || method == "POST" || method == "PUT";
    if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (sends_body) {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(has_body ? body_total : 0));
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Impl::on_read);
      curl_easy_setopt(easy, CURLOPT_READDATA, this);
      curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Impl::on_seek);
      curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  }

  // One round of the transfer: does what can be done now, waits briefly otherwise.
  void step() {
    if (stopped && stopped()) {
      done = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      error = "stopped";
      outcome.request_unsent = request_unsent();
      outcome.failure = HttpFailure::Stopped;
      outcome.cause = plain_cause(result);
      return;
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        done = true;
        result = msg->data.result;
        if (result != CURLE_OK) error = error_text[0] ? error_text : curl_easy_strerror(result);
        if (refused_redirect)
          error = "redirect " + std::to_string(refused_redirect) +
                  " not followed: the request must not be sent twice";
        if (over_cap) {
          const BodyLimits limits = body_limits(body_kind);
          error = cap > 0 && cap < limits.cap
                      ? "answer body over its limit of " + std::to_string(cap) + " bytes"
                      : "answer body over the " + std::to_string(limits.cap >> 20) + " MiB limit for " +
                            limits.what;
        }
        if (result != CURLE_OK) {
          note_failed();
        } else if (!follow) {
          // An answer the caller keeps to itself, body and all: the
          // redirect it ended on is still no failure.
          outcome.redirect_status = redirect_answered();
        }
      }
    }
    // Waiting only helps when nothing came in: bytes waiting for the reader
    // are its to take now, and a paused transfer has no socket to wake this
    // wait, which would then always run to its time-out.
    const bool has_bytes = buffer.size() > buffer_pos;
    if (!done && running && !paused && !has_bytes) {
      // libcurl shortens the wait for timers of its own; only a wait that ran
      // its whole length with nothing ready counts as having timed out.
      const long wait_ms = g_poll_timeout_ms.load();
      const auto began = std::chrono::steady_clock::now();
      int ready = 0;
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), &ready);
      if (ready == 0 && std::chrono::steady_clock::now() - began >= std::chrono::milliseconds(wait_ms))
        ++g_poll_timeouts;
    }
    if (!done && !running && !paused) {
      // Nothing running and no completion message: treat as finished.
      done = true;
    }
  }
};

HttpTransfer::HttpTransfer() : d_(std::make_unique<Impl>()) { global_init(); }
HttpTransfer::~HttpTransfer() = default;

void HttpTransfer::set_method(std::string method) { d_->method = std::move(method); }
void HttpTransfer::set_url(std::string url) { d_->url = std::move(url); }

void HttpTransfer::set_header(std::string_view name, std::string_view value, bool blank_after_colon) {
  std::string line(name);
  if (value.empty()) {
    line += ";";  // libcurl's form for a header with an empty value
  } else {
    line += blank_after_colon ? ": " : ":";
    line += value;
  }
  if (iequals(name, "Proxy-Authorization")) {
    d_->proxy_authorization = line;
    return;
  }
  // The body's own length frames the request: a declared one that differs
  // would cut the body short or leave the server waiting for more.
  if (iequals(name, "Content-Length")) return;
  auto same = [&](const auto& entry) { return iequals(entry.first, name); };
  auto it = std::find_if(d_->header_lines.begin(), d_->header_lines.end(), same);
  if (it != d_->header_lines.end())
    it->second = line;
  else
    d_->header_lines.emplace_back(std::string(name), line);
}

void HttpTransfer::set_follow_redirects(bool follow) { d_->follow = follow; }
void HttpTransfer::set_proxy(std::string proxy) { d_->proxy = std::move(proxy); }
void HttpTransfer::set_proxy_credentials(std::string user, std::string password) {
  d_->proxy_user = std::move(user);
  d_->proxy_password = std::move(password);
}
void HttpTransfer::set_server_credentials(std::string user, std::string password) {
  d_->user = std::move(user);
  d_->password = std::move(password);
}
void HttpTransfer::set_timeouts(long connect_ms, long receive_ms) {
  d_->connect_ms = connect_ms;
  d_->receive_ms = receive_ms;
}
void HttpTransfer::set_total_timeout(long total_ms) { d_->total_ms = total_ms; }
void HttpTransfer::set_body_kind(HttpBodyKind kind) { d_->body_kind = kind; }
void HttpTransfer::set_body_cap(std::int64_t bytes) { d_->cap = bytes; }
void HttpTransfer::set_repeatable(bool repeatable) { d_->repeatable = repeatable; }

void HttpTransfer::set_body(std::int64_t total, BodySource source) {
  d_->has_body = true;
  d_->body_is_bytes = false;
  d_->body_total = total;
  d_->source = std::move(source);
}

void HttpTransfer::set_body(std::string bytes) {
  d_->has_body = true;
  d_->body_is_bytes = true;
  d_->body_total = static_cast<std::int64_t>(bytes.size());
  d_->body_bytes = std::move(bytes);
  d_->body_offset = 0;
}

bool HttpTransfer::start() {
  if (d_->started) return !d_->raw.empty();
  d_->started = true;
  d_->stopped = transfer_stop_check();
  d_->easy = curl_easy_init();
  d_->engine = engines().take();
  d_->multi = d_->engine.multi;
  if (!d_->easy || !d_->multi) {
    d_->done = true;
    d_->result = CURLE_FAILED_INIT;
    d_->error = "libcurl could not be initialised";
    d_->outcome.failure = HttpFailure::Broken;
    d_->outcome.cause = plain_cause(d_->result);
    return false;
  }
  d_->configure();
  curl_multi_add_handle(d_->multi, d_->easy);
  while (!d_->done && !d_->headers_ready) d_->step();
  if (d_->done && d_->result != CURLE_OK && !d_->headers_ready) {
    if (d_->refused_redirect) return false;  // status and headers of the redirect stay
    // A failure before the body began: the answer counts as absent.
    d_->raw.clear();
    d_->status = 0;
    return false;
  }
  return d_->status != 0;
}

int HttpTransfer::status() const { return d_->status; }
const std::string& HttpTransfer::raw_headers() const { return d_->raw; }
std::int64_t HttpTransfer::announced_length() const {
  curl_off_t length = -1;
  if (!d_->easy || curl_easy_getinfo(d_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
    return -1;
  return length;
}
const std::vector<HttpAnswer>& HttpTransfer::answers() const { return d_->answers; }
bool HttpTransfer::failed() const { return d_->done && d_->result != CURLE_OK; }
const std::string& HttpTransfer::error() const { return d_->error; }
HttpFailure HttpTransfer::failure() const { return failed() ? d_->outcome.failure : HttpFailure::None; }
const std::string& HttpTransfer::failure_text() const {
  static const std::string none;
  return failed() ? d_->outcome.cause : none;
}
const HttpOutcome& HttpTransfer::outcome() const { return d_->outcome; }

long HttpTransfer::read(char* buffer, std::size_t max) {
  if (!d_->started || max == 0) return 0;
  for (;;) {
    std::size_t available = d_->buffer.size() - d_->buffer_pos;
    if (available > 0) {
      std::size_t n = std::min(max, available);
      std::memcpy(buffer, d_->buffer.data() + d_->buffer_pos, n);
      d_->buffer_pos += n;
      if (d_->buffer_pos == d_->buffer.size()) {
        d_->buffer.clear();
        d_->buffer_pos = 0;
        if (d_->paused) {
          d_->paused = false;
          curl_easy_pause(d_->easy, CURLPAUSE_CONT);
        }
      }
      return static_cast<long>(n);
    }
    if (d_->done) return d_->result == CURLE_OK ? 0 : -1;
    if (d_->paused) {
      d_->paused = false;
      curl_easy_pause(d_->easy, CURLPAUSE_CONT);
    }
    d_->step();
  }
}

}  // namespace rt
