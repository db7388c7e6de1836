// A fixture for tests of the files in the application data folder: a fresh temporary folder
// stands in for the user's data folder, and the handle has no event sink and no opener.
#pragma once

#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "platform/app_handle.hpp"
#include "support/support.hpp"

namespace tw::test {

inline AppHandle app_in(DataDir dir) {
  AppHandle app;
  app.data_dir = std::move(dir);
  return app;
}

class DataFolderTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  AppHandle app_ = app_in(DataDir::at(tmp_.path()));
  // The application data folder itself: where the files lie.
  std::filesystem::path folder() const { return tmp_ / kAppIdentifier; }
};

}  // namespace tw::test
