/*
 * Opens a TCP listener on the loopback address with a port the kernel picks, accepts one sign-in
 * callback on it, and reads the verifier from that request. Callers open the listener, read its
 * port with listener_port, then hand the socket to wait_for_callback, which owns it from then on
 * and closes it after the first accept. Only a request to /callback whose oauth_token equals the
 * expected token and whose oauth_verifier is non-empty yields a result. Only then is the reply
 * sent, after which the connection is drained briefly.
 */
#include "auth/callback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace tw {

Socket& Socket::operator=(Socket&& other) noexcept {
  // The self-move guard matters because close() runs first; other is left at -1 so the descriptor
  // is closed by only one owner.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Socket::close() {
  // A value of -1 marks the socket as closed, so calling close twice does nothing the second time.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Result<Socket> open_loopback_listener() {
  // Close-on-exec: the browser that the sign-in starts must not inherit the port.
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.is_open()) return fail(last_os_error_text());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel choose a free port; listener_port reads back which one it chose.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return fail(last_os_error_text());
  }
  if (::listen(s.fd(), 16) != 0) return fail(last_os_error_text());
  return s;
}

Result<uint16_t> listener_port(const Socket& listener) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return fail(last_os_error_text());
  }
  // getsockname gives the port in network byte order, so it is converted to host order here.
  return ntohs(addr.sin_port);
}

namespace {

// Splits valid UTF-8 at runs of Unicode white space, dropping empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length; for example, 0xE2 is three bytes, and the mask 0x7F >> 3
    // keeps its low four bits.
    std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut off at the end of the text is shortened to the bytes that remain.
    if (i + len > text.size()) len = text.size() - i;
    char32_t c = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k)
      c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (is_unicode_white_space(c)) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      start = i + len;
    }
    i += len;
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

// The rest of the first '&'-piece of `query` that begins with `prefix`.
std::optional<std::string_view> first_param(std::string_view query, std::string_view prefix) {
  std::size_t start = 0;
  while (true) {
    // For example, with "oauth_token=a&oauth_verifier=b" and the prefix "oauth_verifier=", the
    // first piece fails to match and "b" is returned. A later duplicate of the same parameter is
    // never seen.
    const std::size_t end = query.find('&', start);
    const std::string_view piece =
        query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece.starts_with(prefix)) return piece.substr(prefix.size());
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

// Sends all of `bytes`; a peer that went away is not a signal, only a short write.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// After the reply: end our side, then read what the browser still sends for a short while, so
// that closing does not reset the connection before the page has arrived.
void finish_reply(int fd) {
  ::shutdown(fd, SHUT_WR);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(500);
  char sink[1024];
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    // The wait is bounded by the time left, so the whole drain lasts at most 500 ms. A timeout, a
    // poll error or the browser closing (recv returning 0) ends it early.
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

}  // namespace

std::optional<std::string> verifier_from_request(std::string_view received,
                                                 std::string_view request_token) {
  // Input is capped at the buffer size and decoded lossily, so the splitter sees valid UTF-8.
  const std::string text = utf8_lossy(received.substr(0, kCallbackBufferSize));
  std::string_view line = text;
  if (const std::size_t lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  const std::vector<std::string_view> pieces = split_white_space(line);
  // In "GET /callback?oauth_token=t&oauth_verifier=v HTTP/1.1", the second piece is the target.
  if (pieces.size() < 2) return std::nullopt;
  const std::string_view target = pieces[1];
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  if (target.substr(0, question) != "/callback") return std::nullopt;
  std::string_view query = target.substr(question + 1);
  // Anything after a second '?' is not part of the query.
  if (const std::size_t next = query.find('?'); next != std::string_view::npos) {
    query = query.substr(0, next);
  }
  const auto verifier = first_param(query, "oauth_verifier=");
  if (!verifier || verifier->empty()) return std::nullopt;
  const auto token = first_param(query, "oauth_token=");
  if (!token || *token != request_token) return std::nullopt;
  return std::string(*verifier);
}

Result<std::string> wait_for_callback(Socket listener, const std::string& request_token) {
  int fd;
  do {
    fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(last_os_error_text());
  // Only the first connection counts; later ones end when the listener closes.
  listener.close();
  Socket connection(fd);

  // A single recv is made, so the request line must arrive in the first read.
  std::vector<char> buffer(kCallbackBufferSize, '\0');
  ssize_t n;
  do {
    n = ::recv(connection.fd(), buffer.data(), buffer.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(last_os_error_text());

  auto verifier = verifier_from_request(
      std::string_view(buffer.data(), static_cast<std::size_t>(n)), request_token);
  // When no verifier is found, no reply is sent to the browser.
  if (!verifier) return fail("no oauth_verifier in callback");

  send_all(connection.fd(), callback_reply());
  finish_reply(connection.fd());
  return std::move(*verifier);
}

}  // namespace tw
