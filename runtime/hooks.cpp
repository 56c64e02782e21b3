/*
 * Keeps a process-wide registry of hook names, each mapped to a check that tells whether that hook
 * is installed, plus the report function and the quiet counters used by tests. One mutex guards
 * the whole registry. Functions that call out (the report, the installed checks) copy what they
 * need under the lock and call after releasing it.
 */
#include "runtime/hooks.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace rt {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::function<bool()>, std::less<>> hooks;
  std::function<void(std::string_view)> report;
  // Counted per name, so nested scopes naming the same hook stay quiet until the last one ends.
  std::map<std::string, int, std::less<>> quiet;  // name -> scopes naming it
  int quiet_all = 0;
};

// Never destroyed: hooks of other translation units unregister during exit.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

}  // namespace

void detail::register_hook(std::string_view name, std::function<bool()> installed) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // A second hook with the same name replaces the first one's check.
  r.hooks.insert_or_assign(std::string(name), std::move(installed));
}

void detail::unregister_hook(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.hooks.find(name); it != r.hooks.end()) r.hooks.erase(it);
}

void detail::report_unset_hook(std::string_view name) {
  Registry& r = registry();
  std::function<void(std::string_view)> report;
  {
    std::lock_guard lock(r.mutex);
    if (r.quiet_all > 0 || r.quiet.contains(name)) return;
    // Copied so the report runs outside the lock; a report that reads a hook or swaps the report
    // would otherwise lock the registry again.
    report = r.report;
  }
  if (report) report(name);
}

std::vector<std::string> unset_hooks() {
  std::vector<std::pair<std::string, std::function<bool()>>> hooks;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The checks run after the lock is released, since each one takes its own hook's lock.
    hooks.assign(r.hooks.begin(), r.hooks.end());
  }
  std::vector<std::string> unset;
  for (const auto& [name, installed] : hooks)
    if (!installed()) unset.push_back(name);
  return unset;
}

namespace testing {

std::function<void(std::string_view name)> report_unset_hooks(
    std::function<void(std::string_view name)> report) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::swap(r.report, report);
  return report;
}

QuietHooks::QuietHooks(std::initializer_list<std::string_view> names)
    : names_(names.begin(), names.end()), all_(names.size() == 0) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (all_) ++r.quiet_all;
  for (const std::string& name : names_) ++r.quiet[name];
}

QuietHooks::~QuietHooks() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (all_) --r.quiet_all;
  for (const std::string& name : names_)
    if (auto it = r.quiet.find(name); it != r.quiet.end() && --it->second == 0) r.quiet.erase(it);
}

}  // namespace testing
}  // namespace rt
