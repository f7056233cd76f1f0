// SIGTERM and SIGINT (a session logging out, a package manager, Ctrl+C in a terminal) end the
// program as closing its window does: the event loop returns, the automatic backup runs when due,
// the store closes, and the exit status is 0. From any point: before the main loop, while a modal
// dialog or a progress window is open, during the first-open index build (see termination.h).
#pragma once

void quitOnTerminationSignals();
