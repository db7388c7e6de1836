// Item preparation: the on-disk tests with their name claims, attribution, sizes and names.
#include "download/prepare.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "download/backup_fixture.hpp"
#include "download/naming.hpp"

namespace tw {

// A failed comparison shows the two fields rather than the object's bytes.
void PrintTo(const NameChoice& choice, std::ostream* out) {
  *out << "{base_name: " << ::testing::PrintToString(choice.base_name)
       << ", on_disk: " << ::testing::PrintToString(choice.on_disk) << "}";
}

}  // namespace tw

namespace tw::test {
namespace {

namespace fs = std::filesystem;

TEST(ChooseName, OnDiskTestsAndClaims) {
  TempDir tmp;
  fs::create_directories(tmp / "f");
  write_file(tmp / "f/1_Sunset.png", "x");
  write_file(tmp / "f/2_Gulls_222.jpg", "x");
  write_file(tmp / "f/renamed.jpg", "x");
  fs::create_directories(tmp / "f/3_Folder.mov");
  // A link counts by what it points to; an album folder may be a link to another disk.
  write_file(tmp / "kept.jpg", "x");
  fs::create_symlink(tmp / "kept.jpg", tmp / "f/5_Linked.jpg");
  fs::create_symlink(tmp / "gone.jpg", tmp / "f/6_Dangling.jpg");
  fs::create_symlink(tmp / "gone.jpg", tmp / "f/listed.jpg");
  fs::create_directories(tmp / "other-disk");
  write_file(tmp / "other-disk/1_Away.png", "x");
  fs::create_symlink(tmp / "other-disk", tmp / "h");
  Manifest f;
  f.photos["111"] = ManifestEntry{"1_Sunset.png", "v", ""};
  f.photos["333"] = ManifestEntry{"renamed.jpg", std::nullopt, ""};
  f.photos["444"] = ManifestEntry{"deleted.jpg", std::nullopt, ""};
  f.photos["555"] = ManifestEntry{"2_Gulls.jpg", std::nullopt, ""};
  f.photos["888"] = ManifestEntry{"listed.jpg", std::nullopt, ""};
  Manifests manifests;
  manifests.emplace("f", LoadedManifest(std::move(f)));

  struct Case {
    BackupItem item;
    NameChoice expected;
  };
  const std::array<Case, 11> cases{{
      {{"111", "Sunset", "f", 1}, {"1_Sunset", "1_Sunset.png"}},
      // The name belongs to photo 111: this photo takes the name with its id.
      {{"999", "Sunset", "f", 1}, {"1_Sunset_999", std::nullopt}},
      {{"222", "Gulls", "f", 2}, {"2_Gulls_222", "2_Gulls_222.jpg"}},
      {{"333", "Anything", "f", 9}, {"9_Anything", "renamed.jpg"}},
      {{"444", "Gone", "f", 4}, {"4_Gone", std::nullopt}},
      {{"666", "Folder", "f", 3}, {"3_Folder", "3_Folder.mov"}},
      {{"777", "", "g", 7}, {"7_Untitled", std::nullopt}},
      {{"101", "Linked", "f", 5}, {"5_Linked", "5_Linked.jpg"}},
      // A dangling link holds no photo: the item is downloaded, and its rename replaces the link.
      {{"102", "Dangling", "f", 6}, {"6_Dangling", std::nullopt}},
      {{"888", "Listed", "f", 8}, {"8_Listed", std::nullopt}},
      {{"103", "Away", "h", 1}, {"1_Away", "1_Away.png"}},
  }};
  NameClaims claims = claims_from_manifests(manifests);
  for (const auto& [item, expected] : cases) {
    EXPECT_EQ(choose_name(item, tmp.path(), manifests, claims), expected) << item.id;
  }
  // What the run gave out counts like the manifest: a later untitled photo at 7 is told apart.
  EXPECT_EQ(choose_name({"778", "", "g", 7}, tmp.path(), manifests, claims).base_name,
            "7_Untitled_778");
}

TEST(ChooseName, AnEmptyFileIsNoSavedPhoto) {
  TempDir tmp;
  fs::create_directories(tmp / "f");
  write_file(tmp / "f/1_Day 1.jpg", "");
  write_file(tmp / "f/2_Day 2.jpg", "");
  write_file(tmp / "f/2_Day 2.png", "x");
  write_file(tmp / "f/kept.jpg", "");
  write_file(tmp / "empty.jpg", "");
  fs::create_symlink(tmp / "empty.jpg", tmp / "f/4_Linked.jpg");
  Manifest f;
  f.photos["333"] = ManifestEntry{"kept.jpg", std::nullopt, ""};
  f.photos["555"] = ManifestEntry{"../empty.jpg", std::nullopt, ""};
  Manifests manifests;
  manifests.emplace("f", LoadedManifest(std::move(f)));
  struct Case {
    BackupItem item;
    NameChoice expected;
  };
  const std::array<Case, 5> cases{{
      // Found by name: downloaded again, and the download replaces it.
      {{"111", "Day 1", "f", 1}, {"1_Day 1", std::nullopt}},
      // The photo's other file is not empty.
      {{"222", "Day 2", "f", 2}, {"2_Day 2", "2_Day 2.png"}},
      // Found by its manifest entry: the photo takes that name again, so the file is replaced.
      {{"333", "Day 3", "f", 3}, {"kept", std::nullopt}},
      {{"444", "Linked", "f", 4}, {"4_Linked", std::nullopt}},
      // A recorded name outside the folder is never taken.
      {{"555", "Out", "f", 5}, {"5_Out", std::nullopt}},
  }};
  NameClaims claims = claims_from_manifests(manifests);
  for (const auto& [item, expected] : cases) {
    EXPECT_EQ(choose_name(item, tmp.path(), manifests, claims), expected) << item.id;
  }
}

// An empty file under the recorded name gives the photo that name's stem again, so that the
// download replaces the file; a stem that is no name ("", "." or "..", left by an edited
// manifest's ".mov", "..mov" or "...mov") is passed over, and the photo takes its own name.
TEST(ChooseName, AnEmptyRecordedFileGivesItsStemOnlyWhenTheStemIsAName) {
  struct Case {
    std::string recorded;  // the manifest's name, an empty file in the folder
    std::string base_name;
  };
  const std::vector<Case> cases{
      {".mov", "2_Sea"},       // the stem ""
      {"..mov", "2_Sea"},      // "."
      {"...mov", "2_Sea"},     // ".."
      {"Kept.mov", "Kept"},    // a stem that is a name is taken
      {".kept.mov", ".kept"},  // a leading dot is no matter
  };
  TempDir tmp;
  Manifests manifests;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string folder = "f" + std::to_string(i);
    fs::create_directories(tmp / folder);
    write_file(tmp / folder / cases[i].recorded, "");
    Manifest m;
    m.photos["100"] = ManifestEntry{cases[i].recorded, std::nullopt, ""};
    manifests.emplace(folder, LoadedManifest(std::move(m)));
  }
  NameClaims claims = claims_from_manifests(manifests);
  for (size_t i = 0; i < cases.size(); ++i) {
    const BackupItem item{"100", "Sea", "f" + std::to_string(i), 2};
    EXPECT_EQ(choose_name(item, tmp.path(), manifests, claims),
              (NameChoice{cases[i].base_name, std::nullopt}))
        << "recorded as \"" << cases[i].recorded << "\"";
  }
}

TEST(ChooseName, ANameWithTheIdThatIsAnotherPhotosIsNeverTaken) {
  // Photo 52000000002 is "Beach" at position 1; its plain name and its name with its id are
  // recorded for other photos (an edited manifest, or titles that mimic names with ids), and
  // their files are there.
  TempDir tmp;
  fs::create_directories(tmp / "f");
  for (const char* file : {"1_Beach.jpg", "1_Beach_52000000002.jpg", "1_Beach_52000000002_2.jpg",
                           "2_Pier.jpg", "2_Pier_52000000005.jpg"}) {
    write_file(tmp / "f" / file, "x");
  }
  Manifest f;
  f.photos["111"] = ManifestEntry{"1_Beach.jpg", std::nullopt, ""};
  f.photos["222"] = ManifestEntry{"1_Beach_52000000002.jpg", std::nullopt, ""};
  f.photos["333"] = ManifestEntry{"1_Beach_52000000002_2.jpg", std::nullopt, ""};
  f.photos["444"] = ManifestEntry{"2_Pier.jpg", std::nullopt, ""};
  Manifests manifests;
  manifests.emplace("f", LoadedManifest(std::move(f)));
  struct Case {
    BackupItem item;
    NameChoice expected;
  };
  const std::array<Case, 4> cases{{
      {{"52000000002", "Beach", "f", 1}, {"1_Beach_52000000002_3", std::nullopt}},
      // Its name with the id is no other photo's: its file there is this photo's.
      {{"52000000005", "Pier", "f", 2}, {"2_Pier_52000000005", "2_Pier_52000000005.jpg"}},
      // In this run, photo 666 is given "3_Gull", and 777, whose title mimics a name with an id,
      // "3_Gull_52000000009"; photo 52000000009, "Gull" at 3 in an album of the same name, then
      // needs a name of its own.
      {{"666", "Gull", "f", 3}, {"3_Gull", std::nullopt}},
      {{"777", "Gull_52000000009", "f", 3}, {"3_Gull_52000000009", std::nullopt}},
  }};
  NameClaims claims = claims_from_manifests(manifests);
  for (const auto& [item, expected] : cases) {
    EXPECT_EQ(choose_name(item, tmp.path(), manifests, claims), expected) << item.id;
  }
  EXPECT_EQ(choose_name({"52000000009", "Gull", "f", 3}, tmp.path(), manifests, claims),
            (NameChoice{"3_Gull_52000000009_2", std::nullopt}));
}

// Runs `work` in a child process and gives what it returned, or none when it did not end
// within a minute (the child is then killed), so a choice of name that never ends fails the test
// instead of hanging it.
std::optional<std::string> in_child(const std::function<std::string()>& work) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    const std::string text = work();
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  int status = 0;
  const bool ended = pid > 0 && poll_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (pid > 0 && !ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// Ids come unchecked from the listing and from the request, so one may be longer than a name.
// With the photo's plain name and its name with its id both another photo's, it still gets a
// name of its own, and soon.
TEST(ChooseName, APhotoWithAnIdLongerThanANameStillGetsANameOfItsOwn) {
  for (const size_t id_bytes : {size_t{254}, size_t{255}, size_t{300}}) {
    const std::string id(id_bytes, '5');
    SCOPED_TRACE(std::to_string(id_bytes) + " bytes of id");
    TempDir tmp;
    fs::create_directories(tmp / "f");
    const std::string taken_with_id = item_base_name_with_id(1, "Beach", id) + ".jpg";
    Manifest f;
    f.photos["111"] = ManifestEntry{"1_Beach.jpg", std::nullopt, ""};
    f.photos["222"] = ManifestEntry{taken_with_id, std::nullopt, ""};
    Manifests manifests;
    manifests.emplace("f", LoadedManifest(std::move(f)));
    const auto chosen = in_child([&] {
      NameClaims claims = claims_from_manifests(manifests);
      return choose_name({id, "Beach", "f", 1}, tmp.path(), manifests, claims).base_name;
    });
    ASSERT_TRUE(chosen) << "no name was chosen within a minute";
    EXPECT_NE(*chosen + ".jpg", taken_with_id);
    EXPECT_NE(*chosen, "1_Beach");
    EXPECT_EQ(*chosen, item_base_name_with_id(1, "Beach", id, 2));
    EXPECT_LE(part_file_name(item_file_name(*chosen, "jpeg")).size(), 255u);
  }
}

TEST(ChooseName, ARecordedNameThatNoPhotoHasIsPassedOver) {
  // The photo's manifest entry names one of the program's own files, or a name with a control
  // character, and a file of that name is there, saved or empty. The photo takes its ordinary
  // name instead. Each case has a folder of its own.
  struct Case {
    std::string recorded;   // the manifest's name
    std::string bytes;      // what the folder holds under it; empty: an empty file
    std::string on_disk{};  // the file's name, when it is not the recorded one
  };
  const std::vector<Case> cases{
      {".tarnwick-tmp-k7q2m9x1", "half a report"},
      {".tarnwick-tmp-k7q2m9x1.jpg", ""},
      {".Tarnwick-TMP-k7q2m9x2.jpg", "a helper where letter case is ignored"},
      {".tarnwick-probe-4242-0", "x"},
      {".tarnwick-probe-4242-1.jpg", ""},
      {".tarnwick-manifest.json", "{}"},
      {"Tarnwick-report-latest.txt", "a report"},
      {"Tarnwick-backup-latest.txt", "a report"},
      {"credits.csv", "file,author,license,source\n"},
      {"1_Sunset.jpg.part", "half a photo"},
      {"3_Fog\n.jpg", "x"},
      {"3_Fog\xC2\x85.jpg", ""},
      // A NUL cuts the name short where the system takes it: it would name the file before it.
      {std::string("5_Kept.jpg\0x", 12), "another photo's", "5_Kept.jpg"},
  };
  TempDir tmp;
  Manifests manifests;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string folder = "f" + std::to_string(i);
    const Case& c = cases[i];
    fs::create_directories(tmp / folder);
    write_file(tmp / folder / (c.on_disk.empty() ? c.recorded : c.on_disk), c.bytes);
    Manifest m;
    m.photos["100"] = ManifestEntry{c.recorded, std::nullopt, ""};
    manifests.emplace(folder, LoadedManifest(std::move(m)));
  }
  NameClaims claims = claims_from_manifests(manifests);
  for (size_t i = 0; i < cases.size(); ++i) {
    const BackupItem item{"100", "Sea", "f" + std::to_string(i), 2};
    EXPECT_EQ(choose_name(item, tmp.path(), manifests, claims), (NameChoice{"2_Sea", std::nullopt}))
        << cases[i].recorded;
  }
}

// A recorded name is the photo's file only when it is a plain name of a regular file in the
// album's folder: never the folder itself, its parent, a path into another folder (even one
// that comes back), nor a folder or a link to one. Each photo here is recorded under such a name,
// and something is there under it; every one of them is downloaded under its own name.
TEST(ChooseName, ARecordedNameIsTakenOnlyAsAPlainFileOfTheFolder) {
  const std::vector<std::string> recorded{"",
                                          ".",
                                          "..",
                                          "../Other-Album/1_B.jpg",
                                          "/absolute",
                                          "./1_B.jpg",
                                          "sub/../1_B.jpg",
                                          "sub\\..\\1_B.jpg",
                                          "Album.jpg",
                                          "Linked.jpg"};
  TempDir tmp;
  fs::create_directories(tmp / "Other-Album");
  write_file(tmp / "Other-Album/1_B.jpg", "another album's photo");
  Manifests manifests;
  for (size_t i = 0; i < recorded.size(); ++i) {
    // Each case has a folder of its own, holding another photo's file (not recorded), a
    // subfolder, a folder and a link to one under names of photos, and a file whose name holds
    // backslashes.
    const std::string folder = "f" + std::to_string(i);
    fs::create_directories(tmp / folder / "sub");
    fs::create_directories(tmp / folder / "Album.jpg");
    write_file(tmp / folder / "1_B.jpg", "another photo's file");
    write_file(tmp / folder / "sub\\..\\1_B.jpg", "a name no run writes");
    fs::create_directory_symlink(tmp / "Other-Album", tmp / folder / "Linked.jpg");
    Manifest m;
    m.photos["200"] = ManifestEntry{
        recorded[i] == "/absolute" ? (tmp / "Other-Album/1_B.jpg").string() : recorded[i],
        std::nullopt, ""};
    manifests.emplace(folder, LoadedManifest(std::move(m)));
  }
  NameClaims claims = claims_from_manifests(manifests);
  for (size_t i = 0; i < recorded.size(); ++i) {
    const BackupItem item{"200", "Sea", "f" + std::to_string(i), 2};
    EXPECT_EQ(choose_name(item, tmp.path(), manifests, claims), (NameChoice{"2_Sea", std::nullopt}))
        << "recorded as \"" << recorded[i] << "\"";
  }
}

// Where a folder ignores letter case, a stem of another spelling is the same name; elsewhere it
// is a name of its own.
TEST(ChooseName, StemsOfAnotherSpellingClashOnlyWhereCaseIsIgnored) {
  TempDir tmp;
  fs::create_directories(tmp / "folds");
  fs::create_directories(tmp / "tells");
  for (const char* folder : {"folds", "tells"}) {
    // An earlier run, before folders were told apart, recorded photo 222 under 111's file.
    write_file(tmp / folder / "2_Pier.jpg", "x");
    write_file(tmp / folder / "2_pier.jpg", "x");
  }
  auto manifest = [] {
    Manifest m;
    m.photos["111"] = ManifestEntry{"2_Pier.jpg", std::nullopt, ""};
    m.photos["222"] = ManifestEntry{"2_pier.jpg", std::nullopt, ""};
    return LoadedManifest(std::move(m));
  };
  Manifests manifests;
  manifests.emplace("folds", manifest());
  manifests.emplace("tells", manifest());
  struct Case {
    BackupItem item;
    NameChoice expected;
  };
  const std::array<Case, 8> cases{{
      {{"501", "sunset", "folds", 1}, {"1_sunset", std::nullopt}},
      {{"502", "Sunset", "folds", 1}, {"1_Sunset_502", std::nullopt}},
      {{"111", "Pier", "folds", 2}, {"2_Pier", "2_Pier.jpg"}},
      // Its recorded file is 111's under another spelling: downloaded again under its id.
      {{"222", "pier", "folds", 2}, {"2_pier_222", std::nullopt}},
      {{"501", "sunset", "tells", 1}, {"1_sunset", std::nullopt}},
      {{"502", "Sunset", "tells", 1}, {"1_Sunset", std::nullopt}},
      {{"111", "Pier", "tells", 2}, {"2_Pier", "2_Pier.jpg"}},
      {{"222", "pier", "tells", 2}, {"2_pier", "2_pier.jpg"}},
  }};
  NameClaims claims = claims_from_manifests(manifests, {"folds"});
  for (const auto& [item, expected] : cases) {
    EXPECT_EQ(choose_name(item, tmp.path(), manifests, claims), expected)
        << item.folder << " " << item.id;
  }
}

class PrepareTest : public BackupTest {
 protected:
  Result<PrepareResult> prepare(const BackupItem& item, bool attribution = true) {
    const Session session = [&] {
      std::lock_guard guard(state_.session->lock);
      return *state_.session->value;
    }();
    const PrepareContext ctx{state_.api, session, app_,      dest(), "Large", attribution, names_,
                             manifests_, done_,   prepared_, 10,     1,       event_lock_};
    NameClaims claims;
    return prepare_item(item, choose_name(item, dest(), manifests_, claims), ctx);
  }
  void info(Json photo) {
    server_.script("flickr.photos.getInfo", standin::Reply::flickr_ok(Json{{"photo", photo}}));
  }

  LicenseNames names_{{0, "All Rights Reserved"}, {4, "Attribution License"}};
  Manifests manifests_;
  std::atomic<uint64_t> done_{2};
  std::atomic<uint64_t> prepared_{5};
  std::mutex event_lock_;
};

TEST_F(PrepareTest, AttributionFromThePhotoInformation) {
  const BackupItem item{"60000000001", "紅葉", "kenji-Kyoto", 1};
  struct Case {
    std::string name;
    Json photo;
    std::string outcome;  // "disabled", an error, or the author|license|source of the row
  };
  const std::vector<Case> cases{
      {"text 0", {{"usage", {{"candownload", "0"}}}}, "disabled"},
      {"number 0", {{"usage", {{"candownload", 0}}}}, "disabled"},
      {"allowed",
       {{"usage", {{"candownload", 1}}},
        {"license", "4"},
        {"owner", {{"realname", "Kenji"}, {"username", "kenji"}}},
        {"urls", {{"url", Json::array({Json{{"_content", "https://p/1"}}})}}}},
       "Kenji|Attribution License|https://p/1"},
      {"empty realname",
       {{"owner", {{"realname", ""}, {"username", ""}}}, {"license", 4}},
       "|Attribution License|"},
      {"username",
       {{"owner", {{"realname", ""}, {"username", "kenji"}}}},
       "kenji|All Rights Reserved|"},
      {"unknown licence", {{"license", 12}}, "|license 12|"},
      {"unreadable licence", {{"license", "4.0"}}, "|All Rights Reserved|"},
  };
  for (const auto& [name, photo, outcome] : cases) {
    SCOPED_TRACE(name);
    info(photo);
    auto result = prepare(item);
    ASSERT_TRUE(result) << result.error();
    if (outcome == "disabled") {
      EXPECT_TRUE(std::holds_alternative<OwnerDisabled>(*result));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<PreparedItem>(*result));
    const auto& p = std::get<PreparedItem>(*result);
    ASSERT_TRUE(p.attribution);
    EXPECT_EQ(p.attribution->author + "|" + p.attribution->license + "|" + p.attribution->source,
              outcome);
    EXPECT_EQ(p.attribution->file, "1_紅葉.jpg");
    EXPECT_EQ(p.attribution->folder, "kenji-Kyoto");
  }
}

TEST_F(PrepareTest, SizesExtensionsAndPaths) {
  const BackupItem item{"60000000003", "Deer", "kenji-Kyoto", 3};
  auto sizes = [&](Json list) {
    server_.script("flickr.photos.getSizes",
                   standin::Reply::flickr_ok(Json{{"sizes", Json{{"size", std::move(list)}}}}));
  };
  sizes(Json::array({Json{{"label", "Video Player"}, {"source", "https://v/p"}, {"media", "video"}},
                     Json{{"label", "Medium"}, {"source", "https://h/6_ab_z.webp"}}}));
  auto player_only = prepare(item, false);
  ASSERT_TRUE(player_only);
  const auto& p = std::get<PreparedItem>(*player_only);
  EXPECT_EQ(p.url, "https://h/6_ab_z.webp");
  EXPECT_EQ(p.ext, "webp");
  EXPECT_EQ(p.version, "ab");
  EXPECT_EQ(p.final_path, dest() / "kenji-Kyoto" / "3_Deer.webp");
  EXPECT_EQ(p.part_path, dest() / "kenji-Kyoto" / "3_Deer.webp.part");
  EXPECT_FALSE(p.attribution);

  sizes(Json::array(
      {Json{{"label", "Video Player"}, {"source", "https://v/p"}, {"media", "video"}}}));
  auto none = prepare(item, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no downloadable size");

  // The stand-in's own answer for a video: the best video entry, saved as mp4.
  auto video = prepare(item, false);
  ASSERT_TRUE(video);
  EXPECT_EQ(std::get<PreparedItem>(*video).ext, "mp4");
  EXPECT_THAT(std::get<PreparedItem>(*video).url,
              ::testing::EndsWith("/play/Video-Original/60000000003"));

  server_.script("flickr.photos.getInfo", standin::Reply::reauth_required());
  auto reauth = prepare(item, true);
  ASSERT_FALSE(reauth);
  EXPECT_EQ(reauth.error(), "reauth_required");
}

TEST_F(PrepareTest, EveryOutcomeRaisesPreparedAndSendsOneEvent) {
  fs::create_directories(dest() / "ada-Harbour");
  write_file(dest() / "ada-Harbour" / "1_Harbour at dawn.jpg", "saved");
  server_.script("flickr.photos.getSizes", standin::Reply::flickr_fail(1, "Photo not found"));
  ASSERT_TRUE(std::holds_alternative<AlreadyOnDisk>(
      *prepare({"50000000001", "Harbour at dawn", "ada-Harbour", 1}, false)));
  EXPECT_FALSE(prepare({"50000000002", "Gulls", "ada-Harbour", 2}, false));
  EXPECT_TRUE(server_.requests("flickr.photos.getInfo").empty());
  const auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].dump(),
            R"({"completed":2,"total":10,"done":false,"error":null,"blocked":1,"cancelled":false,)"
            R"("preparing":true,"prepared":6})");
  EXPECT_EQ(ev[1]["prepared"], 7);
}

}  // namespace
}  // namespace tw::test
