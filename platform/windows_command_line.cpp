/*
 * Builds a command line that the usual Windows argument parsing splits back into the same
 * arguments.
 */
#include "platform/windows_command_line.h"

namespace ivz::platform {

std::string quote_windows_argument(std::string_view argument, std::string_view also_quote) {
  const bool quoted = argument.empty() || argument.find_first_of(" \t") != std::string_view::npos ||
                      argument.find_first_of(also_quote) != std::string_view::npos;
  std::string out;
  if (quoted) out += '"';
  // Length of the current run of backslashes, already copied to `out`. For \" one is counted, two
  // more are added and the quote follows, giving \\\".
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // The backslashes before a quote are doubled, and the quote escaped.
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out += c;
  }
  if (quoted) {
    // Trailing backslashes would otherwise escape the closing quote.
    out.append(backslashes, '\\');
    out += '"';
  }
  return out;
}

std::string windows_command_line(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments) {
  const auto name = program.u8string();
  // The program name is quoted without escaping, since Windows file names cannot contain quotes
  // and backslashes in the first argument are literal.
  std::string line = "\"" + std::string(name.begin(), name.end()) + "\"";
  for (const std::string& argument : arguments) line += " " + quote_windows_argument(argument);
  return line;
}

}  // namespace ivz::platform
