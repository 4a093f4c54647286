// The parsers' work grows linearly with their input. Counted, not timed:
// ivz-parser-work runs every case of work_cases.h under callgrind once at
// its base size and once at kScale times it, and callgrind counts the
// instructions of each parser run alone. Counts do not depend on the
// machine's load; a quadratic parser's count grows about kScale² times.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/process.h"
#include "tests/linear/work_cases.h"

namespace ivz::work {

// A case is named by its name in GoogleTest's messages.
void PrintTo(const WorkCase& work_case, std::ostream* out) { *out << work_case.name; }

namespace {

namespace fs = std::filesystem;

// How much larger the second input is.
constexpr int kScale = 8;
// Linear work grows about kScale (8) times, n log n a little more, quadratic
// kScale² (64) times.
constexpr double kMaxRatio = 16;
// Less than this and the growth did not reach the parser (it stopped early,
// or the input did not grow): the case would hold nothing.
constexpr double kMinRatio = 4;
// A generous limit on one callgrind run of the whole table.
constexpr int kRunLimitSeconds = 300;
// The C library copies and fills large blocks with one repeated instruction,
// which callgrind counts once per byte, and small ones with vector loops: a
// copy's count would jump where an input crosses that size. With these
// thresholds past any input, every copy counts alike.
constexpr const char* kCopyTunables =
    "glibc.cpu.x86_rep_movsb_threshold=1073741824:glibc.cpu.x86_rep_stosb_threshold=1073741824";

struct CaseWork {
  std::size_t bytes = 0;           // the input's size
  std::uint64_t instructions = 0;  // counted in the parser's run
};
using TableWork = std::map<std::string, CaseWork, std::less<>>;

// The count of one callgrind file: its "totals:" line.
Result<std::uint64_t> instructions_in(const fs::path& file) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("totals: ")) return std::stoull(line.substr(8));
  }
  return make_error("no totals in " + file.string());
}

// Every case's input size and instruction count at `scale`: the driver's
// "NAME BYTES" lines, and the count file written as the case's run
// returned (numbered from 1 in the driver's order).
Result<TableWork> count_table(int scale, const fs::path& dir) {
  const fs::path out = dir / ("work-" + std::to_string(scale));
  const auto run = platform::run_process(
      IVZ_TIMEOUT,
      {std::to_string(kRunLimitSeconds), IVZ_VALGRIND, "--tool=callgrind", "-q",
       std::string("--toggle-collect=") + kMeasuredFunction,
       std::string("--dump-after=") + kDumpFunction, "--callgrind-out-file=" + out.string(),
       IVZ_PARSER_WORK, std::to_string(scale)});
  if (!run) return make_error(run.error());
  if (run->exit_status != 0) {
    return make_error("the driver ended with " + std::to_string(run->exit_status) + ":\n" +
                      run->output);
  }
  // The driver runs the cases in table order; a line of valgrind's own (a
  // warning) may come between its lines.
  const auto& cases = work_cases();
  TableWork table;
  std::istringstream lines(run->output);
  for (std::string line; table.size() < cases.size() && std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name;
    CaseWork work;
    if (!(fields >> name >> work.bytes) || name != cases[table.size()].name) continue;
    const auto part = out.string() + "." + std::to_string(table.size() + 1);
    IVZ_TRY(instructions, instructions_in(part));
    work.instructions = instructions;
    table.emplace(std::move(name), work);
  }
  if (table.size() != cases.size()) {
    return make_error("the driver ran " + std::to_string(table.size()) + " of " +
                      std::to_string(cases.size()) + " cases:\n" + run->output);
  }
  return table;
}

struct Measured {
  Result<TableWork> base = make_error("not run");
  Result<TableWork> scaled = make_error("not run");
};

class LinearWork : public testing::TestWithParam<WorkCase> {
 protected:
  // One pair of callgrind runs for the whole table, both at once.
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "ivz-linear-work-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    ::setenv("GLIBC_TUNABLES", kCopyTunables, 1);  // read by the driver at its start
    auto base = std::async(std::launch::async, count_table, 1, dir);
    auto scaled = std::async(std::launch::async, count_table, kScale, dir);
    measured_.emplace(Measured{base.get(), scaled.get()});
    fs::remove_all(dir);
  }
  static void TearDownTestSuite() { measured_.reset(); }

  static inline std::optional<Measured> measured_;
};

TEST_P(LinearWork, GrowsLinearly) {
  ASSERT_TRUE(measured_.has_value());
  ASSERT_TRUE(measured_->base.ok()) << measured_->base.error();
  ASSERT_TRUE(measured_->scaled.ok()) << measured_->scaled.error();
  const std::string name(GetParam().name);
  const CaseWork& base = measured_->base->at(name);
  const CaseWork& scaled = measured_->scaled->at(name);
  ASSERT_GT(base.instructions, 0u) << name;
  const double ratio =
      static_cast<double>(scaled.instructions) / static_cast<double>(base.instructions);
  std::printf("%-34s %7zu -> %7zu bytes, %10llu -> %11llu instructions, ratio %6.2f\n",
              name.c_str(), base.bytes, scaled.bytes,
              static_cast<unsigned long long>(base.instructions),
              static_cast<unsigned long long>(scaled.instructions), ratio);
  RecordProperty("ratio", std::to_string(ratio));
  EXPECT_GE(scaled.bytes, base.bytes * (kScale - 1)) << name << ": the input did not grow";
  EXPECT_GE(ratio, kMinRatio) << name << ": the parser's work did not grow with its input";
  EXPECT_LT(ratio, kMaxRatio) << name << ": " << kScale << " times the input cost " << ratio
                              << " times the instructions";
}

INSTANTIATE_TEST_SUITE_P(Parsers, LinearWork, testing::ValuesIn(work_cases()),
                         [](const testing::TestParamInfo<WorkCase>& info) {
                           std::string name(info.param.name);
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace ivz::work
