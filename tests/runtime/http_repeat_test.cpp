// A request that must not reach the server twice, against a server that
// redirects it to itself and then drops the connection: libcurl would send a
// followed request again on a new connection when the kept one proves closed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/http.h"

namespace {

// Answers the first request with `redirect` (Location: itself, connection
// kept), reads the second and, with `drop_second`, closes without a word;
// every other request gets 200 "ok".
class RedirectingServer {
 public:
  RedirectingServer(int redirect, bool drop_second) : redirect_(redirect), drop_second_(drop_second) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RedirectingServer() {
    done_ = true;
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/goods"; }
  // The request lines received, in order.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
  }

 private:
  // One request of the connection: false when the peer closed or went quiet.
  static bool read_request(int peer, std::string& pending, std::string& line) {
    for (;;) {
      const std::size_t end = pending.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::size_t body = 0;
        const std::size_t at = pending.find("Content-Length:");
        if (at != std::string::npos && at < end) body = std::stoul(pending.substr(at + 15));
        if (pending.size() >= end + 4 + body) {
          line = pending.substr(0, pending.find("\r\n"));
          pending.erase(0, end + 4 + body);
          return true;
        }
      }
      pollfd p{peer, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      char buffer[4096];
      const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void serve() {
    while (!done_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int peer = ::accept(listener_, nullptr, nullptr);
      std::string pending, line;
      while (read_request(peer, pending, line)) {
        std::size_t n = 0;
        {
          std::lock_guard<std::mutex> guard(lock_);
          requests_.push_back(line);
          n = requests_.size();
        }
        if (n == 2 && drop_second_) break;
        const std::string answer =
            n == 1 ? "HTTP/1.1 " + std::to_string(redirect_) + " Moved\r\nLocation: " + url() +
                         "\r\nContent-Length: 0\r\n\r\n"
                   : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        ::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
        if (n != 1) break;
      }
      ::close(peer);
    }
  }

  int redirect_;
  bool drop_second_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> requests_;
};

TEST(HttpRepeat, RequestThatMustNotRepeatFollowsNoRedirectThatWouldSendItAgain) {
  struct Case {
    const char* method;
    int redirect;
    bool followed;  // else refused: one request, the redirect's status, a failure
  } cases[] = {
      {"POST", 307, false},
      {"POST", 308, false},
      {"PUT", 302, false},
      {"POST", 302, true},  // becomes a GET, which may repeat
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.redirect));
    RedirectingServer server(c.redirect, !c.followed);
    rt::HttpTransfer transfer;
    transfer.set_method(c.method);
    transfer.set_url(server.url());
    transfer.set_body(std::string("goods=1"));
    transfer.set_timeouts(5000, 5000);
    const bool answered = transfer.start();
    std::string body(16, '\0');
    const long n = answered ? transfer.read(body.data(), body.size()) : -1;
    const std::vector<std::string> requests = server.requests();
    if (c.followed) {
      EXPECT_TRUE(answered);
      EXPECT_EQ(transfer.status(), 200);
      EXPECT_EQ(n, 2);
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_TRUE(requests[1].starts_with("GET ")) << requests[1];
    } else {
      EXPECT_EQ(requests.size(), 1u);
      EXPECT_FALSE(answered);
      EXPECT_TRUE(transfer.failed());
      EXPECT_EQ(transfer.status(), c.redirect);
      EXPECT_NE(transfer.error().find(std::to_string(c.redirect)), std::string::npos) << transfer.error();
    }
  }
}

// Through the request object: the same refusal reads as no answer at all.
TEST(HttpRepeat, RequestObjectSendsAGoodsRequestOnceThroughA307) {
  RedirectingServer server(307, true);
  rt::WinHttpRequest request;
  request.open("POST", server.url());
  EXPECT_FALSE(request.send("goods=1"));
  EXPECT_EQ(request.response_body(), "");
  EXPECT_EQ(server.requests().size(), 1u);

  // Marked repeatable, the same request may follow it.
  RedirectingServer again(307, false);
  request.open("POST", again.url());
  request.set_repeatable(true);
  EXPECT_TRUE(request.send("q=1"));
  EXPECT_EQ(request.status(), 200);
  EXPECT_EQ(again.requests().size(), 2u);
}

}  // namespace
