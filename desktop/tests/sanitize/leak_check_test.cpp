// LeakSanitizer at the end of an instrumented program, with the settings every instrumented
// suite runs under (scripts/with-test-env: desktop/tests/lsan.supp, GLib's blocks from malloc and
// the library blocks of sanitize/library_blocks.cpp): a leak made by this project's code fails
// the program, and its report shows where the block was allocated, even when the allocation went
// through GLib, GTK or WebKit (a GObject, a GBytes, a D-Bus message, a widget, a WebKit object) or
// ran in a handler the web view's run loop called; what a system library keeps for itself does not
// fail it, though without those settings it would, also when GLib called the engine's code that
// made it for a call of the program's.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <sstream>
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
  // When set, the library that must hold the first frame above the web engine's in the stack of
  // a block the engine's own code allocated and the bare run shows leaked: what makes the block
  // the engine's is then that library's call, not this program's.
  const char* caller_of_the_engine = nullptr;
};

// The module of one frame of a leak report ("#3 0x… in f(int) (/lib/libx.so.0+0x1f)"), or ""
// for a frame of this program or of the sanitizer, which show their source file instead.
std::string module_of(const std::string& frame) {
  const size_t open = frame.rfind(" (");
  if (open == std::string::npos || frame.back() != ')') return "";
  const std::string inside = frame.substr(open + 2, frame.size() - open - 3);
  const size_t offset = inside.rfind("+0x");
  return offset == std::string::npos ? "" : inside.substr(0, offset);
}

bool in_engine(const std::string& module) {
  if (module.empty()) return false;
  const std::string names = std::getenv(kLibraryBlocks);
  size_t begin = 0;
  while (begin <= names.size()) {
    const size_t comma = std::min(names.find(',', begin), names.size());
    const std::string part = names.substr(begin, comma - begin);
    if (!part.empty() && module.find(part) != std::string::npos) return true;
    begin = comma + 1;
  }
  return false;
}

// Whether the report shows a leaked block the engine's own code allocated (its frame 1, above the
// allocator's entry) whose first frame above the engine's, among those kept, is in `library`.
bool engine_block_called_from(const std::string& report, const std::string& library) {
  std::vector<std::string> modules;  // the current block's frames, from #0
  const auto matches = [&] {
    if (modules.size() < 2 || !in_engine(modules[1])) return false;
    for (size_t i = 2; i < modules.size(); ++i) {
      if (!in_engine(modules[i])) return modules[i].find(library) != std::string::npos;
    }
    return false;
  };
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t hash = line.find_first_not_of(' ');
    if (hash != std::string::npos && line[hash] == '#') {
      modules.push_back(module_of(line));
      continue;
    }
    if (matches()) return true;
    modules.clear();
  }
  return matches();
}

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
  if (c.caller_of_the_engine != nullptr) {
    EXPECT_TRUE(engine_block_called_from(bare.output, c.caller_of_the_engine))
        << "no block the engine allocated under a call of " << c.caller_of_the_engine
        << "'s is left:\n"
        << bare.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Probe, SystemLeaks,
                         ::testing::Values(SystemLeak{"FontCache", "system-fonts"},
                                           SystemLeak{"WebViewHeap", "system-web-view"},
                                           SystemLeak{"EngineNamesMadeUnderGLibsCall",
                                                      "system-js-context", "libgobject-2.0.so"}),
                         [](const ::testing::TestParamInfo<SystemLeak>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace tw
