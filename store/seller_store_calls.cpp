/*
 * Gathers the failure messages of nested SellerStoreCall objects on the window thread and tells
 * them when the outermost one ends. Each constructor raises the shared under_way count and takes
 * the new value as its depth. tell queues the message with that depth, its cause and its owner
 * window. When the last destructor brings the count back to 0, tell_untold warns once per cause
 * and records when each was told. met_in_front calls consult that record.
 */
#include "store/seller_store_calls.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "runtime/events.h"
#include "runtime/forms_commands.h"

namespace lark {
namespace {

using Clock = std::chrono::steady_clock;

struct Untold {
  int depth = 0;  // of the call that met it: 1 the outermost
  std::string cause;
  std::string text;
  rt::Window owner;
};

// Window thread only, as every SellerStoreCall is.
struct SellerTelling {
  int under_way = 0;
  std::vector<Untold> untold;
  std::map<std::string, Clock::time_point> told;  // a cause, and when it was last told
};
SellerTelling g_telling;

void tell_untold() {
  // Taken out first, so the next round starts with an empty list.
  std::vector<Untold> untold = std::exchange(g_telling.untold, {});
  // The sort is stable: shallower calls come first and equal depths keep their order. The set then
  // keeps each cause's first entry, the outermost call's words.
  std::stable_sort(untold.begin(), untold.end(),
                   [](const Untold& a, const Untold& b) { return a.depth < b.depth; });
  std::set<std::string> causes;
  for (const Untold& u : untold) {
    if (!causes.insert(u.cause).second) continue;
    // Recorded so a later call that met this cause in front can skip it.
    g_telling.told[u.cause] = Clock::now();
    rt::warn(u.text, u.owner.loaded() ? &u.owner : nullptr);
  }
}

}  // namespace

SellerStoreCall::SellerStoreCall(const rt::Window& owner, Clock::time_point made)
    : owner_(owner), made_(made), depth_(++g_telling.under_way) {}

SellerStoreCall::~SellerStoreCall() {
  if (--g_telling.under_way == 0) tell_untold();
}

void SellerStoreCall::tell(const std::string& text, std::string_view call_cause, bool met_in_front) {
  if (text.empty()) return;
  // Without a cause the text itself stands as the cause, so identical texts are told once.
  const std::string cause = call_cause.empty() ? text : std::string(call_cause);
  if (met_in_front) {
    const auto told = g_telling.told.find(cause);
    // Skipped only when this cause was told at or after the moment this call was made.
    if (told != g_telling.told.end() && told->second >= made_) return;
  }
  g_telling.untold.push_back({depth_, cause, text, owner_});
}

void tell_from_worker(const rt::Window& owner, Clock::time_point made, const std::string& text,
                      std::string_view cause, bool met_in_front) {
  // The call is built and destroyed on the window thread; if no other call is under way there, its
  // destructor tells the message at once.
  rt::run_on_window_thread([&] {
    SellerStoreCall call(owner, made);
    call.tell(text, cause, met_in_front);
  });
}

}  // namespace lark
