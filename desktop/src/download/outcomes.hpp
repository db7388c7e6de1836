// The report lines of a run: what happened to each item that reached a result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/attribution_row.hpp"
#include "download/backup_item.hpp"

namespace tw {

enum class OutcomeStatus { downloaded, already_on_disk, failed, owner_disabled };

struct ItemOutcome {
  std::string folder{};
  std::string title{};
  std::string link{};
  OutcomeStatus status = OutcomeStatus::failed;
  bool operator==(const ItemOutcome&) const = default;
};

// What every report line of one run needs besides the item; built once per run.
struct OutcomeContext {
  std::optional<std::string> owner_nsid{};  // the request's owner_nsid
  std::string user_nsid{};                  // the signed-in member of the run's session copy
  bool photo_run = false;                   // the request named single photos
};

// The photo's page address: the attribution's source when it has one, else a link on Flickr's
// web host by the owner, the single-photo form, or the signed-in member.
std::string photo_link(std::string_view photo_id, const std::optional<AttributionRow>& attribution,
                       const std::optional<std::string>& owner_nsid, std::string_view user_nsid,
                       bool photo_run);

// Appends the item's line. Folder and title are the item's own, so a photo that belongs to two
// albums of one run is reported once under each album.
void record_outcome(const OutcomeContext& ctx, std::vector<ItemOutcome>& outcomes,
                    const BackupItem& item, OutcomeStatus status,
                    const std::optional<AttributionRow>& attribution = std::nullopt);

}  // namespace tw
