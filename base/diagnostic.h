// A line on standard error for something the user may want to know about but
// the program goes on after. The client has no log file; these lines and the
// fatal reports are its only diagnostics.
#pragma once

#include <string_view>

namespace ivz {

// Writes "dod-ivoreze: MESSAGE" and a newline to standard error, in one write.
void report_diagnostic(std::string_view message);

}  // namespace ivz
