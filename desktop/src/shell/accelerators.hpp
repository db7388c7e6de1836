// The browser's own keys, which the web view must not act on once the window is set up:
// reload, back and forward, zoom, the inspector, find, print and view-source. Keys for moving
// around and editing text are not among them.
#pragma once

namespace tw {

// `keyval` is a GDK key value, `modifiers` a GdkModifierType mask.
bool is_browser_accelerator(unsigned keyval, unsigned modifiers);

}  // namespace tw
