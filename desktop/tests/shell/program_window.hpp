// The program's own shell set-up (state, facilities, the window set-up hook, the dispatcher)
// around a small page of a suite's own, in a real window.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "build_settings.hpp"
#include "lib/run.hpp"
#include "shell/app_impl.hpp"
#include "shell/page_loop.hpp"

namespace tw::test {

struct ProgramWindow {
  // The page's bytes stay here for as long as the window serves them.
  std::vector<unsigned char> page;
  std::array<EmbeddedFile, 1> files{};
  std::unique_ptr<App> app;
};

// Opens the window "main" showing `page` as the index and waits until it has loaded; the
// window's app is null (and a failure recorded) when it could not be opened.
inline std::unique_ptr<ProgramWindow> open_program_window(std::string_view page,
                                                          const DataDir& data_dir) {
  auto w = std::make_unique<ProgramWindow>();
  w->page = brotli(page);
  w->files[0] = EmbeddedFile{"/index.html", w->page};
  auto state = make_app_state();
  if (!state) {
    ADD_FAILURE() << state.error();
    return w;
  }
  auto config = build_app_config(generated_context_data(),
                                 BuildValues{build::kUpdateBase, build::kUpdaterPubkey});
  if (!config) {
    ADD_FAILURE() << config.error();
    return w;
  }
  config->assets = AssetTable(w->files, "");
  AppBuilder builder = make_app_builder(*state);
  ShellOptions options;
  options.data_dir = data_dir;
  builder.options(options);
  auto app = builder.build(std::move(*config));
  if (!app) {
    ADD_FAILURE() << app.error();
    return w;
  }
  if (!start_and_load(**app)) return w;
  w->app = std::move(*app);
  return w;
}

}  // namespace tw::test
