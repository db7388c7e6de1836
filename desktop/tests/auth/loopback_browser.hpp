// The browser's side of a loopback connection, for the sign-in suites.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace tw::test {

// A connected socket to 127.0.0.1:`port`, or -1 with errno set.
inline int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// True when nothing accepts connections on the port any more.
inline bool port_is_free(uint16_t port) {
  const int fd = connect_to(port);
  if (fd < 0) return errno == ECONNREFUSED;
  ::close(fd);
  return false;
}

// Connects, sends the request once (an empty one: ends its side at once without a byte) and
// gives back every byte received, or "connect failed".
inline std::string browse(uint16_t port, std::string_view request) {
  const int fd = connect_to(port);
  if (fd < 0) return "connect failed";
  if (request.empty()) {
    ::shutdown(fd, SHUT_WR);
  } else {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  }
  std::string got;
  char buf[4096];
  // Ends at the end of the answer, or at a reset after an unanswered request.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return got;
}

}  // namespace tw::test
