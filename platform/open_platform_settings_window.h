// The small dialog that sets the open-platform application: its id, secret
// (shown masked) and authorisation callback, the "服务" keys of "Config.ini"
// a seller would otherwise have to edit by hand. Reached from the shop
// manager and from the message that says they are missing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/forms.h"

namespace lark {

const std::vector<rt::UnitSpec>& open_platform_settings_window_units();

// Shows the dialog over `owner` and returns when it closes: true when the
// values were saved.
bool open_platform_settings_dialog(const rt::Window* owner);

// Checks and stores the three values; empty when stored, else what to tell
// the seller (nothing was changed, or the settings file could not take it).
std::string save_open_platform_settings(std::string_view client_id, std::string_view secret,
                                        std::string_view callback);

// The message when authorising cannot start for want of these settings; it
// names the settings file and its keys.
std::string missing_open_platform_settings_text();

}  // namespace lark
