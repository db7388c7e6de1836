/*
 * Checks a server for a newer release, downloads it, verifies its minisign signature and replaces
 * the running program's file. check_for_update fetches this platform's latest.json, reads it with
 * read_update_manifest and keeps the release only if its semantic version ranks above the running
 * one. download_package streams the package into memory, reporting Started, Progress and Finished
 * events, and verifies it. install_package verifies again and swaps the file in through a
 * temporary file and a rename. Updater keeps each offered release under a numeric resource id, so
 * check must come before download_and_install or before download then install, and close drops the
 * id.
 */
#include "platform/self_update.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/file_io.hpp"
#include "platform/minisign.hpp"
#include "platform/os_error.hpp"

namespace tw {
namespace {

// Prefix of every manifest error, also used when the manifest's JSON or its offered version fails
// to parse.
constexpr std::string_view kMalformed = "update manifest is malformed: ";

// Key of this build's entry in the manifest's platforms map, written as target-arch.
std::string platform_key() {
  return std::string(kUpdateTarget) + "-" + std::string(kUpdateArch);
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Always yields at least one part: "" gives one empty part, and "1..2" gives "1", "" and "2",
// which valid_identifiers then refuses.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones without leading zeros when asked.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  for (std::string_view part : split_dots(s)) {
    if (part.empty()) return false;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
    }
    // With the rule on, "01" fails but "0" and "0a" pass, since only all-digit parts longer than
    // one character are checked.
    if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part[0] == '0') {
      return false;
    }
  }
  return true;
}

// Refuses empty text, non-digits and leading zeros such as "07"; from_chars also refuses values
// that overflow 64 bits.
std::optional<uint64_t> read_number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Numeric identifiers rank below alphanumeric ones; two numbers compare by value and two other
// identifiers by byte order.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros, the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // With equal lengths, digit strings compare like their values: "10" is less than "12".
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::string status_text(const HttpResponse& response) {
  std::string text = "status " + std::to_string(response.status);
  if (!response.reason.empty()) text += " " + response.reason;
  return text;
}

// Looks only at the first header named exactly "content-length"; a value that is not wholly digits
// gives no length.
std::optional<uint64_t> content_length(const HttpResponse& response) {
  for (const auto& [name, value] : response.headers) {
    if (name != "content-length") continue;
    uint64_t length = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && end == value.data() + value.size()) return length;
    return std::nullopt;
  }
  return std::nullopt;
}

// Both fields are required inside a platform entry; the caller resets them first so that top-level
// values cannot survive into the result.
Status read_package_fields(const Json& v, std::string_view name, std::optional<std::string>& url,
                           std::optional<std::string>& signature, bool required) {
  const std::array<FieldSpec, 2> fields{{
      {"url", required, [&](const Json& x) { return read_opt_string(x, url); }},
      {"signature", required, [&](const Json& x) { return read_opt_string(x, signature); }},
  }};
  return read_record(v, name, fields, false);
}

}  // namespace

// Accepts an optional leading 'v', then major.minor.patch with optional -pre and +build parts. The
// build part is split off first, so "1.2.3-rc.1+a-b" keeps "a-b" as the build and "rc.1" as the
// pre-release.
Result<SemVersion> parse_version(std::string_view text) {
  const std::string invalid = "invalid version `" + std::string(text) + "`";
  std::string_view s = text;
  if (s.starts_with('v')) s.remove_prefix(1);

  SemVersion version;
  if (const size_t plus = s.find('+'); plus != std::string_view::npos) {
    const std::string_view build = s.substr(plus + 1);
    if (!valid_identifiers(build, false)) return fail(invalid);
    version.build = std::string(build);
    s = s.substr(0, plus);
  }
  // The first '-' starts the pre-release, so later hyphens stay inside its identifiers:
  // "1.0.0-x-y" has the single identifier "x-y".
  if (const size_t dash = s.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = s.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return fail(invalid);
    for (std::string_view part : split_dots(pre))
      version.pre_release.emplace_back(part);
    s = s.substr(0, dash);
  }
  const auto core = split_dots(s);
  if (core.size() != 3) return fail(invalid);
  const auto major = read_number(core[0]);
  const auto minor = read_number(core[1]);
  const auto patch = read_number(core[2]);
  if (!major || !minor || !patch) return fail(invalid);
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

// Build metadata takes no part in the ordering.
std::strong_ordering compare_versions(const SemVersion& a, const SemVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // With bools, true ranks above false, so an empty list (a release) is greater: 1.0.0 ranks
    // above 1.0.0-rc.1.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  for (size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha is less than
  // 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

std::string update_endpoint(std::string_view update_base) {
  return std::string(update_base) + "/app/" + platform_key() + "/latest.json";
}

// Top-level url and signature are read first. When a platforms map is present, this platform's
// entry replaces them and must carry both, and a missing entry fails even if top-level values
// exist.
Result<UpdateRelease> read_update_manifest(const Json& manifest) {
  UpdateRelease release;
  std::optional<std::string> url;
  std::optional<std::string> signature;
  const Json* platforms = nullptr;
  const std::array<FieldSpec, 6> fields{{
      {"version", true, [&](const Json& v) { return read_string(v, release.version); }},
      {"notes", false, [&](const Json& v) { return read_opt_string(v, release.notes); }},
      {"pub_date", false, [&](const Json& v) { return read_opt_string(v, release.pub_date); }},
      {"url", false, [&](const Json& v) { return read_opt_string(v, url); }},
      {"signature", false, [&](const Json& v) { return read_opt_string(v, signature); }},
      {"platforms", false,
       [&](const Json& v) -> Status {
         // Only a pointer is kept here; this platform's entry is looked up once read_record has
         // succeeded.
         if (!v.is_object()) return fail(invalid_type(v, "a map"));
         platforms = &v;
         return {};
       }},
  }};
  if (auto r = read_record(manifest, "UpdateManifest", fields, false); !r) {
    return fail(std::string(kMalformed) + r.error());
  }

  if (platforms) {
    const auto entry = platforms->find(platform_key());
    if (entry == platforms->end()) {
      return fail("the update server offers no package for " + platform_key());
    }
    url.reset();
    signature.reset();
    if (auto r = read_package_fields(*entry, "UpdatePlatform", url, signature, true); !r) {
      return fail(std::string(kMalformed) + r.error());
    }
  }
  if (!url) return fail(std::string(kMalformed) + "missing field `url`");
  if (!signature) return fail(std::string(kMalformed) + "missing field `signature`");
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  // The whole manifest is kept for the rawJson field of the record that check returns.
  release.raw_json = manifest;
  return release;
}

// Returns an empty optional when the offered version is not strictly newer, an equal version
// included. It fails on a bad running version, a failed request, a status outside 2xx, bad JSON or
// a bad manifest.
Result<std::optional<UpdateRelease>> check_for_update(HttpClient& http,
                                                      std::string_view update_base,
                                                      std::string_view current_version) {
  const auto current = parse_version(current_version);
  if (!current) return fail("update check failed: the running program has an " + current.error());

  HttpRequest request;
  request.url = update_endpoint(update_base);
  request.headers = {{"Accept", "application/json"}};
  // The redirect rule comes from the update base and is copied onto the release, so the later
  // download follows the same rule.
  request.redirects = redirect_rule_for_base(update_base);
  const auto response = http.send(request);
  if (!response) return fail("update check failed: " + response.error().text);
  if (response->status < 200 || response->status > 299) {
    return fail("update check failed: " + status_text(*response));
  }
  auto manifest = parse_strict(response->body);
  if (!manifest) return fail(std::string(kMalformed) + manifest.error());
  auto release = read_update_manifest(*manifest);
  if (!release) return fail(release.error());
  release->redirects = request.redirects;
  const auto offered = parse_version(release->version);
  if (!offered) return fail(std::string(kMalformed) + offered.error());
  if (compare_versions(*offered, *current) != std::strong_ordering::greater) {
    return std::optional<UpdateRelease>();
  }
  return std::optional<UpdateRelease>(std::move(*release));
}

// The head callback refuses statuses outside 2xx and the chunk callback appends to the package.
// Each refusal sets a flag so its cause can be reported after stream returns.
Result<std::string> download_package(HttpClient& http, const UpdateRelease& release,
                                     std::string_view public_key, const UpdateEventSink& on_event) {
  const auto emit = [&](Json event) {
    if (on_event) on_event(event);
  };

  HttpRequest request;
  request.url = release.url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.redirects = release.redirects;
  std::string package;
  std::optional<HttpResponse> refused;
  bool out_of_memory = false;
  const auto on_head = [&](const HttpResponse& head) {
    if (head.status < 200 || head.status > 299) {
      refused = head;
      return false;
    }
    // The announced length is the server's word only: room is made for at most a program's
    // worth up front, and whatever comes is held only while memory lasts.
    const auto length = content_length(head);
    // 256 MiB: a larger announced length still reserves only this much, and appending grows the
    // string beyond it as chunks arrive.
    constexpr uint64_t kMostReserved = 256ull << 20;
    try {
      if (length) package.reserve(static_cast<size_t>(std::min(*length, kMostReserved)));
    } catch (const std::exception&) {
      // A failed reserve stops the transfer through the false return and is reported as a memory
      // failure.
      out_of_memory = true;
      return false;
    }
    emit(Json{{"event", "Started"},
              {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
    return true;
  };
  const auto on_chunk = [&](std::string_view chunk) {
    try {
      package.append(chunk);
    } catch (const std::exception&) {
      out_of_memory = true;
      return false;
    }
    emit(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
    return true;
  };
  const auto response = http.stream(request, on_head, on_chunk);
  // The recorded refusals are checked before the stream result, so their own texts are reported
  // rather than the stream's error.
  if (refused) return fail("update download failed: " + status_text(*refused));
  if (out_of_memory) return fail("update download failed: the package does not fit in memory");
  if (!response) return fail("update download failed: " + response.error().text);
  emit(Json{{"event", "Finished"}});

  // The bytes are verified in memory before they are returned, so an unverified package is never
  // handed back.
  if (auto verified = verify_minisign(public_key, release.signature, package); !verified) {
    return fail("update refused: " + verified.error());
  }
  return package;
}

// Verifies again, since the package may have been held in memory since download. It then writes a
// hidden temporary file beside the program, sets its mode, syncs and closes it, and renames it
// over the program.
Status install_package(std::string_view package, std::string_view signature,
                       std::string_view public_key, const std::filesystem::path& program) {
  if (auto verified = verify_minisign(public_key, signature, package); !verified) {
    return fail("update refused: " + verified.error());
  }
  const std::filesystem::path folder = program.parent_path();
  // The temporary file sits in the program's folder, so the rename stays within one file system;
  // mkstemp fills the six X's in place, which is why temp is a mutable string.
  std::string temp = (folder / ("." + program.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    return fail("cannot install the update: the program's folder " + folder.string() +
                " cannot be written: " + last_os_error_text());
  }

  // The new file takes the old one's permissions, and can be run by its owner in any case.
  mode_t mode = 0755;
  struct stat old_file {};
  if (::stat(program.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode)) {
    // Keeps the old permission bits and adds owner execute, so 0644 becomes 0744; if there is no
    // regular old file, 0755 is used.
    mode = (old_file.st_mode & 0777) | S_IXUSR;
  }

  Status written = write_all(fd, package);
  if (written && ::fchmod(fd, mode) != 0) written = fail(last_os_error_text());
  if (written && ::fsync(fd) != 0) written = fail(last_os_error_text());
  // close runs whatever happened before it, but its error is recorded only when nothing failed
  // earlier.
  if (::close(fd) != 0 && written) written = fail(last_os_error_text());
  // rename swaps the name in one step, so the program path names either the whole old file or the
  // whole new one.
  if (written && ::rename(temp.c_str(), program.c_str()) != 0) written = fail(last_os_error_text());
  if (!written) {
    ::unlink(temp.c_str());
    return fail("cannot install the update: " + written.error());
  }

  // Make the new name durable; a failure here changes nothing that was done.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

// Reads the /proc/self/exe link, which Linux points at the file of the running program.
Result<std::filesystem::path> running_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the running program: " + os_error_text(ec));
  return path;
}

Updater::Updater(std::shared_ptr<HttpClient> http, UpdaterSettings settings)
    : http_(std::move(http)), settings_(std::move(settings)) {}

// Each found release gets a fresh id from next_rid_, stored under the lock; the returned record
// carries that id for the later calls.
Result<std::optional<Json>> Updater::check() {
  auto found = check_for_update(*http_, settings_.update_base, settings_.current_version);
  if (!found) return fail(found.error());
  if (!*found) return std::optional<Json>();

  auto entry = std::make_shared<Entry>();
  entry->release = std::move(**found);
  const UpdateRelease& release = entry->release;
  uint32_t rid = 0;
  {
    std::lock_guard guard(lock_);
    rid = next_rid_++;
    entries_.emplace(rid, entry);
  }
  Json record = {
      {"rid", rid},
      {"currentVersion", settings_.current_version},
      {"version", release.version},
      {"date", release.pub_date ? Json(*release.pub_date) : Json(nullptr)},
      {"body", release.notes ? Json(*release.notes) : Json(nullptr)},
      {"rawJson", release.raw_json},
  };
  return std::optional<Json>(std::move(record));
}

// Returns the shared entry, so a concurrent close removes the id without freeing an entry that is
// still in use.
Result<std::shared_ptr<Updater::Entry>> Updater::find(uint32_t rid) {
  std::lock_guard guard(lock_);
  const auto it = entries_.find(rid);
  if (it == entries_.end()) return fail("resource id " + std::to_string(rid) + " is invalid");
  return it->second;
}

// Downloads and installs in one call without storing the package on the entry.
Status Updater::download_and_install(uint32_t rid, const UpdateEventSink& on_event) {
  const auto entry = find(rid);
  if (!entry) return fail(entry.error());
  auto package = download_package(*http_, (*entry)->release, settings_.public_key, on_event);
  if (!package) return fail(package.error());
  return install_package(*package, (*entry)->release.signature, settings_.public_key,
                         settings_.program);
}

Status Updater::download(uint32_t rid, const UpdateEventSink& on_event) {
  const auto entry = find(rid);
  if (!entry) return fail(entry.error());
  auto package = download_package(*http_, (*entry)->release, settings_.public_key, on_event);
  if (!package) return fail(package.error());
  // The entry's own lock guards package, so install sees either no package or the complete one.
  std::lock_guard guard((*entry)->lock);
  (*entry)->package = std::move(*package);
  return {};
}

Status Updater::install(uint32_t rid) {
  const auto entry = find(rid);
  if (!entry) return fail(entry.error());
  std::lock_guard guard((*entry)->lock);
  // install needs an earlier successful download for the same id.
  if (!(*entry)->package) return fail("cannot install the update: it has not been downloaded");
  return install_package(*(*entry)->package, (*entry)->release.signature, settings_.public_key,
                         settings_.program);
}

// Closing an unknown or already closed id is an error.
Status Updater::close(uint32_t rid) {
  std::lock_guard guard(lock_);
  if (entries_.erase(rid) == 0) return fail("resource id " + std::to_string(rid) + " is invalid");
  return {};
}

}  // namespace tw
