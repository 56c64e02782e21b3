// Hosts, application credentials and built-in passwords live in section "服务"
// of "Config.ini", with the values the program has always used as defaults,
// so a seller (or a test) can point them elsewhere.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/ini.h"

namespace lark {

// "<program folder>/Config.ini".
std::string config_path();

// Value of `key` in section "服务", or `default_value` when it is not set.
std::string service_setting(std::string_view key, std::string_view default_value = {});
// A host or domain setting of section "服务": its value without surrounding
// blanks, or `default_host` when that leaves nothing (a host of "" would match
// every URL and name none).
std::string service_host(std::string_view key, std::string_view default_host);
// Stores a value in section "服务"; false, saying why, when the file cannot be written.
[[nodiscard]] rt::IniWritten set_service_setting(std::string_view key, std::string_view value);

// Stores a value in section "设置"; false, saying why, when the file cannot be written.
[[nodiscard]] rt::IniWritten write_program_setting(std::string_view key, std::string_view value);
// What the seller is told of a settings write that failed: why it did
// (another program holds the file, it cannot be read, it cannot be written),
// naming the file; for a file that cannot be read, with what that means and
// what to do (with_unreadable_settings_advice).
std::string setting_not_saved_text(const rt::IniWritten& failed);
// Every window's word on a settings write that failed: `show` gets
// setting_not_saved_text the first time a write to the settings file failed
// in this run, and nothing after, as the next clicks would only repeat it.
void tell_setting_not_saved(const rt::IniWritten& failed,
                            const std::function<void(const std::string&)>& show);

// `why` the settings file cannot be read, with what it means for the seller:
// products and shops are off, and stay off until the file (the line `why`
// names) is mended.
std::string with_unreadable_settings_advice(const std::string& why);

}  // namespace lark
