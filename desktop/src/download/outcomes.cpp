/*
 * Builds a run's report lines: record_outcome appends one ItemOutcome per item, taking its link
 * from photo_link, which prefers the attribution's source, then builds a web-host address by
 * owner, single-photo form or signed-in member, in that order.
 */
#include "download/outcomes.hpp"

#include "build_settings.hpp"

namespace tw {

std::string photo_link(std::string_view photo_id, const std::optional<AttributionRow>& attribution,
                       const std::optional<std::string>& owner_nsid, std::string_view user_nsid,
                       bool photo_run) {
  // An attribution with an empty source falls through to the built links.
  if (attribution && !attribution->source.empty()) return attribution->source;
  const std::string host = build::kFlickrWebHost;
  if (owner_nsid) return host + "/photos/" + *owner_nsid + "/" + std::string(photo_id);
  // Without an owner_nsid, a single-photo run gets the id-only form, not the signed-in member's
  // path.
  if (photo_run) return host + "/photo.gne?id=" + std::string(photo_id);
  return host + "/photos/" + std::string(user_nsid) + "/" + std::string(photo_id);
}

void record_outcome(const OutcomeContext& ctx, std::vector<ItemOutcome>& outcomes,
                    const BackupItem& item, OutcomeStatus status,
                    const std::optional<AttributionRow>& attribution) {
  outcomes.push_back(ItemOutcome{
      item.folder, item.title,
      photo_link(item.id, attribution, ctx.owner_nsid, ctx.user_nsid, ctx.photo_run), status});
}

}  // namespace tw
