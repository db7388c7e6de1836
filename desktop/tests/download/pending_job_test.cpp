/*
 * Checks the saved pending download record. save_pending_job writes the request as compact JSON
 * under the data folder, load_pending_job reads it back and returns none for any text it cannot
 * fully parse, and remove_pending_job deletes it. The tests cover creating the folder only on save
 * and replacing the file by renaming a helper over it. They also cover the object and array forms,
 * and show that an unknown or blocked data folder makes every call a silent no-op.
 */
#include "download/pending_job.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_io.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

// Builds a default AppHandle pointed at the given data folder.
AppHandle app_at(DataDir dir) {
  AppHandle app;
  app.data_dir = std::move(dir);
  return app;
}

// The exact compact text for size "Original" and dest_dir "/b" with every other field at its
// default; absent optional fields are written as null.
constexpr std::string_view kStored =
    R"({"albums":[],"size":"Original","dest_dir":"/b","owner_name":null,"owner_nsid":null,)"
    R"("photos":[],"open_when_done":false,"started_at":null,"lang":null})";

struct PendingJobTest : ::testing::Test {
  test::TempDir dir;
  AppHandle app = app_at(DataDir::at(dir.path()));
  // The record sits in an app-named subfolder of the data folder, which only a save creates.
  std::filesystem::path file() const { return dir / "com.pembrel.tarnwick" / "pending_job.json"; }
};

TEST_F(PendingJobTest, MissingFileGivesNoneAndCreatesNothing) {
  EXPECT_EQ(load_pending_job(app), std::nullopt);
  remove_pending_job(app);
  EXPECT_EQ(pending_job_path(app).value_or(""), file());
  EXPECT_FALSE(std::filesystem::exists(dir / "com.pembrel.tarnwick"));
  save_pending_job(app, DownloadRequest{});
  EXPECT_TRUE(std::filesystem::is_regular_file(file()));
}

TEST_F(PendingJobTest, SaveWritesCompactTextThatLoadsBack) {
  // Non-ASCII bytes, quotes, a newline and a backslash test escaping in both directions.
  DownloadRequest req{.albums = {{"1", "Caf\xc3\xa9 \"x\"\n", false, "set"}},
                      .size = "Large",
                      .dest_dir = "/p\\q",
                      .owner_nsid = "n@1"};
  save_pending_job(app, req);
  const std::string text = test::read_file(file());
  EXPECT_EQ(text, serialize_download_request(req));
  EXPECT_EQ(load_pending_job(app), req);

  save_pending_job(app, DownloadRequest{.size = "Original", .dest_dir = "/b"});
  EXPECT_EQ(test::read_file(file()), kStored);
  remove_pending_job(app);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(PendingJobTest, ASaveReplacesTheRecordAsOneStepAndClearsAKilledSavesHelper) {
  namespace fs = std::filesystem;
  save_pending_job(app, DownloadRequest{.size = "Large", .dest_dir = "/a"});
  // What a save killed mid-write left, and a file of the folder's that is none of its business.
  test::write_file(file().parent_path() / ".tarnwick-tmp-a1b2c3d4", R"({"albums":[],"si)");
  test::write_file(file().parent_path() / "settings.json", "{}");
  // A reader that opened the old record before the save still reads it whole: the new one is
  // written beside and moved over the name, never into the old file.
  const FileDescriptor reader(::open(file().c_str(), O_RDONLY | O_CLOEXEC));
  save_pending_job(app, DownloadRequest{.size = "Original", .dest_dir = "/b"});
  EXPECT_EQ(test::read_file(file()), kStored);
  EXPECT_EQ(read_open_file(reader.get()).value_or(""),
            serialize_download_request(DownloadRequest{.size = "Large", .dest_dir = "/a"}));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(file().parent_path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The save removed the stale helper but left settings.json alone, and its own helper is gone
  // after the rename.
  EXPECT_EQ(names, (std::vector<std::string>{"pending_job.json", "settings.json"}));
}

TEST_F(PendingJobTest, StoredTextsThatLoadAndThatDoNot) {
  const std::string object(kStored);
  struct Case {
    std::string text;
    bool loads;
  };
  // Whitespace around the object loads, but a form feed, a BOM, trailing text, truncation, a wrong
  // element type, a duplicate key or an invalid byte rejects the whole file. Unknown keys such as
  // "progress" are ignored, and a three-element array is read as albums, size and dest_dir.
  const std::array cases{
      Case{object, true},
      Case{object + " \r\n\t", true},
      Case{"\n " + object, true},
      Case{R"([[],"Original","/b"])", true},
      Case{R"({"albums":[],"size":"Original","dest_dir":"/b","progress":7})", true},
      Case{"", false},
      Case{"   ", false},
      Case{"null", false},
      Case{R"([[],"Original"])", false},
      Case{"\xEF\xBB\xBF" + object, false},
      Case{object + "x", false},
      Case{object + "\f", false},
      Case{object.substr(0, object.size() - 5), false},
      Case{R"({"albums":[7],"size":"Original","dest_dir":"/b"})", false},
      Case{R"({"albums":[],"size":"Original","dest_dir":"/b","size":"Large"})", false},
      Case{R"({"albums":[],"size":"Orig)"
           "\xff"
           R"(","dest_dir":"/b"})",
           false},
  };
  for (const auto& [text, loads] : cases) {
    std::filesystem::create_directories(file().parent_path());
    test::write_file(file(), text);
    auto got = load_pending_job(app);
    EXPECT_EQ(got.has_value(), loads) << text;
    if (got) {
      EXPECT_EQ(*got, (DownloadRequest{.size = "Original", .dest_dir = "/b"})) << text;
    }
    // Loading never rewrites a broken file.
    EXPECT_EQ(test::read_file(file()), text);
  }
}

TEST_F(PendingJobTest, ArrayFormIsRewrittenAsTheObjectForm) {
  std::filesystem::create_directories(file().parent_path());
  // The legacy array with seven positional fields loads, and the next save writes it in the object
  // form.
  test::write_file(file(), R"([[],"Original","/b",null,null,[],false])");
  auto req = load_pending_job(app);
  ASSERT_TRUE(req);
  save_pending_job(app, *req);
  EXPECT_EQ(test::read_file(file()), kStored);
}

TEST(PendingJob, WithoutDataFolderNothingFails) {
  AppHandle app = app_at(DataDir::unknown());
  // With no data folder, the path is an error, and save, load and remove all return without
  // failing.
  EXPECT_EQ(pending_job_path(app).error(), "unknown path");
  save_pending_job(app, DownloadRequest{});
  EXPECT_EQ(load_pending_job(app), std::nullopt);
  remove_pending_job(app);
}

TEST(PendingJob, DataFolderThatCannotBeMadeFailsTheSaveSilently) {
  test::TempDir dir;
  // A plain file where the data folder belongs makes the folder impossible to create, so the save
  // fails, nothing loads, and the file stays as it was.
  test::write_file(dir / "com.pembrel.tarnwick", "a file in the way");
  AppHandle app = app_at(DataDir::at(dir.path()));
  EXPECT_EQ(app.data_dir.file_to_write("pending_job.json").error(),
            "Not a directory (os error 20)");
  save_pending_job(app, DownloadRequest{});
  EXPECT_EQ(load_pending_job(app), std::nullopt);
  EXPECT_EQ(test::read_file(dir / "com.pembrel.tarnwick"), "a file in the way");
}

}  // namespace
}  // namespace tw
