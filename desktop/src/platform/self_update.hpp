// The program's own updates: the update manifest, the signed package and its installation.
//
// The update server offers, per system and processor, a manifest at
// "{update_base}/app/linux-x86_64/latest.json": `version`, `notes`, `pub_date`, and the package's
// `url` and `signature` (a minisign signature file, as text or as its base64), either at the top
// or in `platforms` under "linux-x86_64". On Linux the package is the program file itself.
//
// Nothing downloaded touches the program's file before its signature verifies over the whole
// download against the configured public key.
//
// Every operation here blocks on the network or the disk: call them from a worker thread.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.hpp"
#include "platform/json_record.hpp"
#include "platform/result.hpp"

namespace tw {

// The running system's names in the manifest's address and in its `platforms` keys.
inline constexpr std::string_view kUpdateTarget = "linux";
inline constexpr std::string_view kUpdateArch = "x86_64";

// A semantic version: major.minor.patch, optional "-pre.release" and "+build" parts.
struct SemVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::string build;                     // ignored when versions are compared
};

// Reads "1.2.3", "1.2.3-beta.1+abc"; a leading "v" is allowed.
Result<SemVersion> parse_version(std::string_view text);

// Semantic-version precedence: a pre-release comes before its release, build data is ignored.
std::strong_ordering compare_versions(const SemVersion& a, const SemVersion& b);

// What the manifest offers for this system.
struct UpdateRelease {
  std::string version;                  // as the manifest gives it
  std::optional<std::string> notes;     // `notes`
  std::optional<std::string> pub_date;  // `pub_date`
  std::string url;                      // the package's address
  std::string signature;                // the package's minisign signature
  Json raw_json;                        // the manifest as received
  // The package request follows redirects as the manifest's did: to https only, unless the
  // update base is itself http.
  RedirectRule redirects = RedirectRule::HttpsOnly;
};

// "{update_base}/app/linux-x86_64/latest.json".
std::string update_endpoint(std::string_view update_base);

// Reads a manifest; `url` and `signature` under `platforms`["linux-x86_64"] when the manifest
// has `platforms`, else at its top.
Result<UpdateRelease> read_update_manifest(const Json& manifest);

// Asks the update server for its manifest over the shared client, following redirects only to
// https (also to http where `update_base` is http). Gives none unless the offered version is newer
// than `current_version`.
Result<std::optional<UpdateRelease>> check_for_update(HttpClient& http,
                                                      std::string_view update_base,
                                                      std::string_view current_version);

// Receives the download's events in the form the page's channel takes:
// {"event":"Started","data":{"contentLength":N or null}}, {"event":"Progress","data":
// {"chunkLength":N}} for each received chunk, {"event":"Finished"} once the body is complete.
using UpdateEventSink = std::function<void(const Json&)>;

// Downloads the package and verifies its signature over the complete download against
// `public_key` (any form `parse_minisign_public_key` reads). Gives the verified bytes.
Result<std::string> download_package(HttpClient& http, const UpdateRelease& release,
                                     std::string_view public_key, const UpdateEventSink& on_event);

// Puts the package in place of the program at `program` once its signature verifies (checked
// here again, whatever came before): writes it to a new file in the program's folder, makes that
// executable and renames it over the program. When the folder cannot be written nothing changes.
Status install_package(std::string_view package, std::string_view signature,
                       std::string_view public_key, const std::filesystem::path& program);

// The running program's file (the target of /proc/self/exe). Resolve it at start-up: once the
// file has been replaced the link names the removed file.
Result<std::filesystem::path> running_program();

struct UpdaterSettings {
  std::string update_base;        // build::kUpdateBase
  std::string public_key;         // build::kUpdaterPubkey
  std::string current_version;    // build::kVersion
  std::filesystem::path program;  // running_program() in the application; a test file in tests
};

// The updater facility's state: the updates a check found, each under a handle `rid` that the
// later download, install and close calls name. Safe to call from several threads.
class Updater {
 public:
  Updater(std::shared_ptr<HttpClient> http, UpdaterSettings settings);

  // None, or the update record {"rid", "currentVersion", "version", "date", "body",
  // "rawJson"} ("date" and "body" null when the manifest has no `pub_date` or `notes`).
  Result<std::optional<Json>> check();

  // Downloads and verifies the update's package, then installs it.
  Status download_and_install(uint32_t rid, const UpdateEventSink& on_event);

  // The two halves of download_and_install: download keeps the verified package with the
  // handle, install puts it in place.
  Status download(uint32_t rid, const UpdateEventSink& on_event);
  Status install(uint32_t rid);

  // Forgets the handle and what it holds.
  Status close(uint32_t rid);

 private:
  struct Entry {
    UpdateRelease release;
    std::mutex lock;                     // guards `package`
    std::optional<std::string> package;  // the verified download
  };
  Result<std::shared_ptr<Entry>> find(uint32_t rid);

  std::shared_ptr<HttpClient> http_;
  UpdaterSettings settings_;
  std::mutex lock_;  // guards the two below
  std::map<uint32_t, std::shared_ptr<Entry>> entries_;
  uint32_t next_rid_ = 1;
};

}  // namespace tw
