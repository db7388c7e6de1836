// The web view's painting: the CPU painter without accelerated compositing where only software
// OpenGL is there, WebKit's defaults otherwise, and whatever the user's environment already chose.
#include "shell/web_rendering.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/support.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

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
  if (!c.nodes.empty()) fs::create_directories(dri);
  for (const char* node : c.nodes)
    test::write_file(dri / node, "");
  ScopedEnv forced("LIBGL_ALWAYS_SOFTWARE", c.software);
  EXPECT_EQ(only_software_gl(dri), c.only_software);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, SoftwareGl,
    ::testing::Values(Case{"NoDeviceFolder", {}, std::nullopt, true},
                      Case{"DisplayNodeOnly", {"card0"}, std::nullopt, true},
                      Case{"RenderNode", {"card0", "renderD128"}, std::nullopt, false},
                      Case{"SoftwareForced", {"renderD128"}, "1", true},
                      Case{"SoftwareForcedByWord", {"renderD128"}, "yes", true},
                      Case{"SoftwareForcedByAnyOtherValue", {"renderD128"}, "llvmpipe", true},
                      Case{"SoftwareNotForced", {"renderD128"}, "0", false},
                      Case{"SoftwareNotForcedByFalse", {"renderD128"}, "false", false},
                      Case{"SoftwareNotForcedByFalseInCapitals", {"renderD128"}, "FALSE", false},
                      Case{"SoftwareNotForcedByNo", {"renderD128"}, "No", false},
                      Case{"SoftwareNotForcedByN", {"renderD128"}, "n", false},
                      Case{"SoftwareNotForcedByF", {"renderD128"}, "F", false},
                      Case{"SoftwareNotForcedWhenEmpty", {"renderD128"}, "", false},
                      Case{"NotForcedWithoutANodeIsStillSoftware", {}, "false", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct Choice {
  const char* name;
  const char* machine;                    // "gpu": a render node; "none": no device folder
  std::optional<std::string> cpu_before;  // WEBKIT_SKIA_ENABLE_CPU_RENDERING as the user left it
  std::optional<std::string> compositing_before;  // WEBKIT_DISABLE_COMPOSITING_MODE
  std::optional<std::string> cpu_after;
  std::optional<std::string> compositing_after;
};

class WebRendering : public ::testing::TestWithParam<Choice> {};

TEST_P(WebRendering, IsChosenOnlyWithoutAGpuAndNeverOverTheUsersChoice) {
  const Choice& c = GetParam();
  test::TempDir dir;
  fs::create_directories(dir / "gpu");
  test::write_file(dir / "gpu" / "renderD128", "");
  ScopedEnv hardware("LIBGL_ALWAYS_SOFTWARE", std::nullopt);
  ScopedEnv cpu("WEBKIT_SKIA_ENABLE_CPU_RENDERING", c.cpu_before);
  ScopedEnv compositing("WEBKIT_DISABLE_COMPOSITING_MODE", c.compositing_before);
  choose_web_rendering(dir / c.machine);
  auto now = [](const char* var) {
    const char* value = std::getenv(var);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  EXPECT_EQ(now("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), c.cpu_after);
  EXPECT_EQ(now("WEBKIT_DISABLE_COMPOSITING_MODE"), c.compositing_after);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, WebRendering,
    ::testing::Values(Choice{"NoGpu", "none", std::nullopt, std::nullopt, "1", "1"},
                      Choice{"Gpu", "gpu", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                      Choice{"NoGpuUserWantsTheGpuPainter", "none", "0", std::nullopt, "0", "1"},
                      Choice{"NoGpuUserWantsCompositing", "none", std::nullopt, "0", "1", "0"},
                      Choice{"NoGpuUserSetBoth", "none", "0", "0", "0", "0"},
                      Choice{"GpuUserChoseForItself", "gpu", "1", "1", "1", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tw
