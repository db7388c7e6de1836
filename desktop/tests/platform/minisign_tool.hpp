// Test fixtures signed by Debian's `minisign` program: key pairs and signature files made in a
// temporary folder while the test runs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

#include "support/support.hpp"

extern char** environ;

namespace tw::test {

// Runs `minisign` with `args`, its output thrown away; throws when it fails.
inline void run_minisign(std::vector<std::string> args) {
  args.insert(args.begin(), "minisign");
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "minisign", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start minisign");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("minisign " + args[1] + " failed");
  }
}

struct MinisignKeys {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string public_text;  // the two-line key file
};

// A key pair without a password, as `minisign -G -W` makes it.
inline MinisignKeys make_minisign_keys(const std::filesystem::path& dir, std::string_view name) {
  MinisignKeys keys{dir / (std::string(name) + ".pub"), dir / (std::string(name) + ".key"), ""};
  run_minisign({"-G", "-f", "-W", "-p", keys.public_file, "-s", keys.secret_file});
  keys.public_text = read_file(keys.public_file);
  return keys;
}

// Signs `file` (prehashed, or in the legacy form) and gives the signature file's text.
inline std::string minisign_sign(const MinisignKeys& keys, const std::filesystem::path& file,
                                 bool legacy, const std::string& trusted_comment) {
  const std::filesystem::path sig = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  std::vector<std::string> args{"-S", "-s", keys.secret_file, "-m", file, "-x",
                                sig,  "-t", trusted_comment};
  if (legacy) args.insert(args.begin() + 1, "-l");
  run_minisign(std::move(args));
  return read_file(sig);
}

inline std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the closing NUL
  return out;
}

inline std::string from_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("bad base64 in a fixture");
  }
  out.resize(length);
  return out;
}

// Line `index` (from 0) of a small text, without its line end.
inline std::string line_of(std::string_view text, size_t index) {
  for (size_t i = 0; i < index; ++i)
    text.remove_prefix(text.find('\n') + 1);
  return std::string(text.substr(0, text.find('\n')));
}

// The text with line `index` replaced by `line`.
inline std::string with_line(std::string_view text, size_t index, std::string_view line) {
  std::string out;
  size_t i = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    out += i++ == index ? line : text.substr(0, end);
    if (end == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace tw::test
