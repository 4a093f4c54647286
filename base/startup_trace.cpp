/*
 * Prints a stamped line for a step when tracing is on; the environment is read on the first call
 * only, so later changes have no effect.
 */
#include "base/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace ivz {

void trace_startup(std::string_view step) {
  static const bool enabled = std::getenv("IVZ_TRACE_STARTUP") != nullptr;
  if (!enabled) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const double ms = std::chrono::duration<double, std::milli>(now).count();
  std::fprintf(stderr, "ivz-startup %.3f %.*s\n", ms, static_cast<int>(step.size()), step.data());
}

}  // namespace ivz
