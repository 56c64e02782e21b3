// Worker threads for the main list's commands (soft deletion, selecting,
// removing rows). Each job runs on its own thread and reaches the window only
// through runtime/forms handles, which do nothing once the window is gone.
#pragma once

#include <functional>

namespace lark {

void start_store_job(std::function<void()> work);
int running_store_jobs();
// Waits until no job runs (pumping on the window thread); false on timeout.
bool wait_store_jobs(int timeout_ms);

}  // namespace lark
