// The one step of an atomic replacement that differs between systems: the
// flushed temporary file takes the target's name, old readers undisturbed.
// Used by files_common.cpp; files.cpp and files_windows.cpp implement it.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace ivz::platform {

// Renames `temporary` over `file`. On failure both are as they were; the
// error is the system's text. Whatever else it makes beside them, in any
// outcome, bears a replacement name (replacement_names.h), so that what a
// crash leaves is the clean-up's to remove.
Result<void> rename_over(const std::filesystem::path& temporary, const std::filesystem::path& file);

}  // namespace ivz::platform
