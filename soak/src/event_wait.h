// Waiting in the GUI thread without stopping it: the capture loop hands every frame to the window
// over a blocking route, so a GUI thread that merely slept would stall the whole program.
#pragma once

#include <functional>

// Serves the GUI thread's events until `done` holds or `timeoutMs` has passed; returns `done`'s
// last answer. A `done` that never holds makes this a pause that keeps the window alive.
bool waitServingEvents(const std::function<bool()> &done, int timeoutMs);
