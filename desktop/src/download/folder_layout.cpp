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

#include "download/file_download.hpp"
#include "platform/file_io.hpp"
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

// An empty file of a name that no other file has, made in `dir` for a test, and open (so locked)
// while the test uses it: a sweep of another run leaves it alone then, and removes it when a
// killed run left it. None when none can be made. The name is in small letters, so its other
// case is its capitals.
struct Probe {
  std::string name;
  FileDescriptor held;
};
std::optional<Probe> make_probe(const fs::path& dir) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = std::string(kProbePrefix) + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1));
    if (auto fd = create_locked_file(dir / name, 0600))
      return Probe{std::move(name), std::move(*fd)};
  }
  return std::nullopt;
}

// Whether a probe made in `dir` is seen at its name under `seen_as(name)` (a path).
template <typename SeenAs>
bool probe_seen(const fs::path& dir, const SeenAs& seen_as) {
  const auto probe = make_probe(dir);
  if (!probe) return false;
  const bool seen = name_there(seen_as(probe->name));
  // Removed while still open, so no sweep can take it for a killed run's.
  ::unlink((dir / probe->name).c_str());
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

std::optional<std::string> normalized(const std::string& text, GNormalizeMode mode) {
  gchar* out = g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), mode);
  if (out == nullptr) return std::nullopt;
  std::string result(out);
  g_free(out);
  return result;
}

// Full case folding. glib maps each Cherokee letter to its other case, so a capital and its
// small letter would swap instead of meeting; Unicode folds the small letters (U+AB70–U+ABBF,
// U+13F8–U+13FD) to the capitals (U+13A0–U+13F5), so the small letters glib gives are made
// capitals.
std::optional<std::string> case_folded(const std::string& text) {
  gchar* folded = g_utf8_casefold(text.data(), static_cast<gssize>(text.size()));
  if (folded == nullptr) return std::nullopt;
  std::string out;
  for (const gchar *p = folded, *next = nullptr; *p != '\0'; p = next) {
    next = g_utf8_next_char(p);
    gunichar capital = 0;
    if (const gunichar c = g_utf8_get_char(p); c >= 0xAB70 && c <= 0xABBF) {
      capital = c - 0xAB70 + 0x13A0;
    } else if (c >= 0x13F8 && c <= 0x13FD) {
      capital = c - 0x13F8 + 0x13F0;
    }
    if (capital == 0) {
      out.append(p, next);
    } else {
      char buf[6];
      out.append(buf, static_cast<size_t>(g_unichar_to_utf8(capital, buf)));
    }
  }
  g_free(folded);
  return out;
}

// Whether the folder `dir` holds an entry of exactly the name `name`.
bool lists(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string() == name) return true;
  }
  return false;
}

}  // namespace

std::string fold_case(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || !is_valid_utf8(name)) return ascii_lower(name);
  // Unicode's compatibility caseless match. Decomposing first puts a subscript iota after the
  // marks of its letter, where the ι it folds to belongs; folding can leave text that is no
  // longer normalised ("ΐ" folds to ι and its two marks), and a compatibility decomposition can
  // give capitals ("™" is "TM"): hence decomposed, folded, decomposed with compatibility, folded
  // and decomposed so again.
  std::optional<std::string> key = normalized(std::string(name), G_NORMALIZE_NFD);
  for (int round = 0; round < 2 && key; ++round) {
    key = case_folded(*key);
    if (key) key = normalized(*key, G_NORMALIZE_NFKD);
  }
  return key ? std::move(*key) : ascii_lower(name);
}

bool folds_case(const fs::path& dir, bool may_write) {
  // An entry whose other spelling is missing, or is an entry of its own with another identity,
  // shows a folder that tells case apart; one whose other spelling has its identity shows a
  // folder that ignores case. A file with more links than one is passed over: its other
  // spelling might be another link to it.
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
    if (lists(dir, other_case(name))) return false;
    // This entry under another inode number, as file systems through FUSE give each spelling.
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
  std::vector<fs::path> made;  // album folders made for the test, removed at the end
  if (names.empty()) return out;
  // A missing destination is made for the test: nothing else shows how the drive it will be on
  // compares names (the nearest existing folder may hold nothing, and folding names alike is no
  // proof that the drive takes them for one). It is made as the run makes its folders, each
  // synced into its parent, and stays, as the run writes into it anyway: another program may have
  // taken it as made meanwhile and be writing into it.
  (void)MadeFolders().make(dest_dir);
  std::error_code ec;
  const bool dest_there = fs::is_directory(dest_dir, ec);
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
    // Where the destination can't be made, neither can its folders: no two names are one.
    auto& spellings = by_key[fold_case(name)];
    for (size_t k = 0; dest_there && !same && k < spellings.size(); ++k) {
      Group& earlier = groups[spellings[k]];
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
    }
    if (folds) out.case_folding.insert(g.name);
  }
  for (auto it = made.rbegin(); it != made.rend(); ++it)
    ::rmdir(it->c_str());
  return out;
}

}  // namespace tw
