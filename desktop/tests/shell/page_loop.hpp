// What the window suites share: a page compressed as the embedded table holds it, and the main
// loop run until a condition holds or a page script has answered.
#pragma once

#include <brotli/encode.h>
#include <glib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/app.hpp"
#include "shell/app_impl.hpp"
#include "support/support.hpp"

namespace tw::test {

inline std::vector<unsigned char> brotli(std::string_view text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Runs the main loop until `done` or the time-out; false on the time-out. A short limit with a
// `done` that never holds runs the loop that long, for what must not happen in that time.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = kFailureBound) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The value of a page script, running the main loop until it answers.
inline Result<Json> run_in_page(App& app, const std::string& body) {
  std::optional<Result<Json>> result;
  app.evaluate(body, [&](Result<Json> r) { result = std::move(r); });
  if (!pump_until([&] { return result.has_value(); })) return fail("the page did not answer");
  return std::move(*result);
}

// Starts the app and runs the main loop until its page has loaded; false, with the test failed,
// when it does not.
inline bool start_and_load(App& app) {
  if (auto started = app.start(); !started) {
    ADD_FAILURE() << started.error();
    return false;
  }
  if (!pump_until([&] {
        auto* view = app.impl().main.view;
        return view && !webkit_web_view_is_loading(view) &&
               app.view_uri() == "tarnwick://localhost/";
      })) {
    ADD_FAILURE() << "the page did not load: " << app.view_uri();
  }
  return true;
}

// The value of a page script; a failed script fails the test and gives null.
inline Json page_value(App& app, const std::string& body) {
  auto r = run_in_page(app, body);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : Json();
}

}  // namespace tw::test
