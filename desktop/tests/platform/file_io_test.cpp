/*
 * Checks the file helpers that the backup uses: whole-file writes, appends and reads; replacement
 * through a short-named helper file that keeps the target's permissions; and refusal to write
 * through whatever is planted under a name (links, FIFOs and similar). It also covers appending to
 * a file with several hard-linked names, large reads and piecewise comparisons, write_all across
 * signal-cut short writes, the sweep of abandoned helper and probe files, and strict JSON reading.
 * Failures are expected as the system's text followed by "(os error N)". Calls that could block on
 * a planted FIFO are run through test::without_waiting_on.
 */
#include "platform/file_io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/large_buffer.hpp"
#include "support/planted_entries.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

TEST(FileIo, WritesWholeAppendsAndReadsBack) {
  test::TempDir dir;
  const auto p = dir / "f.txt";
  ASSERT_TRUE(write_whole_file(p, "first longer text"));
  // Writing the shorter "ab" over the longer text must truncate, leaving only "ab" before the
  // append.
  ASSERT_TRUE(write_whole_file(p, "ab"));
  // The length 3 keeps the embedded NUL byte, so the read back must be 5 bytes: "abc\0d".
  ASSERT_TRUE(append_to_file(p, std::string("c\0d", 3)));
  auto r = read_whole_file(p);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, std::string("abc\0d", 5));
  // Appending to a name that does not exist creates the file.
  ASSERT_TRUE(append_to_file(dir / "new.txt", "x"));
  EXPECT_EQ(test::read_file(dir / "new.txt"), "x");
}

TEST(FileIo, ReplacingKeepsThePermissionsAndLeavesNothingBeside) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  const auto p = dir / "photo.part";
  ASSERT_TRUE(write_whole_file(p, "old"));
  // The file is set to 0644 so the replacement can be checked for keeping a mode that is not the
  // default.
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::others_read);
  const auto before = fs::status(p).permissions();
  ASSERT_TRUE(replace_whole_file(p, "new content"));
  EXPECT_EQ(test::read_file(p), "new content");
  EXPECT_EQ(fs::status(p).permissions(), before);
  // A missing file is simply written; a folder that isn't there fails with the system's text.
  ASSERT_TRUE(replace_whole_file(dir / "fresh", "x"));
  EXPECT_EQ(test::read_file(dir / "fresh"), "x");
  EXPECT_EQ(replace_whole_file(dir / "no" / "f", "x").error(),
            "No such file or directory (os error 2)");
  // Only "photo.part" and "fresh" may remain. A third entry would be a helper file left behind by
  // one of the replacements.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
    ++entries;
  EXPECT_EQ(entries, 2u);
}

// The folder "dest" with the entry "name" planted in it, and "outside/target" beside it.
struct PlantedFolder {
  test::TempDir dir;
  std::filesystem::path entry = dir / "dest" / "name";
  std::filesystem::path outside = dir / "outside" / "target";
  // Plants the entry kind under dest/name; it may lead to outside/target, which holds the user's
  // file that must survive.
  explicit PlantedFolder(const test::PlantedEntry& p) {
    std::filesystem::create_directories(dir / "dest");
    std::filesystem::create_directories(dir / "outside");
    test::write_file(outside, "the user's own file");
    p.plant(entry, outside);
  }
  // Also fails if anything was created as outside/nothing-here.
  bool outside_untouched() const {
    return test::read_file(outside) == "the user's own file" &&
           !std::filesystem::exists(dir / "outside" / "nothing-here");
  }
};

TEST(FileIo, ReplacingAndCreatingNeverWriteThroughWhatStandsThere) {
  namespace fs = std::filesystem;
  // Each planted kind is checked against replace, recreate and append, each in a fresh folder.
  for (const auto& planted : test::planted_entries()) {
    SCOPED_TRACE(planted.name);
    {
      PlantedFolder f(planted);
      // The replacement must succeed and leave a plain regular file under the name, not write
      // through what stood there.
      const auto done =
          test::without_waiting_on(f.entry, [&] { return replace_whole_file(f.entry, "report"); });
      EXPECT_TRUE(done) << done.error();
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(f.entry)));
      EXPECT_EQ(test::read_file(f.entry), "report");
      EXPECT_TRUE(f.outside_untouched());
      // The new file's permissions are the default ones, never those of a link's target.
      ASSERT_TRUE(replace_whole_file(f.dir / "dest" / "fresh", "x"));
      // The replaced entry must have the same mode as a file created from nothing in the same
      // folder.
      EXPECT_EQ(fs::symlink_status(f.entry).permissions(),
                fs::status(f.dir / "dest" / "fresh").permissions());
    }
    {
      PlantedFolder f(planted);
      // recreate_file hands back an open descriptor to a new regular file in the entry's place.
      auto fd = test::without_waiting_on(f.entry, [&] { return recreate_file(f.entry); });
      ASSERT_TRUE(fd) << fd.error();
      ASSERT_TRUE(write_all(fd->get(), "part"));
      EXPECT_TRUE(fd->close());
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(f.entry)));
      EXPECT_EQ(test::read_file(f.entry), "part");
      EXPECT_TRUE(f.outside_untouched());
    }
    {
      // Appending keeps what is there and writes nothing: the entry is no file of ours.
      PlantedFolder f(planted);
      // Append refuses instead: the entry must still not be a regular file afterwards, and nothing
      // is written.
      const auto done = test::without_waiting_on(
          f.entry, [&] { return append_to_file(f.entry, "row\n", "header\n"); });
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), "not a regular file");
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(f.entry)));
      EXPECT_TRUE(f.outside_untouched());
    }
  }

  // A folder under the name is neither replaced nor removed.
  test::TempDir dir;
  fs::create_directories(dir / "name" / "inner");
  // Both fail with the directory error text (errno 21), and the folder and its content stay.
  EXPECT_EQ(recreate_file(dir / "name").error(), "Is a directory (os error 21)");
  EXPECT_EQ(append_to_file(dir / "name", "x").error(), "Is a directory (os error 21)");
  EXPECT_FALSE(replace_whole_file(dir / "name", "x"));
  EXPECT_TRUE(fs::is_directory(dir / "name" / "inner"));
}

TEST(FileIo, AppendingStartsANewFileWithItsPrefixOnly) {
  test::TempDir dir;
  // The prefix is written only when the call creates the file, so two calls give a single header
  // line.
  ASSERT_TRUE(append_to_file(dir / "t.csv", "a\n", "header\n"));
  ASSERT_TRUE(append_to_file(dir / "t.csv", "b\n", "header\n"));
  EXPECT_EQ(test::read_file(dir / "t.csv"), "header\na\nb\n");
}

// Sorted names of the folder's direct entries, so comparisons do not depend on directory order.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileIo, AppendingToAFileOfSeveralNamesLeavesTheOtherNamesAsTheyWere) {
  // As in a hard-link snapshot of the folder: "snapshot.csv" is a second name of the file.
  namespace fs = std::filesystem;
  test::TempDir dir;
  const auto own = dir / "t.csv";
  ASSERT_TRUE(append_to_file(own, "a\n", "header\n"));
  fs::permissions(own, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The file now has two names (link count 2). Appending must then write a new file under "t.csv"
  // with the old content plus the row, and leave the second name on the old bytes.
  fs::create_hard_link(own, dir / "snapshot.csv");
  const auto done = append_to_file(own, "b\n", "header\n");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(test::read_file(own), "header\na\nb\n");
  EXPECT_EQ(test::read_file(dir / "snapshot.csv"), "header\na\n");
  // After the append, "t.csv" is a file of its own again, keeps the 0640 mode, and no helper file
  // stays beside it.
  EXPECT_EQ(fs::hard_link_count(own), 1u);
  EXPECT_EQ(fs::status(own).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"snapshot.csv", "t.csv"}));

  // A file of one name again is appended to in place.
  struct stat before {};
  ASSERT_EQ(::stat(own.c_str(), &before), 0);
  ASSERT_TRUE(append_to_file(own, "c\n", "header\n"));
  struct stat after {};
  ASSERT_EQ(::stat(own.c_str(), &after), 0);
  // With one name, the same inode shows the append went into the existing file rather than a
  // replacement.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(test::read_file(own), "header\na\nb\nc\n");
}

TEST(FileIo, AHeldReplacementRenamesOnlyOverTheFileStillUnderTheName) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  const auto part = dir / "photo.part";
  // create_new_file gives a descriptor that the test keeps open as `held` through the replacements
  // below.
  auto created = create_new_file(part);
  ASSERT_TRUE(created) << created.error();
  FileDescriptor held = std::move(*created);
  ASSERT_TRUE(write_all(held.get(), "written"));
  auto read = read_open_file(held.get());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "written");

  // The name still leads to the file: it is replaced, and `held` is then the new file.
  ASSERT_TRUE(replace_whole_file(part, "rewritten", &held));
  EXPECT_TRUE(names_open_file(part, held.get()));
  EXPECT_EQ(*read_open_file(held.get()), "rewritten");

  // The name now leads elsewhere: nothing is renamed and no helper file stays.
  test::write_file(dir / "own.txt", "the user's own file");
  fs::create_symlink(dir / "own.txt", dir / "swap");
  // The rename puts a symlink under the name in one step, so the name no longer leads to the held
  // file.
  fs::rename(dir / "swap", part);
  EXPECT_FALSE(names_open_file(part, held.get()));
  // The replacement is refused: the link stays, its target is untouched, held still reads the old
  // content, and no helper is left.
  EXPECT_FALSE(replace_whole_file(part, "third", &held));
  EXPECT_TRUE(fs::is_symlink(part));
  EXPECT_EQ(test::read_file(dir / "own.txt"), "the user's own file");
  EXPECT_EQ(*read_open_file(held.get()), "rewritten");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"own.txt", "photo.part"}));
}

TEST(FileIo, ReadingAFifoDoesNotWaitForAWriter) {
  test::TempDir dir;
  test::make_fifo(dir / "pipe");
  const auto got =
      test::without_waiting_on(dir / "pipe", [&] { return read_whole_file(dir / "pipe"); });
  ASSERT_FALSE(got);
  // A FIFO is refused as not a regular file, rather than opened and waited on.
  EXPECT_EQ(got.error(), "not a regular file");
}

// The reading into large pages and the comparison in pieces take and refuse what
// read_whole_file does, the FIFO without waiting.
TEST(FileIo, LargeReadsAndComparisonsAgreeWithTheWholeRead) {
  test::TempDir dir;
  // 3 MiB plus 17 bytes, so the length is not a round multiple. Every 4093rd byte gets a letter,
  // so the content is not uniform and a piece read at the wrong offset would differ.
  std::string big(3 * 1024 * 1024 + 17, 'x');
  for (size_t i = 0; i < big.size(); i += 4093)
    big[i] = static_cast<char>('a' + i % 26);
  test::write_file(dir / "empty", "");
  test::write_file(dir / "small", "abc");
  test::write_file(dir / "big", big);
  test::make_fifo(dir / "pipe");
  std::filesystem::create_directories(dir / "folder");
  // Covers an empty file, a small file, a big file, a FIFO, a folder and a missing name. Whenever
  // read_whole_file fails, the large read and file_holds must fail with the very same text.
  for (const char* name : {"empty", "small", "big", "pipe", "folder", "missing"}) {
    const auto path = dir / name;
    const auto whole = read_whole_file(path);
    const auto large = test::without_waiting_on(path, [&] { return read_whole_file_large(path); });
    ASSERT_EQ(large.has_value(), whole.has_value()) << name;
    if (!whole) {
      EXPECT_EQ(large.error(), whole.error()) << name;
      const auto held = test::without_waiting_on(path, [&] { return file_holds(path, ""); });
      ASSERT_FALSE(held) << name;
      EXPECT_EQ(held.error(), whole.error()) << name;
      continue;
    }
    EXPECT_EQ(large->view(), *whole) << name;
    EXPECT_EQ(file_holds(path, *whole), true) << name;
    // An empty file has no byte to flip, so the mismatch checks below need at least one byte.
    if (whole->empty()) continue;
    std::string other = *whole;
    // Flipping the last byte's low bit, dropping the first byte and adding one byte must each make
    // file_holds answer false.
    other.back() ^= 1;
    EXPECT_EQ(file_holds(path, other), false) << name;
    EXPECT_EQ(file_holds(path, std::string_view(*whole).substr(1)), false) << name;
    EXPECT_EQ(file_holds(path, *whole + "y"), false) << name;
  }
}

// A timer's signal, caught without restarting, cuts the writes into a slow pipe short, inside
// pieces and between them.
TEST(FileIo, PiecesAreWrittenWholeOverShortWrites) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < 3000; ++i) {
    // Bytes that differ along each piece, so one written twice or out of place shows.
    std::string t;
    // Every seventh text is empty (i % 7 == 0). The others are 1 + i*37 % 300 bytes long, from 1
    // to 300. For example, i = 1 gives 38 bytes starting at 'b'.
    for (size_t k = 0, n = i % 7 == 0 ? 0 : 1 + i * 37 % 300; k < n; ++k)
      t += static_cast<char>('a' + (i + k) % 26);
    texts.push_back(t);
  }
  const std::vector<std::string_view> pieces(texts.begin(), texts.end());
  std::string want;
  for (const auto& t : texts)
    want += t;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  (void)::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  // With SIGPIPE ignored, a write after the reader has closed fails with an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // The zero-initialised sigaction leaves out SA_RESTART, so each alarm interrupts a blocked write
  // instead of resuming it.
  struct sigaction tick {};
  tick.sa_handler = [](int) {};
  ASSERT_EQ(::sigaction(SIGALRM, &tick, nullptr), 0);
  // The signal goes to the writing thread alone.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  // SIGALRM is blocked before the thread starts, so the thread inherits the block and unblocks it
  // for itself alone; the main thread never takes the alarm.
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &alarm, nullptr), 0);
  // Detached, so a write that never ends fails the test instead of holding it.
  auto result = std::make_shared<std::promise<Status>>();
  auto writing = result->get_future();
  std::thread([result, fd = fds[1], &pieces, alarm] {
    ::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    // The timer fires every 200 microseconds, often enough to land both inside a piece and between
    // pieces.
    itimerval every{{0, 200}, {0, 200}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
    Status done = write_all(fd, pieces);
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::close(fd);
    // The result is set after the write end is closed, so the reader has already been able to see
    // end of file.
    result->set_value(std::move(done));
  }).detach();
  // Read slowly, and give up (which ends the writes) if they do not end in time.
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + test::kFailureBound;
  char buf[700];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // Waits at most 100 ms for data, then checks the deadline again.
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    // A read of 0 bytes means the writer closed its end, which is the normal finish.
    if (n == 0) break;
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    // The pause keeps the reader slower than the writer, so the pipe stays full and writes keep
    // coming back short.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  ::close(fds[0]);
  ::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
  // Closing the read end above makes any write still pending fail, so the thread ends even when
  // the read loop gave up.
  ASSERT_EQ(writing.wait_for(test::kFailureBound), std::future_status::ready)
      << "the writes did not end";
  const Status done = writing.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(got.size(), want.size());
  // EXPECT_TRUE keeps a mismatch from printing both long strings in full; the size check above
  // gives the short form.
  EXPECT_TRUE(got == want);
}

TEST(FileIo, ANameOfTheWholeLengthCanStillBeReplaced) {
  // The helper file beside it has a short name of its own, so the longest name still works.
  test::TempDir dir;
  // A 255-byte name, the longest a name can be on common Linux file systems; a helper name made by
  // lengthening it could not be created.
  const auto p = dir / std::string(255, 'n');
  ASSERT_TRUE(write_whole_file(p, "old"));
  const auto done = replace_whole_file(p, "new");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(test::read_file(p), "new");
}

TEST(FileIo, FailuresCarryTheOsErrorText) {
  test::TempDir dir;
  // Each failure text is the system's message, then the errno in the "(os error N)" form.
  EXPECT_EQ(read_whole_file(dir / "missing").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(write_whole_file(dir / "no" / "f", "x").error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(read_whole_file(dir.path()).error(), "Is a directory (os error 21)");
}

TEST(FileIo, OnlyAbandonedHelpersAreRemoved) {
  namespace fs = std::filesystem;
  // The helper name that the sweep must recognise; the cases below plant it or near misses of it.
  const std::string helper = ".tarnwick-tmp-k7q2m9x1";
  struct Case {
    std::string name;
    std::string entry;  // what is planted, directly in the folder
    // Plants the entry at `at`; whatever it gives stays open during the sweep.
    std::function<FileDescriptor(const fs::path& at, const fs::path& outside)> plant;
    bool removed;
  };
  // Makes a plant that writes `bytes` with the given mode, by default 0600, and keeps nothing
  // open.
  auto file = [](std::string bytes,
                 fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    return [bytes, perms](const fs::path& at, const fs::path&) {
      test::write_file(at, bytes);
      fs::permissions(at, perms);
      return FileDescriptor();
    };
  };
  std::vector<Case> cases{
      {"a helper a killed writer left", helper, file("half a manifest"), true},
      {"a read-only one", helper, file("half a report", fs::perms::owner_read), true},
      {"one another program is writing", helper,
       [](const fs::path& at, const fs::path&) {
         test::write_file(at, "still being written");
         // An exclusive flock on a separate descriptor marks the helper as in use, so the sweep
         // must leave it.
         FileDescriptor writer(::open(at.c_str(), O_RDWR | O_CLOEXEC));
         EXPECT_EQ(::flock(writer.get(), LOCK_EX | LOCK_NB), 0);
         return writer;
       },
       false},
      {"a folder of that name", helper,
       [](const fs::path& at, const fs::path&) {
         fs::create_directories(at / "inner");
         return FileDescriptor();
       },
       false},
      {"a helper's name one folder down", "sub/" + helper, file("not this folder's"), false},
      {"a name without the prefix's dot", helper.substr(1), file("the user's"), false},
      {"a name with the prefix inside", "x" + helper, file("the user's"), false},
      {"the manifest", ".tarnwick-manifest.json", file("{}"), false},
      {"a probe a killed run left", ".tarnwick-probe-4242-0", file(""), true},
      {"a probe a run still uses", ".tarnwick-probe-4242-1",
       [](const fs::path& at, const fs::path&) {
         // A probe created locked and kept open stands for a run still using it, so it must stay.
         auto probe = create_locked_file(at, 0600);
         EXPECT_TRUE(probe) << probe.error();
         return probe ? std::move(*probe) : FileDescriptor();
       },
       false},
  };
  // Every planted kind under the helper name must stay, and so must whatever it leads to.
  for (auto& planted : test::planted_entries()) {
    cases.push_back({planted.name, helper,
                     [plant = planted.plant](const fs::path& at, const fs::path& outside) {
                       plant(at, outside);
                       return FileDescriptor();
                     },
                     false});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path folder = dir / "album";
    const fs::path at = folder / c.entry;
    const fs::path outside = dir / "outside.txt";
    fs::create_directories(at.parent_path());
    test::write_file(outside, "the user's own file");
    test::write_file(folder / "1_Photo.jpg", "a photo");
    // kept_open lives until the end of the iteration, so any lock it holds lasts through the
    // sweep.
    const FileDescriptor kept_open = c.plant(at, outside);
    const size_t removed =
        test::without_waiting_on(at, [&] { return remove_abandoned_helpers(folder); });
    EXPECT_EQ(removed, c.removed ? 1u : 0u);
    // symlink_status makes a dangling link count as present, so a kept link is not mistaken for a
    // removed one.
    EXPECT_EQ(fs::exists(fs::symlink_status(at)), !c.removed);
    EXPECT_EQ(test::read_file(outside), "the user's own file");
    EXPECT_EQ(test::read_file(folder / "1_Photo.jpg"), "a photo");
  }
  // A folder that isn't there has nothing to remove, and can't be synced.
  test::TempDir dir;
  // A missing folder yields a count of 0 rather than an error, while sync_folder reports errno 2.
  EXPECT_EQ(remove_abandoned_helpers(dir / "missing"), 0u);
  EXPECT_EQ(sync_folder(dir / "missing").error(), "No such file or directory (os error 2)");
}

TEST(FileIo, ALockedFileIsSweptOnlyOnceClosed) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  // Both a helper name and a probe name are checked. A locked file is refused a second time with
  // errno 17 and survives the sweep while open, and the first sweep after close removes it.
  for (const std::string name : {".tarnwick-tmp-q1w2e3r4", ".tarnwick-probe-77-0"}) {
    SCOPED_TRACE(name);
    auto made = create_locked_file(dir / name);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(create_locked_file(dir / name).error(), "File exists (os error 17)");
    EXPECT_EQ(remove_abandoned_helpers(dir.path()), 0u);
    EXPECT_TRUE(fs::exists(dir / name));
    ASSERT_TRUE(made->close());
    EXPECT_EQ(remove_abandoned_helpers(dir.path()), 1u);
    EXPECT_FALSE(fs::exists(dir / name));
  }
}

TEST(FileIo, ReadsAJsonFileStrictly) {
  test::TempDir dir;
  struct Case {
    std::string bytes;
    Result<Json> expected;
  };
  // The cases are valid JSON, a duplicated key and a byte that is not UTF-8; the last two must be
  // refused.
  const std::array cases{
      Case{R"({"a": [1, "x"]})", Json::parse(R"({"a": [1, "x"]})")},
      Case{R"({"a": 1, "a": 2})", fail("duplicate field `a`")},
      Case{"{\"a\": \"\xff\"}", fail("stream did not contain valid UTF-8")},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(bytes);
    test::write_file(dir / "f.json", bytes);
    const auto got = read_json_file(dir / "f.json");
    ASSERT_EQ(got.has_value(), expected.has_value()) << (got ? dump_compact(*got) : got.error());
    if (got) {
      EXPECT_EQ(*got, *expected);
    } else {
      // Only the start of the error is fixed, so whatever the reader adds after it does not
      // matter.
      EXPECT_TRUE(got.error().starts_with(expected.error())) << got.error();
    }
  }
  EXPECT_EQ(read_json_file(dir / "missing").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tw
