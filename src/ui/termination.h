// A request to end the program (SIGTERM, SIGINT, a session logging out) that reaches every point of
// it: before the main loop runs, inside a modal dialog, under a progress window. Long work asks
// requested() beside its own cancel and stops as cancelled work does, keeping nothing half done.
#pragma once

namespace termination {
// On the UI thread: remembers the request, closes the open modal dialogs and ends the main loop.
void request();
// From any thread.
bool requested();
} // namespace termination
