// Loopback proxies that never carry a request on: one that takes the
// connection and closes it without a word (a proxy that fails or hangs up),
// and a SOCKS5 proxy that refuses every connection it is asked for.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

class RawProxy {
 public:
  enum class Kind { Silent, SocksRefusing };

  explicit RawProxy(Kind kind) : kind_(kind), fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  RawProxy(const RawProxy&) = delete;
  RawProxy& operator=(const RawProxy&) = delete;

  // "127.0.0.1:<port>"; the port is 0 when none could be had.
  std::string authority() const { return "127.0.0.1:" + std::to_string(port_); }
  // The connections taken so far: whether a client went through this proxy.
  int accepted() const { return accepted_.load(); }

 private:
  // Up to `max` bytes, waiting a little for them; 0 when none came.
  static long take(int fd, unsigned char* buffer, std::size_t max) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return 0;
    return ::recv(fd, buffer, max, 0);
  }

  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++accepted_;
      unsigned char buffer[1024];
      if (take(client, buffer, sizeof buffer) > 0 && kind_ == Kind::SocksRefusing) {
        // The greeting: no authentication; then the connect request: refused.
        const unsigned char method[] = {5, 0};
        (void)::send(client, method, sizeof method, MSG_NOSIGNAL);
        if (take(client, buffer, sizeof buffer) > 0) {
          const unsigned char refused[] = {5, 5, 0, 1, 0, 0, 0, 0, 0, 0};
          (void)::send(client, refused, sizeof refused, MSG_NOSIGNAL);
        }
      }
      ::close(client);
    }
  }

  Kind kind_;
  int fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace testsupport
