/*
 * Resolves the application data folder in one of three modes: from the environment at each lookup,
 * from a fixed base, or never. folder joins the base with the application identifier, file adds a
 * name without touching the disk, and file_to_write creates the folder first.
 */
#include "platform/data_dir.hpp"

#include <cstdlib>

#include "platform/os_error.hpp"

namespace tw {

std::optional<std::filesystem::path> xdg_data_home() {
  // A relative or empty XDG_DATA_HOME is passed over, so "data" gives $HOME/.local/share instead.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg);
  }
  // An unset or empty HOME gives none, which folder reports as "unknown path".
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share";
  }
  return std::nullopt;
}

DataDir DataDir::from_environment() { return DataDir{}; }

DataDir DataDir::at(std::filesystem::path base) {
  DataDir d;
  d.mode_ = Mode::Fixed;
  d.base_ = std::move(base);
  return d;
}

DataDir DataDir::unknown() {
  DataDir d;
  d.mode_ = Mode::Unknown;
  return d;
}

Result<std::filesystem::path> DataDir::folder() const {
  switch (mode_) {
    case Mode::Unknown:
      return fail("unknown path");
    case Mode::Fixed:
      return base_ / kAppIdentifier;
    case Mode::Environment:
      break;
  }
  auto base = xdg_data_home();
  if (!base) return fail("unknown path");
  return *base / kAppIdentifier;
}

Result<std::filesystem::path> DataDir::file(std::string_view name) const {
  auto dir = folder();
  if (!dir) return fail(dir.error());
  return *dir / name;
}

Result<std::filesystem::path> DataDir::file_to_write(std::string_view name) const {
  auto dir = folder();
  if (!dir) return fail(dir.error());
  std::error_code ec;
  // The error-code form reports failure in ec instead of throwing, and a folder that already
  // exists is no error.
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail(os_error_text(ec));
  return *dir / name;
}

}  // namespace tw
