// The web view's painter: CPU painting where only software OpenGL is there, the GPU's otherwise,
// and whatever the user's environment already chose.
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

// Sets or clears a variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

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
                      Case{"SoftwareNotForced", {"renderD128"}, "0", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebRendering, CpuPaintingOnlyWithoutAGpuAndNeverOverTheUsersChoice) {
  test::TempDir dir;
  fs::create_directories(dir / "gpu");
  test::write_file(dir / "gpu" / "renderD128", "");
  const char* var = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  auto chosen = [&](const fs::path& dri, std::optional<std::string> before) {
    ScopedEnv cleared(var, std::move(before));
    choose_web_rendering(dri);
    const char* now = std::getenv(var);
    return now ? std::optional<std::string>(now) : std::nullopt;
  };
  ScopedEnv hardware("LIBGL_ALWAYS_SOFTWARE", std::nullopt);
  EXPECT_EQ(chosen(dir / "none", std::nullopt), "1");
  EXPECT_EQ(chosen(dir / "gpu", std::nullopt), std::nullopt);
  EXPECT_EQ(chosen(dir / "none", "0"), "0");
}

}  // namespace
}  // namespace tw
