// An opener that only records what it was asked to open; a backup run asks from its own thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace tw::test {

class RecordingOpener final : public Opener {
 public:
  Status open_uri(const std::string& uri) override {
    std::lock_guard guard(lock_);
    opened.push_back(uri);
    return {};
  }
  std::mutex lock_;
  std::vector<std::string> opened;
};

}  // namespace tw::test
