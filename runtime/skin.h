// Skins: numbered style sheets ("forms/skin<n>.qss", compiled in) applied to
// every window of the program, and window transparency.
#pragma once

#include "runtime/forms.h"

namespace rt {

// Applies skin number `n` program-wide; false (and nothing changes) when there is no such skin.
bool apply_skin(int n);
// Whether skin number `n` exists.
bool has_skin(int n);
// Transparency of a window, 0 (invisible) … 255 (opaque); silently nothing where the desktop cannot.
void set_window_alpha(Window& window, int alpha);

}  // namespace rt
