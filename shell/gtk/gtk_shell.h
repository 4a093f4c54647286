// The GTK 3 / WebKitGTK backend of the shell: opens the configured windows,
// serves the app scheme and the command transport, and runs the main loop
// until the last window is closed.
#pragma once

namespace ivz {
class App;
}

namespace ivz::gtk {

// Runs on the main thread once the services have started; returns the loop's
// exit status (0 when the last window closed).
int run(App& app);

}  // namespace ivz::gtk
