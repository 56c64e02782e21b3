#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "runtime/events.h"
#include "runtime/forms_internal.h"

namespace rt::detail {
namespace {

std::atomic<bool> g_gone{false};
int g_programmatic = 0;  // window thread only

bool direct() { return QCoreApplication::instance() == nullptr || on_window_thread(); }

struct Pending {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool cancelled = false;
};

}  // namespace

void mark_window_thread_gone() { g_gone = true; }

void post(std::function<void()> fn) {
  if (direct()) {
    fn();
    return;
  }
  if (g_gone) return;
  // Calls queued to one receiver from one thread are delivered in the order posted.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

bool run_blocking(const std::function<void()>& fn) {
  if (direct()) {
    fn();
    return true;
  }
  if (g_gone) return false;
  auto pending = std::make_shared<Pending>();
  // The call keeps the lock while it runs, so a waiter that gives up (window
  // thread gone) can never leave it running on a dead stack frame.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [pending, &fn] {
        std::unique_lock lock(pending->m);
        if (pending->cancelled) return;
        fn();
        pending->done = true;
        pending->cv.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(pending->m);
  while (!pending->done) {
    pending->cv.wait_for(lock, std::chrono::milliseconds(20));
    if (!pending->done && g_gone) {
      pending->cancelled = true;
      return false;
    }
  }
  return true;
}

bool programmatic() { return g_programmatic > 0; }
Programmatic::Programmatic() { ++g_programmatic; }
Programmatic::~Programmatic() { --g_programmatic; }

}  // namespace rt::detail

#include <utility>
namespace rt::detail {
namespace {
std::map<std::pair<const QObject*, std::string>, QMetaObject::Connection> g_bindings;  // window thread only
}
void rebind(QObject* object, const char* key, QMetaObject::Connection connection) {
  auto& slot = g_bindings[{object, key}];
  QObject::disconnect(slot);
  slot = std::move(connection);
}
}  // namespace rt::detail
