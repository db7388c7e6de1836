// The web view's painting: the CPU painter where only software OpenGL is there, and compositing
// there only while no backup runs and until the web process first dies; WebKit's defaults
// otherwise, and whatever the user's environment already chose.
#include "shell/web_rendering.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/support.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

// Each case describes a machine by the files in its device folder and its LIBGL_ALWAYS_SOFTWARE
// value, and gives the expected answer.
struct Case {
  const char* name;
  std::vector<const char*> nodes;       // files made in the device folder; none: no folder
  std::optional<std::string> software;  // LIBGL_ALWAYS_SOFTWARE
  bool only_software;
};

class SoftwareGl : public ::testing::TestWithParam<Case> {};

TEST_P(SoftwareGl, IsToldFromTheRenderNodes) {
  const Case& c = GetParam();
  test::TempDir dir;
  const fs::path dri = dir / "dri";
  // With no nodes the folder is not created at all. Node files are left empty because only their
  // names are involved.
  if (!c.nodes.empty()) fs::create_directories(dri);
  for (const char* node : c.nodes)
    test::write_file(dri / node, "");
  ScopedEnv forced("LIBGL_ALWAYS_SOFTWARE", c.software);
  EXPECT_EQ(only_software_gl(dri), c.only_software);
}

// Without a renderD node the answer is always software GL. With one, only "1" and the words yes,
// true, y and t force software in these cases, shown here in both lower and upper case. Any other
// value, empty included, does not.
INSTANTIATE_TEST_SUITE_P(
    Machines, SoftwareGl,
    ::testing::Values(Case{"NoDeviceFolder", {}, std::nullopt, true},
                      Case{"DisplayNodeOnly", {"card0"}, std::nullopt, true},
                      Case{"RenderNode", {"card0", "renderD128"}, std::nullopt, false},
                      Case{"SoftwareForced", {"renderD128"}, "1", true},
                      Case{"SoftwareForcedByWord", {"renderD128"}, "yes", true},
                      Case{"SoftwareForcedByWordInCapitals", {"renderD128"}, "TRUE", true},
                      Case{"SoftwareForcedByY", {"renderD128"}, "Y", true},
                      Case{"SoftwareForcedByT", {"renderD128"}, "t", true},
                      Case{"SoftwareNotForcedByADriverName", {"renderD128"}, "llvmpipe", false},
                      Case{"SoftwareNotForcedByOn", {"renderD128"}, "on", false},
                      Case{"SoftwareNotForcedByAnotherNumber", {"renderD128"}, "2", false},
                      Case{"SoftwareNotForced", {"renderD128"}, "0", false},
                      Case{"SoftwareNotForcedByFalse", {"renderD128"}, "false", false},
                      Case{"SoftwareNotForcedByFalseInCapitals", {"renderD128"}, "FALSE", false},
                      Case{"SoftwareNotForcedByNo", {"renderD128"}, "No", false},
                      Case{"SoftwareNotForcedByN", {"renderD128"}, "n", false},
                      Case{"SoftwareNotForcedByF", {"renderD128"}, "F", false},
                      Case{"SoftwareNotForcedWhenEmpty", {"renderD128"}, "", false},
                      Case{"NotForcedWithoutANodeIsStillSoftware", {}, "false", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The before fields give the environment as the user left it, and the after fields give what the
// test expects once choose_web_rendering has run. nullopt means the variable is unset.
struct Choice {
  const char* name;
  const char* machine;                    // "gpu": a render node; "none": no device folder
  std::optional<std::string> cpu_before;  // WEBKIT_SKIA_ENABLE_CPU_RENDERING as the user left it
  std::optional<std::string> compositing_before;  // WEBKIT_DISABLE_COMPOSITING_MODE
  std::optional<std::string> cpu_after;
  std::optional<std::string> compositing_after;
  bool compositing_follows_runs;  // switched off by the program while a run is on
};

class WebRendering : public ::testing::TestWithParam<Choice> {};

TEST_P(WebRendering, IsChosenOnlyWithoutAGpuAndNeverOverTheUsersChoice) {
  const Choice& c = GetParam();
  test::TempDir dir;
  // Only the "gpu" folder is created with a render node. "none" names a folder that never exists.
  fs::create_directories(dir / "gpu");
  test::write_file(dir / "gpu" / "renderD128", "");
  // Keeping software GL unforced leaves the device folder as the only deciding factor.
  ScopedEnv hardware("LIBGL_ALWAYS_SOFTWARE", std::nullopt);
  ScopedEnv cpu("WEBKIT_SKIA_ENABLE_CPU_RENDERING", c.cpu_before);
  ScopedEnv compositing("WEBKIT_DISABLE_COMPOSITING_MODE", c.compositing_before);
  choose_web_rendering(dir / c.machine);
  // An unset variable reads back as nullopt, so it compares equal to the nullopt cases.
  auto now = [](const char* var) {
    const char* value = std::getenv(var);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  EXPECT_EQ(now("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), c.cpu_after);
  EXPECT_EQ(now("WEBKIT_DISABLE_COMPOSITING_MODE"), c.compositing_after);
  EXPECT_EQ(compositing_follows_runs(dir / c.machine), c.compositing_follows_runs);
}

// The program sets CPU painting to "1" only when there is no GPU and the user left it unset, and
// it never writes the compositing variable. Compositing follows runs only without a GPU and while
// the user has not set compositing, as NoGpuUserWantsTheGpuPainter shows.
INSTANTIATE_TEST_SUITE_P(
    Machines, WebRendering,
    ::testing::Values(
        Choice{"NoGpu", "none", std::nullopt, std::nullopt, "1", std::nullopt, true},
        Choice{"Gpu", "gpu", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        Choice{"NoGpuUserWantsTheGpuPainter", "none", "0", std::nullopt, "0", std::nullopt, true},
        Choice{"NoGpuUserWantsCompositing", "none", std::nullopt, "0", "1", "0", false},
        Choice{"NoGpuUserWantsNoCompositing", "none", std::nullopt, "1", "1", "1", false},
        Choice{"NoGpuUserSetBoth", "none", "0", "0", "0", "0", false},
        Choice{"GpuUserChoseForItself", "gpu", "1", "1", "1", "1", false}),
    [](const auto& info) { return std::string(info.param.name); });

// What happens to the view, in order: 'l' a page starts loading, 'L' it has loaded, 'r' a run
// starts, 'R' a run ends, 'd' the web process died and the page is to be loaded again.
struct Sequence {
  const char* name;
  bool switching;
  const char* events;
  const char* policies;  // after the painting is made, then after each event: 'a' compositing
                         // always, 'n' never
};

// This makes gtest print the case's name and not the raw bytes of the struct.
void PrintTo(const Sequence& c, std::ostream* out) {
  *out << c.name;
}

class RunPaintingSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(RunPaintingSequence, CompositesOnlyALoadedPageWithNoRunOn) {
  const Sequence& c = GetParam();
  // The settings start at ALWAYS, so a first 'n' shows that RunPainting itself switched
  // compositing off.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  auto policy = [&] {
    return webkit_settings_get_hardware_acceleration_policy(settings) ==
                   WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
               ? 'a'
               : 'n';
  };
  // seen gets one letter after construction and one after each event. For "lLrR" that is n, n, a,
  // n, a, giving "nnana".
  std::string seen;
  {
    RunPainting painting(settings, c.switching);
    seen += policy();
    for (const char* e = c.events; *e; ++e) {
      switch (*e) {
        case 'l':
          painting.page_loading();
          break;
        case 'L':
          painting.page_loaded();
          break;
        case 'r':
          painting.run_started();
          break;
        case 'R':
          painting.run_ended();
          break;
        case 'd':
          painting.page_reloading();
          break;
      }
      seen += policy();
    }
  }
  EXPECT_EQ(seen, c.policies) << "events " << c.events;
  g_object_unref(settings);
}

// TwoRunsAtOnce returns to 'a' only after the second end. MoreEndsThanStarts shows an extra end is
// not counted: after it, the start r still switches to 'n'.
INSTANTIATE_TEST_SUITE_P(
    Views, RunPaintingSequence,
    ::testing::Values(Sequence{"ARunOnALoadedPage", true, "lLrR", "nnana"},
                      Sequence{"TwoRunsAtOnce", true, "lLrrRR", "nnannna"},
                      Sequence{"ARunStartedWhileThePageLoads", true, "lrLR", "nnnna"},
                      Sequence{"APageReloadedDuringARun", true, "lLrlLR", "nnannna"},
                      Sequence{"AReloadWithNoRun", true, "lLlL", "nnana"},
                      Sequence{"MoreEndsThanStarts", true, "lLRrR", "nnaana"},
                      // After a death, never again, whatever runs before, during or after.
                      Sequence{"ADeathWithNoRun", true, "lLdlLrRlL", "nnannnnnnn"},
                      Sequence{"ADeathDuringARun", true, "lLrdlLRlL", "nnannnnnnn"},
                      Sequence{"ADeathAfterARun", true, "lLrRdlLrR", "nnanannnnn"},
                      Sequence{"ADeathDuringARunThenOneWithNoRun", true, "lLrdlLRdlL",
                               "nnannnnnnnn"},
                      Sequence{"AMachineWithAGpuKeepsItsSettings", false, "lLrR", "aaaaa"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tw
