// The end of the window events among the exit handlers. A library may call
// exit() in the middle of a run (the browser engine does), and what the exit
// handlers end then (a static job group joining its jobs) must not pump
// events into windows that are half taken down.
#pragma once

namespace rt {

// From here on nothing pumps window events (waits only sleep) and a worker's
// call for the window thread is refused, so it never waits for ever.
void end_window_events();
bool window_events_ended();

// Makes the window events end at exit before whatever was made so far is
// destroyed: call it right after making a static whose end waits for jobs.
void end_window_events_at_exit();

}  // namespace rt
