// The inputs the work test grows: for each parser that the quick commands
// run on the main loop (and the cookie parsers and the response head's
// headers, which run on workers), an input made of `units` repeated pieces
// and one run of that parser over it.
// work_driver.cpp runs the table under callgrind; linear_work_test.cpp
// compares each case's instruction counts at two sizes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ivz::work {

struct WorkCase {
  std::string_view name;  // "mime.parameters": the parser, then what grows
  std::size_t units;      // pieces at the smaller size; the larger one has kScale times as many
  std::string (*build)(std::size_t units);
  // Runs the parser once and returns something of its result, so that the
  // work cannot be left out.
  std::size_t (*run)(std::string_view input);
};

// Every case, in the order the driver runs them.
const std::vector<WorkCase>& work_cases();

// The driver's two functions, as callgrind patterns of their names: it counts
// only inside the first (--toggle-collect) and writes one count file as each
// call of the second returns (--dump-after).
inline constexpr const char* kMeasuredFunction = "ivz::work::measured_run*";
inline constexpr const char* kDumpFunction = "ivz::work::run_case*";

}  // namespace ivz::work
