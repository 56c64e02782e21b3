#include "store/local_store.h"

#include <chrono>
#include <mutex>

#include "foundation/time_and_files.h"
#include "runtime/files.h"
#include "store/local_store_settings.h"

namespace lark {
namespace {

std::mutex g_mu;  // guards the hooks and settings below
StoreMessageBox g_message_box;
std::function<std::int64_t()> g_clock;
StoreSettings g_settings;

}  // namespace

void LocalStore::make_working_folders() {
  const std::string home = rt::program_folder();
  for (const char* name : {"goods", "download", "categories", "temp", "shop"})
    ensure_directory(rt::join_path(home, name));
}

void LocalStore::make_image_folder(std::string_view name) {
  std::string folder = store_settings().image_save_folder;
  if (folder.empty()) folder = rt::program_folder() + "/download/";
  ensure_directory(folder + std::string(name));
}

long long text_to_int64(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (n > (1LL << 62) / 10) break;
    n = n * 10 + (text[i] - '0');
  }
  return negative ? -n : n;
}

LocalStore& local_store() {
  static LocalStore store;
  return store;
}

void set_store_message_box(StoreMessageBox show) {
  std::lock_guard lock(g_mu);
  g_message_box = std::move(show);
}

void show_store_message(std::string_view text) {
  StoreMessageBox show;
  {
    std::lock_guard lock(g_mu);
    show = g_message_box;
  }
  if (show) show(text);
}

std::int64_t store_unix_ms() {
  {
    std::lock_guard lock(g_mu);
    if (g_clock) return g_clock();
  }
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void set_store_clock(std::function<std::int64_t()> unix_ms) {
  std::lock_guard lock(g_mu);
  g_clock = std::move(unix_ms);
}

StoreSettings store_settings() {
  std::lock_guard lock(g_mu);
  return g_settings;
}

void set_store_settings(const StoreSettings& settings) {
  std::lock_guard lock(g_mu);
  g_settings = settings;
}

}  // namespace lark
