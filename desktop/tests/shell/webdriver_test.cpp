// WebKitWebDriver drives the program built for automation: it opens the real window with the
// built page, finds an element of the page and clicks it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "build_settings.hpp"
#include "platform/json_record.hpp"
#include "support/support.hpp"

// Passing environ lets the driver, and the program it starts, inherit the XDG folders set by the
// test.
extern char** environ;

namespace tw {
namespace {

using namespace std::chrono_literals;

// One HTTP/1.1 exchange with the driver on loopback; the answer's JSON body, or none.
std::optional<Json> request(int port, const std::string& method, const std::string& path,
                            const Json& body = Json::object()) {
  // A new connection is made for each request. Connection: close makes the driver close it after
  // answering, which is what ends the recv loop.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // GET and DELETE are sent with an empty body and a Content-Length of 0.
  const std::string text = method == "GET" || method == "DELETE" ? "" : dump_compact(body);
  std::string req =
      method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
      "\r\n\r\n" + text;
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    reply.append(buf, n);
  ::close(fd);
  // An answer with no blank line after its headers counts as no answer.
  const size_t head_end = reply.find("\r\n\r\n");
  if (head_end == std::string::npos) return std::nullopt;
  std::string payload = reply.substr(head_end + 4);
  // A chunked body is a hex size line, that many bytes, and CRLF, ending at a size of 0. For
  // "5\r\nhello\r\n0\r\n\r\n", at goes from 0 to 10, which collects "hello", and then size 0 stops
  // the loop.
  if (reply.substr(0, head_end).find("chunked") != std::string::npos) {
    std::string joined;
    for (size_t at = 0;;) {
      size_t line = payload.find("\r\n", at);
      if (line == std::string::npos) break;
      size_t size = std::stoul(payload.substr(at, line - at), nullptr, 16);
      if (size == 0) break;
      joined += payload.substr(line + 2, size);
      at = line + 2 + size + 2;
    }
    payload = joined;
  }
  // A body that does not parse strictly as JSON is also treated as no answer.
  auto json = parse_strict(payload);
  if (!json) return std::nullopt;
  return *json;
}

// TARNWICK_AUTOMATION picks which of the two built binaries in the build folder the driver starts:
// true gives the name without a suffix, false the automation-suffixed one.
std::string program() {
  const std::filesystem::path dir = TW_BINARY_DIR;
  return (dir / (TARNWICK_AUTOMATION ? "tarnwick" : "tarnwick-automation")).string();
}

TEST(WebDriver, FindsAnElementOfThePageAndClicksIt) {
  // A fresh data folder is what makes the page open on the terms screen checked below.
  test::TempDir home;
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  const int port = test::free_loopback_port();
  const std::string port_arg = "--port=" + std::to_string(port);
  char* argv[] = {const_cast<char*>("WebKitWebDriver"), const_cast<char*>(port_arg.c_str()),
                  nullptr};
  // The driver and the program it starts get a process group of their own and no share of
  // our output pipes: whatever is left at the end is killed as a group, and nothing left
  // behind can keep ctest waiting for the pipe to close.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A process group id of 0 puts the driver in a new group whose id is its own pid, so kill(-pid)
  // reaches it and everything it started.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t driver = 0;
  const int spawned = ::posix_spawnp(&driver, "WebKitWebDriver", &files, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  ASSERT_EQ(spawned, 0);
  // The destructor runs on every way out of the test, including an ASSERT that returns early.
  struct GroupReaper {
    pid_t pid;
    ~GroupReaper() {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{driver};

  std::optional<Json> status;
  // The status endpoint is polled every 100 ms until an answer parses or kFailureBound has passed.
  const auto end = std::chrono::steady_clock::now() + test::kFailureBound;
  while (!status && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
    status = request(port, "GET", "/status");
  }
  ASSERT_TRUE(status.has_value()) << "the driver did not start";

  // These capabilities ask the driver to start program() with --automation in the real window.
  Json caps = {{"capabilities",
                {{"alwaysMatch",
                  {{"webkitgtk:browserOptions",
                    {{"binary", program()}, {"args", Json::array({"--automation"})}}}}}}}};
  auto session = request(port, "POST", "/session", caps);
  ASSERT_TRUE(session.has_value());
  const std::string id = json_str(*session, "/value/sessionId");
  ASSERT_FALSE(id.empty()) << *session;
  const std::string base = "/session/" + id;

  // The implicit wait is given in milliseconds, so element lookups keep retrying while the page
  // renders.
  request(port, "POST", base + "/timeouts",
          Json{{"implicit", std::chrono::milliseconds(test::kFailureBound).count()}});
  auto url = request(port, "GET", base + "/url");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(json_str(*url, "/value"), "tarnwick://localhost/");

  // A fresh data folder has no accepted terms, so the page opens on the terms screen.
  auto found = request(port, "POST", base + "/element",
                       Json{{"using", "css selector"}, {"value", "input[type=checkbox]"}});
  ASSERT_TRUE(found.has_value());
  ASSERT_TRUE(json_at(*found, "/value") && json_at(*found, "/value")->is_object()) << *found;
  // The element reference is an object with one member, and its value is the element's id.
  const std::string element = json_at(*found, "/value")->begin().value().get<std::string>();
  auto before = request(port, "GET", base + "/element/" + element + "/selected");
  request(port, "POST", base + "/element/" + element + "/click");
  auto after = request(port, "GET", base + "/element/" + element + "/selected");
  ASSERT_TRUE(before && after);
  EXPECT_EQ(*json_at(*before, "/value"), Json(false));
  EXPECT_EQ(*json_at(*after, "/value"), Json(true));

  // Deleting the session asks the driver to close the program. The reaper then kills anything that
  // remains.
  request(port, "DELETE", base);
}

}  // namespace
}  // namespace tw
