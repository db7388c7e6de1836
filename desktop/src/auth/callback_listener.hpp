// The one-shot loopback listener that completes the browser leg of the sign-in: Flickr sends the
// browser to "http://127.0.0.1:{port}/callback" with the request token and the verifier; the
// listener accepts exactly one connection, reads it once, answers with a confirmation page and
// hands the verifier back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace tw {

// What one receive may bring; a longer request is cut here.
inline constexpr std::size_t kCallbackBufferSize = 4096;

// Owns one socket descriptor and closes it when dropped.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { close(); }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void close();

 private:
  int fd_ = -1;
};

// A TCP socket listening on 127.0.0.1 at a port the system chose; the system's error text
// ("… (os error N)") when it cannot be opened.
Result<Socket> open_loopback_listener();

// The port a listener is bound to.
Result<uint16_t> listener_port(const Socket& listener);

// The verifier carried by one received request, or none: the request line's target must have the
// path "/callback", and its query an "oauth_token" equal to `request_token` and a non-empty
// "oauth_verifier" (the first piece of each name decides; values are taken as written).
std::optional<std::string> verifier_from_request(std::string_view received,
                                                 std::string_view request_token);

// The confirmation page (UTF-8, CR LF line ends) and the whole reply that carries it.
const std::string& confirmation_page();
const std::string& callback_reply();

// Accepts one connection (no time-out), receives once, and answers it with the confirmation page
// when it carries the sign-in's verifier. Closes the listener on every path. Errors: the
// system's error text of the accept or the receive, or "no oauth_verifier in callback".
// Blocks its thread until a connection arrives.
Result<std::string> wait_for_callback(Socket listener, const std::string& request_token);

}  // namespace tw
