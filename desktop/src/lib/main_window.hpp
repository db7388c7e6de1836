// The set-up of the window "main" once the shell has created it: the native frame goes (the
// page draws its own title areas and window buttons) and the web view stops acting on the
// browser's own keys.
#pragma once

#include "platform/result.hpp"
#include "shell/app.hpp"

namespace tw {

// Always succeeds; without a window "main" it changes nothing.
Status setup_main_window(App& app);

}  // namespace tw
