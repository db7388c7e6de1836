// The updater facility as the page reaches it: a real window under the test X server whose page
// asks the update server on loopback for an update, downloads the signed package over its
// channel and installs it over a program file of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/minisign_tool.hpp"
#include "platform/update_server.hpp"
#include "shell/app_impl.hpp"
#include "shell/context_data.hpp"
#include "shell/page_loop.hpp"
#include "shell/updater_facility.hpp"
#include "support/support.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::brotli;
using test::pump_until;

constexpr std::string_view kOldProgram = "#!/bin/sh\necho tarnwick 1.0.1\n";
constexpr std::string_view kNewProgram = "#!/bin/sh\necho tarnwick 1.0.2\n";

// Offers `version` on the update server with the package `bytes` and its signature.
void offer(test::UpdateServer& server, const std::string& version, const std::string& bytes,
           const std::string& signature) {
  server.serve_file("tarnwick-" + version, bytes);
  server.serve_manifest(dump_compact(Json{{"version", version},
                                          {"notes", "Faster backups."},
                                          {"pub_date", "2026-07-01T09:00:00Z"},
                                          {"url", server.file_url("tarnwick-" + version)},
                                          {"signature", signature}}));
}

// Every page call gives {ok} or {error}, so refusals are compared as they arrive.
constexpr std::string_view kPrelude = R"(
  const shell = window.__TARNWICK__;
  const probe = (cmd, args) => shell.invoke(cmd, args).then(
      (value) => ({ ok: value }), (e) => ({ error: e }));
)";

// One app and window serve the whole suite. They are built once in SetUpTestSuite and kept in
// static members, and SetUp only puts the program file back.
class UpdaterFacility : public ::testing::Test {
 protected:
  // The order matters: the temporary folder comes first because the program path, the keys and the
  // data folder live in it. The server and the release key must exist before the config, which
  // takes the server's base and the encoded public key.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    fs::create_directories(program().parent_path());
    server_ = new test::UpdateServer();
    keys_ = new test::MinisignKeys(test::make_minisign_keys(dir_->path(), "release"));
    // The second key pair is never configured, so its signatures look well formed but must not be
    // accepted.
    stranger_ = new test::MinisignKeys(test::make_minisign_keys(dir_->path(), "stranger"));
    configured_key_ = test::to_base64(keys_->public_text);

    auto config =
        build_app_config(generated_context_data(), BuildValues{server_->base(), configured_key_});
    ASSERT_TRUE(config) << config.error();
    // These are static so the compressed page and the file table stay alive after this function
    // returns, for as long as the suite's app serves them.
    static const std::vector<unsigned char> page =
        brotli("<!doctype html><html><body>updates</body></html>");
    static const EmbeddedFile files[] = {{"/index.html", page}};
    config->assets = AssetTable(files, "");

    AppBuilder builder;
    // The updater installs over program(), the test's own script, and not over the running test
    // binary.
    builder.plugin("updater", updater_facility(UpdaterFacilityOptions{program(), nullptr}));
    ShellOptions options;
    options.data_dir = DataDir::at(dir_->path() / "data");
    builder.options(options);
    auto app = builder.build(std::move(*config));
    ASSERT_TRUE(app) << app.error();
    // release moves ownership into the raw static pointer, which TearDownTestSuite deletes.
    app_ = app->release();
    ASSERT_TRUE(app_->start());
    // Tests may only run once the main view exists, has finished loading and shows the index.
    ASSERT_TRUE(pump_until([] {
      auto* view = app_->impl().main.view;
      return view && !webkit_web_view_is_loading(view) &&
             app_->view_uri() == "tarnwick://localhost/";
    }));
  }
  // The app is deleted first and the folder last, the reverse of creation, since the keys and the
  // data folder sit inside that folder.
  static void TearDownTestSuite() {
    delete app_;
    delete stranger_;
    delete keys_;
    delete server_;
    delete dir_;
  }
  void SetUp() override {
    // If suite setup failed, app_ is still null and every test stops here.
    ASSERT_NE(app_, nullptr);
    // The old script and its execute mode are restored before each test, so every test starts from
    // version 1.0.1 whatever an earlier test installed.
    test::write_file(program(), kOldProgram);
    fs::permissions(program(), fs::perms(0755));
  }

  static fs::path program() { return dir_->path() / "bin" / "tarnwick"; }

  static std::string sign(std::string_view bytes, const test::MinisignKeys& keys) {
    // Every signing overwrites the same file, so the signature always covers exactly the `bytes`
    // passed in.
    const fs::path file = dir_->path() / "to-sign";
    test::write_file(file, bytes);
    return test::minisign_sign(keys, file, false, "timestamp:1767225600\tfile:tarnwick");
  }

  Json page(std::string_view body) {
    // The prelude is prepended so that `shell` and `probe` are defined in every body. On failure a
    // null Json is returned, so the test's own checks fail on it.
    auto result = test::run_in_page(*app_, std::string(kPrelude) + std::string(body));
    if (!result) {
      ADD_FAILURE() << result.error();
      return Json();
    }
    return *result;
  }

  static inline test::TempDir* dir_ = nullptr;
  static inline test::UpdateServer* server_ = nullptr;
  static inline test::MinisignKeys* keys_ = nullptr;
  static inline test::MinisignKeys* stranger_ = nullptr;
  static inline std::string configured_key_;
  static inline App* app_ = nullptr;
};

// An offer of the version already installed gives ok null, meaning no update. A newer version
// gives a resource id: closing it once succeeds, and after that both closing and installing with
// it report the id as invalid.
TEST_F(UpdaterFacility, OffersOnlyANewerVersionAsAResourceOfThePage) {
  offer(*server_, "1.0.1", std::string(kNewProgram), sign(kNewProgram, *keys_));
  Json same = page(R"(return await probe("plugin:updater|check", {});)");
  EXPECT_EQ(same, (Json{{"ok", nullptr}}));

  offer(*server_, "1.0.2", std::string(kNewProgram), sign(kNewProgram, *keys_));
  Json r = page(R"(
    const offer = (await probe("plugin:updater|check", {})).ok;
    return {
      offer,
      closed: await probe("plugin:resources|close", { rid: offer.rid }),
      again: await probe("plugin:resources|close", { rid: offer.rid }),
      install: await probe("plugin:updater|install", { rid: offer.rid }),
    };
  )");
  const Json& offer = r["offer"];
  ASSERT_TRUE(offer.is_object()) << r;
  EXPECT_TRUE(offer["rid"].is_number_unsigned());
  EXPECT_EQ(offer["currentVersion"], "1.0.1");
  EXPECT_EQ(offer["version"], "1.0.2");
  EXPECT_EQ(offer["body"], "Faster backups.");
  EXPECT_EQ(offer["date"], "2026-07-01T09:00:00Z");
  EXPECT_EQ(r["closed"], (Json{{"ok", nullptr}}));
  const std::string invalid =
      "resource id " + std::to_string(offer["rid"].get<uint64_t>()) + " is invalid";
  EXPECT_EQ(r["again"], (Json{{"error", invalid}}));
  EXPECT_EQ(r["install"], (Json{{"error", invalid}}));
}

TEST_F(UpdaterFacility, InstallsOverTheProgramReportingTheDownloadOnItsChannel) {
  offer(*server_, "1.0.2", std::string(kNewProgram), sign(kNewProgram, *keys_));
  Json r = page(R"(
    const events = [];
    const onEvent = shell.transformCallback((m) => events.push(m));
    const offer = await shell.invoke("plugin:updater|check", {});
    const done = await probe("plugin:updater|download_and_install", { onEvent, rid: offer.rid });
    return { done, events };
  )");
  EXPECT_EQ(r["done"], (Json{{"ok", nullptr}}));
  const Json& events = r["events"];
  // The minimum is three events: Started, at least one Progress and Finished.
  ASSERT_GE(events.size(), 3u) << r;
  EXPECT_EQ(events.front(),
            (Json{{"event", "Started"}, {"data", {{"contentLength", kNewProgram.size()}}}}));
  EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
  size_t received = 0;
  // Only the events between the first and the last are Progress. Their chunk lengths must add up
  // to the package size, for example a single chunk of kNewProgram.size() bytes.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    received += events[i]["data"]["chunkLength"].get<size_t>();
  }
  EXPECT_EQ(received, kNewProgram.size());
  EXPECT_EQ(test::read_file(program()), kNewProgram);
}

// Installing before downloading is refused, and a download on its own leaves the old script in
// place. The install then runs in a separate page call with the same rid, so the resource outlives
// the page call that created it.
TEST_F(UpdaterFacility, DownloadsFirstAndInstallsOnRequest) {
  offer(*server_, "1.0.2", std::string(kNewProgram), sign(kNewProgram, *keys_));
  Json r = page(R"(
    const onEvent = shell.transformCallback(() => {});
    const offer = await shell.invoke("plugin:updater|check", {});
    return {
      early: await probe("plugin:updater|install", { rid: offer.rid }),
      download: await probe("plugin:updater|download", { onEvent, rid: offer.rid }),
      rid: offer.rid,
    };
  )");
  EXPECT_EQ(r["early"], (Json{{"error", "cannot install the update: it has not been downloaded"}}));
  EXPECT_EQ(r["download"], (Json{{"ok", nullptr}}));
  EXPECT_EQ(test::read_file(program()), kOldProgram);
  Json installed = page("return await probe(\"plugin:updater|install\", { rid: " +
                        std::to_string(r["rid"].get<uint64_t>()) + " });");
  EXPECT_EQ(installed, (Json{{"ok", nullptr}}));
  EXPECT_EQ(test::read_file(program()), kNewProgram);
}

TEST_F(UpdaterFacility, RefusesAPackageThatDoesNotVerifyAndChangesNothing) {
  // The appended line makes the served package differ from the bytes that were signed.
  const std::string tampered = std::string(kNewProgram) + "rm -rf \"$HOME\"\n";
  const std::string cases[][2] = {
      {std::string(kNewProgram), sign(kNewProgram, *stranger_)},  // another key
      {tampered, sign(kNewProgram, *keys_)},                      // another package
  };
  for (const auto& [package, signature] : cases) {
    offer(*server_, "1.0.2", package, signature);
    Json r = page(R"(
      const onEvent = shell.transformCallback(() => {});
      const offer = await shell.invoke("plugin:updater|check", {});
      return await probe("plugin:updater|download_and_install", { onEvent, rid: offer.rid });
    )");
    ASSERT_TRUE(r.contains("error")) << r;
    EXPECT_TRUE(r["error"].is_string()) << r;
    EXPECT_EQ(test::read_file(program()), kOldProgram) << r;
  }
}

// Each error names both the command and the argument: a missing onEvent, a rid given as a string,
// a missing rid, and a rid that names no resource.
TEST_F(UpdaterFacility, NamesTheArgumentThatIsWrong) {
  Json r = page(R"(
    return [
      await probe("plugin:updater|download_and_install", { rid: 1 }),
      await probe("plugin:updater|download", { onEvent: 1, rid: "1" }),
      await probe("plugin:updater|install", {}),
      await probe("plugin:updater|install", { rid: 999 }),
    ];
  )");
  EXPECT_EQ(r, (Json{
                   {{"error",
                     "invalid args `onEvent` for command `download_and_install`: command "
                     "download_and_install missing required key onEvent"}},
                   {{"error",
                     "invalid args `rid` for command `download`: invalid type: string \"1\", "
                     "expected u32"}},
                   {{"error",
                     "invalid args `rid` for command `install`: command install missing required "
                     "key rid"}},
                   {{"error", "resource id 999 is invalid"}},
               }));
}

}  // namespace
}  // namespace tw
