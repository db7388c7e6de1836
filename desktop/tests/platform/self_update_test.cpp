/*
 * Tests the self-updater from version parsing to a finished install, against a loopback
 * UpdateServer that serves a manifest and package files. Each updater test builds a manifest whose
 * linux-x86_64 entry points at a served package, signed with keys made once by keys().
 * Updater::check turns the manifest into a record carrying a resource id "rid". download, install,
 * download_and_install and close all take that rid. Installed gives each test a folder holding a
 * runnable old program, so a test can check that the file was replaced or left alone, and that no
 * other file was left beside it.
 */
#include "platform/self_update.hpp"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "minisign_tool.hpp"
#include "standin/raw_server.hpp"
#include "update_server.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

using test::UpdateServer;

// Key pairs made once per test program; packages are signed as the test needs them.
struct Keys {
  // The keys live in this folder, which exists for as long as the Keys object does; both pairs are
  // made when Keys is constructed.
  test::TempDir dir;
  test::MinisignKeys release = test::make_minisign_keys(dir.path(), "release");
  test::MinisignKeys stranger = test::make_minisign_keys(dir.path(), "stranger");
  // The configured key as the build setting holds it: the base64 of the key file.
  std::string configured = test::to_base64(release.public_text);

  // Writes the bytes to one shared file in the key folder, overwriting the previous call's file,
  // and signs it with a fixed trusted comment; `legacy` is passed through to choose the older
  // signature form.
  std::string sign(const std::string& bytes, const test::MinisignKeys& keys, bool legacy = false) {
    const fs::path file = dir / "to-sign";
    test::write_file(file, bytes);
    return test::minisign_sign(keys, file, legacy, "timestamp:1767225600\tfile:tarnwick");
  }
};

// A function-local static, so the key pairs are generated on the first call only and then shared
// by every test in the program.
Keys& keys() {
  static const auto k = std::make_unique<Keys>();
  return *k;
}

// Turns a failure to create the client into an exception carrying its error text, so the test
// stops there.
std::shared_ptr<HttpClient> http() {
  auto client = HttpClient::create();
  if (!client) throw std::runtime_error(client.error());
  return *client;
}

// Only the linux-x86_64 entry carries the url and signature under test; the windows entry is a
// decoy the updater must pass over.
Json manifest(std::string version, std::string url, std::string signature) {
  return Json{
      {"version", std::move(version)},
      {"notes", "Faster backups."},
      {"pub_date", "2026-07-01T09:00:00Z"},
      {"platforms",
       {{"windows-x86_64", {{"url", "https://example.invalid/setup.exe"}, {"signature", "x"}}},
        {"linux-x86_64", {{"url", std::move(url)}, {"signature", std::move(signature)}}}}}};
}

// A folder with an installed program: a small script that names its version.
struct Installed {
  // The program path lies inside the temporary folder, so the whole installation goes away with
  // the folder.
  test::TempDir dir;
  fs::path program = dir / "tarnwick";
  Installed() {
    // The script prints the old version, so running the file shows whether an install replaced it.
    test::write_file(program, "#!/bin/sh\necho tarnwick 1.0.1\n");
    // Executable bits are needed so that run_program can start the script.
    fs::permissions(program, fs::perms(0755));
  }
  // File names directly in the folder; tests compare them with {"tarnwick"} to show that an
  // install leaves no extra file behind.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
      out.insert(e.path().filename());
    return out;
  }
};

// popen runs the path through the shell; stdout is read until fread returns 0, and "" comes back
// when the process cannot be started.
std::string run_program(const fs::path& program) {
  FILE* pipe = ::popen(program.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The error text of a failed result, "" for a success.
template <typename R>
std::string error_of(const R& result) {
  return result.has_value() ? "" : result.error();
}

// The padding is one long line starting with '#', which the shell treats as a comment, so the
// large package still prints only its version when run.
const std::string kNewProgram = "#!/bin/sh\necho tarnwick 1.0.2\n" + std::string(70000, '#') + "\n";

TEST(SemanticVersions, OrderAsSemverSays) {
  // Each version ranks above the one before it.
  const std::array<const char*, 10> ascending{
      "0.9.12",     "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",      "1.0.10",
  };
  // Compares each neighbouring pair both ways, so the list is checked as a strict ascending order.
  for (size_t i = 1; i < ascending.size(); ++i) {
    const auto lower = parse_version(ascending[i - 1]);
    const auto higher = parse_version(ascending[i]);
    ASSERT_TRUE(lower && higher) << ascending[i];
    EXPECT_EQ(compare_versions(*higher, *lower), std::strong_ordering::greater) << ascending[i];
    EXPECT_EQ(compare_versions(*lower, *higher), std::strong_ordering::less) << ascending[i];
  }
  // A leading "v" and "+build" metadata do not change the rank.
  EXPECT_EQ(compare_versions(*parse_version("v1.0.1+build.7"), *parse_version("1.0.1")),
            std::strong_ordering::equal);
  // Each string is refused, and the error quotes it verbatim, including the empty one.
  for (const char* bad :
       {"1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "a.b.c", "", "1.0.0+"}) {
    EXPECT_EQ(error_of(parse_version(bad)), "invalid version `" + std::string(bad) + "`");
  }
}

// The installed version is 1.0.1: an equal or older version is not offered, and neither is a
// prerelease of 1.0.1, which ranks below it; 1.1.0-rc.1 is offered because 1.1.0 is above 1.0.1.
TEST(UpdateCheck, OffersOnlyANewerVersion) {
  UpdateServer server;
  const auto client = http();
  const std::array<std::pair<const char*, bool>, 8> cases{{
      {"1.0.1", false},
      {"1.0.0", false},
      {"0.9.9", false},
      {"1.0.1-beta.1", false},
      {"1.0.2", true},
      {"v1.0.2", true},
      {"1.1.0-rc.1", true},
      {"2.0.0", true},
  }};
  // The result is nested: the outer value says the check succeeded, and the inner value says an
  // update was offered.
  for (const auto& [version, offered] : cases) {
    server.serve_manifest(dump_compact(manifest(version, server.file_url("tarnwick"), "sig")));
    const auto found = check_for_update(*client, server.base(), "1.0.1");
    ASSERT_TRUE(found.has_value()) << version << ": " << found.error();
    ASSERT_EQ(found->has_value(), offered) << version;
    if (offered) {
      EXPECT_EQ((*found)->version, version);
      EXPECT_EQ((*found)->url, server.file_url("tarnwick"));
      EXPECT_EQ((*found)->signature, "sig");
      EXPECT_EQ((*found)->notes, "Faster backups.");
      EXPECT_EQ((*found)->pub_date, "2026-07-01T09:00:00Z");
    }
  }
  // Every check asked for this system's manifest path only.
  for (const auto& path : server.manifest_paths())
    EXPECT_EQ(path, "/app/linux-x86_64/latest.json");
}

TEST(UpdateCheck, ReadsBothManifestFormsAndReportsFaults) {
  UpdateServer server;
  const auto client = http();
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string url_or_error;  // the offered url, or the start of the error
  };
  const std::array<Case, 7> cases{{
      {"top level", R"({"version":"1.2.0","url":"https://u.example/t","signature":"s"})", 200,
       "https://u.example/t"},
      {"platforms win over the top",
       R"({"version":"1.2.0","url":"https://u.example/top","signature":"s",)"
       R"("platforms":{"linux-x86_64":{"url":"https://u.example/linux","signature":"s"}}})",
       200, "https://u.example/linux"},
      {"no package for this system",
       R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})", 200,
       "the update server offers no package for linux-x86_64"},
      {"no signature", R"({"version":"1.2.0","url":"https://u.example/t"})", 200,
       "update manifest is malformed: missing field `signature`"},
      {"not JSON", "<html>", 200, "update manifest is malformed: "},
      {"bad version", R"({"version":"next","url":"u","signature":"s"})", 200,
       "update manifest is malformed: invalid version `next`"},
      {"not found", "", 404, "update check failed: status 404"},
  }};
  for (const auto& [name, body, status, url_or_error] : cases) {
    server.serve_manifest(body, status);
    const auto found = check_for_update(*client, server.base(), "1.0.1");
    if (url_or_error.starts_with("https://")) {
      ASSERT_TRUE(found.has_value() && found->has_value()) << name;
      EXPECT_EQ((*found)->url, url_or_error) << name;
    } else {
      ASSERT_FALSE(found.has_value()) << name;
      EXPECT_TRUE(found.error().starts_with(url_or_error)) << name << ": " << found.error();
    }
  }
  // Port 1 on loopback is expected to refuse the connection, which has to come back as an error.
  EXPECT_FALSE(check_for_update(*client, "http://127.0.0.1:1", "1.0.1").has_value());
}

TEST(Updater, InstallsANewerSignedPackageOverTheProgram) {
  UpdateServer server;
  Installed installed;
  // The same update is installed twice, once with each signature form, and both must be accepted.
  for (const bool legacy : {false, true}) {
    server.serve_file("tarnwick", kNewProgram);
    server.serve_manifest(
        dump_compact(manifest("1.0.2", server.file_url("tarnwick"),
                              test::to_base64(keys().sign(kNewProgram, keys().release, legacy)))));
    // Configuration: the update base, the configured public key, the running version and the
    // program file to replace.
    Updater updater(http(), {server.base(), keys().configured, "1.0.1", installed.program});

    const auto record = updater.check();
    ASSERT_TRUE(record.has_value()) << record.error();
    ASSERT_TRUE(record->has_value());
    // The record's fields are the ones the checks below read: currentVersion, version, body, date,
    // the whole manifest as rawJson, and the rid.
    const Json& update = **record;
    EXPECT_EQ(update["currentVersion"], "1.0.1");
    EXPECT_EQ(update["version"], "1.0.2");
    EXPECT_EQ(update["body"], "Faster backups.");
    EXPECT_EQ(update["date"], "2026-07-01T09:00:00Z");
    EXPECT_EQ(update["rawJson"]["platforms"]["linux-x86_64"]["url"], server.file_url("tarnwick"));

    std::vector<Json> events;
    const auto done = updater.download_and_install(update["rid"].get<uint32_t>(),
                                                   [&](const Json& e) { events.push_back(e); });
    ASSERT_TRUE(done.has_value()) << done.error();

    // The expected sequence is one Started with the full length, then Progress events, then one
    // Finished; requiring at least 3 events means at least one Progress.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), Json::parse(R"({"event":"Started","data":{"contentLength":)" +
                                          std::to_string(kNewProgram.size()) + "}}"));
    EXPECT_EQ(events.back(), Json::parse(R"({"event":"Finished"})"));
    uint64_t received = 0;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      ASSERT_EQ(events[i]["event"], "Progress");
      received += events[i]["data"]["chunkLength"].get<uint64_t>();
    }
    // The chunk lengths must add up to exactly the package size.
    EXPECT_EQ(received, kNewProgram.size());

    EXPECT_EQ(test::read_file(installed.program), kNewProgram);
    EXPECT_EQ(run_program(installed.program), "tarnwick 1.0.2\n");
    EXPECT_EQ(installed.names(), std::set<std::string>{"tarnwick"});
    // Puts the old script back, so the second pass can show that its own install wrote the file.
    test::write_file(installed.program, "#!/bin/sh\necho tarnwick 1.0.1\n");
  }
}

TEST(Updater, RefusesPackagesThatDoNotVerify) {
  UpdateServer server;
  const std::string genuine = keys().sign(kNewProgram, keys().release);
  std::string tampered = kNewProgram;
  // Changes one byte after signing, so the genuine signature no longer matches the bytes served.
  tampered[40] = '!';
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    std::string error;
  };
  const std::array<Case, 5> cases{{
      {"signed with another key", kNewProgram,
       test::to_base64(keys().sign(kNewProgram, keys().stranger)),
       "update refused: the signature was made with another key"},
      {"tampered package", tampered, test::to_base64(genuine),
       "update refused: signature verification failed"},
      {"signature of another file", kNewProgram,
       test::to_base64(keys().sign("something else", keys().release)),
       "update refused: signature verification failed"},
      {"tampered trusted comment", kNewProgram,
       test::to_base64(test::with_line(genuine, 2, "trusted comment: timestamp:1")),
       "update refused: trusted comment verification failed"},
      {"not a signature", kNewProgram, "c2lnbmVk", "update refused: invalid signature"},
  }};
  // Each case gets a fresh installation, so a failed case cannot leave changes for the next one.
  for (const auto& [name, served, signature, error] : cases) {
    Installed installed;
    const std::string before = test::read_file(installed.program);
    server.serve_file("tarnwick", served);
    server.serve_manifest(dump_compact(manifest("1.0.2", server.file_url("tarnwick"), signature)));
    Updater updater(http(), {server.base(), keys().configured, "1.0.1", installed.program});
    const auto record = updater.check();
    ASSERT_TRUE(record.has_value() && record->has_value()) << name;
    const uint32_t rid = (**record)["rid"].get<uint32_t>();

    // A null callback is accepted, since no progress events are needed here.
    const auto done = updater.download_and_install(rid, nullptr);
    ASSERT_FALSE(done.has_value()) << name;
    EXPECT_TRUE(done.error().starts_with(error)) << name << ": " << done.error();
    // A download on its own fails as well, and install then refuses because no verified package
    // was kept for this rid.
    const auto downloaded = updater.download(rid, nullptr);
    ASSERT_FALSE(downloaded.has_value()) << name;
    EXPECT_EQ(error_of(updater.install(rid)),
              "cannot install the update: it has not been downloaded")
        << name;

    // The refused update left the program unchanged and added no file next to it.
    EXPECT_EQ(test::read_file(installed.program), before) << name;
    EXPECT_EQ(installed.names(), std::set<std::string>{"tarnwick"}) << name;
  }
}

TEST(Updater, ALengthBeyondBeliefFailsTheDownloadOnly) {
  // The reply claims a huge Content-Length but sends only three bytes.
  standin::RawServer server(
      standin::RawServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\nabc"));
  ASSERT_TRUE(server.start());
  UpdateRelease release;
  release.version = "1.0.2";
  release.url = server.base_url() + "/tarnwick";
  release.signature = test::to_base64(keys().sign(kNewProgram, keys().release));
  // download_package is called directly, without a manifest or an Updater.
  const auto package = download_package(*http(), release, keys().configured, nullptr);
  ASSERT_FALSE(package.has_value());
  // Only the error prefix is fixed; the detail after it comes from the HTTP layer.
  EXPECT_TRUE(package.error().starts_with("update download failed: ")) << package.error();
}

TEST(Updater, DownloadThenInstallAndClose) {
  UpdateServer server;
  Installed installed;
  server.serve_file("tarnwick", kNewProgram);
  server.serve_manifest(dump_compact(
      manifest("1.0.2", server.file_url("tarnwick"), keys().sign(kNewProgram, keys().release))));
  Updater updater(http(), {server.base(), keys().configured, "1.0.1", installed.program});
  const auto record = updater.check();
  ASSERT_TRUE(record.has_value() && record->has_value());
  const uint32_t rid = (**record)["rid"].get<uint32_t>();

  // download fetches and verifies the package without writing the program, as the next check
  // shows.
  ASSERT_TRUE(updater.download(rid, nullptr).has_value());
  // Downloaded and verified, but nothing is written until install.
  EXPECT_EQ(test::read_file(installed.program), "#!/bin/sh\necho tarnwick 1.0.1\n");
  ASSERT_TRUE(updater.install(rid).has_value());
  EXPECT_EQ(run_program(installed.program), "tarnwick 1.0.2\n");

  // close releases the rid; after that, both install and close report it as invalid.
  ASSERT_TRUE(updater.close(rid).has_value());
  const std::string unknown = "resource id " + std::to_string(rid) + " is invalid";
  EXPECT_EQ(error_of(updater.install(rid)), unknown);
  EXPECT_EQ(error_of(updater.close(rid)), unknown);

  // The check only reads the manifest, so a package url that does not exist is still offered; the
  // error shows up at download.
  server.serve_manifest(dump_compact(manifest("1.0.2", server.file_url("missing"), "sig")));
  const auto gone = updater.check();
  ASSERT_TRUE(gone.has_value() && gone->has_value());
  EXPECT_EQ(error_of(updater.download((**gone)["rid"].get<uint32_t>(), nullptr)),
            "update download failed: status 404 Not Found");
}

// An https update server in front of the loopback one: a request to "https://…" goes to the
// same address over http with its redirect rule untouched, so the real client decides which
// redirects it follows.
class HttpsFront final : public HttpClient {
 public:
  // Wraps the real client and passes every request through behind().
  explicit HttpsFront(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}
  HttpResult<HttpResponse> send(const HttpRequest& request) override {
    return inner_->send(behind(request));
  }
  HttpResult<HttpResponse> stream(const HttpRequest& request,
                                  const std::function<bool(const HttpResponse&)>& on_head,
                                  const std::function<bool(std::string_view)>& on_chunk) override {
    return inner_->stream(behind(request), on_head, on_chunk);
  }

 private:
  static HttpRequest behind(HttpRequest request) {
    if (request.url.starts_with("https://")) request.url.replace(0, 5, "http");
    return request;
  }
  std::shared_ptr<HttpClient> inner_;
};

TEST(UpdateRedirects, StayOnHttpsUnlessTheUpdateBaseIsHttp) {
  UpdateServer server;
  const std::string http_base = server.base();
  // The same host and port written with https, which HttpsFront maps back onto the loopback
  // server.
  const std::string https_base = "https://" + http_base.substr(std::string_view("http://").size());
  const std::string signature = keys().sign(kNewProgram, keys().release);
  server.serve_file("tarnwick", kNewProgram);
  // An old address of the package, moved to plain http.
  server.redirect("/files/moved", server.file_url("tarnwick"));
  // A manifest that moved to plain http, offering the package at its old address.
  server.serve_file("manifest",
                    dump_compact(manifest("1.0.2", http_base + "/files/moved", signature)));
  const auto client = std::make_shared<HttpsFront>(http());
  // The start of the client's error when it refuses a redirect; the tests match only this prefix.
  const std::string refused = "error following redirect for url (";

  struct Case {
    const char* name;
    std::string base;
    const char* package;  // the package's name on the server the manifest gives
    bool manifest_moved;
    std::string check_error;     // "" when the check answers the update
    std::string download_error;  // "" when the package arrives and verifies
  };
  const std::array<Case, 4> cases{{
      {"https base, nothing moved", https_base, "tarnwick", false, "", ""},
      {"https base, package moved to http", https_base, "moved", false, "",
       "update download failed: " + refused},
      {"https base, manifest moved to http", https_base, "tarnwick", true,
       "update check failed: " + refused, ""},
      {"http base follows both to http", http_base, "moved", true, "", ""},
  }};
  // Each case serves its own manifest and sets or clears the manifest redirect, so no state
  // carries over from the previous case.
  for (const auto& [name, base, package, manifest_moved, check_error, download_error] : cases) {
    server.serve_manifest(dump_compact(manifest("1.0.2", base + "/files/" + package, signature)));
    server.redirect("/app/linux-x86_64/latest.json",
                    manifest_moved ? server.file_url("manifest") : "");
    // An empty program path, because these cases never install.
    Updater updater(client, {base, keys().configured, "1.0.1", fs::path()});
    const auto record = updater.check();
    // When the check is expected to fail, nothing further is tried for that case.
    if (!check_error.empty()) {
      ASSERT_FALSE(record.has_value()) << name;
      EXPECT_TRUE(record.error().starts_with(check_error)) << name << ": " << record.error();
      continue;
    }
    ASSERT_TRUE(record.has_value()) << name << ": " << record.error();
    ASSERT_TRUE(record->has_value()) << name;
    const auto downloaded = updater.download((**record)["rid"].get<uint32_t>(), nullptr);
    if (download_error.empty()) {
      EXPECT_TRUE(downloaded.has_value()) << name << ": " << downloaded.error();
    } else {
      ASSERT_FALSE(downloaded.has_value()) << name;
      EXPECT_TRUE(downloaded.error().starts_with(download_error))
          << name << ": " << downloaded.error();
    }
  }
}

// Calls install_package directly, with a package that verifies, so only the failure to write the
// folder can stop it.
TEST(InstallPackage, AFolderThatCannotBeWrittenChangesNothing) {
  const std::string signature = keys().sign(kNewProgram, keys().release);
  test::TempDir dir;
  // A file where the program's folder should be, and a folder where the program should be.
  test::write_file(dir / "blocker", "not a folder");
  fs::create_directory(dir / "tarnwick");
  test::write_file(dir / "tarnwick" / "inside", "kept");
  // First case: the program's parent is a regular file. Second case: the program path itself is a
  // directory that holds a file.
  const std::array<std::pair<fs::path, std::string>, 2> cases{{
      {dir / "blocker" / "tarnwick", "cannot install the update: the program's folder " +
                                         (dir / "blocker").string() + " cannot be written: "},
      {dir / "tarnwick", "cannot install the update: "},
  }};
  for (const auto& [program, error] : cases) {
    const Status done = install_package(kNewProgram, signature, keys().configured, program);
    ASSERT_FALSE(done.has_value()) << program;
    EXPECT_TRUE(done.error().starts_with(error)) << done.error();
    // The error must stay on one line, with no newline anywhere in it.
    EXPECT_EQ(done.error().find('\n'), std::string::npos);
  }
  // Both failed installs left every entry as it was and added nothing to the folder.
  EXPECT_EQ(test::read_file(dir / "blocker"), "not a folder");
  EXPECT_EQ(test::read_file(dir / "tarnwick" / "inside"), "kept");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path()))
    names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"blocker", "tarnwick"}));
}

}  // namespace
}  // namespace tw
