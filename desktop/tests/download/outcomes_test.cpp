/*
 * Checks how an outcome line gets its link: photo_link prefers the attribution row's source, and
 * otherwise builds a photo page on the configured web host. record_outcome appends one line per
 * call, taking folder and title from the item.
 */
#include "download/outcomes.hpp"

#include <array>

#include <gtest/gtest.h>

#include "build_settings.hpp"

namespace tw {
namespace {

TEST(Outcomes, PhotoLinkRules) {
  const std::string web = build::kFlickrWebHost;
  const std::optional<AttributionRow> with_source = AttributionRow{"f", "1.jpg", "a", "l", "S"};
  const std::optional<AttributionRow> no_source = AttributionRow{"f", "1.jpg", "a", "l", ""};
  struct Case {
    std::optional<AttributionRow> row;
    std::optional<std::string> owner_nsid;
    bool photo_run;
    std::string link;
  };
  // An empty owner still takes the owner form and leaves an empty path segment. With no owner, a
  // photo run links by id alone, while an album falls back to the account passed as the fourth
  // argument, "me@N2".
  const std::array cases{
      Case{with_source, "o@N1", true, "S"},
      Case{no_source, "o@N1", true, web + "/photos/o@N1/42"},
      Case{std::nullopt, "", false, web + "/photos//42"},
      Case{std::nullopt, std::nullopt, true, web + "/photo.gne?id=42"},
      Case{std::nullopt, std::nullopt, false, web + "/photos/me@N2/42"},
  };
  for (const auto& [row, owner_nsid, photo_run, link] : cases) {
    EXPECT_EQ(photo_link("42", row, owner_nsid, "me@N2", photo_run), link);
  }
}

TEST(Outcomes, LinesTakeFolderAndTitleFromTheItemItself) {
  const OutcomeContext ctx{.owner_nsid = "o@N1"};
  std::vector<ItemOutcome> outcomes;
  // One photo in two albums of the same run.
  record_outcome(ctx, outcomes, BackupItem{"42", "First title", "o-Album A", 1},
                 OutcomeStatus::already_on_disk);
  // The same photo recorded twice gives two lines, one per album, each with its own title and
  // link.
  record_outcome(ctx, outcomes, BackupItem{"42", "Second title", "o-Album B", 9},
                 OutcomeStatus::downloaded, AttributionRow{"o-Album B", "9_x.jpg", "", "", "S"});
  const std::string web = build::kFlickrWebHost;
  EXPECT_EQ(
      outcomes,
      (std::vector<ItemOutcome>{
          {"o-Album A", "First title", web + "/photos/o@N1/42", OutcomeStatus::already_on_disk},
          {"o-Album B", "Second title", "S", OutcomeStatus::downloaded}}));
}

}  // namespace
}  // namespace tw
