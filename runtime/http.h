// HTTP(S) over libcurl, in the shape the request routines and the raw client
// expect of the platform: a request sent with exactly the headers given, the
// raw headers of the final response, the status and the body bytes.
//
// Always HTTP/1.1 (header names keep their case), never any automatic content
// decoding, only http and https, certificates always verified. Failures are
// not thrown: a failed request reads as status 0 with empty headers and body.
//
// A transfer started inside a job (runtime/jobs.h) asks that job's stop check
// while it runs: once stop is requested it ends as failed ("stopped") within
// a moment, whether it was still waiting for the answer or reading the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// --- Configuration for tests -------------------------------------------------
// The host map sends a real host name to a loopback server without touching
// name resolution or certificate checks: each entry is libcurl's connect-to
// form "HOST:PORT:CONNECT-HOST:CONNECT-PORT". The extra CA file is trusted
// beside the system store. Test programs may fill both from their
// environment (tests/support); the shipped programs never read it.
void http_map_host(std::string_view host, int port, std::string_view to_host, int to_port);
void http_unmap_host(std::string_view host, int port);
void http_clear_host_map();
void http_set_extra_ca_file(std::string_view path);
// What the embedded browser needs to reach the same loopback servers and
// trust the same CA: the entries as given to http_map_host, and the CA file.
std::vector<std::string> http_host_map();
std::string http_extra_ca_file();

// One answer of a transfer: the URL it came from and its status line and
// header lines. A followed redirect gives one answer per hop.
struct HttpAnswer {
  std::string url;
  std::string raw_headers;
};

// What an answer's body is. Each kind caps the bytes a transfer takes in
// (more fails it, error() naming the limit) and bounds its whole time unless
// set_total_timeout says otherwise, so a hostile or broken host can neither
// fill memory and disk nor hold a transfer forever.
enum class HttpBodyKind {
  Page,     // pages and other text answers: 64 MiB, 2 minutes (the default)
  Json,     // API answers: 64 MiB, 2 minutes
  Picture,  // 64 MiB (the image decoders' own limit), 10 minutes
  Package,  // update packages and vendor files: 1 GiB, 2 hours
};

// The whole time of one page or API answer, for a caller that bounds a group
// of such requests together by it.
long http_page_total_ms();

// What ended a transfer that failed, for the decisions of whoever asked.
enum class HttpFailure {
  None,
  CouldNotConnect,  // no connection came about: unknown host, refused, connect time-out, handshake
  Certificate,      // the server's certificate was refused
  NoAnswerInTime,   // connected, but the answer did not come whole within the limits
  Stopped,          // the job that started it was asked to stop
  OverLimit,        // the body went over the cap of its kind
  Broken,           // the connection broke off, or the answer made no sense
  // An answer with status 400 or above. Transfers deliver such answers whole;
  // this is the verdict of the request call (foundation/http_requests.h).
  HttpStatus,
};

// How a transfer ended, handed to whoever started it with the transfer's own
// result: another transfer, on this thread or any other, never changes it.
struct HttpOutcome {
  HttpFailure failure = HttpFailure::None;  // None after a transfer that succeeded
  // The short cause for the box that says a request failed ("证书无效",
  // "无法解析主机", "连接超时" …): "连接超时" when no connection was made in
  // time, "等待应答超时" when the request went out and its answer did not
  // come in time; the plain words ("连接中断", "网络错误", "已停止") where
  // there is no more telling one. Never empty after a failure, "" after a
  // success.
  std::string cause;
  // Whether the cause says more than that the network failed (false for the
  // plain words and after a stop).
  bool telling = false;
  // Whether the transfer failed with nothing of its request having left: no
  // answer and no redirect came back, and no byte of its body was handed
  // over to be sent. Only then can a caller be sure the server never acted
  // on the request; the kind of failure cannot say it (a redirect to a
  // closed port fails as a refused connection after the server took the
  // request).
  bool request_unsent = false;
  // The status of the answer the server gave before a failed transfer broke
  // off: a redirect that could not be followed (its target unreachable or
  // untrusted, or one that would send the request again). Also the redirect
  // a transfer told not to follow ended on, with no failure (text empty).
  // 0 when no answer came, or after any other success.
  int redirect_status = 0;
};

// --- One transfer ------------------------------------------------------------
// A transfer is configured, started and then its body is read in pieces, so a
// large download never has to be held whole in memory.
class HttpTransfer {
 public:
  HttpTransfer();
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  void set_method(std::string method);  // sent as given ("GET", "POST", "HEAD", "PUT", …)
  void set_url(std::string url);
  // A header line sent as given ("Name: value" or "Name:value"). A later line
  // of the same name (compared ignoring case) replaces an earlier one.
  // "Proxy-Authorization" goes only to the proxy, never to the server.
  void set_header(std::string_view name, std::string_view value, bool blank_after_colon = true);
  void set_follow_redirects(bool follow);
  void set_proxy(std::string proxy);                                    // "host:port"; empty for none
  void set_proxy_credentials(std::string user, std::string password);   // Basic
  void set_server_credentials(std::string user, std::string password);  // Basic
  // Milliseconds; 0 or less leaves that limit off. The receive limit ends a
  // transfer that delivers nothing for that long.
  void set_timeouts(long connect_ms, long receive_ms);
  // Milliseconds for the whole transfer, reading the body included; 0 or
  // less leaves it off. A host that drips a byte now and then never trips
  // the receive limit, so callers that must end in bounded time set this.
  void set_total_timeout(long total_ms);
  void set_body_kind(HttpBodyKind kind);
  // A cap below the kind's own, for answers known to be small; 0 or less keeps the kind's.
  void set_body_cap(std::int64_t bytes);
  // Whether the request may reach the server twice without harm. libcurl
  // sends a request again by itself when a reused connection proves closed
  // before any answer, and the server may have acted on the first one; so
  // only GET, HEAD and requests marked so go out on a connection kept from an
  // earlier transfer, every other one on a new connection that nothing uses
  // after it. Such a request also follows no redirect that would send it
  // again (307, 308, or any redirect of a method other than POST): the
  // transfer fails, keeping that answer's status and headers.
  void set_repeatable(bool repeatable);

  // The request body: `total` bytes that `source` hands out piece by piece
  // (it fills at most `max` bytes and returns how many; the pieces must add
  // up to `total`). Without a body, POST and PUT still send Content-Length: 0.
  using BodySource = std::function<std::size_t(char* buffer, std::size_t max)>;
  void set_body(std::int64_t total, BodySource source);
  void set_body(std::string bytes);

  // Sends the request and waits for the final response's headers (or the end
  // of the transfer). False when the request failed before any answer.
  [[nodiscard]] bool start();

  int status() const;  // 0 until a final response came
  // Status line and header lines of the final response, each ended by CR LF,
  // then one empty line (CR LF), as WinHTTP gives raw headers.
  const std::string& raw_headers() const;
  // The body's length as the answer announced it (libcurl's reading of its
  // Content-Length); -1 when it gave none.
  std::int64_t announced_length() const;
  // Every answer so far, redirects included, in the order they came.
  const std::vector<HttpAnswer>& answers() const;
  // Reads body bytes: > 0 bytes read, 0 at the end, -1 when the transfer failed.
  long read(char* buffer, std::size_t max);
  bool failed() const;
  const std::string& error() const;  // libcurl's message after a failure (also in the program log)
  HttpFailure failure() const;       // None unless failed()
  // The failure in a few words a seller can act on ("页面过大", "等待应答超时",
  // "证书无效" …); empty unless failed().
  const std::string& failure_text() const;
  // How the transfer ended, all of it; a transfer still running reads as a success.
  const HttpOutcome& outcome() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// The proxy a hop of a transfer to `url` goes through, as libcurl is told and
// decides it: `own_proxy` (the caller's) for every hop when there is one;
// else the environment's https_proxy, http_proxy or all_proxy unless
// no_proxy (names, domains, addresses and IPv4 ranges) keeps the host
// direct. "" for a hop that goes direct. Every failure a proxy is named in
// is told of the proxy this gives for the hop that failed.
std::string http_hop_proxy(std::string_view url, std::string_view own_proxy);

// --- The request object ------------------------------------------------------
// The COM request object's model: configure, open, set headers, send, read.
// One object serves one request at a time; a caller may reuse it.
class WinHttpRequest {
 public:
  WinHttpRequest();
  ~WinHttpRequest();

  // All four limits in milliseconds (resolve and connect make the connect limit).
  void set_timeouts(long resolve_ms, long connect_ms, long send_ms, long receive_ms);
  void set_proxy(std::string proxy);  // named proxy "host:port"
  // `for_proxy` true: credentials for the proxy; false: for the server.
  void set_credentials(std::string user, std::string password, bool for_proxy);
  void set_follow_redirects(bool follow);  // Option(6)
  void set_body_kind(HttpBodyKind kind) { body_kind_ = kind; }
  void set_body_cap(std::int64_t bytes) { body_cap_ = bytes; }     // see HttpTransfer::set_body_cap
  void set_total_timeout(long total_ms) { total_ms_ = total_ms; }  // see HttpTransfer::set_total_timeout
  // See HttpTransfer::set_repeatable; open() clears it.
  void set_repeatable(bool repeatable);
  // Begins a new request; earlier headers and the previous response are dropped.
  void open(std::string method, std::string url);
  void set_request_header(std::string_view name, std::string_view value);
  // Sends synchronously. On any failure the response reads empty with status 0.
  [[nodiscard]] bool send(std::string body);

  const std::string& response_body() const { return body_; }
  int status() const { return status_; }
  // Header lines of the final response without the status line, each ended by CR LF.
  const std::string& all_response_headers() const { return headers_; }
  // Every answer of the last send, redirects included (each sets its own cookies).
  const std::vector<HttpAnswer>& answers() const { return answers_; }
  // Why the last send got no answer (None when it got one) and the seller's words for it.
  HttpFailure failure() const { return outcome_.failure; }
  const std::string& failure_text() const { return outcome_.cause; }
  // How the last send's transfer ended, the redirect it stopped at included.
  const HttpOutcome& outcome() const { return outcome_; }

 private:
  long connect_ms_ = 60000, receive_ms_ = 30000;
  std::string proxy_, proxy_user_, proxy_password_, user_, password_;
  bool follow_ = true;
  bool repeatable_ = false;
  HttpBodyKind body_kind_ = HttpBodyKind::Page;
  std::int64_t body_cap_ = 0;
  long total_ms_ = 0;
  std::string method_, url_;
  std::vector<std::pair<std::string, std::string>> request_headers_;
  std::string body_, headers_;
  std::vector<HttpAnswer> answers_;
  int status_ = 0;
  HttpOutcome outcome_;
};

}  // namespace rt
