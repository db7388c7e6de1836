#include "shell/accelerators.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>

namespace tw {

bool is_browser_accelerator(unsigned keyval, unsigned modifiers) {
  const unsigned mods =
      modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
  const bool ctrl = mods & GDK_CONTROL_MASK;
  const bool alt = mods & GDK_MOD1_MASK;
  const bool shift = mods & GDK_SHIFT_MASK;
  const unsigned key = gdk_keyval_to_lower(keyval);
  switch (key) {
    case GDK_KEY_F5:   // reload
    case GDK_KEY_F12:  // inspector
    case GDK_KEY_F3:   // find again
    case GDK_KEY_Back:
    case GDK_KEY_Forward:
    case GDK_KEY_Refresh:
    case GDK_KEY_Reload:
    case GDK_KEY_ZoomIn:
    case GDK_KEY_ZoomOut:
      return true;
    case GDK_KEY_Left:
    case GDK_KEY_Right:
    case GDK_KEY_Home:
      return alt && !ctrl;  // back, forward, home page; plain and Ctrl arrows move the caret
    case GDK_KEY_r:
    case GDK_KEY_p:
    case GDK_KEY_f:
    case GDK_KEY_g:
    case GDK_KEY_u:
    case GDK_KEY_bracketleft:
    case GDK_KEY_bracketright:
      return ctrl && !alt;  // reload, print, find, find again, view source, back, forward
    case GDK_KEY_i:
    case GDK_KEY_j:
      return ctrl && shift;  // inspector, console
    case GDK_KEY_c:
      return ctrl && shift;  // inspect element; Ctrl+C alone copies
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_minus:
    case GDK_KEY_0:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_KP_0:
      return ctrl;  // zoom
    default:
      return false;
  }
}

}  // namespace tw
