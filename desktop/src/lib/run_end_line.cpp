/*
 * Builds the one line a window shows when a backup run ends. The constructor fixes the report's
 * name from the run's start time and records the file found at that name, if any. told then
 * compares a fresh look at that name with the record, so a report counts as this run's only if it
 * is new or differs. The object must be built before the run writes anything. Failures give the
 * error as the end of a sentence instead, and a run refused because another is going gives "".
 */
#include "lib/run_end_line.hpp"

#include <sys/stat.h>

#include <string_view>

#include "download/backup_run.hpp"
#include "download/reports.hpp"

namespace tw {

namespace {

// An error as the end of a sentence: one line, without a full stop of its own.
std::string as_clause(std::string_view error) {
  // Control bytes below 0x20 become spaces, then trailing spaces and full stops and leading spaces
  // go: "timeout.\n" becomes "timeout. " and then "timeout".
  std::string out;
  for (char c : error)
    out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  while (!out.empty() && out.front() == ' ')
    out.erase(out.begin());
  return out;
}

}  // namespace

RunEndLine::RunEndLine(const DownloadRequest& req)
    : dest_dir_(req.dest_dir),
      report_name_(std::string(kRunReportPrefix) + report_label(report_when(req.started_at)) +
                   ".txt"),
      before_(stamp_of(std::filesystem::path(dest_dir_) / report_name_)) {}

std::optional<RunEndLine::Stamp> RunEndLine::stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  // A missing name, a failed stat or an entry that is not a regular file after links are followed
  // all count as no report.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

std::string RunEndLine::told(const Status& result) const {
  if (!result) {
    if (result.error() == kAlreadyRunning) return "";
    // The sign-in the run needs is the user's to give again, not a code to read.
    const std::string why = result.error() == "reauth_required"
                                ? std::string("Flickr asks you to sign in again")
                                : as_clause(result.error());
    // An error that trims to nothing, such as "." alone, gets the sentence without a colon.
    if (why.empty()) return "The backup stopped before it finished.";
    return "The backup stopped before it finished: " + why + ".";
  }
  const auto after = stamp_of(std::filesystem::path(dest_dir_) / report_name_);
  // A fresh write shows as a change in any of the four: a report renamed over the name has a new
  // inode even when its size and time match the old one.
  const bool written = after && (!before_ || after->device != before_->device ||
                                 after->inode != before_->inode || after->size != before_->size ||
                                 after->modified.tv_sec != before_->modified.tv_sec ||
                                 after->modified.tv_nsec != before_->modified.tv_nsec);
  if (!written) return "The backup has ended without leaving a report in " + dest_dir_ + ".";
  return "The backup has ended. How it went is in its report, " + report_name_ + ", in " +
         dest_dir_ + ".";
}

}  // namespace tw
