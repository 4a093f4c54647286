// ivz-parser-work SCALE: runs every case of work_cases.h once on an input of
// SCALE times its units, and prints "NAME BYTES" for each. Under callgrind
// with --toggle-collect=kMeasuredFunction and --dump-after=kDumpFunction,
// each case's parser run gets a count file of its own, in table order.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/linear/work_cases.h"

namespace ivz::work {

// Keeps every result alive, so no run can be optimised away.
volatile std::size_t g_sink = 0;

// Callgrind counts the instructions of this call only.
[[gnu::noinline]] std::size_t measured_run(const WorkCase& work_case, const std::string& input) {
  return work_case.run(input);
}

// Callgrind writes the count of the call above when this one returns. The
// store after the call keeps it a call of its own, never a jump.
[[gnu::noinline]] void run_case(const WorkCase& work_case, const std::string& input) {
  g_sink = g_sink + measured_run(work_case, input);
}

}  // namespace ivz::work

int main(int argc, char** argv) {
  const long scale = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (scale <= 0) {
    std::fprintf(stderr, "usage: ivz-parser-work SCALE\n");
    return 2;
  }
  for (const auto& work_case : ivz::work::work_cases()) {
    const std::string input = work_case.build(work_case.units * static_cast<std::size_t>(scale));
    // One small run first, outside the count: what a parser sets up once per
    // process (tables, compiled patterns) is not the input's work.
    ivz::work::g_sink = ivz::work::g_sink + work_case.run(work_case.build(1));
    ivz::work::run_case(work_case, input);
    std::printf("%.*s %zu\n", static_cast<int>(work_case.name.size()), work_case.name.data(),
                input.size());
  }
  return 0;
}
