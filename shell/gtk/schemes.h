// The two custom schemes: `app` serves the packed page, `ipc` carries the
// page's command calls to the bridge.
#pragma once

#include <webkit2/webkit2.h>

namespace ivz::gtk {

struct ShellState;

void register_schemes(ShellState& shell);

}  // namespace ivz::gtk
