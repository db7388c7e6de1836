// LeakSanitizer at the end of an instrumented program, with the settings every instrumented
// suite runs under (scripts/with-test-env: desktop/tests/lsan.supp, GLib's blocks from malloc and
// the library blocks of sanitize/library_blocks.cpp): a leak made by this project's code fails
// the program, and its report shows where the block was allocated, even when the allocation went
// through GLib, GTK or WebKit (a GObject, a GBytes, a D-Bus message, a widget, a WebKit object) or
// ran in a handler the web view's run loop called; what a system library keeps for itself does not
// fail it, though without those settings it would.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace tw {
namespace {

struct ProbeRun {
  int status = -1;  // the exit status, or -1 when the probe did not end by itself
  std::string output;
};

constexpr const char* kLibraryBlocks = "TW_LSAN_LIBRARY_BLOCKS";

// The probe, with the leak settings as the suites have them, or bare: without suppressions and
// without library blocks.
ProbeRun run_probe(const std::vector<std::string>& args, bool bare = false) {
  const char* current = std::getenv("LSAN_OPTIONS");
  // A later setting wins.
  const std::string options = std::string(current ? current : "") + (bare ? ":suppressions=" : "");
  char** env = g_get_environ();
  env = g_environ_setenv(env, "LSAN_OPTIONS", options.c_str(), TRUE);
  if (bare) env = g_environ_unsetenv(env, kLibraryBlocks);
  std::vector<char*> argv{const_cast<char*>(TW_LEAK_PROBE)};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait_status = 0;
  GError* error = nullptr;
  ProbeRun run;
  if (g_spawn_sync(nullptr, argv.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                   &wait_status, &error)) {
    if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
    run.output = std::string(out ? out : "") + (err ? err : "");
  } else {
    run.output = error->message;
    g_error_free(error);
  }
  g_free(out);
  g_free(err);
  g_strfreev(env);
  return run;
}

constexpr const char* kLeakFound = "LeakSanitizer: detected memory leaks";

class LeakCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* options = std::getenv("LSAN_OPTIONS");
    const char* library_blocks = std::getenv(kLibraryBlocks);
    ASSERT_TRUE(options && std::string(options).find("suppressions=") != std::string::npos &&
                library_blocks && *library_blocks)
        << "run under TW_SANITIZE=address bash scripts/with-test-env, as `make sanitize` does";
  }
};

// A leak of this project's own code: what it drops and where (the probe's kinds and places),
// and the function that made it, which the report must name.
struct OwnLeak {
  const char* name;
  const char* kind;
  const char* place;
  const char* allocated_in;
};

void PrintTo(const OwnLeak& c, std::ostream* os) {
  *os << c.kind << " in " << c.place;
}

class OwnLeaks : public LeakCheck, public ::testing::WithParamInterface<OwnLeak> {};

TEST_P(OwnLeaks, FailTheProgramAndShowWhereTheBlockWasAllocated) {
  const OwnLeak& c = GetParam();
  const ProbeRun run = run_probe({"own", c.kind, c.place});
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(kLeakFound), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(std::string("in ") + c.allocated_in + " "), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("sanitize/leak_probe.cpp"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Probe, OwnLeaks,
    ::testing::Values(
        OwnLeak{"New", "new", "plain", "drop_new_block"},
        OwnLeak{"ThroughGlib", "glib-string", "plain", "drop_glib_string"},
        OwnLeak{"GObject", "gobject", "plain", "drop_gobject"},
        OwnLeak{"GBytes", "gbytes", "plain", "drop_gbytes"},
        OwnLeak{"DBusMessage", "dbus-message", "plain", "drop_dbus_message"},
        OwnLeak{"Widget", "widget", "plain", "drop_widget"},
        OwnLeak{"WebKitUserScript", "user-script", "plain", "drop_user_script"},
        OwnLeak{"InAPageMessageHandler", "new", "page-message", "drop_new_block"},
        OwnLeak{"GObjectInAPageMessageHandler", "gobject", "page-message", "drop_gobject"},
        OwnLeak{"GBytesInAPageMessageHandler", "gbytes", "page-message", "drop_gbytes"},
        OwnLeak{"WidgetInAPageMessageHandler", "widget", "page-message", "drop_widget"},
        OwnLeak{"WebKitUserScriptInAPageMessageHandler", "user-script", "page-message",
                "drop_user_script"},
        OwnLeak{"InTheWebProcessTerminatedHandler", "new", "web-process-terminated",
                "drop_new_block"},
        OwnLeak{"WebKitUserScriptInTheWebProcessTerminatedHandler", "user-script",
                "web-process-terminated", "drop_user_script"}),
    [](const ::testing::TestParamInfo<OwnLeak>& info) { return info.param.name; });

// What a system library keeps where the leak check cannot see it.
struct SystemLeak {
  const char* name;
  const char* probe;
};

void PrintTo(const SystemLeak& c, std::ostream* os) {
  *os << c.probe;
}

class SystemLeaks : public LeakCheck, public ::testing::WithParamInterface<SystemLeak> {};

TEST_P(SystemLeaks, PassUnderTheLeakSettingsOnly) {
  const SystemLeak& c = GetParam();
  const ProbeRun suppressed = run_probe({c.probe});
  EXPECT_EQ(suppressed.status, 0) << suppressed.output;
  EXPECT_EQ(suppressed.output.find(kLeakFound), std::string::npos) << suppressed.output;
  // Without them the same run does leak: the case is one the settings decide.
  const ProbeRun bare = run_probe({c.probe}, true);
  EXPECT_NE(bare.status, 0) << bare.output;
  EXPECT_NE(bare.output.find(kLeakFound), std::string::npos) << bare.output;
}

INSTANTIATE_TEST_SUITE_P(Probe, SystemLeaks,
                         ::testing::Values(SystemLeak{"FontCache", "system-fonts"},
                                           SystemLeak{"WebViewHeap", "system-web-view"}),
                         [](const ::testing::TestParamInfo<SystemLeak>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace tw
