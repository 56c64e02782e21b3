// Loopback HTTP and HTTPS servers for network tests. Nothing here touches the
// internet: a server listens on 127.0.0.1 at an ephemeral port, and the host
// map of runtime/http sends the real host names of the outside services to it,
// so the code under test keeps its own URLs and its certificate checks.
//
// Typical use:
//
//   testsupport::FakeHttpServer site(testsupport::FakeHttpServer::Https);
//   site.on("GET", "mms.example.com", "/login", {.status = 302,
//           .headers = {{"Location", "https://mms.example.com/home"},
//                       {"Set-Cookie", "SID=1; path=/"}}});
//   site.on("POST", "*", "/api/router", [](const testsupport::FakeRequest& r) {
//     return testsupport::FakeReply{.body = r.body};   // echo
//   });
//   site.start();                 // maps every route's host to this server
//   ... code under test calls https://mms.example.com/login ...
//   EXPECT_EQ(site.requests()[0].header("Cookie"), "a=1");
//
// Routes match by method ("*" for any), host (the Host header without port;
// "*" for any) and path (without the query; a path ending in "*" matches by
// prefix). The first matching route in registration order answers; a request
// that matches none gets 404 "no route" and is logged all the same.
//
// HTTPS servers present a leaf certificate for "localhost", 127.0.0.1 and
// every host named in a route or in add_host(), signed by a throw-away CA made
// once per test process; start() makes runtime/http trust that CA. A server
// made with `untrusted_ca` signs with a CA nobody trusts, to test refusals.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the fake received it.
struct FakeRequest {
  std::string method;
  std::string host;     // Host header without the port
  std::string path;     // without the query
  std::string target;   // the request target as sent (path and query, or an absolute URL through a proxy)
  std::string query;    // after "?", raw
  HeaderList headers;   // names as sent
  std::string body;     // raw bytes
  int client_port = 0;  // the client's end of the connection: the same port, the same connection
  bool resumed_session = false;  // over TLS: the handshake resumed an earlier session

  // First value of a header, names compared ignoring case; "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
  // Value of one cookie of the Cookie header; nullopt when absent.
  std::optional<std::string> cookie(std::string_view name) const;
};

// One answer.
struct FakeReply {
  int status = 200;
  HeaderList headers;  // sent as given; repeat a name (Set-Cookie) for several lines
  std::string body;    // raw bytes, sent as they are (an already gzipped body stays gzipped)
  std::string content_type = "text/html; charset=utf-8";
  // Waits this long before answering (the time-out tests); the wait ends early
  // when the server stops.
  std::chrono::milliseconds stall{0};
  // Announces this Content-Length but sends only `body`, then closes: a cut-off download.
  std::optional<std::size_t> declared_length;
  // Sends the body with chunked transfer encoding, without Content-Length.
  bool chunked = false;
  // Sends `body` again and again, chunked, until the client hangs up or the
  // server stops: a host whose answer never ends.
  bool endless = false;
  // Sends `body` a byte at a time, this long apart, again and again, chunked,
  // until the client hangs up or the server stops: a host that never lets a
  // receive limit run out.
  std::chrono::milliseconds drip{0};
};

using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

class FakeHttpServer {
 public:
  enum Scheme { Http, Https };
  struct Options {
    bool untrusted_ca = false;  // HTTPS only
    // Requests served at once; 0 keeps the library's own (a few less than the cores).
    int pool_size = 0;
    // Connections stay open for further requests (idle for
    // `keep_alive_seconds` at most), each holding one of the pool's threads
    // meanwhile: give a pool large enough for the client's kept connections.
    // Stopping ends kept connections at once. Off, the server closes each
    // after one request.
    bool keep_alive = false;
    int keep_alive_seconds = 1;
  };

  explicit FakeHttpServer(Scheme scheme = Http);
  FakeHttpServer(Scheme scheme, Options options);
  // Stops the server; each host it mapped goes back to the live server that
  // mapped it before, or out of the host map.
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // Routes may be added before or after start(); hosts named after start()
  // are mapped at once but are not in an HTTPS certificate already made.
  void on(std::string method, std::string host, std::string path, FakeReply reply);
  // Replies in turn, one per request; the last one repeats.
  void on(std::string method, std::string host, std::string path, std::vector<FakeReply> replies);
  void on(std::string method, std::string host, std::string path, FakeHandler handler);
  // Extra host names for the certificate and the host map.
  void add_host(std::string host);

  // Listens, and maps each route host's standard port (80 or 443) to this server.
  void start();
  // Ends every answer in progress, whether its client reads or not, and stops
  // listening.
  void stop();

  int port() const;
  // "http://127.0.0.1:<port>" or "https://localhost:<port>".
  std::string base_url() const;
  // "127.0.0.1:<port>", for use as a proxy.
  std::string authority() const;

  std::vector<FakeRequest> requests() const;  // a copy of the log so far
  std::size_t request_count() const;
  void clear_requests();

  // PEM file of the CA that signs the trusted servers' certificates.
  static std::string ca_file();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace testsupport
