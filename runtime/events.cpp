#include "runtime/events.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <thread>

namespace rt {
namespace {
const std::thread::id g_first_thread = std::this_thread::get_id();
}

bool on_window_thread() {
  if (auto* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
  return std::this_thread::get_id() == g_first_thread;
}

void process_events() {
  if (QCoreApplication::instance() && on_window_thread())
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void wait_pumping(long long microseconds) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + std::chrono::microseconds(microseconds < 0 ? 0 : microseconds);
  if (!(QCoreApplication::instance() && on_window_thread())) {
    std::this_thread::sleep_until(until);
    return;
  }
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto now = clock::now();
    if (now >= until) break;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now);
    std::this_thread::sleep_for(std::min(left, std::chrono::microseconds(1000)));
  }
}

}  // namespace rt
