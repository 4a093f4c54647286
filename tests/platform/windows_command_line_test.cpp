// The Windows command line as text: each argument quoted so that the
// program's runtime splits it back unchanged (the Windows suite checks that
// split on the real runtime).
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ivz::platform {
namespace {

TEST(WindowsCommandLineTest, QuotesOnlyWhatTheRuntimeWouldSplitOrUnescape) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"plain", "plain"},
      {"a b", R"("a b")"},
      {"tab\there", "\"tab\there\""},
      {"q\"uote", R"(q\"uote)"},
      {"back\\\\slash", R"(back\\slash)"},
      {"trailing\\", R"(trailing\)"},
      {"C:\\My Files\\", R"("C:\My Files\\")"},
      {"a\\\\\"b c", R"("a\\\\\"b c")"},
      {"/flag", "/flag"},
  };
  for (const auto& [argument, quoted] : cases) {
    EXPECT_EQ(quote_windows_argument(argument), quoted) << argument;
  }
  EXPECT_EQ(quote_windows_argument("/flag", "/"), R"("/flag")");
}

TEST(WindowsCommandLineTest, TheProgramIsAlwaysQuotedAndEachArgumentFollows) {
  EXPECT_EQ(windows_command_line("C:\\Program Files\\DOD Ivoreze\\app.exe", {"a b", "", "c"}),
            R"("C:\Program Files\DOD Ivoreze\app.exe" "a b" "" c)");
  EXPECT_EQ(windows_command_line("C:\\app.exe", {}), R"("C:\app.exe")");
}

}  // namespace
}  // namespace ivz::platform
