// The application data folder: the user's data folder joined with the application identifier.
//
// On Linux the user's data folder is $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share. Finding the folder, or a file in it, creates nothing: a program that only
// reads leaves no trace. A writer asks for the file with file_to_write, which creates the folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/result.hpp"

namespace tw {

inline constexpr std::string_view kAppIdentifier = "com.pembrel.tarnwick";

class DataDir {
 public:
  // Reads the environment at every lookup.
  static DataDir from_environment();
  // The user's data folder is `base` (tests).
  static DataDir at(std::filesystem::path base);
  // No data folder can be found: every lookup gives "unknown path".
  static DataDir unknown();

  // The application data folder, not created; "unknown path" when it cannot be found.
  Result<std::filesystem::path> folder() const;

  // The path of `name` directly in the application data folder; nothing is created.
  Result<std::filesystem::path> file(std::string_view name) const;

  // The same path for a writer about to write it: the folder is created first, with its
  // parents; the OS error text when that fails.
  Result<std::filesystem::path> file_to_write(std::string_view name) const;

 private:
  enum class Mode { Environment, Fixed, Unknown };
  Mode mode_ = Mode::Environment;
  std::filesystem::path base_;
};

// The user's data folder by the XDG rule, or none.
std::optional<std::filesystem::path> xdg_data_home();

}  // namespace tw
