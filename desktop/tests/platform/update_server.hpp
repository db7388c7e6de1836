// The update server on loopback for the updater's tests: one manifest and any number of files
// under "/files/".
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace tw::test {

// Serves whatever manifest the test sets, for any system's path, and records the paths asked.
class UpdateServer {
 public:
  UpdateServer() {
    // The path is recorded before the redirect check, so manifest_paths also lists requests that
    // were redirected.
    server_.Get(R"(/app/([^/]+)/latest\.json)",
                [this](const httplib::Request& req, httplib::Response& res) {
                  std::lock_guard guard(lock_);
                  manifest_paths_.push_back(req.path);
                  if (redirected(req, res)) return;
                  res.status = manifest_status_;
                  res.set_content(manifest_, "application/json");
                });
    // matches[1] is the name after "/files/"; an unknown name gets a 404 with an empty body.
    server_.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard guard(lock_);
      if (redirected(req, res)) return;
      const auto it = files_.find(req.matches[1]);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    // Binds to a free port picked by the system, then serves on its own thread; the loop waits
    // until the server is running, so the first request cannot arrive before it listens.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop makes listen_after_bind return, so the join after it can finish.
  ~UpdateServer() {
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string file_url(const std::string& name) const { return base() + "/files/" + name; }

  // The lock is needed because handlers read these fields on the server thread while the test
  // changes them.
  void serve_manifest(std::string body, int status = 200) {
    std::lock_guard guard(lock_);
    manifest_ = std::move(body);
    manifest_status_ = status;
  }
  void serve_file(const std::string& name, std::string bytes) {
    std::lock_guard guard(lock_);
    files_[name] = std::move(bytes);
  }
  // Answers `path` with a 302 to `location` from now on; an empty location ends that.
  void redirect(const std::string& path, std::string location) {
    std::lock_guard guard(lock_);
    if (location.empty()) {
      redirects_.erase(path);
    } else {
      redirects_[path] = std::move(location);
    }
  }
  // Returns a copy made under the lock, so the caller can read it while requests keep arriving.
  std::vector<std::string> manifest_paths() {
    std::lock_guard guard(lock_);
    return manifest_paths_;
  }

 private:
  // Called only from handlers that already hold lock_; it matches the exact request path.
  bool redirected(const httplib::Request& req, httplib::Response& res) {
    const auto it = redirects_.find(req.path);
    if (it == redirects_.end()) return false;
    res.set_redirect(it->second, 302);
    return true;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex lock_;
  std::string manifest_;
  int manifest_status_ = 200;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> redirects_;
  std::vector<std::string> manifest_paths_;
};

}  // namespace tw::test
