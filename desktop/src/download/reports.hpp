// The plain-text reports a run leaves behind: one per album folder and one for the whole run,
// in English, followed by German or Japanese when the run asks for it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "download/outcomes.hpp"

namespace tw {

// The texts of one report language.
struct ReportTexts {
  std::string_view report_title{};
  std::string_view label_when{};
  std::string_view label_folder{};
  std::string_view label_destination{};
  std::string_view label_status{};
  std::string_view word_cancelled{};
  std::string_view label_backed_up{};
  std::string_view word_items_on_disk{};
  std::string_view heading_on_disk{};
  std::string_view label_not_backed_up{};
  std::string_view word_failed{};
  std::string_view word_owner_disabled{};
  std::string_view heading_failed{};
  std::string_view heading_owner_disabled{};
  std::string_view word_untitled{};
  std::string_view more_prefix{};
  std::string_view more_suffix{};
  std::string_view list_separator{};
};

extern const ReportTexts kReportTextsEn;
extern const ReportTexts kReportTextsDe;
extern const ReportTexts kReportTextsJa;

// Items listed per section; the counts always cover all of them.
inline constexpr size_t kReportSectionLimit = 50;

// `started_at` when present and not empty, else "this run".
std::string report_when(const std::optional<std::string>& started_at);

// The file-name label: the when text with blanks, "/" and ":" as "-"; "this-run" becomes "latest".
std::string report_label(std::string_view when);

// One report in one language. `folder` names a folder report; without it the report is the run's
// and names `dest_dir` instead.
std::string build_report(const ReportTexts& texts, std::string_view when, std::string_view dest_dir,
                         std::optional<std::string_view> folder, std::span<const ItemOutcome> items,
                         bool cancelled);

// The English report, and for "de" or "ja" (exactly) a line of 60 em dashes and the translation.
std::string report_text(std::string_view lang, std::string_view when, std::string_view dest_dir,
                        std::optional<std::string_view> folder, std::span<const ItemOutcome> items,
                        bool cancelled);

// The beginnings of the reports' file names: each folder's, and the run's in the destination.
inline constexpr std::string_view kFolderReportPrefix = "Tarnwick-report-";
inline constexpr std::string_view kRunReportPrefix = "Tarnwick-backup-";

// Writes "Tarnwick-report-{label}.txt" into each folder of the outcomes (folders in byte order;
// a missing folder gets none) and "Tarnwick-backup-{label}.txt" into `dest_dir`. Each is written
// beside and renamed over its name, so a link there is replaced, never written through. Nothing
// is written without outcomes; a file that cannot be written is skipped.
void write_reports(std::string_view dest_dir, const std::optional<std::string>& started_at,
                   std::string_view lang, std::span<const ItemOutcome> outcomes, bool cancelled);

}  // namespace tw
