// Fatal checks for broken invariants. A failed check reports
// "fatal: [thread NAME] FILE:LINE: MESSAGE" on standard error and aborts at
// once, without unwinding: the state that broke the invariant is not trusted
// to run clean-up code.
#pragma once

#include <string_view>

namespace ivz {

[[noreturn]] void fatal(std::string_view file, int line, std::string_view message);

}  // namespace ivz

#define IVZ_FATAL(message) ::ivz::fatal(__FILE__, __LINE__, (message))

#define IVZ_CHECK(condition, message)        \
  do {                                       \
    if (!(condition)) [[unlikely]] {         \
      ::ivz::fatal(__FILE__, __LINE__, (message)); \
    }                                        \
  } while (false)
