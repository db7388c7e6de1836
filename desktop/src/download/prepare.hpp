// Preparing one item of a backup run: whether it has to be downloaded at all, and if so from
// which address and under which name. Preparation never writes to the disk; it makes at most two
// Flickr method calls, one counter increment and one progress event per item.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "download/attribution_row.hpp"
#include "download/backup_item.hpp"
#include "download/manifest.hpp"
#include "flickr/api_client.hpp"
#include "flickr/session.hpp"
#include "platform/app_handle.hpp"
#include "platform/large_buffer.hpp"
#include "platform/result.hpp"

namespace tw {

// Flickr licence id to licence name.
using LicenseNames = std::map<uint32_t, std::string>;

// Album folder name to that folder's manifest as it stood when the run started.
using Manifests = std::map<std::string, LoadedManifest>;

// Which photo each file name stem ("{position}_{title}", the name without its extension) of a
// folder belongs to: what the folder's manifest records, and what this run has given out so far.
// A stem that belongs to another photo is never taken as this photo's file. In a folder that
// ignores letter case, stems are compared folded (`fold_case`), since two spellings there are one
// file. A manifest's stems are looked up in a table of its entries' positions, made when the
// folder is first asked about, so a big manifest costs no copy of its names. The claims read the
// manifests they were made from, which must stay where they are, unchanged, for as long as the
// claims are used: the run drops its claims before it hands its manifests over to the save.
class NameClaims {
 public:
  NameClaims() = default;
  // `case_folding`: the folders in which names that differ only in letter case are one file.
  explicit NameClaims(const Manifests& manifests, std::set<std::string> case_folding = {})
      : manifests_(&manifests), case_folding_(std::move(case_folding)) {}

  // The photo that `stem` of `folder` belongs to, if any.
  std::optional<std::string_view> owner(const std::string& folder, std::string_view stem);
  // Gives `stem` of `folder` to photo `id`, unless the stem belongs to a photo already.
  void claim(const std::string& folder, std::string_view stem, const std::string& id);

 private:
  // A manifest's stems, the first entry in id order holding each: open addressing over the
  // entries' positions. A slot holds high bits of the stem's hash over the position + 1, so a
  // probe looks at an entry only when those bits agree; 0 is a free slot.
  struct Recorded {
    const LoadedManifest* manifest = nullptr;
    bool folded = false;  // stems are compared folded
    std::vector<uint64_t, LargeAllocator<uint64_t>> slots{};
    void index(const LoadedManifest& m, bool fold);
    // `key`: the stem as the folder compares it.
    std::optional<std::string_view> owner(std::string_view key) const;
    bool holds(size_t position, std::string_view key) const;
  };
  struct Folder {
    Recorded recorded{};
    bool folded = false;
    // The stems this run gave out (as the folder compares them), with the ids they went to.
    std::unordered_map<std::string, std::string> given{};
    std::string key(std::string_view stem) const;
  };
  Folder& folder(const std::string& name);

  const Manifests* manifests_ = nullptr;
  std::set<std::string> case_folding_{};
  std::map<std::string, Folder> folders_{};
};

// What every preparation of a run shares; the run owns all of it and outlives the preparations.
struct PrepareContext {
  const ApiClient& api;
  const Session& session;
  const AppHandle& app;
  std::filesystem::path dest_dir{};
  std::string size{};
  bool wants_attribution = false;
  const LicenseNames& license_names;
  const Manifests& manifests;
  std::atomic<uint64_t>& done_counter;
  std::atomic<uint64_t>& prepared_counter;
  uint64_t total = 0;
  uint64_t blocked = 0;  // the run's blocked count when the batch's preparation began
  // Held while a counter is raised and its event sent, so events go out in counter order.
  std::mutex& event_lock;
};

// An item ready for download.
struct PreparedItem {
  std::string id{};
  std::string url{};
  std::string ext{};
  std::filesystem::path folder_path{};
  std::filesystem::path final_path{};
  std::filesystem::path part_path{};
  std::optional<std::string> version{};
  std::optional<AttributionRow> attribution{};  // present exactly in attribution runs
  std::string folder{};                         // the item's folder name inside the destination
  bool operator==(const PreparedItem&) const = default;
};

struct AlreadyOnDisk {
  std::string file{};  // the name found in the folder
  bool operator==(const AlreadyOnDisk&) const = default;
};
struct OwnerDisabled {
  bool operator==(const OwnerDisabled&) const = default;
};

using PrepareResult = std::variant<PreparedItem, AlreadyOnDisk, OwnerDisabled>;

// The outcome of the on-disk tests, which need no network.
struct NameChoice {
  std::string base_name{};               // the stem the item is saved under
  std::optional<std::string> on_disk{};  // the file found in the folder, when the item is saved
  bool operator==(const NameChoice&) const = default;
};

// Every manifest's files as claims of their photos; `case_folding` as for `NameClaims`.
NameClaims claims_from_manifests(const Manifests& manifests,
                                 std::set<std::string> case_folding = {});

// The on-disk tests of one item, made in batch order by the run: the name test (a file of the
// item's name with any media extension) unless that name belongs to another photo, in which case
// the item takes the name with its id (followed by "_2", "_3" and so on while that one belongs
// to another photo too); then the manifest test (the manifest's file for this id is still a
// regular file of the folder, and its name is not another photo's). A recorded name that no
// photo has (a path or anything but a plain name in the folder, one of the program's own files,
// a download's ".part", a name with a control character) is passed over. An empty
// file is no saved photo (Flickr serves no empty media): it is passed over, and when it is the
// manifest's file, the item takes its name again so that the download replaces it. The chosen
// name, or the found file, is claimed for the item's id.
NameChoice choose_name(const BackupItem& item, const std::filesystem::path& dest_dir,
                       const Manifests& manifests, NameClaims& claims);

// The rest of the preparation after `choose_name`: attribution (getInfo) in attribution runs,
// the size (getSizes), the extension and the paths. Raises `prepared_counter` and sends one
// progress event whatever the outcome. Call errors pass through unchanged ("reauth_required"
// included).
Result<PrepareResult> prepare_item(const BackupItem& item, const NameChoice& choice,
                                   const PrepareContext& ctx);

}  // namespace tw
