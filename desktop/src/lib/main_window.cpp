/*
 * Strips window "main" of its frame and browser keys, ignoring both results.
 */
#include "lib/main_window.hpp"

namespace tw {

Status setup_main_window(App& app) {
  if (app.has_window("main")) (void)app.set_decorations("main", false);
  if (app.has_window("main")) (void)app.disable_browser_accelerator_keys("main");
  return {};
}

}  // namespace tw
