// The GTK 3 / WebKitGTK backend of the shell: opens the configured windows,
// serves the app scheme and the command transport, and runs the main loop
// until the last window is closed.
#pragma once

#include <functional>
#include <string>

namespace ivz {
class App;
}

namespace ivz::gtk {

// Runs on the main thread once the services have started; returns the loop's
// exit status (0 when the last window closed).
int run(App& app);

// Whether the loop is ending (its last window has closed), from any thread.
bool loop_is_ending();

// Asks the main loop to present (raise and focus) the open windows, from any
// thread; `done` runs on the main thread once it has.
void request_present(std::function<void()> done);

// Shows why the client cannot start in a small native error dialog and waits
// until it is closed; does nothing when no display can be opened. For the
// main thread, before the loop runs.
void show_start_failure(const std::string& reason);

}  // namespace ivz::gtk
