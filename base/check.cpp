/*
 * Builds the report as one string, so it goes out in a single write, then flushes it before
 * aborting, because abort need not flush open streams.
 */
#include "base/check.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/thread_name.h"

namespace ivz {

void fatal(std::string_view file, int line, std::string_view message) {
  const std::string report = "fatal: [thread " + current_thread_name() + "] " +
                             std::string(file) + ":" + std::to_string(line) + ": " +
                             std::string(message) + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace ivz
