// How a backup run ended, in one plain line for a window that has no page left to show it: the
// run's report and the folder it is in, or why the run stopped. The program's next start shows
// nothing of a run that ended, so the line says only what the user can find without it.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "download/download_request.hpp"
#include "platform/result.hpp"

namespace tw {

class RunEndLine {
 public:
  // Notes the run's report as the destination holds it before the run: a report of the same
  // name that an earlier run left (a run resumed, a run without `started_at`) is not this one's.
  explicit RunEndLine(const DownloadRequest& req);

  // The line for the run that ended with `result`; "" for a run refused because another one
  // runs, which tells nothing of that one.
  std::string told(const Status& result) const;

 private:
  // What tells one file at a name from another: a report is written beside and renamed over
  // its name, so the one this run wrote is a new file.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
  };
  static std::optional<Stamp> stamp_of(const std::filesystem::path& path);

  std::string dest_dir_;
  std::string report_name_;
  std::optional<Stamp> before_;
};

}  // namespace tw
