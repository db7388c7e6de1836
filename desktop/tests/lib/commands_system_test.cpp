// The folder test and the folder opener: what they accept and what they never do.
#include "lib/commands_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "support/recording_opener.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder. probe() is the name check_dir_writable is expected to
// create and then remove inside the folder under test.
class CommandsSystemTest : public ::testing::Test {
 protected:
  test::TempDir tmp_;
  fs::path probe() const { return tmp_ / ".tarnwick_write_test"; }
};

TEST_F(CommandsSystemTest, WritableFolderAnswersTrueAndLeavesNoProbe) {
  EXPECT_EQ(check_dir_writable(tmp_.path().string()), Json(true));
  EXPECT_FALSE(fs::exists(probe()));
}

TEST_F(CommandsSystemTest, NonFoldersAnswerFalse) {
  test::write_file(tmp_ / "file.txt", "x");
  // An empty path, a regular file and a missing path all answer false rather than an error.
  for (const fs::path& p : {fs::path(), tmp_ / "file.txt", tmp_ / "missing"}) {
    EXPECT_EQ(check_dir_writable(p.string()), Json(false)) << p;
  }
}

TEST_F(CommandsSystemTest, StaleRegularProbeIsReplacedAndRemoved) {
  // A leftover regular file under the probe's name does not make the folder count as read-only. It
  // is replaced, and nothing remains afterwards.
  test::write_file(probe(), "left over");
  EXPECT_EQ(check_dir_writable(tmp_.path().string()), Json(true));
  EXPECT_FALSE(fs::exists(probe()));
}

TEST_F(CommandsSystemTest, ProbeNeverFollowsALinkNorBlocksOnAFifo) {
  // A link in the probe's place must not truncate what it points to.
  test::write_file(tmp_ / "precious.txt", "keep me");
  fs::create_symlink(tmp_ / "precious.txt", probe());
  // The check answers false, the target keeps its content and the link itself is left in place.
  EXPECT_EQ(check_dir_writable(tmp_.path().string()), Json(false));
  EXPECT_EQ(test::read_file(tmp_ / "precious.txt"), "keep me");
  EXPECT_TRUE(fs::is_symlink(probe()));
  fs::remove(probe());

  // Opening a FIFO for writing would wait for a reader forever.
  ASSERT_EQ(::mkfifo(probe().c_str(), 0600), 0);
  EXPECT_EQ(check_dir_writable(tmp_.path().string()), Json(false));
  EXPECT_TRUE(fs::exists(probe()));
}

TEST_F(CommandsSystemTest, RevealOpensOnlyAbsoluteExistingFoldersAsFileAddresses) {
  auto opener = std::make_shared<test::RecordingOpener>();
  AppHandle app;
  app.opener = opener;
  // The space and '#' in the folder name require percent-encoding in the opened address.
  fs::create_directory(tmp_ / "My Photos #1");
  test::write_file(tmp_ / "run.sh", "#!/bin/sh\n");

  struct Case {
    std::string path;
    bool opens;
  };
  // Only the absolute path of an existing folder opens. A relative path, an empty path, web and
  // file addresses, a regular file and a missing path are refused without calling the opener.
  const std::array cases = {
      Case{(tmp_ / "My Photos #1").string(), true},
      Case{"", false},
      Case{"relative/folder", false},
      Case{"https://example.com/", false},
      Case{"file:///etc", false},
      Case{(tmp_ / "run.sh").string(), false},
      Case{(tmp_ / "missing").string(), false},
  };
  for (const auto& [path, opens] : cases) {
    SCOPED_TRACE(path);
    // Cleared each case so the count below belongs to that case alone.
    opener->opened.clear();
    auto r = reveal_dir(app, path);
    EXPECT_EQ(r.has_value(), opens) << (r ? "" : r.error());
    if (!r) {
      // Error texts stay on a single line.
      EXPECT_EQ(r.error().find('\n'), std::string::npos);
    }
    EXPECT_EQ(opener->opened.size(), opens ? 1u : 0u);
  }
  // The last case opened nothing, so this call's address is the only recorded entry.
  reveal_dir(app, (tmp_ / "My Photos #1").string());
  ASSERT_EQ(opener->opened.size(), 1u);
  EXPECT_EQ(opener->opened[0], file_uri((tmp_ / "My Photos #1").string()));
}

TEST(FileUri, EncodesEverythingButPlainPathCharacters) {
  // Letters and '/' pass through. Space, '#', '?', '%', ';', '=' and '&' are percent-encoded, and
  // non-ASCII characters are encoded byte by byte from UTF-8 with uppercase hex.
  const std::array<std::pair<std::string_view, std::string_view>, 4> cases = {{
      {"/home/ann/Pictures", "file:///home/ann/Pictures"},
      {"/a b/#?%", "file:///a%20b/%23%3F%25"},
      {"/Fotos/Tōkyō", "file:///Fotos/T%C5%8Dky%C5%8D"},
      {"/x;y=z&w", "file:///x%3By%3Dz%26w"},
  }};
  for (const auto& [path, uri] : cases)
    EXPECT_EQ(file_uri(std::string(path)), uri);
}

TEST(PortablePackage, OpensTheUpdateServersPackageAddress) {
  auto opener = std::make_shared<test::RecordingOpener>();
  AppHandle app;
  app.opener = opener;
  ASSERT_TRUE(open_portable_download(app));
  ASSERT_EQ(opener->opened.size(), 1u);
  // Only the path's tail is checked, and the test run is not in portable mode.
  EXPECT_TRUE(opener->opened[0].ends_with("/app/windows-x86_64/Tarnwick-latest-portable.zip"));
  EXPECT_EQ(portable_mode(), Json(false));
}

}  // namespace
}  // namespace tw
