// How the destination's file system resolves the names a run writes: which of the run's album
// folders are one directory, and in which folders two names that differ only in letter case are
// one file (exFAT, FAT, most network shares, ext4 folders with case folding). All of it is told
// from the file system itself, never from what kind of file system it is.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// `name` folded for comparing names where letter case is ignored: Unicode's compatibility
// caseless match (decomposed, fully case-folded, decomposed with compatibility, folded and so
// decomposed again), in which the Cherokee small letters fold to their capitals. Two names take
// one key whenever Linux's case folding (the canonical caseless match) or exFAT's up-case table
// takes them for one name ("Straße" and "STRASSE", "ΐ" and "Ϊ́", "Ꮳ" and "ꮳ"); some that
// those keep apart take one key as well ("Ａ" and "a", "™" and "tm"). The key is decomposed text,
// for comparing only. Text that is not UTF-8 is folded in ASCII only.
std::string fold_case(std::string_view name);

// Whether names inside the folder `dir` that differ only in letter case are one entry. Told from
// an entry of the folder where its other spelling shows it (missing, or another entry of its
// own, in a folder that tells case apart); otherwise, when `may_write`, from a probe file
// created in the folder and removed at once. False when the folder can't tell.
bool folds_case(const std::filesystem::path& dir, bool may_write);

struct FolderLayout {
  // Each folder name of the run to the first-met name among those of the same directory.
  std::map<std::string, std::string> folder_of{};
  // The folders (by that first-met name) in which names that differ only in case are one file.
  std::set<std::string> case_folding{};
};

// Tells which of the run's folder names (in first-met order) inside `dest_dir` resolve to one
// directory, and which folders ignore letter case. Two names are one directory when they have
// one identity, or when a probe file made through one name is seen through the other; a folder
// that doesn't exist yet is made for that test and removed after it. A missing destination (with
// its missing parents) is made and kept, so that names are told apart as the drive they will be
// written to tells them. Where the destination can't be made, no two names are one folder and
// none folds case.
FolderLayout lay_out_folders(const std::filesystem::path& dest_dir,
                             const std::vector<std::string>& names);

}  // namespace tw
