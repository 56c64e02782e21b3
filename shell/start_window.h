// The first window of the program: it applies the skin, makes the working
// folders and hands over to the main window, whose start-up timer closes it.
#pragma once

#include "runtime/forms.h"

namespace lark {

inline constexpr char kProductName[] = "Larkspan";

// Loads the start window (not modal, no owner); the main window is loaded
// from its creation handler.
rt::Window load_start_window();
// The start window while it is loaded, else an empty handle.
rt::Window start_window();

}  // namespace lark
