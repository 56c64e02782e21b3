// A loopback port bound but never listening: every connection to it is
// refused, as by a server that is down. Held for the object's life, so no
// other test's server can take the port meanwhile.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/http.h"

namespace testsupport {

class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() {
    for (const auto& [host, port] : mapped_) rt::http_unmap_host(host, port);
    if (fd_ >= 0) ::close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  // 0 when no port could be had.
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Sends `host` on its standard `port` (80, 443) here until the object goes.
  void map_host(const std::string& host, int port) {
    rt::http_map_host(host, port, "127.0.0.1", port_);
    mapped_.emplace_back(host, port);
  }

 private:
  int fd_;
  int port_ = 0;
  std::vector<std::pair<std::string, int>> mapped_;
};

}  // namespace testsupport
