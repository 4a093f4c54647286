/*
 * Joins prefix, message and newline before writing, so the line goes out in one piece.
 */
#include "base/diagnostic.h"

#include <cstdio>
#include <string>

namespace ivz {

void report_diagnostic(std::string_view message) {
  const std::string line = "dod-ivoreze: " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace ivz
