#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

#include "runtime/events.h"
#include "runtime/exit_events.h"
#include "runtime/forms_internal.h"

namespace rt::detail {
namespace {

std::atomic<bool> g_gone{false};
int g_programmatic = 0;  // window thread only

// Calls for the window thread wait in our own queue, guarded by a std::mutex,
// so that what a worker hands over is published by a lock that thread checkers
// see (the window system's own queue locks are invisible to them). Each queued
// call has one wake-up event, so nested loops (a modal box) keep draining it.
std::mutex g_queue_mutex;
std::deque<std::function<void()>> g_queue;
// Wakes a window thread idling in a wait, so a worker's call is answered at
// once rather than at the wait's next poll.
std::condition_variable g_queue_cv;

void run_next() {
  std::function<void()> fn;
  {
    std::lock_guard lock(g_queue_mutex);
    if (g_queue.empty()) return;
    fn = std::move(g_queue.front());
    g_queue.pop_front();
  }
  fn();
}

// Lives on the window thread; each wake-up runs one queued call. The wake-up
// is a queued slot call, so its event is made inside the window system's own
// library: an event a worker built with `new` would be our memory handed over
// through the window system's queue lock, which thread checkers cannot see,
// and the program's event filters (the key filter) read every event.
class QueueReceiver : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void wake() { run_next(); }
};
QueueReceiver* g_receiver = nullptr;  // guarded by g_queue_mutex; lives on the window thread

void enqueue(std::function<void()> fn) {
  std::lock_guard lock(g_queue_mutex);
  g_queue.push_back(std::move(fn));
  g_queue_cv.notify_all();
  // Woken under the lock, so shutdown cannot delete the receiver in between.
  if (g_receiver) {
    QMetaObject::invokeMethod(g_receiver, "wake", Qt::QueuedConnection);
  } else if (!g_gone) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &run_next, Qt::QueuedConnection);
  }
}

bool direct() { return QCoreApplication::instance() == nullptr || on_window_thread(); }

// After shutdown the windows may still exist as objects with no window system
// behind them: a worker must not run on them, on its own thread least of all.
bool refused() { return (g_gone || window_events_ended()) && !on_window_thread(); }

struct Pending {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool cancelled = false;
};

}  // namespace

void mark_window_thread_gone() { g_gone = true; }

void start_window_queue() {
  std::lock_guard lock(g_queue_mutex);
  if (!g_receiver && QCoreApplication::instance()) g_receiver = new QueueReceiver;
}
void stop_window_queue() {
  QueueReceiver* receiver = nullptr;
  {
    std::lock_guard lock(g_queue_mutex);
    std::swap(receiver, g_receiver);
  }
  delete receiver;
}

void post(std::function<void()> fn) {
  if (refused()) return;
  if (direct()) {
    fn();
    return;
  }
  enqueue(std::move(fn));
}

bool run_blocking(const std::function<void()>& fn) {
  if (refused()) return false;
  if (direct()) {
    fn();
    return true;
  }
  auto pending = std::make_shared<Pending>();
  // The call keeps the lock while it runs, so a waiter that gives up (window
  // thread gone) can never leave it running on a dead stack frame.
  enqueue([pending, &fn] {
    std::unique_lock lock(pending->m);
    if (pending->cancelled) return;
    fn();
    pending->done = true;
    pending->cv.notify_all();
  });
  std::unique_lock lock(pending->m);
  while (!pending->done) {
    pending->cv.wait_for(lock, std::chrono::milliseconds(20));
    if (!pending->done && (g_gone || window_events_ended())) {
      pending->cancelled = true;
      return false;
    }
  }
  return true;
}

namespace {
bool window_system_up() { return QCoreApplication::instance() != nullptr; }
bool is_window_thread() {
  auto* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}
// Runs the calls queued so far without waiting for their wake-ups. Inside the
// delivery of one posted event (a window's deferred deletion, whose destroyed
// handler joins the window's jobs) a nested pass of the window system can find
// nothing to dispatch even though later wake-ups of that same batch are still
// pending; a worker blocked on its call would then never be answered.
void run_queued() {
  std::size_t n = 0;
  {
    std::lock_guard lock(g_queue_mutex);
    n = g_queue.size();
  }
  while (n-- > 0) run_next();
}
void pump(int max_ms) {
  if (max_ms < 0)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  else
    QCoreApplication::processEvents(QEventLoop::AllEvents, max_ms);
  run_queued();
}
void idle(long long microseconds) {
  std::unique_lock lock(g_queue_mutex);
  g_queue_cv.wait_for(lock, std::chrono::microseconds(microseconds), [] { return !g_queue.empty(); });
}
const WindowThreadHooks g_hooks{window_system_up, is_window_thread, pump, post, run_blocking, idle};
}  // namespace

void install_window_thread_hooks() { rt::detail::install_window_thread_hooks(&g_hooks); }

bool programmatic() { return g_programmatic > 0; }
Programmatic::Programmatic() { ++g_programmatic; }
Programmatic::~Programmatic() { --g_programmatic; }

}  // namespace rt::detail

#include "forms_thread.moc"
