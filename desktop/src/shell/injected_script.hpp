// The script the shell puts into the app's page before the page's own scripts run: the global
// window.__TARNWICK__ (invoke, callbacks, the window label) and the drag-region handler.
#pragma once

#include <string>
#include <string_view>

namespace tw {

// The script text with the launch token and the window label written in.
std::string injected_script(std::string_view token, std::string_view window_label);

}  // namespace tw
