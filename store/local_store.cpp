/*
 * Holds the store's process-wide pieces: the one LocalStore and its working folders, the message
 * box and clock hooks, and the settings the stores read, each held in an rt::Guarded and set from
 * outside. Every message goes through show_store_message, which always logs the text and shows it
 * only once a box is installed. Settings warnings pass first_telling first, so each distinct text
 * is shown at most once per run.
 */
#include "store/local_store.h"

#include <chrono>
#include <set>

#include "foundation/service_settings.h"
#include "foundation/time_and_files.h"
#include "runtime/files.h"
#include "runtime/guarded.h"
#include "runtime/hooks.h"
#include "runtime/ini.h"
#include "runtime/program_log.h"
#include "store/local_store_settings.h"
#include "store/unreadable_settings.h"

namespace lark {
namespace {

rt::Hook<StoreMessageBox> g_message_box{"set_store_message_box"};
rt::Guarded<std::function<std::int64_t()>> g_clock;
rt::Guarded<StoreSettings> g_settings;

}  // namespace

void LocalStore::make_working_folders() {
  const std::string home = rt::program_folder();
  for (const char* name : {"goods", "download", "categories", "temp", "shop"})
    ensure_directory(rt::join_path(home, name));
}

void LocalStore::make_image_folder(std::string_view name) {
  std::string folder = store_settings().image_save_folder;
  // An empty setting means the download folder. `name` is appended with no separator added, and
  // the default already ends in "/".
  if (folder.empty()) folder = rt::program_folder() + "/download/";
  ensure_directory(folder + std::string(name));
}

long long text_to_int64(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // A sign counts only right after the leading blanks, so "-12" reads -12, "12abc" reads 12 and
  // "abc" reads 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits stop once n passes 2^62/10, checked before multiplying, so n*10+9 stays under 2^63.
    // Twenty nines read as eighteen nines.
    if (n > (1LL << 62) / 10) break;
    n = n * 10 + (text[i] - '0');
  }
  return negative ? -n : n;
}

LocalStore& local_store() {
  static LocalStore store;
  return store;
}

void set_store_message_box(StoreMessageBox show) { g_message_box.set(std::move(show)); }

void show_store_message(std::string_view text) {
  // Damage and failures of the data files are what a helper asks about first.
  rt::log_line("数据文件：" + std::string(text));
  if (StoreMessageBox show = g_message_box.get()) show(text);
}

std::string unreadable_settings() { return rt::ini_unreadable(config_path()); }

namespace {

// True the first time `text` is to be told in this run: each is told once.
bool first_telling(rt::Guarded<std::set<std::string>>& told, const std::string& text) {
  // The set's insert reports false for a text already in it, and an empty text is never told.
  return !text.empty() && told.with([&](auto& said) { return said.insert(text).second; });
}

rt::Guarded<std::set<std::string>> g_told_unreadable, g_told_repeats;

}  // namespace

void tell_unreadable_settings(const std::string& why) {
  if (first_telling(g_told_unreadable, why)) show_store_message(with_unreadable_settings_advice(why));
}

void tell_repeated_settings() {
  const std::string repeats = rt::ini_repeats(config_path());
  if (first_telling(g_told_repeats, repeats)) show_store_message(repeats);
}

std::int64_t store_unix_ms() {
  // An installed clock takes precedence; set_store_clock with an empty function returns to the
  // system clock.
  if (auto clock = g_clock.get()) return clock();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void set_store_clock(std::function<std::int64_t()> unix_ms) { g_clock.set(std::move(unix_ms)); }

StoreSettings store_settings() { return g_settings.get(); }

void set_store_settings(const StoreSettings& settings) { g_settings.set(settings); }

}  // namespace lark
