#include "download/folder_layout.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/text.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  auto operator<=>(const Identity&) const = default;
};

std::optional<Identity> identity_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

bool has_ascii_letter(std::string_view name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// `name` with every ASCII letter in the other case: a spelling that any file system ignoring
// letter case takes for the same name.
std::string other_case(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

bool name_there(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// An empty file of a name that no other file has, made in `dir` for a test; its name, or nothing
// when none can be made. The name is in small letters, so its other case is its capitals.
std::optional<std::string> make_probe(const fs::path& dir) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = ".tarnwick-probe-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1));
    const int fd = ::open((dir / name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// Whether a probe made in `dir` is seen at its name under `seen_as(name)` (a path).
template <typename SeenAs>
bool probe_seen(const fs::path& dir, const SeenAs& seen_as) {
  const auto probe = make_probe(dir);
  if (!probe) return false;
  const bool seen = name_there(seen_as(*probe));
  ::unlink((dir / *probe).c_str());
  return seen;
}

// Whether the existing folders `a` and `b` are one directory. One identity settles it; file
// systems that give each spelling of a name its own inode number (FUSE ones among them) are
// asked with a probe made through one name and looked for through the other.
bool same_directory(const fs::path& a, const Identity& a_id, const fs::path& b,
                    const Identity& b_id) {
  if (a_id == b_id) return true;
  return probe_seen(a, [&](const std::string& probe) { return b / probe; });
}

fs::path nearest_existing(fs::path path) {
  std::error_code ec;
  while (!path.empty() && !fs::is_directory(path, ec)) {
    fs::path parent = path.parent_path();
    if (parent == path) break;
    path = std::move(parent);
  }
  return path;
}

}  // namespace

std::string fold_case(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || !is_valid_utf8(name)) return ascii_lower(name);
  gchar* normal = g_utf8_normalize(name.data(), static_cast<gssize>(name.size()), G_NORMALIZE_NFKC);
  if (normal == nullptr) return ascii_lower(name);
  gchar* folded = g_utf8_casefold(normal, -1);
  std::string out = folded != nullptr ? std::string(folded) : ascii_lower(name);
  g_free(folded);
  g_free(normal);
  return out;
}

bool folds_case(const fs::path& dir, bool may_write) {
  // An entry whose other spelling is missing shows a folder that tells case apart; one whose
  // other spelling has its identity shows a folder that ignores case. A file with more links
  // than one is passed over: its other spelling might be another link to it.
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (int looked = 0; !ec && it != fs::directory_iterator() && looked < 32; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!has_ascii_letter(name)) continue;
    ++looked;
    struct stat own {};
    struct stat other {};
    if (::lstat((dir / name).c_str(), &own) != 0) continue;
    if (S_ISREG(own.st_mode) && own.st_nlink > 1) continue;
    if (::lstat((dir / other_case(name)).c_str(), &other) != 0) {
      if (errno == ENOENT) return false;
      continue;
    }
    if (own.st_dev == other.st_dev && own.st_ino == other.st_ino) return true;
    // Another entry, or this one under another inode number: only a probe tells which.
    if (!may_write) return true;
    break;
  }
  if (!may_write) return false;
  return probe_seen(dir, [&](const std::string& probe) { return dir / other_case(probe); });
}

FolderLayout lay_out_folders(const fs::path& dest_dir, const std::vector<std::string>& names) {
  FolderLayout out;
  struct Group {
    std::string name;
    fs::path path;
    std::optional<Identity> id;
  };
  std::vector<Group> groups;
  std::map<std::string, std::vector<size_t>> by_key;  // folded name to groups
  std::map<Identity, size_t> by_id;
  std::vector<fs::path> made;  // folders made for the test, removed at the end
  std::error_code ec;
  const bool dest_there = fs::is_directory(dest_dir, ec);
  std::optional<bool> outer_folds;  // how the nearest existing folder of a missing destination
  auto outer = [&] {
    if (!outer_folds) outer_folds = folds_case(nearest_existing(dest_dir), false);
    return *outer_folds;
  };
  auto make_for_test = [&](Group& g) {
    if (g.id) return;
    if (::mkdir(g.path.c_str(), 0777) == 0) made.push_back(g.path);
    g.id = identity_of(g.path);
  };

  for (const auto& name : names) {
    if (out.folder_of.contains(name)) continue;
    Group g{name, dest_dir / name, identity_of(dest_dir / name)};
    std::optional<size_t> same;
    if (g.id) {
      if (auto it = by_id.find(*g.id); it != by_id.end()) same = it->second;
    }
    auto& spellings = by_key[fold_case(name)];
    for (size_t k = 0; !same && k < spellings.size(); ++k) {
      Group& earlier = groups[spellings[k]];
      if (!dest_there) {
        if (outer()) same = spellings[k];
        continue;
      }
      make_for_test(earlier);
      make_for_test(g);
      if (g.id && earlier.id && same_directory(earlier.path, *earlier.id, g.path, *g.id)) {
        same = spellings[k];
      }
    }
    if (same) {
      out.folder_of[name] = groups[*same].name;
      continue;
    }
    out.folder_of[name] = name;
    spellings.push_back(groups.size());
    if (g.id) by_id.emplace(*g.id, groups.size());
    groups.push_back(std::move(g));
  }

  std::optional<bool> dest_folds;
  for (const auto& g : groups) {
    bool folds = false;
    if (g.id) {
      folds = folds_case(g.path, true);
    } else if (dest_there) {
      // The folder is made inside the destination and looks names up as it does.
      if (!dest_folds) dest_folds = folds_case(dest_dir, true);
      folds = *dest_folds;
    } else {
      folds = outer();
    }
    if (folds) out.case_folding.insert(g.name);
  }
  for (auto it = made.rbegin(); it != made.rend(); ++it)
    ::rmdir(it->c_str());
  return out;
}

}  // namespace tw
