// The main window's frame: creation, the one-shot start-up timer and the
// main window handle other windows reach it by.
#pragma once

#include "runtime/forms.h"
#include "runtime/forms_commands.h"

namespace lark {

// Loads the main window (not modal, no owner). It starts disabled; its
// start-up timer closes the start window and enables it, and reads the shop
// store on a job: until the shop is known (and, with a shop, its session
// checked and its categories loaded) the units that need it stay disabled.
rt::Window load_main_window();
// The main window while it is loaded, else an empty handle.
rt::Window main_window();
// Waits (pumping) until the loaders the start-up timer started, the shop
// check among them, have ended.
void wait_startup_loaders();
// Waits (pumping) until start-up's shop check has ended (at once when none
// was started, or the main window has gone).
void wait_startup_shop_check();

// The main window's product-file dialog (通用对话框1): the initial folder
// "<program folder>/goods" and the product data file filter, set by the
// settings loader; the product import and export open their dialogs with it.
rt::FileDialogOptions product_file_dialog();
void set_product_file_dialog_defaults();

}  // namespace lark
