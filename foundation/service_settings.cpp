#include "foundation/service_settings.h"

#include "foundation/text_helpers.h"
#include "runtime/files.h"
#include "runtime/ini.h"

namespace lark {

std::string config_path() { return rt::join_path(rt::program_folder(), "Config.ini"); }

std::string service_setting(std::string_view key, std::string_view default_value) {
  return rt::ini_read(config_path(), "服务", key, default_value);
}

std::string service_host(std::string_view key, std::string_view default_host) {
  std::string value = trim_blanks(service_setting(key, default_host));
  return value.empty() ? std::string(default_host) : value;
}

rt::IniWritten set_service_setting(std::string_view key, std::string_view value) {
  return rt::ini_write(config_path(), "服务", key, value);
}

rt::IniWritten write_program_setting(std::string_view key, std::string_view value) {
  return rt::ini_write(config_path(), "设置", key, value);
}

std::string setting_not_saved_text() { return "设置保存失败，无法写入设置文件：" + config_path(); }

std::string setting_not_saved_text(const rt::IniWritten& failed) {
  return failed.failure.empty() ? setting_not_saved_text() : failed.failure;
}

}  // namespace lark
