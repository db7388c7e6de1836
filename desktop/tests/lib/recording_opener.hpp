// An opener that only records what it was asked to open.
#pragma once

#include <string>
#include <vector>

#include "platform/opener.hpp"

namespace tw::test {

class RecordingOpener final : public Opener {
 public:
  Status open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  std::vector<std::string> opened;
};

}  // namespace tw::test
