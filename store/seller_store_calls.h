// Store calls the seller started from a window (保存, a pick, 复制原商品网址)
// tell their failures through a SellerStoreCall, on the window thread.
//
// A call from the window thread waits pumping (store/store_lock.h), so a
// click handled meanwhile makes its own call inside the first one's wait,
// and one give-up on another program's write can fail them all: each ends
// with that one answer (rt::QueuedLockCall). The seller reads it once. A
// failure is kept until the outermost call under way ends, and then told
// once for each cause, in the words of the outermost call that met it: the
// one the seller started first, whose wait it was. A call that ended with
// the answer of a wait in front (ProductCall::met_in_front) tells nothing
// when that cause was told since the call was made; a call in front that
// told nothing (a read nobody asked for) leaves it to be told.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "runtime/forms.h"

namespace lark {

class SellerStoreCall {
 public:
  // `made`: when the seller asked (a click queued behind a wait is older
  // than its handling).
  explicit SellerStoreCall(const rt::Window& owner,
                           std::chrono::steady_clock::time_point made = std::chrono::steady_clock::now());
  ~SellerStoreCall();
  SellerStoreCall(const SellerStoreCall&) = delete;
  SellerStoreCall& operator=(const SellerStoreCall&) = delete;

  // Tells `text`, what failed followed by the call's cause, of a failed
  // call: its `cause` and whether it met the answer of a wait in front
  // (ProductCall::met_in_front); nothing for an empty text.
  void tell(const std::string& text, std::string_view cause, bool met_in_front);

 private:
  rt::Window owner_;
  std::chrono::steady_clock::time_point made_;
  int depth_;
};

// The failure of a call the seller started at `made` that ran on a worker
// (删除选中), told on the window thread as a SellerStoreCall made then would
// tell it; waits until it has been handed over.
void tell_from_worker(const rt::Window& owner, std::chrono::steady_clock::time_point made,
                      const std::string& text, std::string_view cause, bool met_in_front);

}  // namespace lark
