// The shop manager: the shops of the shop store with the state of their
// authorisation; switching the current shop, authorising one again, adding
// and removing shops. Closing (Esc or the close box) destroys it; the next
// opener loads it again from the store.
#pragma once

#include <string>
#include <vector>

#include "runtime/forms.h"

namespace lark {

inline constexpr const char* kShopListUnit = "超级列表框_店铺列表";

const std::vector<rt::UnitSpec>& shop_manager_window_units();
// The main window's shop buttons, which open the shop manager.
const std::vector<rt::UnitSpec>& shop_button_units();
// Binds the main window's shop buttons and its two login timers.
void bind_shop_manager_openers(const rt::Window& main_window);

// Loads the window (not modal) owned by `owner`, or brings the loaded one to
// the front.
rt::Window open_shop_manager(const rt::Window* owner);
rt::Window shop_manager_window();

// The created event's worker and its work.
void fill_shop_list_thread();
void fill_shop_list();
// 切换店铺 and the list's double click.
void switch_shop();

// After a registration: the current shop's row, appended (`added`) or
// updated in place where the list shows that shop already.
void show_registered_shop(bool added);

}  // namespace lark
