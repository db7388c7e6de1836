// Whole-file reads and writes with the OS error text on failure.
//
// Files the system keeps beside the user's photos and in its data folder are small and written
// whole: these helpers open, loop over short and interrupted reads and writes, and always close.
//
// What lies in a folder may be something else than a file the system wrote there before: a
// link, a FIFO, a device. The helpers that write beside the user's photos never write through a
// link and never open anything they did not just create themselves (so no open can block), and
// a read opens without blocking and takes regular files only.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

// An open file descriptor, closed when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { (void)close(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it (to an owner that closes it its own way).
  int release() { return std::exchange(fd_, -1); }
  // Closes now; the system's error text when the close reports one.
  Status close();

 private:
  int fd_ = -1;
};

// Every byte of the regular file at `path` (a link is followed). Anything else, a FIFO or a
// device, is refused without waiting for it.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// The regular file at `path` (a link is followed), open for reading; anything else, a FIFO or a
// device, is refused without waiting for it.
Result<FileDescriptor> open_regular_file(const std::filesystem::path& path);

// The size of the file open as `fd`.
Result<size_t> open_file_size(int fd);

// Reads the file open as `fd` from byte `from` on into `buffer` until its end or until `room`
// bytes are in; how many bytes came.
Result<size_t> read_open_file_into(int fd, char* buffer, size_t room, size_t from = 0);

// Whether the regular file at `path` holds exactly `bytes`, read in small pieces.
Result<bool> file_holds(const std::filesystem::path& path, std::string_view bytes);

// The JSON document that is the whole file at `path`, read with parse_strict; a file that is not
// UTF-8 is refused.
Result<Json> read_json_file(const std::filesystem::path& path);

// The record that `read` makes of the JSON file at `path`; the first failure's text otherwise.
template <typename T>
Result<T> read_json_file(const std::filesystem::path& path, Result<T> (*read)(const Json&)) {
  auto json = read_json_file(path);
  if (!json) return fail(json.error());
  return read(*json);
}

// Creates the file or cuts it to nothing, then writes every byte of `bytes`. For the data
// folder's own files; beside the user's photos use replace_whole_file.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// A new regular file at `path`, open for reading and writing: it fails ("File exists") when any
// entry has the name, a link or a FIFO included, so nothing but the file just made is ever opened.
Result<FileDescriptor> create_new_file(const std::filesystem::path& path, mode_t mode = 0666);

// Removes the entry at `path` (a link itself, never what it points to; a FIFO without opening
// it; a folder is not removed and fails), then creates a new regular file there as
// create_new_file does.
Result<FileDescriptor> recreate_file(const std::filesystem::path& path, mode_t mode = 0666);

// Appends `bytes` to the regular file at `path`; when the call creates the file, `prefix_if_new`
// goes first. A link, a FIFO or anything else than a regular file under that name is refused
// with an error text and left as it is. A file that other names share too (more than one link,
// as in hard-link snapshots of a folder) is not changed: its old content followed by `bytes`
// replaces the name as replace_whole_file does, so the other names keep the old content.
Status append_to_file(const std::filesystem::path& path, std::string_view bytes,
                      std::string_view prefix_if_new = {});

// Replaces the entry at `path` with a regular file holding `bytes`, as one step: they go into a
// new file of a short name of its own in the same folder (so even a name of 255 bytes has a
// helper that fits), which takes the old file's permissions (a regular file's only: anything
// else under the name gives the new file the default ones), is synced to the disk and is renamed
// over the name, so a power cut leaves the old content or the new, never a cut file. A link
// under the name is replaced, never written through. On any failure the old entry is left as it
// was (a full disk can't leave it cut short) and the new file is removed. While it is written
// the helper is locked, which tells remove_abandoned_helpers it is no litter.
//
// With `held`, the name must still be the file open as `*held` just before the rename, or
// nothing is renamed; on success `*held` is the new file, open, so the next step can check the
// name again.
Status replace_whole_file(const std::filesystem::path& path, std::string_view bytes,
                          FileDescriptor* held = nullptr);
// The same with the bytes of `pieces` one after the other, written without joining them.
Status replace_whole_file(const std::filesystem::path& path,
                          std::span<const std::string_view> pieces, FileDescriptor* held = nullptr);

// The name prefixes of the short-lived files the program makes beside the user's files: the
// helpers of replace_whole_file, and the probes that tell how a folder resolves names. Hidden,
// without an extension (so no count of media files takes one for a photo), and unlike any name
// the program gives a file it keeps.
inline constexpr std::string_view kHelperPrefix = ".tarnwick-tmp-";
inline constexpr std::string_view kProbePrefix = ".tarnwick-probe-";

// A new regular file at `path`, made as create_new_file makes it, and locked for as long as it
// stays open, as a helper is while it is written: under one of the prefixes above,
// remove_abandoned_helpers leaves it alone until it is closed. Where the file system has no
// locks it stays unlocked. Fails as create_new_file does, and when a sweep of another program
// took the file between its creation and its lock.
Result<FileDescriptor> create_locked_file(const std::filesystem::path& path, mode_t mode = 0666);

// Removes every regular file directly in `folder` (no subfolder, no link, no FIFO or device, none
// of which is even opened) whose name begins with a helper's or a probe's prefix and that no
// program holds locked: what replace_whole_file and the probes leave when the program making
// them is killed. Every program holds such a file locked while it uses it, so a file that is
// still in use stays; on a file system without locks nothing tells the two apart, and nothing is
// removed. How many went; a folder that can't be read gives 0.
size_t remove_abandoned_helpers(const std::filesystem::path& folder);

// Forces the data of the file open as `fd` to the disk, so that the file is whole after a power
// cut or a pulled drive; the system's error text when the disk did not take them.
Status sync_file_data(int fd);

// Forces the folder's own entries (names created, renamed, removed in it) to the disk. A file
// system that cannot sync a folder at all counts as done.
Status sync_folder(const std::filesystem::path& folder);

// Whether the entry under `path` itself (a link is not followed) is the file open as `fd`: the
// same device and inode. While the file stays open its inode can't go to another file, so a
// name swapped for another entry in the meantime is told apart.
bool names_open_file(const std::filesystem::path& path, int fd);

// A second descriptor of the file open as `fd`, which keeps the file open when `fd` is closed.
Result<FileDescriptor> duplicate_descriptor(int fd);

// Every byte of the file open as `fd`, read from its start whatever the descriptor's offset.
Result<std::string> read_open_file(int fd);

// Writes every byte of `bytes` to the open descriptor, over short and interrupted writes.
Status write_all(int fd, std::string_view bytes);
// The same for the bytes of `pieces` one after the other.
Status write_all(int fd, std::span<const std::string_view> pieces);

}  // namespace tw
