// Hands work to the GTK main loop from any thread. Tasks run in the order
// they were posted.
#pragma once

#include <functional>

namespace ivz::gtk {

void post_to_main(std::function<void()> task);

// Whether the caller is the main loop's own thread, running that loop.
bool on_main_thread();

}  // namespace ivz::gtk
