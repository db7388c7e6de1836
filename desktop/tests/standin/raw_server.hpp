// A bare TCP responder on 127.0.0.1 for answers no HTTP server library gives: a connection
// closed without a byte, a hand-written head (odd reason phrases), a body cut short.
//
//   standin::RawServer raw(standin::RawServer::reply("HTTP/1.1 200 OK\r\nContent-Length:
//   10\r\n\r\nabc")); raw.start();  ... raw.base_url() ...
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/result.hpp"

namespace tw::standin {

class RawServer {
 public:
  // Called for each connection with its socket and the request as read so far (head and the
  // body its Content-Length announces); the connection is closed after it returns.
  using Responder = std::function<void(int fd, const std::string& request)>;

  explicit RawServer(Responder responder);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  Status start();
  void stop();
  uint16_t port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:PORT"
  int connections() const { return connections_.load(); }

  // Closes every connection without answering.
  static Responder close_at_once();
  // Writes `bytes` as the whole answer, then closes.
  static Responder reply(std::string bytes);
  // Takes the request and answers nothing until the client gives up (at most 20 s).
  static Responder stall();

 private:
  void serve();

  Responder responder_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A port on 127.0.0.1 on which nothing listens (bound once, then released).
uint16_t refused_port();

}  // namespace tw::standin
