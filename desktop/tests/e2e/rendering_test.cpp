// The program, started where only software OpenGL is there, hands its web process the painter it
// chose: the CPU painter, unless the user's environment chose otherwise; compositing it leaves to
// the view's settings (switched off only during a run, see the flows), so the environment's
// WEBKIT_DISABLE_COMPOSITING_MODE reaches the web process as the user left it. Read from the
// running web process's own environment, which is where WebKit takes the choices from.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "e2e/app_run.hpp"
#include "support/support.hpp"

namespace tw::e2e {
namespace {

struct Case {
  const char* name;
  std::optional<std::string> cpu_before;          // WEBKIT_SKIA_ENABLE_CPU_RENDERING
  std::optional<std::string> compositing_before;  // WEBKIT_DISABLE_COMPOSITING_MODE
  std::optional<std::string> cpu_in_web_process;
  std::optional<std::string> compositing_in_web_process;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class Rendering : public ::testing::TestWithParam<Case> {};

TEST_P(Rendering, TheWebProcessPaintsAsTheProgramChoseWithoutAGpu) {
  const Case& c = GetParam();
  const std::string program = TW_E2E_APP;
  if (!fs::exists(program)) GTEST_SKIP() << "the automation build is missing: " << program;
  // What Mesa takes for a machine without a GPU, whatever this one has.
  test::ScopedEnv software("LIBGL_ALWAYS_SOFTWARE", "1");
  test::ScopedEnv cpu("WEBKIT_SKIA_ENABLE_CPU_RENDERING", c.cpu_before);
  test::ScopedEnv compositing("WEBKIT_DISABLE_COMPOSITING_MODE", c.compositing_before);
  const Desktop desk = Desktop::make();
  auto app = App::launch(program, desk);
  ASSERT_TRUE(app.has_value()) << app.error();
  ASSERT_TRUE((*app)->wait_shown(".consent-check input")) << (*app)->text("body");

  const pid_t web = child_named((*app)->program_pid(), "WebKitWebProces");
  ASSERT_GT(web, 0) << "no web process under the program";
  EXPECT_EQ(environment_value(web, "WEBKIT_SKIA_ENABLE_CPU_RENDERING"), c.cpu_in_web_process);
  EXPECT_EQ(environment_value(web, "WEBKIT_DISABLE_COMPOSITING_MODE"),
            c.compositing_in_web_process);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, Rendering,
    ::testing::Values(Case{"NothingChosen", std::nullopt, std::nullopt, "1", std::nullopt},
                      Case{"TheUserChoseTheGpuWay", "0", "0", "0", "0"},
                      Case{"TheUserChoseCompositingOnly", std::nullopt, "0", "1", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tw::e2e
