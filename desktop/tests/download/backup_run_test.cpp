// The backup run end to end against the stand-in: listing, preparation, download, metadata,
// events, the finish and the files it leaves.
#include "download/backup_run.hpp"

#include <cstdio>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "download/backup_fixture.hpp"
#include "download/manifest.hpp"
#include "platform/image_metadata.hpp"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs `command` through the shell with popen and gives back its standard output; if the pipe
// cannot be opened the result is simply empty, so the comparisons that use it fail instead of the
// test crashing.
std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    // fread returns 0 at end of output or on error, which ends the loop; each read appends up to
    // 4096 bytes.
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
      out.append(buf, n);
    ::pclose(pipe);
  }
  // Strips every trailing newline and carriage return, so a tool's one-value answer such as "6"
  // compares equal to a bare string.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// Counts the PNG chunks of type eXIf by walking the chunk headers that follow the 8-byte
// signature; the tests use it to show that writing a description leaves exactly one such chunk
// rather than adding a second.
int png_exif_chunks(const std::string& bytes) {
  int n = 0;
  // Every PNG chunk takes at least 12 bytes (length, type, CRC), so the walk stops once fewer than
  // 12 remain.
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    // The chunk length is a big-endian 32-bit number; for example, bytes 00 00 00 0D give 13.
    const size_t len = (size_t{u[0]} << 24) | (size_t{u[1]} << 16) | (size_t{u[2]} << 8) | u[3];
    if (bytes.compare(at + 4, 4, "eXIf") == 0) ++n;
    // Skips the 4-byte length, 4-byte type, the data and the 4-byte CRC; with a length of 13 the
    // next chunk starts 25 bytes on, and a length that runs past the end ends the walk.
    at += 12 + len;
  }
  return n;
}

// Adds two ready-made requests to BackupTest, whose SetUp has already signed in as Ada.
class BackupRunTest : public BackupTest {
 protected:
  // Ada's two sets plus the pseudo-album of photos in no set (flag true, kind "notinset"), asking
  // for the destination to be opened at the end; 3 + 2 + 2 = 7 photos, the total the event checks
  // below rely on.
  DownloadRequest own_albums() const {
    DownloadRequest r = request();
    r.albums = {set_album("72157600000000001", "Harbour"), set_album("72157600000000002", "Gulls"),
                DownloadAlbum{"notinset", "Not in any set", true, "notinset"}};
    r.open_when_done = true;
    return r;
  }
  // Kenji's one set while Ada stays signed in: owner name and NSID name another member, which is
  // the case in which the run gathers attribution.
  DownloadRequest kenji_albums() const {
    DownloadRequest r = request();
    r.albums = {set_album("72157600000000003", "Kyoto")};
    r.owner_name = "kenji";
    r.owner_nsid = kKenji;
    return r;
  }
};

TEST_F(BackupRunTest, OwnAlbumsAreSavedWithManifestsReportsAndEvents) {
  // The fixture's fixed started_at is what the report and backup file names are built from, with
  // its separators turned into dashes.
  ASSERT_TRUE(download_albums(app_, state_, own_albums()));

  // Each name is the owner name, a dash and the album title for the folder, then position,
  // underscore and title for the file: the colon of "Gulls: day 2" is dropped, an empty title
  // becomes "Untitled", and the extension follows the served media.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"ada-Harbour/1_Harbour at dawn.jpg", "50000000001"},
      {"ada-Harbour/2_Gulls day 2.jpg", "50000000002"},
      {"ada-Harbour/3_Untitled.jpg", "50000000003"},
      {"ada-Gulls/1_Boats.png", "50000000004"},
      {"ada-Gulls/2_Nets.jpg", "50000000005"},
      {"ada-Not in any set/1_Loose one.jpg", "50000000006"},
      {"ada-Not in any set/2_Loose two.jpg", "50000000007"},
  };
  for (const auto& [file, id] : expected) {
    ASSERT_TRUE(fs::exists(dest() / file)) << file;
    EXPECT_EQ(read_file(dest() / file), media_.content(id)) << file;
  }
  // Besides the photos, a folder holds only the hidden manifest and one report named after
  // started_at.
  EXPECT_THAT(files_in(dest() / "ada-Harbour"),
              ElementsAre(".tarnwick-manifest.json", "1_Harbour at dawn.jpg", "2_Gulls day 2.jpg",
                          "3_Untitled.jpg", "Tarnwick-report-2025-03-01-14-05-09.txt"));
  // The manifest maps each photo id to its file name and records started_at as the time it was
  // saved.
  const Manifest m = load_manifest(dest() / "ada-Harbour");
  ASSERT_EQ(m.photos.size(), 3u);
  EXPECT_EQ(m.photos.at("50000000003").file, "3_Untitled.jpg");
  EXPECT_EQ(m.photos.at("50000000003").at, "2025-03-01 14:05:09");
  // One run-wide summary sits at the top of the destination, beside the album folders.
  EXPECT_TRUE(fs::exists(dest() / "Tarnwick-backup-2025-03-01-14-05-09.txt"));
  // The member's own albums gather no attribution.
  EXPECT_EQ(server_.count("flickr.photos.licenses.getInfo"), 0u);
  EXPECT_EQ(server_.count("flickr.photos.getInfo"), 0u);
  EXPECT_FALSE(fs::exists(dest() / "ada-Harbour" / "credits.csv"));
  EXPECT_FALSE(read_image_description(dest() / "ada-Harbour/1_Harbour at dawn.jpg"));
  EXPECT_FALSE(fs::exists(pending_file()));
  EXPECT_THAT(opener_->opened, ElementsAre("file://" + dest().string()));

  // Events: the start, one per preparation with `prepared` rising by one, one per download with
  // distinct rising `completed`, and the last.
  const auto ev = events();
  // 1 start event + 7 preparation events + 7 download events + 1 final event = 16.
  ASSERT_EQ(ev.size(), 1u + 7 + 7 + 1);
  // The total is already known in the first event, before any preparation, and preparing is true.
  EXPECT_EQ(ev.front().dump(),
            R"({"completed":0,"total":7,"done":false,"error":null,"blocked":0,"cancelled":false,)"
            R"("preparing":true,"prepared":0})");
  uint64_t prepared = 0, completed = 0;
  // Middle events alternate by kind: preparation events count prepared up by one each, download
  // events carry prepared 0 and count completed up by one each; none is marked done.
  for (size_t i = 1; i + 1 < ev.size(); ++i) {
    if (ev[i]["preparing"].get<bool>()) {
      EXPECT_EQ(ev[i]["prepared"], ++prepared);
    } else {
      EXPECT_EQ(ev[i]["completed"], ++completed);
      EXPECT_EQ(ev[i]["prepared"], 0);
    }
    EXPECT_FALSE(ev[i]["done"].get<bool>());
  }
  // The final event has completed equal to total, prepared 7 and preparing false.
  EXPECT_EQ(ev.back().dump(),
            R"({"completed":7,"total":7,"done":true,"error":null,"blocked":0,"cancelled":false,)"
            R"("preparing":false,"prepared":7})");

  // Media requests carry nothing of the API requests.
  for (const auto& r : media_.requests()) {
    // Every request to the media host lacks the Authorization and Content-Type headers that API
    // calls carry.
    EXPECT_EQ(r.header("authorization"), "") << r.path;
    EXPECT_EQ(r.header("content-type"), "") << r.path;
  }
}

TEST_F(BackupRunTest, SecondRunSkipsWhatIsSavedWithoutNetworkWorkPerItem) {
  ASSERT_TRUE(download_albums(app_, state_, own_albums()));
  const std::string manifest = read_file(dest() / "ada-Harbour" / ".tarnwick-manifest.json");
  // Clearing the server's recorded requests and swapping in a fresh sink lets the second run's
  // calls and events be counted on their own.
  server_.clear_requests();
  const size_t media_before = media_.requests().size();
  sink_ = std::make_shared<RecordingSink>();
  app_.events = sink_;

  DownloadRequest again = own_albums();
  // A new started_at gives a new report name, so the second run's report can be read apart from
  // the first.
  again.started_at = "2025-03-02 09:00:00";
  ASSERT_TRUE(download_albums(app_, state_, again));
  // No media request and no getSizes call: each of the 7 photos is recognised from its manifest
  // entry and the file on disk.
  EXPECT_EQ(media_.requests().size(), media_before);
  EXPECT_EQ(server_.count("flickr.photos.getSizes"), 0u);
  // A folder the run downloaded nothing into keeps its manifest byte for byte.
  EXPECT_EQ(read_file(dest() / "ada-Harbour" / ".tarnwick-manifest.json"), manifest);
  const std::string report =
      read_file(dest() / "ada-Harbour" / "Tarnwick-report-2025-03-02-09-00-00.txt");
  // Skipped items are explained in the report as "already on disk".
  EXPECT_THAT(report, HasSubstr("already on disk"));
  const auto ev = events();
  // Skipped items still count as completed and prepared, so the final event reads 7 of 7.
  EXPECT_EQ(ev.back()["completed"], 7);
  EXPECT_EQ(ev.back()["prepared"], 7);
}

TEST_F(BackupRunTest, AnotherMembersAlbumsCarryAttribution) {
  ASSERT_TRUE(download_albums(app_, state_, kenji_albums()));
  const fs::path folder = dest() / "kenji-Kyoto";
  // The credits file is only written for another member's albums; the two photos with can_download
  // false leave no file.
  EXPECT_THAT(files_in(folder),
              ElementsAre(".tarnwick-manifest.json", "1_紅葉.jpg", "2_Temple gate.png",
                          "3_Deer.mp4", "Tarnwick-report-2025-03-01-14-05-09.txt", "credits.csv"));

  // The description joins author, license name, source URL and a closing tag with " | "; the
  // source URL is built from the owner's NSID and the photo id.
  const std::string jpeg_text =
      "Author: 健二 山田 | License: Attribution License | Source: "
      "https://www.flickr.com/photos/87654321@N02/60000000001/ | via Tarnwick";
  EXPECT_EQ(read_image_description(folder / "1_紅葉.jpg"), jpeg_text);
  // An external reader must see the same text, so the description is written in a standard place
  // rather than one only read_image_description understands.
  EXPECT_EQ(
      run_command("exiftool -s3 -ImageDescription '" + (folder / "1_紅葉.jpg").string() + "'"),
      jpeg_text);
  // Orientation 6 and the Make come from the camera EXIF that media_file adds to Kenji's JPEGs;
  // writing the description must keep them.
  EXPECT_EQ(run_command("exiftool -s3 -Orientation -n '" + (folder / "1_紅葉.jpg").string() + "'"),
            "6");
  EXPECT_EQ(run_command("exiftool -s3 -Make '" + (folder / "1_紅葉.jpg").string() + "'"),
            "Tarnwick Test Camera");

  const std::string png_text =
      "Author: 健二 山田 | License: Attribution-NoDerivs License | Source: "
      "https://www.flickr.com/photos/87654321@N02/60000000002/ | via Tarnwick";
  const fs::path png = folder / "2_Temple gate.png";
  EXPECT_EQ(read_image_description(png), png_text);
  // The PNG is checked with two independent tools, must hold a single eXIf chunk and must pass
  // validation with no warning.
  EXPECT_EQ(run_command("exiv2 -q -K Exif.Image.ImageDescription -Pv '" + png.string() + "'"),
            png_text);
  EXPECT_EQ(run_command("exiftool -s3 -ImageDescription '" + png.string() + "'"), png_text);
  EXPECT_EQ(png_exif_chunks(read_file(png)), 1);
  EXPECT_EQ(run_command("exiftool -q -q -validate -warning -s3 '" + png.string() + "'"), "OK");

  // The video is saved unchanged; the two owner-disabled photos (candownload 0 and "0") are not.
  EXPECT_EQ(read_file(folder / "3_Deer.mp4"), media_.content("60000000003"));
  // Rows come in the order the downloads finished.
  std::vector<std::string> rows;
  // Rows are read line by line; the header stays first and the rest are sorted, since their
  // written order follows download completion.
  std::istringstream credits(read_file(folder / "credits.csv"));
  for (std::string line; std::getline(credits, line);)
    rows.push_back(line);
  std::sort(rows.begin() + 1, rows.end());
  // A license id with no name in the license list is written as "license 12".
  EXPECT_THAT(rows, ElementsAre("\xEF\xBB\xBF"
                                "file,author,license,source",
                                "1_紅葉.jpg,健二 山田,Attribution License,"
                                "https://www.flickr.com/photos/87654321@N02/60000000001/",
                                "2_Temple gate.png,健二 山田,Attribution-NoDerivs License,"
                                "https://www.flickr.com/photos/87654321@N02/60000000002/",
                                "3_Deer.mp4,健二 山田,license 12,"
                                "https://www.flickr.com/photos/87654321@N02/60000000003/"));
  const auto last = events().back();
  // The two owner-disabled photos count as blocked, and completed 5 includes them alongside the
  // three saved files.
  EXPECT_EQ(last["blocked"], 2);
  EXPECT_EQ(last["completed"], 5);
  // The license names for all three files come from a single licenses.getInfo call.
  EXPECT_EQ(server_.count("flickr.photos.licenses.getInfo"), 1u);
}

TEST_F(BackupRunTest, ASnapshotSharingTheFolderKeepsItsCreditsAsTheyWere) {
  ASSERT_TRUE(download_albums(app_, state_, kenji_albums()));
  const fs::path folder = dest() / "kenji-Kyoto";
  // As cp -al makes it: a folder of its own whose files are further names of the saved ones.
  const fs::path snapshot = tmp_ / "snapshot" / "kenji-Kyoto";
  // The snapshot's files are hard links, sharing their contents with the folder's files.
  fs::create_directories(snapshot);
  for (const auto& e : fs::directory_iterator(folder))
    fs::create_hard_link(e.path(), snapshot / e.path().filename());
  const std::string old_rows = read_file(folder / "credits.csv");
  const std::string old_manifest = read_file(snapshot / ".tarnwick-manifest.json");
  // The video went missing from the folder, so the next run downloads it again.
  fs::remove(folder / "3_Deer.mp4");

  DownloadRequest again = kenji_albums();
  again.started_at = "2025-03-02 09:00:00";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(download_albums(app_, state_, again));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The snapshot keeps the old rows, so the run must not append through the shared file; the
  // folder instead gets a new credits.csv whose link count is 1.
  EXPECT_EQ(read_file(snapshot / "credits.csv"), old_rows);
  EXPECT_EQ(read_file(folder / "credits.csv"),
            old_rows +
                "3_Deer.mp4,健二 山田,license 12,"
                "https://www.flickr.com/photos/87654321@N02/60000000003/\n");
  EXPECT_EQ(fs::hard_link_count(folder / "credits.csv"), 1u);
  // The snapshot's manifest is also untouched, and no ".part" file appears in it.
  EXPECT_EQ(read_file(snapshot / ".tarnwick-manifest.json"), old_manifest);
  EXPECT_FALSE(fs::exists(snapshot / "3_Deer.mp4.part"));
}

TEST_F(BackupRunTest, APhotoWhosePartFileIsSwappedIsListedAsFailed) {
  const fs::path folder = dest() / "kenji-Kyoto";
  const fs::path part = folder / "1_紅葉.jpg.part";
  const fs::path outside = tmp_ / "elsewhere" / "own.txt";
  fs::create_directories(outside.parent_path());
  write_file(outside, "the user's own file");
  // The media host sends photo 1 in 8 KiB pieces and, before the last piece, runs the hook that
  // swaps the ".part" for a link to the user's file outside.
  media_.fault("60000000001",
               {.trickle = 8 * 1024, .before_last_piece = swap_part_for_link(part, outside)});
  ASSERT_TRUE(download_albums(app_, state_, kenji_albums()));

  // The outside file keeps its text, and symlink_status makes even a link left under the final
  // name count as present.
  EXPECT_EQ(read_file(outside), "the user's own file");
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "1_紅葉.jpg")));
  const auto last = events().back();
  // With one failure the error reads "1 file(s) failed: <reason>"; several failures use the
  // "mostly:" form checked in FailuresAreCountedAndSummarised.
  EXPECT_EQ(last["error"], "1 file(s) failed: the partial file was replaced during the download");
  ASSERT_EQ(last["fail_reasons"].size(), 1u);
  EXPECT_EQ(last["fail_reasons"][0]["count"], 1);
  const std::string report = read_file(folder / "Tarnwick-report-2025-03-01-14-05-09.txt");
  EXPECT_THAT(report, HasSubstr("Not backed up — failed (1):\n  - 紅葉 — "));
  // The failed photo is in neither the manifest nor credits.csv, so a later run tries it again.
  EXPECT_FALSE(load_manifest(folder).photos.contains("60000000001"));
  EXPECT_THAT(read_file(folder / "credits.csv"), ::testing::Not(HasSubstr("1_紅葉.jpg")));
}

TEST_F(BackupRunTest, PhotosPickedFromASearchGoIntoTheOwnersFolder) {
  DownloadRequest r = request();
  // The colon and slash are dropped from the owner name, giving the folder "Search templegate".
  r.owner_name = "Search: temple/gate";
  // A non-empty photo list is used instead of the albums, as the zero getPhotos count shows; files
  // are numbered in list order and the empty title becomes "Untitled".
  r.photos = {DownloadPhoto{"60000000002", "Temple gate"}, DownloadPhoto{"50000000001", ""}};
  r.albums = {set_album("72157600000000001", "Harbour")};  // not looked at
  ASSERT_TRUE(download_albums(app_, state_, r));
  const fs::path folder = dest() / "Search templegate";
  EXPECT_TRUE(fs::exists(folder / "1_Temple gate.png"));
  EXPECT_TRUE(fs::exists(folder / "2_Untitled.jpg"));
  EXPECT_EQ(server_.count("flickr.photosets.getPhotos"), 0u);
  // With no owner NSID set, Ada's own photo also gets a description, and license 0 appears as "All
  // Rights Reserved".
  EXPECT_THAT(read_image_description(folder / "2_Untitled.jpg").value_or(""),
              HasSubstr("Author: Ada Lovelace | License: All Rights Reserved"));
}

TEST_F(BackupRunTest, FailuresAreCountedAndSummarised) {
  DownloadRequest r = own_albums();
  r.open_when_done = false;
  // Three faulted answers cover all of the run's attempts at a photo, as the three requests
  // counted in AnEmptyAnswerIsAFailedPhotoNotASavedOne show.
  media_.fault("50000000001", {.status = 404}, 3);
  media_.fault("50000000002", {.status = 404}, 3);
  media_.fault("50000000005", {.status = 503}, 3);
  server_.script(
      "flickr.photos.getSizes",
      [](const standin::RecordedRequest& req) {
        if (req.json()["params"]["photo_id"] == "50000000006") {
          return standin::Reply::flickr_ok(Json{{"sizes", Json{{"size", Json::array()}}}});
        }
        return standin::Reply::pass();
      },
      100);
  ASSERT_TRUE(download_albums(app_, state_, r));

  const auto last = events().back();
  const std::string not_found = "HTTP status client error (404 Not Found) for url (" +
                                media_.base_url() + "/media/50000000001_s0001_o.jpg)";
  // Four distinct reasons: each 404 names its own URL, plus the 503 and the missing size; with
  // each counted once, the error cites the first reason after "mostly:".
  ASSERT_EQ(last["fail_reasons"].size(), 4u);
  EXPECT_EQ(last["error"], "4 file(s) failed (mostly: " +
                               last["fail_reasons"][0]["reason"].get<std::string>() + ")");
  EXPECT_EQ(last["fail_reasons"][0]["count"], 1);
  // Failed photos still count as completed, so the run reaches 7 and deletes the pending file.
  EXPECT_EQ(last["completed"], 7);
  // A run that went to its end is no longer offered for resuming, failures or not.
  EXPECT_FALSE(fs::exists(pending_file()));
  // A failed photo leaves neither its final file nor its ".part".
  EXPECT_FALSE(fs::exists(dest() / "ada-Harbour" / "1_Harbour at dawn.jpg"));
  EXPECT_FALSE(fs::exists(dest() / "ada-Harbour" / "1_Harbour at dawn.jpg.part"));
  std::vector<std::string> reasons;
  for (const auto& f : last["fail_reasons"])
    reasons.push_back(f["reason"]);
  EXPECT_THAT(reasons, ::testing::Contains(not_found));
  EXPECT_THAT(reasons, ::testing::Contains("no downloadable size"));
}

TEST_F(BackupRunTest, AlbumsWithTheSameTitleNeverShareAFile) {
  auto& data = server_.mutable_data();
  // Two albums titled "Trip" map to the same folder "ada-Trip", and clearing photo 6's title makes
  // both photos "1_Untitled".
  data.albums.push_back(standin::Album{"72157600000000011", kAda, "Trip", "", "", {"50000000003"}});
  data.albums.push_back(standin::Album{"72157600000000012", kAda, "Trip", "", "", {"50000000006"}});
  data.photos[5].title = "";  // two untitled photos at position 1 of one folder
  DownloadRequest r = request();
  r.albums = {set_album("72157600000000011", "Trip"), set_album("72157600000000012", "Trip")};
  ASSERT_TRUE(download_albums(app_, state_, r));
  const fs::path folder = dest() / "ada-Trip";
  EXPECT_EQ(read_file(folder / "1_Untitled.jpg"), media_.content("50000000003"));
  // The second of the clashing names gets its photo id before the extension, and the manifest
  // records that name.
  EXPECT_EQ(read_file(folder / "1_Untitled_50000000006.jpg"), media_.content("50000000006"));
  const Manifest m = load_manifest(folder);
  EXPECT_EQ(m.photos.at("50000000006").file, "1_Untitled_50000000006.jpg");

  // Again: both are on disk, and neither is mistaken for the other.
  const size_t media_before = media_.requests().size();
  ASSERT_TRUE(download_albums(app_, state_, r));
  // A repeat run makes no media request: each manifest entry points at its own file.
  EXPECT_EQ(media_.requests().size(), media_before);

  // With the manifest gone (a run killed before its end), the names still tell them apart.
  fs::remove(folder / ".tarnwick-manifest.json");
  // Without the manifest, the id suffix in the file name is enough to tell the two photos apart.
  ASSERT_TRUE(download_albums(app_, state_, r));
  EXPECT_EQ(media_.requests().size(), media_before);
}

// What a pulled FAT or exFAT drive leaves behind: files of the photos' names, empty.
TEST_F(BackupRunTest, EmptyFilesUnderAPhotosNameAreDownloadedAgain) {
  DownloadRequest r = request();
  r.albums = {set_album("72157600000000001", "Harbour")};
  ASSERT_TRUE(download_albums(app_, state_, r));
  const fs::path folder = dest() / "ada-Harbour";
  // Photo 1 keeps its manifest entry; photo 2 has none; photo 3's entry names another file.
  Manifest m = load_manifest(folder);
  // Photo 2 loses its entry and photo 3's entry now names kept.jpg instead of its usual file.
  m.photos.erase("50000000002");
  m.photos.at("50000000003").file = "kept.jpg";
  write_file(folder / ".tarnwick-manifest.json", manifest_text(m));
  fs::remove(folder / "3_Untitled.jpg");
  // Each named file is left empty, standing in its photo's place.
  for (const char* file : {"1_Harbour at dawn.jpg", "2_Gulls day 2.jpg", "kept.jpg"})
    write_file(folder / file, "");

  const size_t media_before = media_.requests().size();
  ASSERT_TRUE(download_albums(app_, state_, r));
  // All three are fetched again: an empty file under a photo's name never counts as saved, whether
  // found through the manifest or by name.
  EXPECT_EQ(media_.requests().size(), media_before + 3);
  EXPECT_EQ(read_file(folder / "1_Harbour at dawn.jpg"), media_.content("50000000001"));
  EXPECT_EQ(read_file(folder / "2_Gulls day 2.jpg"), media_.content("50000000002"));
  EXPECT_EQ(read_file(folder / "kept.jpg"), media_.content("50000000003"));
  // Photo 3 is saved under the manifest's kept.jpg, so its usual name is not created again.
  EXPECT_FALSE(fs::exists(folder / "3_Untitled.jpg"));
  const Manifest after = load_manifest(folder);
  EXPECT_EQ(after.photos.at("50000000002").file, "2_Gulls day 2.jpg");
  EXPECT_EQ(after.photos.at("50000000003").file, "kept.jpg");
}

TEST_F(BackupRunTest, AnEmptyAnswerIsAFailedPhotoNotASavedOne) {
  DownloadRequest r = request();
  r.albums = {set_album("72157600000000001", "Harbour")};
  // A 200 status with an empty body, served for all three attempts.
  media_.fault("50000000002", {.status = 200, .empty_body = true}, 3);
  ASSERT_TRUE(download_albums(app_, state_, r));
  const fs::path folder = dest() / "ada-Harbour";
  // The run made three attempts at the photo before giving up.
  EXPECT_EQ(media_.requests_for("50000000002").size(), 3u);
  // The reason names both the empty body and the status, followed by the URL.
  EXPECT_EQ(events().back()["error"], "1 file(s) failed: empty response body (200 OK) for url (" +
                                          media_.base_url() + "/media/50000000002_s0002_o.jpg)");
  // symlink_status makes sure no file or link of either name is left.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "2_Gulls day 2.jpg")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "2_Gulls day 2.jpg.part")));
  EXPECT_FALSE(load_manifest(folder).photos.contains("50000000002"));
  const std::string report = read_file(folder / "Tarnwick-report-2025-03-01-14-05-09.txt");
  EXPECT_THAT(report, HasSubstr("Not backed up — failed (1):\n  - Gulls: day 2 — "));

  // Served again, the photo is saved by the next run.
  ASSERT_TRUE(download_albums(app_, state_, r));
  // The fault was used up by the first run, so the second gets the real body and ends with no
  // error.
  EXPECT_EQ(read_file(folder / "2_Gulls day 2.jpg"), media_.content("50000000002"));
  EXPECT_EQ(events().back()["error"], Json());
}

// The manifest is a file anyone may edit: a photo recorded under the name of one of the run's own
// files is saved under a name of its own, and what the manifest then records is the photo.
TEST_F(BackupRunTest, APhotoRecordedUnderAnOwnFilesNameIsSavedUnderItsOwn) {
  DownloadRequest r = request();
  r.albums = {set_album("72157600000000001", "Harbour")};
  const fs::path folder = dest() / "ada-Harbour";
  fs::create_directories(folder);
  Manifest m;
  // Each entry names a file the run treats as one of its own: two of the temporary-file form and
  // one report name.
  m.photos["50000000001"] = ManifestEntry{".tarnwick-tmp-k7q2m9x1.jpg", std::nullopt, ""};
  m.photos["50000000002"] = ManifestEntry{".tarnwick-tmp-q1w2e3r4.jpg", std::nullopt, ""};
  m.photos["50000000003"] = ManifestEntry{"Tarnwick-report-latest.txt", std::nullopt, ""};
  write_file(folder / ".tarnwick-manifest.json", manifest_text(m));
  // One file holds wrong bytes, one is empty and one is a report, so none of them is the photo.
  write_file(folder / ".tarnwick-tmp-k7q2m9x1.jpg", "not the photo");
  write_file(folder / ".tarnwick-tmp-q1w2e3r4.jpg", "");
  write_file(folder / "Tarnwick-report-latest.txt", "a report");

  ASSERT_TRUE(download_albums(app_, state_, r));
  // No error: each photo is downloaded again into a file whose bytes match what the media host
  // serves.
  EXPECT_EQ(events().back()["error"], Json());
  const Manifest after = load_manifest(folder);
  for (const char* id : {"50000000001", "50000000002", "50000000003"}) {
    ASSERT_TRUE(after.photos.contains(id)) << id;
    const fs::path file = folder / after.photos.at(id).file;
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(read_file(file), media_.content(id)) << file;
  }
  // The report that a manifest entry pointed at keeps its text.
  EXPECT_EQ(read_file(folder / "Tarnwick-report-latest.txt"), "a report");
}

// A photo recorded under a path, into another folder or to a file of its own folder by a
// detour, is saved in its own folder under its own name all the same, and what another folder
// holds stays as it was.
TEST_F(BackupRunTest, APhotoRecordedUnderAPathIsSavedInItsOwnFolder) {
  DownloadRequest r = request();
  r.albums = {set_album("72157600000000001", "Harbour")};
  const fs::path folder = dest() / "ada-Harbour";
  fs::create_directories(folder);
  fs::create_directories(dest() / "elsewhere");
  // The file the first manifest path leads to, outside the album folder.
  write_file(dest() / "elsewhere/2_Gulls day 2.jpg", "another folder's photo");
  // Photo 1's file, saved by a run that never reached its end: found by its name.
  write_file(folder / "1_Harbour at dawn.jpg", media_.content("50000000001"));
  Manifest m;
  // One entry climbs into a sibling folder, the other reaches photo 1's file through "./".
  m.photos["50000000002"] = ManifestEntry{"../elsewhere/2_Gulls day 2.jpg", std::nullopt, ""};
  m.photos["50000000003"] = ManifestEntry{"./1_Harbour at dawn.jpg", std::nullopt, ""};
  write_file(folder / ".tarnwick-manifest.json", manifest_text(m));

  ASSERT_TRUE(download_albums(app_, state_, r));
  EXPECT_EQ(events().back()["error"], Json());
  EXPECT_TRUE(media_.requests_for("50000000001").empty());
  const Manifest after = load_manifest(folder);
  for (const char* id : {"50000000001", "50000000002", "50000000003"}) {
    ASSERT_TRUE(after.photos.contains(id)) << id;
    const std::string& file = after.photos.at(id).file;
    // Every name recorded afterwards is a bare file name with no directory part.
    EXPECT_EQ(fs::path(file).filename(), file) << id;
    ASSERT_TRUE(fs::is_regular_file(folder / file)) << file;
    EXPECT_TRUE(read_file(folder / file) == media_.content(id)) << file;
  }
  // The sibling folder's file keeps its text.
  EXPECT_EQ(read_file(dest() / "elsewhere/2_Gulls day 2.jpg"), "another folder's photo");
}

TEST_F(BackupRunTest, ProbesAKilledRunLeftGoWithTheNextRun) {
  DownloadRequest r = request();
  r.albums = {set_album("72157600000000001", "Harbour")};
  const fs::path folder = dest() / "ada-Harbour";
  fs::create_directories(folder);
  // Leftover probe files at the destination's top and inside an album folder.
  write_file(dest() / ".tarnwick-probe-4242-0", "");
  write_file(folder / ".tarnwick-probe-4242-1", "");
  ASSERT_TRUE(download_albums(app_, state_, r));
  // The next run deletes both, and still saves all three Harbour photos.
  EXPECT_FALSE(fs::exists(dest() / ".tarnwick-probe-4242-0"));
  EXPECT_FALSE(fs::exists(folder / ".tarnwick-probe-4242-1"));
  EXPECT_EQ(load_manifest(folder).photos.size(), 3u);
}

TEST_F(BackupRunTest, TheSamePhotoInTwoAlbumsIsSavedInEach) {
  // Photo 1 becomes the third entry of Gulls as well.
  server_.mutable_data().albums[1].photo_ids.push_back("50000000001");
  DownloadRequest r = request();
  r.albums = {set_album("72157600000000001", "Harbour"), set_album("72157600000000002", "Gulls")};
  ASSERT_TRUE(download_albums(app_, state_, r));
  // The photo is saved once per album, under its position in each, with the same bytes.
  EXPECT_EQ(read_file(dest() / "ada-Harbour/1_Harbour at dawn.jpg"),
            read_file(dest() / "ada-Gulls/3_Harbour at dawn.jpg"));
  // Each album entry counts separately: 3 in Harbour plus 3 in Gulls gives 6.
  EXPECT_EQ(events().back()["completed"], 6);
}

TEST_F(BackupRunTest, ReauthStopsTheRunWithoutReportsOrManifests) {
  // 30 picked photos: the first batch of 25 completes, the second meets the demand.
  auto& data = server_.mutable_data();
  DownloadRequest r = request();
  r.owner_name = "picked";
  // Thirty copies of Kenji's first photo with ids built from 1000 + i, each served as a 2000-byte
  // JPEG and picked with title "P<i>".
  for (int i = 0; i < 30; ++i) {
    standin::Photo p = data.photos[7];
    p.id = "7000000" + std::to_string(1000 + i);
    data.photos.push_back(p);
    media_.add(p.id, standin::MediaFile::jpeg(2000));
    r.photos.push_back(DownloadPhoto{p.id, "P" + std::to_string(i)});
  }
  server_.script(
      "flickr.photos.getSizes",
      [](const standin::RecordedRequest& req) {
        // Id 70000001027 is i = 27, inside the second batch (i from 25 to 29), so only that batch
        // meets the demand.
        if (req.json()["params"]["photo_id"] == "70000001027")
          return standin::Reply::reauth_required();
        return standin::Reply::pass();
      },
      100);

  auto result = download_albums(app_, state_, r);
  // The run fails with "reauth_required", and the final event carries the same error with
  // completed 25.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "reauth_required");
  const auto last = events().back();
  EXPECT_EQ(last.dump(),
            R"({"completed":25,"total":30,"done":true,"error":"reauth_required","blocked":0,)"
            R"("cancelled":false,"preparing":false,"prepared":0})");
  const fs::path folder = dest() / "picked";
  // No manifest and no summary are written when the run stops this way.
  EXPECT_FALSE(fs::exists(folder / ".tarnwick-manifest.json"));
  EXPECT_FALSE(fs::exists(dest() / "Tarnwick-backup-2025-03-01-14-05-09.txt"));
  // The first batch's attribution rows are kept; nothing of the second batch was downloaded.
  const std::string credits = read_file(folder / "credits.csv");
  // One header line plus 25 rows gives 26 newlines.
  EXPECT_EQ(std::count(credits.begin(), credits.end(), '\n'), 26);
  EXPECT_FALSE(fs::exists(folder / "26_P25.jpg"));
  // The pending job file stays so the job can be resumed after signing in again.
  EXPECT_TRUE(fs::exists(pending_file()));
}

TEST_F(BackupRunTest, CommandErrorsComeBeforeAnyEvent) {
  struct Case {
    std::string name;
    DownloadAlbum album;
    std::optional<std::string> owner_nsid;
    std::string error;
  };
  const std::array<Case, 3> cases{{
      {"favourites",
       {"f", "Faves", true, "favorites"},
       std::nullopt,
       "missing owner for favorites"},
      {"photostream",
       {"p", "Stream", true, "photostream"},
       std::nullopt,
       "missing owner for photostream"},
      {"unknown set", set_album("999", "Gone"), std::nullopt, "flickr error: Photoset not found"},
  }};
  for (const auto& [name, album, owner_nsid, error] : cases) {
    DownloadRequest r = request();
    // Each failing album comes after a valid one, so the error must be found before any work
    // starts on the first.
    r.albums = {set_album("72157600000000001", "Harbour"), album};
    r.owner_nsid = owner_nsid;
    auto result = download_albums(app_, state_, r);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), error) << name;
    // The sink is never replaced between cases, so an empty list shows that no case emitted an
    // event.
    EXPECT_TRUE(events().empty()) << name;
    EXPECT_TRUE(fs::exists(pending_file())) << name;
    // The pending job file exists while the destination folder was never created.
    EXPECT_FALSE(fs::exists(dest())) << name;
  }
}

TEST_F(BackupRunTest, SignedOutAndSecondRunAreRefused) {
  {
    std::lock_guard guard(state_.session->lock);
    // Clearing the session's value under its lock signs the member out.
    state_.session->value.reset();
  }
  // The flag is set in advance to show that a refused run leaves it alone.
  state_.cancel->store(true);
  auto signed_out = download_albums(app_, state_, own_albums());
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), "not logged in");
  EXPECT_TRUE(state_.cancel->load());  // untouched
  // No pending job file: the signed-out refusal comes before any of it.
  EXPECT_FALSE(fs::exists(pending_file()));

  sign_in(kAda);
  // Photo 1 trickles in 4 KiB pieces with 20 ms pauses, keeping the first run busy while the
  // second is tried.
  media_.fault("50000000001", {.trickle = 4096, .pause = std::chrono::milliseconds(20)});
  std::optional<Status> first;
  std::thread runner([&] { first = download_albums(app_, state_, own_albums()); });
  // Waiting for the first media request makes sure the first run has got past its own start before
  // the second begins.
  EXPECT_TRUE(poll_until([&] { return !media_.requests().empty(); }));
  auto second = download_albums(app_, state_, own_albums());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "a backup is already running");
  // The refused run does not set the shared flag, so the first run is not stopped.
  EXPECT_FALSE(state_.cancel->load());  // the first run's flag is left alone
  runner.join();
  ASSERT_TRUE(first && *first);
  // The first run still completes and saves photo 1.
  EXPECT_EQ(read_file(dest() / "ada-Harbour/1_Harbour at dawn.jpg"), media_.content("50000000001"));
}

TEST_F(BackupRunTest, CancelDuringListingStopsBeforeTheFirstBatch) {
  // The flag is set from inside the album listing, so cancellation lands before the first batch.
  server_.script("flickr.photosets.getPhotos", [this](const standin::RecordedRequest&) {
    state_.cancel->store(true);
    return standin::Reply::pass();
  });
  ASSERT_TRUE(download_albums(app_, state_, own_albums()));
  // The listing still finished, so the total is 7, but nothing was completed or prepared.
  EXPECT_EQ(events().back().dump(),
            R"({"completed":0,"total":7,"done":true,"error":null,"blocked":0,"cancelled":true,)"
            R"("preparing":false,"prepared":0})");
  // No getSizes call, no destination folder and no opened folder, while the pending file stays for
  // resuming.
  EXPECT_EQ(server_.count("flickr.photos.getSizes"), 0u);
  EXPECT_FALSE(fs::exists(dest()));
  EXPECT_TRUE(fs::exists(pending_file()));
  EXPECT_TRUE(opener_->opened.empty());
}

TEST_F(BackupRunTest, CancelDuringDownloadsKeepsWhatFinished) {
  // Photo 3 trickles in 1 KiB pieces with 30 ms pauses; the canceller waits for its request and
  // 100 ms more before setting the flag.
  media_.fault("50000000003", {.trickle = 1024, .pause = std::chrono::milliseconds(30)});
  std::thread canceller([&] {
    EXPECT_TRUE(poll_until([&] { return !media_.requests_for("50000000003").empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state_.cancel->store(true);
  });
  ASSERT_TRUE(download_albums(app_, state_, own_albums()));
  canceller.join();
  const auto last = events().back();
  EXPECT_TRUE(last["cancelled"].get<bool>());
  EXPECT_TRUE(fs::exists(pending_file()));
  // The stopped transfer leaves its ".part" for a later run; nothing stands under its final name.
  EXPECT_TRUE(fs::exists(dest() / "ada-Harbour/3_Untitled.jpg.part"));
  EXPECT_FALSE(fs::exists(dest() / "ada-Harbour/3_Untitled.jpg"));
  size_t recorded = 0;
  for (const char* folder : {"ada-Harbour", "ada-Gulls", "ada-Not in any set"}) {
    recorded += load_manifest(dest() / folder).photos.size();
  }
  // The manifests hold exactly as many entries as the final completed count: every completed photo
  // is recorded and nothing else.
  EXPECT_EQ(recorded, last["completed"].get<uint64_t>());
  // The stopped photo has no manifest entry, so the resumed run downloads it.
  EXPECT_FALSE(load_manifest(dest() / "ada-Harbour").photos.contains("50000000003"));

  // Resuming finishes the job.
  ASSERT_TRUE(download_albums(app_, state_, own_albums()));
  // The resumed run saves photo 3 and removes its ".part".
  EXPECT_EQ(read_file(dest() / "ada-Harbour/3_Untitled.jpg"), media_.content("50000000003"));
  EXPECT_FALSE(fs::exists(dest() / "ada-Harbour/3_Untitled.jpg.part"));
}

class BusyBackupTest : public BackupTest {
 protected:
  // Harbour grows to 43 photos: the 3 of its own plus 40 copies of the first photo.
  BusyBackupTest() : BackupTest(busy_world()) {}
  static standin::SampleData busy_world() {
    standin::SampleData d = backup_world();
    for (int i = 0; i < 40; ++i) {
      standin::Photo p = d.photos[0];
      p.id = "5100000" + std::to_string(1000 + i);
      d.photos.push_back(p);
      d.albums[0].photo_ids.push_back(p.id);
    }
    return d;
  }
  standin::BackupOptions options() override {
    auto o = BackupTest::options();
    // Each API answer is delayed 25 ms, which gives concurrent calls a chance to overlap.
    o.latency = std::chrono::milliseconds(25);
    return o;
  }
  standin::MediaFile media_file(const standin::Photo& p) override {
    (void)p;
    // Every media file is a 256 KiB JPEG, whatever the photo.
    return standin::MediaFile::jpeg(256 * 1024);
  }
};

TEST_F(BusyBackupTest, AtMostFourRequestsAtOnceAndPhasesNeverOverlap) {
  for (const auto& p : server_.data().photos) {
    // Each body trickles in 32 KiB pieces with 2 ms pauses, so transfers stay open long enough to
    // overlap.
    media_.fault(p.id, {.trickle = 32 * 1024, .pause = std::chrono::milliseconds(2)});
  }
  DownloadRequest r = request();
  r.albums = {set_album("72157600000000001", "Harbour")};
  r.owner_nsid = kAda;  // two item calls per photo
  ASSERT_TRUE(download_albums(app_, state_, r));
  // All 43 photos complete.
  EXPECT_EQ(events().back()["completed"], 43);
  // The gauge's highest counts of concurrent API, media and combined requests must each stay at
  // four or below.
  EXPECT_LE(load_->max_api.load(), 4);
  EXPECT_LE(load_->max_media.load(), 4);
  EXPECT_LE(load_->max_total.load(), 4);
  // More than one request at a time shows the work really ran in parallel.
  EXPECT_GT(load_->max_api.load(), 1);
  EXPECT_GT(load_->max_media.load(), 1);
  // No media request was made while an API request was open, or the reverse.
  EXPECT_FALSE(load_->overlap.load());
}

}  // namespace
}  // namespace tw::test
