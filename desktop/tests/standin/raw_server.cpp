/*
 * Serves hand-written TCP answers on a free loopback port from one background thread. start binds
 * and listens, then serve polls the listener every 50 ms and takes one connection at a time: it
 * reads the request through read_request, hands the socket to the responder, then half-closes and
 * closes it. stop sets stopping_ and joins, so it waits for any responder that is still running.
 * connections_ counts every accepted connection; refused_port uses the same binding helper to find
 * a port nothing listens on.
 */
#include "standin/raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace tw::standin {

namespace {

// Port 0 lets the kernel pick a free port, which getsockname reads back into `port`; on failure it
// returns -1 and leaves `port` as it was.
int bind_loopback(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// Reads the head and as much body as Content-Length announces (closing with unread bytes
// would reset the connection and could swallow the answer).
std::string read_request(int fd) {
  std::string data;
  char buf[4096];
  // Stays npos until the blank line ending the head arrives, then becomes head + 4 + body length:
  // a head ending at offset 30 with Content-Length 10 gives 44.
  size_t need = std::string::npos;
  while (true) {
    if (need == std::string::npos) {
      size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t body_len = 0;
        std::string head = ascii_lower(data.substr(0, end));
        // The leading "\r\n" skips the request line, and 17 is the length of
        // "\r\ncontent-length:"; strtoul skips the spaces after the colon.
        size_t cl = head.find("\r\ncontent-length:");
        if (cl != std::string::npos) body_len = std::strtoul(head.c_str() + cl + 17, nullptr, 10);
        need = end + 4 + body_len;
      }
    }
    if (need != std::string::npos && data.size() >= need) break;
    pollfd p{fd, POLLIN, 0};
    // Two seconds without data ends the read, so a client that sends less than it announced cannot
    // hold the serving thread.
    if (::poll(&p, 1, 2000) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

}  // namespace

RawServer::RawServer(Responder responder) : responder_(std::move(responder)) {}

RawServer::~RawServer() {
  stop();
}

Status RawServer::start() {
  listener_ = bind_loopback(port_);
  if (listener_ < 0 || ::listen(listener_, 16) != 0) return fail(last_os_error_text());
  thread_ = std::thread([this] { serve(); });
  return {};
}

void RawServer::stop() {
  // serve checks the flag between 50 ms polls, so the join waits at most one poll plus a running
  // responder (stall can take up to 20 s).
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  // Closed only after the join, so serve never polls a descriptor that is already closed.
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

std::string RawServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void RawServer::serve() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    std::string request = read_request(fd);
    responder_(fd, request);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
}

RawServer::Responder RawServer::close_at_once() {
  return [](int, const std::string&) {};
}

RawServer::Responder RawServer::reply(std::string bytes) {
  return [bytes = std::move(bytes)](int fd, const std::string&) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL keeps a peer that has gone away from raising SIGPIPE; partial sends are
      // resumed from `sent`.
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  };
}

RawServer::Responder RawServer::stall() {
  return [](int fd, const std::string&) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char c;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) < 0) return;
      // A readable socket whose recv returns 0 has been closed by the client; any bytes that do
      // arrive are read and dropped one at a time.
      if (p.revents != 0 && ::recv(fd, &c, 1, 0) <= 0) return;  // the client closed
    }
  };
}

uint16_t refused_port() {
  uint16_t port = 0;
  int fd = bind_loopback(port);
  // The port is free again once closed, so another socket may take it later.
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace tw::standin
