// One file download against the stand-in's media host: attempts, back-off, failure texts,
// cancellation points, the ".part" file and the result.
#include "download/file_download.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "download/backup_fixture.hpp"
#include "download/naming.hpp"
#include "platform/image_metadata.hpp"
#include "standin/raw_server.hpp"
#include "support/planted_entries.hpp"

namespace tw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::StartsWith;

// A result as one readable line.
std::string text(const DownloadResult& r) {
  // Renders a result as one string for comparison; a missing version shows as "-".
  if (auto* d = std::get_if<Downloaded>(&r)) {
    return "downloaded " + d->id + " " + d->folder + "/" + d->file + " " + d->version.value_or("-");
  }
  if (auto* f = std::get_if<DownloadFailed>(&r)) return "failed " + f->id + ": " + f->error;
  return "cancelled";
}

class FileDownloadTest : public ::testing::Test {
 protected:
  // Each test gets a running media host, a fresh client and a sink that records progress events.
  // Photo 42 is a 200 KiB JPEG, large enough for trickled transfers to be cancelled part-way.
  void SetUp() override {
    ASSERT_TRUE(media_.start());
    auto http = HttpClient::create();
    ASSERT_TRUE(http);
    http_ = *http;
    app_.events = sink_;
    media_.add("42", standin::MediaFile::jpeg(200 * 1024));
  }

  // Builds photo 42's item under the temp folder, with the ".part" name being the final name plus
  // ".part". An empty url means the fixture host's address.
  PreparedItem item(std::string url = "") const {
    PreparedItem p;
    p.id = "42";
    p.url = url.empty() ? media_.base_url() + "/media/42_abc_o.jpg" : url;
    p.ext = "jpg";
    p.folder = "ada-Harbour";
    p.folder_path = tmp_ / "ada-Harbour";
    p.final_path = p.folder_path / "1_Sunset.jpg";
    p.part_path = p.folder_path / "1_Sunset.jpg.part";
    p.version = "abc";
    return p;
  }

  DownloadResult download(const PreparedItem& p) {
    // Per the event checked below, 10 is the run's total and 2 its blocked count. done_ and
    // cancel_ are shared with the test, so a download's counting and cancelling show in them.
    const DownloadContext ctx{app_, done_, cancel_, *http_, 10, 2, event_lock_};
    return download_file(p, ctx);
  }

  // Sets the cancel flag once `photo_id` has seen `requests` requests, after `after`. A download
  // that ends before then leaves the flag alone: the thread ends with its test.
  std::jthread cancel_when(size_t requests, std::chrono::milliseconds after) {
    // Polls the host's request log every millisecond. The jthread's destructor requests a stop and
    // joins, so a thread still waiting when the test ends returns instead of cancelling later.
    return std::jthread([this, requests, after](std::stop_token stop) {
      while (media_.requests_for("42").size() < requests) {
        if (stop.stop_requested()) return;
        std::this_thread::sleep_for(1ms);
      }
      std::this_thread::sleep_for(after);
      // The time is taken before the flag is set, so the back-off test measures from no later than
      // the cancel.
      cancel_at_ = std::chrono::steady_clock::now();
      cancel_ = true;
    });
  }

  std::string url() const { return media_.base_url() + "/media/42_abc_o.jpg"; }

  TempDir tmp_;
  standin::MediaHost media_;
  std::shared_ptr<HttpClient> http_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  AppHandle app_;
  // Starts at 3 so that a counted item shows as 4.
  std::atomic<uint64_t> done_{3};
  std::atomic<bool> cancel_{false};
  std::mutex event_lock_;
  std::chrono::steady_clock::time_point cancel_at_;
};

TEST_F(FileDownloadTest, ASuccessIsMovedIntoPlaceCountedAndAnnounced) {
  fs::create_directories(tmp_ / "ada-Harbour");
  // A stale, longer ".part" must not leave its tail behind: the final file has to equal the body
  // exactly.
  write_file(tmp_ / "ada-Harbour/1_Sunset.jpg.part", "left by an earlier run, longer than it");
  const auto result = download(item());
  EXPECT_EQ(text(result), "downloaded 42 ada-Harbour/1_Sunset.jpg abc");
  EXPECT_EQ(read_file(tmp_ / "ada-Harbour/1_Sunset.jpg"), media_.content("42"));
  EXPECT_FALSE(fs::exists(tmp_ / "ada-Harbour/1_Sunset.jpg.part"));
  EXPECT_EQ(done_.load(), 4u);
  ASSERT_EQ(sink_->events().size(), 1u);
  EXPECT_EQ(sink_->events()[0].dump(),
            R"({"completed":4,"total":10,"done":false,"error":null,"blocked":2,"cancelled":false,)"
            R"("preparing":false,"prepared":0})");
  const auto requests = media_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The media request carries no authorization header.
  EXPECT_EQ(requests[0].header("authorization"), "");
}

TEST_F(FileDownloadTest, FailingAttemptsGiveTheLastTextAndWaitBetween) {
  const uint16_t refused = standin::refused_port();
  struct Case {
    std::string name;
    std::vector<standin::MediaFault> faults;
    std::string url;     // empty: the photo's address
    std::string result;  // "" means downloaded
  };
  const std::string u = url();
  // Each fault answers one request in order; once the faults are used up, the host serves the
  // photo.
  const std::vector<Case> cases{
      {"404",
       {{.status = 404}, {.status = 404}, {.status = 404}},
       "",
       "attempt 3/3: HTTP status client error (404 Not Found) for url (" + u + ")"},
      {"204 is no photo",
       {{.status = 204}, {.status = 204}, {.status = 204}},
       "",
       "attempt 3/3: unexpected HTTP status (204 No Content) for url (" + u + ")"},
      {"304 is no photo",
       {{.status = 304}, {.status = 304}, {.status = 304}},
       "",
       "attempt 3/3: unexpected HTTP status (304 Not Modified) for url (" + u + ")"},
      {"cut body",
       {{.cut_after = 1000}, {.cut_after = 1000}, {.cut_after = 1000}},
       "",
       "attempt 3/3: error decoding response body"},
      {"an empty 200 is no photo",
       {{.status = 200, .empty_body = true},
        {.status = 200, .empty_body = true},
        {.status = 200, .empty_body = true}},
       "",
       "attempt 3/3: empty response body (200 OK) for url (" + u + ")"},
      {"an empty 200, then the file", {{.status = 200, .empty_body = true}}, "", ""},
      {"refused",
       {},
       "http://127.0.0.1:" + std::to_string(refused) + "/media/42_abc_o.jpg",
       "attempt 3/3: error sending request for url (http://127.0.0.1:" + std::to_string(refused) +
           "/media/42_abc_o.jpg)"},
      {"no address", {}, "not an address", "attempt 3/3: builder error"},
      {"two failures then the file", {{.status = 500}, {.cut_after = 10}}, "", ""},
      {"429 then the file", {{.status = 429}}, "", ""},
      {"redirect on http", {{.status = 302, .location = "/media/42_abc_b.jpg"}}, "", ""},
  };
  // A fresh host per case keeps faults and request logs from carrying over between cases.
  for (const auto& [name, faults, address, expected] : cases) {
    SCOPED_TRACE(name);
    standin::MediaHost host;
    ASSERT_TRUE(host.start());
    host.add("42", standin::MediaFile::jpeg(50 * 1024));
    for (const auto& f : faults)
      host.fault("42", f);
    PreparedItem p = item(address.empty() ? host.base_url() + "/media/42_abc_o.jpg" : address);
    std::string expected_text = expected;
    // Expected texts are written with the fixture's address and switched to this host's.
    if (const size_t at = expected_text.find(u); at != std::string::npos) {
      expected_text.replace(at, u.size(), host.base_url() + "/media/42_abc_o.jpg");
    }
    fs::create_directories(p.folder_path);
    // A stale ".part" is planted so that a failure is shown to remove it.
    write_file(p.part_path, "stale");
    const auto result = download(p);
    if (expected_text.empty()) {
      ASSERT_TRUE(std::holds_alternative<Downloaded>(result));
      EXPECT_EQ(read_file(p.final_path), host.content("42"));
    } else {
      EXPECT_EQ(text(result), "failed 42: " + expected_text);
      EXPECT_FALSE(fs::exists(p.part_path));
      EXPECT_FALSE(fs::exists(p.final_path));
    }
    const auto requests = host.requests();
    // A refused port or an invalid address never reaches the host, so there are no requests to
    // count.
    if (!address.empty()) continue;
    // Every fault takes one request, and a success takes one more: "two failures then the file"
    // makes 2 + 1 = 3.
    ASSERT_EQ(requests.size(), faults.size() + (expected_text.empty() ? 1 : 0));
    for (size_t i = 1; i < requests.size() && name != "redirect on http"; ++i) {
      // Waits follow back_off_before: at least 500 ms before the second attempt and 1000 ms before
      // the third. The redirect case is skipped, since its second request follows the redirect.
      EXPECT_GE(requests[i].at - requests[i - 1].at, i == 1 ? 500ms : 1000ms);
    }
    fs::remove_all(p.folder_path);
  }
}

TEST_F(FileDownloadTest, AnUnexpectedStatusKeepsTheServersPhraseOnOneLine) {
  // The reason phrase holds a tab and quotes. The error escapes them as \t and \" so the text
  // stays on one line.
  standin::RawServer raw(standin::RawServer::reply(
      "HTTP/1.1 302 Moved\tSomewhere \"else\"\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_TRUE(raw.start());
  const std::string address = raw.base_url() + "/media/42_abc_o.jpg";
  EXPECT_EQ(text(download(item(address))),
            "failed 42: attempt 3/3: unexpected HTTP status (302 Moved\\tSomewhere \\\"else\\\") "
            "for url (" +
                address + ")");
}

TEST_F(FileDownloadTest, RedirectsStayOnHttpAndHttps) {
  // All three attempts meet a redirect to a file: address, which is not followed, and nothing is
  // saved.
  media_.fault("42", {.status = 302, .location = "file:///etc/passwd"}, 3);
  const auto result = download(item());
  ASSERT_TRUE(std::holds_alternative<DownloadFailed>(result));
  EXPECT_THAT(std::get<DownloadFailed>(result).error,
              StartsWith("attempt 3/3: error following redirect for url ("));
  EXPECT_FALSE(fs::exists(tmp_ / "ada-Harbour/1_Sunset.jpg"));
}

// A cancel seen first stops before any folder, request, count or event.
TEST_F(FileDownloadTest, CancelBeforeTheStartDoesNothing) {
  cancel_ = true;
  EXPECT_EQ(text(download(item())), "cancelled");
  EXPECT_FALSE(fs::exists(tmp_ / "ada-Harbour"));
  EXPECT_TRUE(media_.requests().empty());
  EXPECT_EQ(done_.load(), 3u);
  EXPECT_TRUE(sink_->events().empty());
}

// At 1 KiB per 10 ms, the 200 KiB body needs about two seconds, so cancelling 100 ms after the
// first request lands mid-transfer. The partial ".part" stays, and nothing is counted or
// announced.
TEST_F(FileDownloadTest, CancelDuringTheFirstTransferKeepsThePartFile) {
  media_.fault("42", {.trickle = 1024, .pause = 10ms});
  auto canceller = cancel_when(1, 100ms);
  EXPECT_EQ(text(download(item())), "cancelled");
  EXPECT_TRUE(fs::exists(tmp_ / "ada-Harbour/1_Sunset.jpg.part"));
  EXPECT_LT(fs::file_size(tmp_ / "ada-Harbour/1_Sunset.jpg.part"), 200u * 1024);
  EXPECT_FALSE(fs::exists(tmp_ / "ada-Harbour/1_Sunset.jpg"));
  EXPECT_EQ(media_.requests().size(), 1u);
  EXPECT_EQ(done_.load(), 3u);
  EXPECT_TRUE(sink_->events().empty());
}

// Two 500s mean waits of 500 ms and then 1000 ms. The cancel comes 200 ms into the second wait,
// and returning within 150 ms shows the wait checks the flag in slices rather than sleeping it
// out.
TEST_F(FileDownloadTest, CancelDuringABackOffEndsTheWaitWithinASlice) {
  media_.fault("42", {.status = 500}, 2);
  auto canceller = cancel_when(2, 200ms);  // inside the 1000 ms wait before the third attempt
  EXPECT_EQ(text(download(item())), "cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - cancel_at_, 150ms);
  EXPECT_EQ(media_.requests().size(), 2u);
}

TEST_F(FileDownloadTest, AnEmptyAnswerLeavesNoEmptyPartFileWhenCancelled) {
  // Cancelled in the wait after an empty answer: nothing of it stays that a later run, or the
  // user, could take for the photo.
  media_.fault("42", {.status = 200, .empty_body = true});
  // The empty 200 is followed by a 500 ms wait; cancelling 100 ms into it must leave nothing, not
  // even a dangling link, under either name.
  auto canceller = cancel_when(1, 100ms);
  EXPECT_EQ(text(download(item())), "cancelled");
  EXPECT_EQ(media_.requests().size(), 1u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp_ / "ada-Harbour/1_Sunset.jpg.part")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp_ / "ada-Harbour/1_Sunset.jpg")));
}

TEST_F(FileDownloadTest, CancelDuringTheThirdTransferRemovesThePartFile) {
  // Two 500s come first, then a trickled third transfer that the cancel lands in.
  media_.fault("42", {.status = 500}, 2);
  media_.fault("42", {.trickle = 1024, .pause = 10ms});
  auto canceller = cancel_when(3, 100ms);
  // Unlike a cancel in the first transfer, one in the third leaves no ".part".
  EXPECT_EQ(text(download(item())), "cancelled");
  EXPECT_FALSE(fs::exists(tmp_ / "ada-Harbour/1_Sunset.jpg.part"));
  EXPECT_EQ(done_.load(), 3u);
}

// A folder name held by a file fails before any request and without the retry prefix, yet the item
// is still counted and announced.
TEST_F(FileDownloadTest, FileSystemFailuresAreFinal) {
  // The folder's name is taken by a file: no request at all.
  write_file(tmp_ / "ada-Harbour", "");
  EXPECT_EQ(text(download(item())),
            "failed 42: "
            "Not a directory (os error 20)");
  EXPECT_TRUE(media_.requests().empty());
  EXPECT_EQ(done_.load(), 4u);
  EXPECT_EQ(sink_->events().size(), 1u);
  fs::remove(tmp_ / "ada-Harbour");

  // The final name is taken by a folder: one attempt, no prefix, the ".part" stays.
  fs::create_directories(tmp_ / "ada-Harbour/1_Sunset.jpg/inner");
  // The body arrives in full and only the move fails, so the ".part" holds the whole photo.
  EXPECT_EQ(text(download(item())),
            "failed 42: "
            "Is a directory (os error 21)");
  EXPECT_EQ(media_.requests().size(), 1u);
  EXPECT_EQ(read_file(tmp_ / "ada-Harbour/1_Sunset.jpg.part"), media_.content("42"));
}

// With the destination itself as the folder path, the result still gives back the item's folder
// exactly as given.
TEST_F(FileDownloadTest, TheResultNamesTheItemsOwnFolder) {
  PreparedItem p = item();
  p.folder = "";  // an owner and album title that sanitise to nothing but "-" still differ
  p.folder_path = tmp_.path() / "";
  p.final_path = tmp_ / "1_Sunset.jpg";
  p.part_path = tmp_ / "1_Sunset.jpg.part";
  const auto result = download(p);
  ASSERT_TRUE(std::holds_alternative<Downloaded>(result));
  EXPECT_EQ(std::get<Downloaded>(result).folder, "");
}

TEST_F(FileDownloadTest, TheDescriptionIsWrittenBeforeTheFinalNameAppears) {
  PreparedItem p = item();
  p.attribution = AttributionRow{"ada-Harbour", "1_Sunset.jpg", "Ada", "license 4", "https://x/"};
  // The final name must never hold the file without its description: watch for it. The
  // watcher stops when it goes out of scope, so a failed assertion ends the test too.
  std::atomic<bool> seen_without{false};
  // Spins until the final name appears, then checks that the description is already in it. The
  // stop and join below end the spin once the download returns.
  std::jthread watcher([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (fs::exists(p.final_path)) {
        if (read_file(p.final_path).find("via Tarnwick") == std::string::npos) seen_without = true;
        return;
      }
    }
  });
  ASSERT_TRUE(std::holds_alternative<Downloaded>(download(p)));
  watcher.request_stop();
  watcher.join();
  EXPECT_FALSE(seen_without.load());
  EXPECT_NE(read_file(p.final_path)
                .find("Author: Ada | License: license 4 | Source: https://x/ | "
                      "via Tarnwick"),
            std::string::npos);

  // Upper-case extensions and videos get no metadata step.
  p.ext = "JPG";
  p.final_path = tmp_ / "ada-Harbour/2_Other.JPG";
  p.part_path = tmp_ / "ada-Harbour/2_Other.JPG.part";
  ASSERT_TRUE(std::holds_alternative<Downloaded>(download(p)));
  // Without a metadata step, the saved file is the body byte for byte.
  EXPECT_EQ(read_file(p.final_path), media_.content("42"));
}

TEST_F(FileDownloadTest, WhatStandsUnderThePartNameIsReplacedNeverWrittenThrough) {
  const fs::path outside = tmp_ / "elsewhere/own.txt";
  // Each planted entry sits under the ".part" name and may point outside. The download must
  // replace it rather than open it, and must not write through it, even to create a missing
  // target.
  auto cases = planted_entries();
  cases.push_back({"a file of an earlier run",
                   [](const fs::path& part, const fs::path&) { write_file(part, "stale"); }});
  for (const auto& [name, plant] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(tmp_ / "ada-Harbour");
    fs::remove_all(tmp_ / "elsewhere");
    fs::create_directories(tmp_ / "ada-Harbour");
    fs::create_directories(tmp_ / "elsewhere");
    write_file(outside, "the user's own file");
    const PreparedItem p = item();
    plant(p.part_path, outside);
    const auto result = without_waiting_on(p.part_path, [&] { return download(p); });
    EXPECT_EQ(text(result), "downloaded 42 ada-Harbour/1_Sunset.jpg abc");
    // (Reading what is no regular file could wait for good.)
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(p.final_path)));
    EXPECT_EQ(read_file(p.final_path), media_.content("42"));
    // Checked with symlink_status, so a link left under either name is caught rather than
    // followed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(p.part_path)));
    EXPECT_EQ(read_file(outside), "the user's own file");
    EXPECT_FALSE(fs::exists(tmp_ / "elsewhere/nothing-here"));
  }

  // A folder under the ".part" name can't be replaced: the item fails with the reason, and the
  // folder stays.
  fs::remove_all(tmp_ / "ada-Harbour");
  fs::create_directories(tmp_ / "ada-Harbour/1_Sunset.jpg.part");
  // A directory at the ".part" name fails every one of the three attempts and is left in place.
  EXPECT_EQ(text(download(item())), "failed 42: attempt 3/3: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(tmp_ / "ada-Harbour/1_Sunset.jpg.part"));
}

TEST_F(FileDownloadTest, APartFileSwappedForALinkDuringTheDownloadIsNeitherMovedNorSaved) {
  // Another program puts a link to a file outside under the ".part" name before the last chunk
  // arrives; the chunk still goes into the file the download opened.
  const fs::path outside = tmp_ / "elsewhere/own.txt";
  struct Case {
    std::string name;
    std::optional<AttributionRow> attribution;
  };
  const std::vector<Case> cases{
      {"a photo without description", std::nullopt},
      {"a photo whose description is written",
       AttributionRow{"ada-Harbour", "1_Sunset.jpg", "Ada", "license 4", "https://x/"}},
  };
  for (const auto& [name, attribution] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(tmp_ / "ada-Harbour");
    fs::remove_all(tmp_ / "elsewhere");
    fs::create_directories(tmp_ / "elsewhere");
    write_file(outside, "the user's own file");
    PreparedItem p = item();
    p.attribution = attribution;
    const fs::path part = p.part_path;
    media_.fault("42",
                 {.trickle = 16 * 1024, .before_last_piece = swap_part_for_link(part, outside)});
    const uint64_t done_before = done_.load();
    // With the file swapped for a link, the result is a failure that is still counted, whether or
    // not a description would be written.
    EXPECT_EQ(text(download(p)), "failed 42: the partial file was replaced during the download");
    EXPECT_EQ(read_file(outside), "the user's own file");
    EXPECT_FALSE(fs::exists(fs::symlink_status(p.final_path)));
    // The link is left where it was found, and nothing else stays in the folder.
    EXPECT_EQ(fs::read_symlink(part), outside);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(p.folder_path))
      ++entries;
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(done_.load(), done_before + 1);
  }
}

TEST_F(FileDownloadTest, AnAlbumFolderThatIsALinkIsWrittenThrough) {
  // A user may keep an album on another disk and link it into the destination.
  fs::create_directories(tmp_ / "other-disk/Harbour");
  // The album folder is a link to a folder elsewhere; the photo lands in its target, and the link
  // stays.
  fs::create_symlink(tmp_ / "other-disk/Harbour", tmp_ / "ada-Harbour");
  EXPECT_EQ(text(download(item())), "downloaded 42 ada-Harbour/1_Sunset.jpg abc");
  EXPECT_EQ(read_file(tmp_ / "other-disk/Harbour/1_Sunset.jpg"), media_.content("42"));
  EXPECT_TRUE(fs::is_symlink(tmp_ / "ada-Harbour"));
}

TEST_F(FileDownloadTest, ANameCutToTheLimitStillGetsItsDescription) {
  // 100 letters of three bytes each: the title is cut so that the ".part" name fits 255 bytes.
  std::string title;
  for (int i = 0; i < 100; ++i)
    title += "紅";
  PreparedItem p = item();
  // The 300-byte title is cut by item_base_name so the ".part" name lands between 251 and 255
  // bytes. The description is still written, and no other entry remains.
  const std::string file = item_file_name(item_base_name(1, title), "jpg");
  p.final_path = p.folder_path / file;
  p.part_path = p.folder_path / part_file_name(file);
  ASSERT_GT(p.part_path.filename().string().size(), 250u);
  ASSERT_LE(p.part_path.filename().string().size(), 255u);
  p.attribution = AttributionRow{"ada-Harbour", file, "健二 山田", "license 4", "https://x/"};
  ASSERT_TRUE(std::holds_alternative<Downloaded>(download(p)));
  // The description reads back intact with multi-byte author text.
  EXPECT_EQ(read_image_description(p.final_path),
            "Author: 健二 山田 | License: license 4 | Source: https://x/ | via Tarnwick");
  // Nothing but the photo is left in the folder.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(p.folder_path))
    ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(FileDownloadTest, ADescriptionThatCannotBeWrittenIsSaidAndThePhotoKept) {
  // A body that is no image: the photo is saved as it came, and the missing description is
  // said on standard error rather than passed over.
  media_.add("42", standin::MediaFile::bytes("not an image at all"));
  PreparedItem p = item();
  p.attribution = AttributionRow{"ada-Harbour", "1_Sunset.jpg", "Ada", "license 4", "https://x/"};
  ::testing::internal::CaptureStderr();
  const auto result = download(p);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text(result), "downloaded 42 ada-Harbour/1_Sunset.jpg abc");
  EXPECT_EQ(read_file(p.final_path), "not an image at all");
  EXPECT_EQ(said, "[metadata] image description not written into " + p.final_path.string() +
                      ": not a JPEG or PNG image\n");
}

// The wait before attempt n is 500 ms doubled n - 2 times, capped at 5000 ms: attempt 5 gives
// 4000, and attempt 6 would give 8000 but gets 5000.
TEST(BackOff, DoublesUpToFiveSeconds) {
  const std::array<std::pair<int, int>, 6> cases{
      {{2, 500}, {3, 1000}, {4, 2000}, {5, 4000}, {6, 5000}, {9, 5000}}};
  for (const auto& [attempt, ms] : cases) {
    EXPECT_EQ(back_off_before(attempt), std::chrono::milliseconds(ms)) << attempt;
  }
}

}  // namespace
}  // namespace tw::test
