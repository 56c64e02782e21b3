#include "tests/fakes/fake_http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "runtime/http.h"

namespace testsupport {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The library writes each header line through snprintf into a buffer it
// doubles from 2 KiB, formatting the line again at every step: a line of
// megabytes costs the server half a second, each time it is sent.
constexpr std::size_t kLongHeaderLine = 64 * 1024;

bool has_long_header_line(const FakeReply& reply) {
  return std::any_of(reply.headers.begin(), reply.headers.end(),
                     [](const auto& header) { return header.second.size() > kLongHeaderLine; });
}

// --- Throw-away certificates -------------------------------------------------

struct KeyAndCert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("certificate extension refused: " + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A CA when `issuer` is null (self-signed), otherwise a server leaf for `hosts`.
KeyAndCert make_certificate(const std::string& common_name, const KeyAndCert* issuer,
                            const std::set<std::string>& hosts) {
  KeyAndCert made;
  made.key = EVP_EC_gen("P-256");
  made.cert = X509_new();
  if (!made.key || !made.cert) throw std::runtime_error("cannot make a test key");
  X509_set_version(made.cert, 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(made.cert));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(made.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(made.cert), 7 * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(made.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  X509_set_issuer_name(made.cert, issuer ? X509_get_subject_name(issuer->cert) : name);
  X509_set_pubkey(made.cert, made.key);
  X509* signer = issuer ? issuer->cert : made.cert;
  add_extension(made.cert, signer, NID_subject_key_identifier, "hash");
  if (!issuer) {
    add_extension(made.cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(made.cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(made.cert, signer, NID_authority_key_identifier, "keyid:always");
    add_extension(made.cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(made.cert, signer, NID_key_usage, "critical,digitalSignature");
    add_extension(made.cert, signer, NID_ext_key_usage, "serverAuth");
    std::string san = "DNS:localhost,IP:127.0.0.1";
    for (const std::string& host : hosts) san += ",DNS:" + host;
    add_extension(made.cert, signer, NID_subject_alt_name, san);
  }
  X509_sign(made.cert, issuer ? issuer->key : made.key, EVP_sha256());
  return made;
}

struct TestCa {
  KeyAndCert ca;
  std::string pem_path;
};

// The file is made new under a name no other process has: a name from the
// process id met the file a killed run of another user had left under the
// same id, which this user could not write, and every TLS fake of the run
// then served a certificate its clients did not trust.
TestCa make_ca(const char* name) {
  TestCa made{make_certificate(name, nullptr, {}), {}};
  made.pem_path =
      (std::filesystem::temp_directory_path() / (std::string("larkspan-") + name + "-XXXXXX.pem")).string();
  const int fd = ::mkstemps(made.pem_path.data(), 4);
  FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "w");
  if (!f) {
    std::fprintf(stderr, "cannot make the test CA file %s: %s\n", made.pem_path.c_str(),
                 std::strerror(errno));
    std::abort();
  }
  PEM_write_X509(f, made.ca.cert);
  std::fclose(f);
  return made;
}

void remove_ca_files();

const TestCa& trusted_ca() {
  static TestCa ca = [] {
    TestCa made = make_ca("fake-ca");
    std::atexit(remove_ca_files);
    return made;
  }();
  return ca;
}

const TestCa& untrusted_ca() {
  static TestCa ca = make_ca("untrusted-ca");
  return ca;
}

void remove_ca_files() {
  std::remove(trusted_ca().pem_path.c_str());
  std::remove(untrusted_ca().pem_path.c_str());
}

// --- Host map ------------------------------------------------------------------

// The live servers that named each "HOST:PORT", oldest first. The host map
// sends a host to the newest; when that one goes, the host goes back to the
// one before it, so a server kept for the whole process (the sites the
// browser engine learnt when it started) still answers after a test's own
// server of the same host has come and gone.
struct HostClaims {
  std::mutex lock;
  std::map<std::string, std::vector<std::pair<const void*, int>>> by_host;
};

HostClaims& host_claims() {
  static auto* claims = new HostClaims;  // servers left to the process's end still release theirs
  return *claims;
}

void claim_host(const void* server, const std::string& host, int standard_port, int port) {
  HostClaims& claims = host_claims();
  std::lock_guard<std::mutex> guard(claims.lock);
  claims.by_host[host + ":" + std::to_string(standard_port)].emplace_back(server, port);
  rt::http_map_host(host, standard_port, "127.0.0.1", port);
}

void release_host(const void* server, const std::string& host, int standard_port) {
  HostClaims& claims = host_claims();
  std::lock_guard<std::mutex> guard(claims.lock);
  const std::string key = host + ":" + std::to_string(standard_port);
  auto& held = claims.by_host[key];
  const auto own = std::find_if(held.begin(), held.end(), [&](const auto& c) { return c.first == server; });
  if (own == held.end()) return;
  const std::string entry = key + ":127.0.0.1:" + std::to_string(own->second);
  held.erase(own);
  // A test that sent the host elsewhere itself since keeps its entry.
  const std::vector<std::string> map = rt::http_host_map();
  if (std::find(map.begin(), map.end(), entry) == map.end()) return;
  if (held.empty())
    rt::http_unmap_host(host, standard_port);
  else
    rt::http_map_host(host, standard_port, "127.0.0.1", held.back().second);
}

// --- Routes --------------------------------------------------------------------

struct Route {
  std::string method, host, path;
  std::vector<FakeReply> replies;
  std::size_t next = 0;
  FakeHandler handler;

  bool matches(const FakeRequest& r) const {
    if (method != "*" && method != r.method) return false;
    if (host != "*" && !iequals(host, r.host)) return false;
    if (!path.empty() && path.back() == '*')
      return r.path.compare(0, path.size() - 1, path, 0, path.size() - 1) == 0;
    return path == r.path;
  }
};

bool is_pseudo_header(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

std::string FakeRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return {};
}

bool FakeRequest::has_header(std::string_view name) const { return header_count(name) > 0; }

std::size_t FakeRequest::header_count(std::string_view name) const {
  std::size_t count = 0;
  for (const auto& h : headers) count += iequals(h.first, name);
  return count;
}

std::optional<std::string> FakeRequest::cookie(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (!iequals(n, "Cookie")) continue;
    std::string_view rest = v;
    while (!rest.empty()) {
      std::size_t semi = rest.find(';');
      std::string_view item = rest.substr(0, semi);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      std::size_t eq = item.find('=');
      if (item.substr(0, eq) == name)
        return std::string(eq == std::string_view::npos ? "" : item.substr(eq + 1));
      rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    }
  }
  return std::nullopt;
}

struct FakeHttpServer::Impl {
  Scheme scheme;
  Options options;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  std::set<std::string> hosts;
  std::set<std::string> mapped;

  mutable std::mutex lock;
  std::condition_variable stopping_cv;
  bool stopping = false;
  std::vector<Route> routes;
  std::vector<FakeRequest> log;

  int standard_port() const { return scheme == Https ? 443 : 80; }

  void map(const std::string& host) {
    if (port == 0 || host == "*" || mapped.count(host)) return;
    claim_host(this, host, standard_port(), port);
    mapped.insert(host);
  }

  FakeRequest to_fake(const httplib::Request& req) const {
    FakeRequest r;
    r.method = req.method;
    r.client_port = req.remote_port;
    r.resumed_session = req.ssl && SSL_session_reused(req.ssl) == 1;
    r.target = req.target;
    std::string target = req.target;
    std::string host_header = req.get_header_value("Host");
    // Through a proxy the target is an absolute URL.
    if (target.starts_with("http://") || target.starts_with("https://")) {
      std::size_t start = target.find("//") + 2;
      std::size_t slash = target.find('/', start);
      host_header = target.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    std::size_t colon = host_header.rfind(':');
    r.host = colon == std::string::npos ? host_header : host_header.substr(0, colon);
    std::size_t question = target.find('?');
    r.path = target.substr(0, question);
    if (question != std::string::npos) r.query = target.substr(question + 1);
    for (const auto& [name, value] : req.headers)
      if (!is_pseudo_header(name)) r.headers.emplace_back(name, value);
    r.body = req.body;
    return r;
  }

  // An answer with a long header line, over TLS: written here in one piece,
  // as the library would write it but formatted once, and the connection
  // closed after it, so nothing of the library's own answer follows.
  void send_whole_answer(SSL* ssl, const FakeReply& reply) {
    std::string content_type = reply.content_type;
    std::string answer =
        "HTTP/1.1 " + std::to_string(reply.status) + (reply.status == 200 ? " OK\r\n" : " Status\r\n");
    for (const auto& [name, value] : reply.headers) {
      if (iequals(name, "Content-Type"))
        content_type = value;
      else
        answer += name + ": " + value + "\r\n";
    }
    answer += "Content-Type: " + content_type +
              "\r\nContent-Length: " + std::to_string(reply.declared_length.value_or(reply.body.size())) +
              "\r\nConnection: close\r\n\r\n" + reply.body;
    std::size_t sent = 0;
    while (sent < answer.size()) {
      const int chunk = static_cast<int>(std::min<std::size_t>(answer.size() - sent, 64 * 1024));
      const int n = SSL_write(ssl, answer.data() + sent, chunk);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      // A client that has stopped reading is waited for until it hangs up
      // or the server stops.
      if (SSL_get_error(ssl, n) != SSL_ERROR_WANT_WRITE) break;
      pollfd out{SSL_get_fd(ssl), POLLOUT, 0};
      ::poll(&out, 1, 100);
      std::lock_guard<std::mutex> guard(lock);
      if (stopping) break;
    }
    SSL_shutdown(ssl);
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    FakeRequest request = to_fake(req);
    FakeReply reply{.status = 404, .body = "no route", .content_type = "text/plain"};
    FakeHandler handler;
    {
      std::lock_guard<std::mutex> guard(lock);
      log.push_back(request);
      for (Route& route : routes) {
        if (!route.matches(request)) continue;
        if (route.handler) {
          handler = route.handler;
        } else {
          reply = route.replies[std::min(route.next, route.replies.size() - 1)];
          ++route.next;
        }
        break;
      }
    }
    if (handler) reply = handler(request);
    if (reply.stall.count() > 0) {
      std::unique_lock<std::mutex> guard(lock);
      // A stall cut short by stop() answers nothing useful: the client must
      // see the failure it was waiting for, not the body after all.
      if (stopping_cv.wait_for(guard, reply.stall, [this] { return stopping; }))
        reply = FakeReply{.status = 503};
    }
    if (req.ssl && has_long_header_line(reply) && reply.drip.count() == 0 && !reply.endless &&
        !reply.chunked) {
      send_whole_answer(const_cast<SSL*>(req.ssl), reply);
      return;
    }
    res.status = reply.status;
    std::string content_type = reply.content_type;
    for (const auto& [name, value] : reply.headers) {
      if (iequals(name, "Content-Type"))
        content_type = value;
      else
        res.headers.emplace(name, value);
    }
    auto body = std::make_shared<std::string>(std::move(reply.body));
    if (reply.drip.count() > 0 && !body->empty()) {
      const auto pause = reply.drip;
      res.set_chunked_content_provider(
          content_type, [this, body, pause](std::size_t offset, httplib::DataSink& sink) {
            if (!sink.write(body->data() + offset % body->size(), 1)) return false;
            std::unique_lock<std::mutex> guard(lock);
            return !stopping_cv.wait_for(guard, pause, [this] { return stopping; });
          });
    } else if (reply.endless && !body->empty()) {
      res.set_chunked_content_provider(content_type, [body](std::size_t, httplib::DataSink& sink) {
        return sink.write(body->data(), body->size());
      });
    } else if (reply.chunked) {
      res.set_chunked_content_provider(content_type, [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) {
          std::size_t n = std::min<std::size_t>(body->size() - offset, 4096);
          sink.write(body->data() + offset, n);
        } else {
          sink.done();
        }
        return true;
      });
    } else if (reply.declared_length || !body->empty()) {
      // A content provider keeps the bytes exactly as given (no compression).
      std::size_t length = reply.declared_length.value_or(body->size());
      res.set_content_provider(length, content_type,
                               [body](std::size_t offset, std::size_t max, httplib::DataSink& sink) {
                                 if (offset >= body->size()) return false;  // cut off here
                                 sink.write(body->data() + offset, std::min(max, body->size() - offset));
                                 return true;
                               });
    } else {
      res.set_content("", content_type);
    }
  }
};

FakeHttpServer::FakeHttpServer(Scheme scheme) : FakeHttpServer(scheme, Options{}) {}

FakeHttpServer::FakeHttpServer(Scheme scheme, Options options) : d_(std::make_unique<Impl>()) {
  d_->scheme = scheme;
  d_->options = options;
}

FakeHttpServer::~FakeHttpServer() {
  stop();
  for (const std::string& host : d_->mapped) release_host(d_.get(), host, d_->standard_port());
}

void FakeHttpServer::on(std::string method, std::string host, std::string path, FakeReply reply) {
  on(std::move(method), std::move(host), std::move(path), std::vector<FakeReply>{std::move(reply)});
}

void FakeHttpServer::on(std::string method, std::string host, std::string path,
                        std::vector<FakeReply> replies) {
  if (replies.empty()) replies.emplace_back();
  std::lock_guard<std::mutex> guard(d_->lock);
  d_->hosts.insert(host);
  d_->map(host);
  d_->routes.push_back(Route{std::move(method), std::move(host), std::move(path), std::move(replies), 0, {}});
}

void FakeHttpServer::on(std::string method, std::string host, std::string path, FakeHandler handler) {
  std::lock_guard<std::mutex> guard(d_->lock);
  d_->hosts.insert(host);
  d_->map(host);
  d_->routes.push_back(Route{std::move(method), std::move(host), std::move(path), {}, 0, std::move(handler)});
}

void FakeHttpServer::add_host(std::string host) {
  std::lock_guard<std::mutex> guard(d_->lock);
  d_->map(host);
  d_->hosts.insert(std::move(host));
}

void FakeHttpServer::start() {
  if (d_->server) return;
  if (d_->scheme == Https) {
    const TestCa& ca = d_->options.untrusted_ca ? untrusted_ca() : trusted_ca();
    std::set<std::string> names;
    for (const std::string& host : d_->hosts)
      if (host != "*") names.insert(host);
    KeyAndCert leaf = make_certificate("localhost", &ca.ca, names);
    d_->server = std::make_unique<httplib::SSLServer>(leaf.cert, leaf.key);
    X509_free(leaf.cert);
    EVP_PKEY_free(leaf.key);
    rt::http_set_extra_ca_file(trusted_ca().pem_path);
  } else {
    d_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *d_->server;
  // The library gives up on a client that leaves its socket full or sends its
  // request slowly for 5 seconds, which a client slowed by a checker build on
  // a loaded machine does. The fake waits longer than any test may run: a
  // client that hangs up still ends its exchange at once, and stop() ends
  // every answer, a stalled, dripping or endless one or a kept connection,
  // whether the client reads or not.
  constexpr auto kPatience = std::chrono::minutes(20);
  server.set_read_timeout(kPatience);
  server.set_write_timeout(kPatience);
  if (d_->options.keep_alive) {
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(d_->options.keep_alive_seconds);
    // An answer goes out in several writes; on a kept connection the last one
    // would otherwise wait for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
  } else {
    // One request per connection: a stopped server then never waits for idle keep-alives.
    server.set_keep_alive_max_count(1);
  }
  if (d_->options.pool_size > 0) {
    const std::size_t threads = static_cast<std::size_t>(d_->options.pool_size);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  }
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { d_->handle(req, res); };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Delete(".*", handler);
  server.Patch(".*", handler);
  server.Options(".*", handler);
  d_->port = server.bind_to_any_port("127.0.0.1");
  if (d_->port <= 0) throw std::runtime_error("fake server cannot listen");
  {
    std::lock_guard<std::mutex> guard(d_->lock);
    for (const std::string& host : d_->hosts) d_->map(host);
  }
  d_->thread = std::thread([&server] { server.listen_after_bind(); });
  // stop() does nothing to a server that is not running yet.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

namespace {

// Shuts down this process's connections accepted on loopback `port`: a pool
// thread blocked in a write to a client that does not read (an endless
// answer) or waiting on a kept connection returns at once. The library keeps
// the sockets to itself, so they are found by their local port.
void end_connections_on(int port) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (fd > 2 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) == 0 &&
        local.sin_family == AF_INET && ntohs(local.sin_port) == port &&
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0)
      ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace

void FakeHttpServer::stop() {
  if (!d_->server) return;
  {
    std::lock_guard<std::mutex> guard(d_->lock);
    d_->stopping = true;
  }
  d_->stopping_cv.notify_all();
  d_->server->stop();
  end_connections_on(d_->port);
  if (d_->thread.joinable()) d_->thread.join();
  d_->server.reset();
}

int FakeHttpServer::port() const { return d_->port; }

std::string FakeHttpServer::base_url() const {
  return (d_->scheme == Https ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(d_->port);
}

std::string FakeHttpServer::authority() const { return "127.0.0.1:" + std::to_string(d_->port); }

std::vector<FakeRequest> FakeHttpServer::requests() const {
  std::lock_guard<std::mutex> guard(d_->lock);
  return d_->log;
}

std::size_t FakeHttpServer::request_count() const {
  std::lock_guard<std::mutex> guard(d_->lock);
  return d_->log.size();
}

void FakeHttpServer::clear_requests() {
  std::lock_guard<std::mutex> guard(d_->lock);
  d_->log.clear();
}

std::string FakeHttpServer::ca_file() { return trusted_ca().pem_path; }

}  // namespace testsupport
