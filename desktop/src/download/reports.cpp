/*
 * Builds the plain-text summaries a run leaves and writes them to disk. write_reports groups the
 * outcomes by folder, and for each group and for the whole run calls report_text. That renders
 * build_report in English and, for "de" or "ja", adds a dash rule and the same report from the
 * second table. build_report counts outcomes by status for its summary lines, and report_section
 * lists each status's items up to the section limit.
 */
#include "download/reports.hpp"

#include <filesystem>
#include <initializer_list>
#include <set>
#include <vector>

#include "platform/file_io.hpp"

namespace tw {

// Each language's table fills every field, and build_report reads only from the table it is given,
// so a new language needs a full table and a branch in report_text.
const ReportTexts kReportTextsEn{
    .report_title = "Tarnwick backup",
    .label_when = "When",
    .label_folder = "Folder",
    .label_destination = "Destination",
    .label_status = "Status",
    .word_cancelled = "cancelled",
    .label_backed_up = "Backed up",
    .word_items_on_disk = "item(s) on disk",
    .heading_on_disk = "already on disk",
    .label_not_backed_up = "Not backed up",
    .word_failed = "failed",
    .word_owner_disabled = "owner disabled download",
    .heading_failed = "Not backed up \u2014 failed",
    .heading_owner_disabled = "Not backed up \u2014 owner disabled download",
    .word_untitled = "Untitled",
    .more_prefix = "  \u2026and ",
    .more_suffix = " more (see the manifest for the full list)",
    .list_separator = ", ",
};

const ReportTexts kReportTextsDe{
    .report_title = "Tarnwick-Backup",
    .label_when = "Wann",
    .label_folder = "Ordner",
    .label_destination = "Ziel",
    .label_status = "Status",
    .word_cancelled = "abgebrochen",
    .label_backed_up = "Gesichert",
    .word_items_on_disk = "Element(e) auf der Festplatte",
    .heading_on_disk = "bereits auf der Festplatte",
    .label_not_backed_up = "Nicht gesichert",
    .word_failed = "fehlgeschlagen",
    .word_owner_disabled = "Eigent\u00fcmer hat Download deaktiviert",
    .heading_failed = "Nicht gesichert \u2014 fehlgeschlagen",
    .heading_owner_disabled = "Nicht gesichert \u2014 Eigent\u00fcmer hat Download deaktiviert",
    .word_untitled = "Ohne Titel",
    .more_prefix = "  \u2026und ",
    .more_suffix = " weitere (vollst\u00e4ndige Liste im Manifest)",
    .list_separator = ", ",
};

const ReportTexts kReportTextsJa{
    .report_title = "Tarnwick バックアップ",
    .label_when = "日時",
    .label_folder = "フォルダー",
    .label_destination = "保存先",
    .label_status = "状態",
    .word_cancelled = "キャンセル",
    .label_backed_up = "バックアップ済み",
    .word_items_on_disk = "件（ディスク上）",
    .heading_on_disk = "既にディスク上",
    .label_not_backed_up = "未バックアップ",
    .word_failed = "失敗",
    .word_owner_disabled = "所有者がダウンロードを無効化",
    .heading_failed = "未バックアップ \u2014 失敗",
    .heading_owner_disabled = "未バックアップ \u2014 所有者がダウンロードを無効化",
    .word_untitled = "無題",
    .more_prefix = "  \u2026他 ",
    .more_suffix = " 件（全リストはマニフェストを参照）",
    .list_separator = "、",
};

namespace {

void put(std::string& out, std::initializer_list<std::string_view> parts) {
  for (auto p : parts)
    out.append(p);
}

size_t count_of(std::span<const ItemOutcome> items, OutcomeStatus status) {
  size_t n = 0;
  for (const auto& o : items)
    n += o.status == status ? 1 : 0;
  return n;
}

// Writes nothing for a status with no items, so a report shows only the sections it has; the
// heading's count is the full count, not the number listed.
void report_section(std::string& out, const ReportTexts& texts, std::string_view heading,
                    std::span<const ItemOutcome> items, OutcomeStatus status) {
  const size_t n = count_of(items, status);
  if (n == 0) return;
  put(out, {"\n", heading, " (", std::to_string(n), "):\n"});
  size_t listed = 0;
  for (const auto& o : items) {
    if (o.status != status) continue;
    // The post-increment stops the loop on the item after the limit: with 53 failed items, 50 are
    // listed and the lines below add "…and 3 more".
    if (listed++ == kReportSectionLimit) break;
    const std::string_view title = o.title.empty() ? texts.word_untitled : o.title;
    put(out, {"  - ", title, " \u2014 ", o.link, "\n"});
  }
  if (n > kReportSectionLimit) {
    put(out, {texts.more_prefix, std::to_string(n - kReportSectionLimit), texts.more_suffix, "\n"});
  }
}

}  // namespace

std::string report_when(const std::optional<std::string>& started_at) {
  // An empty start time counts as none, so neither the report nor its file label ever comes out
  // blank.
  return started_at && !started_at->empty() ? *started_at : std::string("this run");
}

std::string report_label(std::string_view when) {
  std::string label(when);
  for (char& c : label) {
    // A slash would split the file name into a path; blanks and colons are replaced too, so "a
    // b/c:d" becomes "a-b-c-d".
    if (c == ' ' || c == '/' || c == ':') c = '-';
  }
  // The fallback text "this run" turns into "this-run" above and is then named "latest", so every
  // run without a start time writes over the same files.
  return label == "this-run" ? std::string("latest") : label;
}

std::string build_report(const ReportTexts& t, std::string_view when, std::string_view dest_dir,
                         std::optional<std::string_view> folder, std::span<const ItemOutcome> items,
                         bool cancelled) {
  const size_t downloaded = count_of(items, OutcomeStatus::downloaded);
  const size_t on_disk = count_of(items, OutcomeStatus::already_on_disk);
  const size_t failed = count_of(items, OutcomeStatus::failed);
  const size_t disabled = count_of(items, OutcomeStatus::owner_disabled);

  std::string out = std::string(t.report_title) + "\n";
  put(out, {t.label_when, ": ", when, "\n"});
  if (folder) {
    put(out, {t.label_folder, ": ", *folder, "\n"});
  } else {
    put(out, {t.label_destination, ": ", dest_dir, "\n"});
  }
  if (cancelled) put(out, {t.label_status, ": ", t.word_cancelled, "\n"});
  out += "\n";
  // Items already on disk count as backed up, along with those downloaded.
  put(out, {t.label_backed_up, ": ", std::to_string(downloaded + on_disk), " ",
            t.word_items_on_disk, "\n"});
  // The not-backed-up line appears only when something failed; with 2 failed and 1 disabled it
  // reads "3 — failed 2, owner disabled download 1" in English.
  if (failed + disabled > 0) {
    put(out, {t.label_not_backed_up, ": ", std::to_string(failed + disabled), " \u2014 ",
              t.word_failed, " ", std::to_string(failed), t.list_separator, t.word_owner_disabled,
              " ", std::to_string(disabled), "\n"});
  }
  // Sections follow in a fixed order, and downloaded items appear under the backed-up label
  // itself.
  report_section(out, t, t.label_backed_up, items, OutcomeStatus::downloaded);
  report_section(out, t, t.heading_on_disk, items, OutcomeStatus::already_on_disk);
  report_section(out, t, t.heading_failed, items, OutcomeStatus::failed);
  report_section(out, t, t.heading_owner_disabled, items, OutcomeStatus::owner_disabled);
  return out;
}

std::string report_text(std::string_view lang, std::string_view when, std::string_view dest_dir,
                        std::optional<std::string_view> folder, std::span<const ItemOutcome> items,
                        bool cancelled) {
  std::string out = build_report(kReportTextsEn, when, dest_dir, folder, items, cancelled);
  // Any other language, English included, gets the English report alone.
  const ReportTexts* second = lang == "de"   ? &kReportTextsDe
                              : lang == "ja" ? &kReportTextsJa
                                             : nullptr;
  if (second) {
    out += "\n";
    // Sixty em dashes, each three bytes in UTF-8, separate the two reports.
    for (int i = 0; i < 60; ++i)
      out += "\u2014";
    out += "\n\n";
    out += build_report(*second, when, dest_dir, folder, items, cancelled);
  }
  return out;
}

void write_reports(std::string_view dest_dir, const std::optional<std::string>& started_at,
                   std::string_view lang, std::span<const ItemOutcome> outcomes, bool cancelled) {
  // Without outcomes, not even the run's own report is written.
  if (outcomes.empty()) return;
  const std::string when = report_when(started_at);
  const std::string label = report_label(when);
  const std::filesystem::path dest(dest_dir);

  // The set gives each folder once, in byte order, which is the order in which the folder reports
  // are written.
  std::set<std::string> folders;
  for (const auto& o : outcomes)
    folders.insert(o.folder);
  for (const auto& folder : folders) {
    // Each folder's items keep their order in outcomes, so its report lists them in that order.
    std::vector<ItemOutcome> items;
    for (const auto& o : outcomes) {
      if (o.folder == folder) items.push_back(o);
    }
    // The folder is not created here: one that none of its items reached gets no report.
    (void)replace_whole_file(dest / folder / (std::string(kFolderReportPrefix) + label + ".txt"),
                             report_text(lang, when, dest_dir, folder, items, cancelled));
  }
  (void)replace_whole_file(dest / (std::string(kRunReportPrefix) + label + ".txt"),
                           report_text(lang, when, dest_dir, std::nullopt, outcomes, cancelled));
}

}  // namespace tw
