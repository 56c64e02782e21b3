// Jobs of the main list's commands (soft deletion, selecting, removing rows):
// each runs on its own worker, owned by the main window, so closing the window
// stops and joins it and nothing of it lands in a window that has gone.
#pragma once

#include <functional>
#include <string>

namespace lark {

void start_store_job(std::function<void()> work, std::string name);
int running_store_jobs();
// Waits until no job runs (pumping on the window thread); false on timeout.
bool wait_store_jobs(int timeout_ms);

}  // namespace lark
