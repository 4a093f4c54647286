// The command line of a Windows program: the arguments joined into the one
// text that the program's C runtime (and CommandLineToArgvW) splits back into
// argv. Pure text rules, built and tested on every platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ivz::platform {

// One argument: wrapped in double quotes when it is empty or holds a space, a
// tab or one of `also_quote`. A double quote is written as a backslash and the
// quote, with the backslashes directly before it doubled; when the argument
// is wrapped, backslashes at its end are doubled before the closing quote.
std::string quote_windows_argument(std::string_view argument, std::string_view also_quote = {});

// The program, always in quotes (the runtime takes the first word up to the
// closing quote as it is), then each argument quoted as above.
std::string windows_command_line(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments);

}  // namespace ivz::platform
