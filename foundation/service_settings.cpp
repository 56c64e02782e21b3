/*
 * Reads and writes keys of the program folder's Config.ini through runtime/ini.h, in sections "服务"
 * and "设置", and turns a failed write into the text shown to the seller. The path is rebuilt from
 * rt::program_folder on every call.
 */
#include "foundation/service_settings.h"

#include <set>

#include "foundation/text_helpers.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "runtime/ini.h"

namespace lark {

std::string config_path() { return rt::join_path(rt::program_folder(), "Config.ini"); }

std::string service_setting(std::string_view key, std::string_view default_value) {
  return rt::ini_read(config_path(), "服务", key, default_value);
}

std::string service_host(std::string_view key, std::string_view default_host) {
  std::string value = trim_blanks(service_setting(key, default_host));
  // A value of only blanks, such as "  ", trims to "" and also gives the default.
  return value.empty() ? std::string(default_host) : value;
}

rt::IniWritten set_service_setting(std::string_view key, std::string_view value) {
  return rt::ini_write(config_path(), "服务", key, value);
}

rt::IniWritten write_program_setting(std::string_view key, std::string_view value) {
  return rt::ini_write(config_path(), "设置", key, value);
}

std::string setting_not_saved_text(const rt::IniWritten& failed) {
  // An empty failure reason still yields a message that names the file.
  if (failed.failure.empty()) return "设置保存失败，无法写入设置文件：" + config_path();
  // A file that cannot be read holds the stores' keys too: say what is off.
  if (failed.failure == rt::ini_unreadable(config_path()))
    return with_unreadable_settings_advice(failed.failure);
  return failed.failure;
}

void tell_setting_not_saved(const rt::IniWritten& failed,
                            const std::function<void(const std::string&)>& show) {
  static rt::Guarded<std::set<std::string>> told;
  // insert returns true only for the first failure with this path in the run; the check and insert
  // run inside told.with, and a null show still uses up that one report.
  if (!told.with([](std::set<std::string>& files) { return files.insert(config_path()).second; })) return;
  if (show) show(setting_not_saved_text(failed));
}

std::string with_unreadable_settings_advice(const std::string& why) {
  return why +
         "\n商品数据和店铺数据的密码都在这个文件里：改正之前，程序不打开、不新建、不保存商品数据和店铺数据，"
         "设置也无法保存。请按上面所说改正这个文件，然后重新启动程序。";
}

}  // namespace lark
