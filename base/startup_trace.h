// Time stamps of the start-up road, for profiling it: with IVZ_TRACE_STARTUP
// set in the environment, each step prints one line to standard error,
// "ivz-startup <milliseconds since the Unix epoch> <step>", which a launcher
// can set beside the time it started the process. Without it, nothing.
#pragma once

#include <string_view>

namespace ivz {

void trace_startup(std::string_view step);

}  // namespace ivz
