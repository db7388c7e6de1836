// An exFAT file system, as on the drives people back up to, made in an image file and mounted
// through FUSE (exfat-fuse over a loop device) for the guard's lifetime. Where the machine can't
// mount one (no FUSE device, no tools, not allowed), `skip_reason` says why.
#pragma once

#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace tw::test {

// The output of a shell command, its trailing line ends removed, and whether it exited with 0.
struct CommandResult {
  bool ok = false;
  std::string out;
};

inline CommandResult shell_command(const std::string& command) {
  CommandResult r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
    r.out.append(buf, n);
  r.ok = ::pclose(pipe) == 0;
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r'))
    r.out.pop_back();
  return r;
}

inline std::string shell_quoted(const std::filesystem::path& p) {
  std::string out = "'";
  for (char c : p.string()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

class ExfatMount {
 public:
  ExfatMount(const std::filesystem::path& image, const std::filesystem::path& mount_point)
      : mount_point_(mount_point) {
    namespace fs = std::filesystem;
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      skip_reason_ = "no usable /dev/fuse";
      return;
    }
    for (const char* tool : {"mkfs.exfat", "mount.exfat-fuse", "losetup", "umount"}) {
      if (!shell_command(std::string("command -v ") + tool).ok) {
        skip_reason_ = std::string(tool) + " is not installed (exfatprogs, exfat-fuse)";
        return;
      }
    }
    std::error_code ec;
    fs::create_directories(mount_point, ec);
    {
      FILE* f = std::fopen(image.c_str(), "wb");
      if (f != nullptr) std::fclose(f);
    }
    fs::resize_file(image, 64u << 20, ec);
    if (ec) {
      skip_reason_ = "cannot make the image: " + ec.message();
      return;
    }
    if (auto mk = shell_command("mkfs.exfat " + shell_quoted(image)); !mk.ok) {
      skip_reason_ = "mkfs.exfat failed: " + mk.out;
      return;
    }
    // exfat-fuse run by root wants a block device.
    auto loop = shell_command("losetup --find --show " + shell_quoted(image));
    if (!loop.ok) {
      skip_reason_ = "no loop device: " + loop.out;
      return;
    }
    loop_ = loop.out;
    if (auto m = shell_command("mount.exfat-fuse " + shell_quoted(loop_) + " " +
                               shell_quoted(mount_point));
        !m.ok) {
      skip_reason_ = "mount.exfat-fuse failed: " + m.out;
      return;
    }
    mounted_ = true;
    struct statfs sf {};
    if (::statfs(mount_point.c_str(), &sf) != 0 || sf.f_type != 0x65735546 /* FUSE */) {
      skip_reason_ = "the mount point holds no FUSE file system";
    }
  }
  ~ExfatMount() {
    if (mounted_) (void)shell_command("umount " + shell_quoted(mount_point_));
    if (!loop_.empty()) (void)shell_command("losetup -d " + shell_quoted(loop_));
  }
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;

  // Empty when the file system is mounted.
  const std::string& skip_reason() const { return skip_reason_; }

 private:
  std::filesystem::path mount_point_;
  std::string loop_;
  bool mounted_ = false;
  std::string skip_reason_;
};

}  // namespace tw::test
