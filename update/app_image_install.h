// Installing an AppImage release: the client runs from one AppImage file,
// and the new file takes its place in one rename, so that the old program
// stays runnable until the new one is whole on the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "base/result.h"

namespace ivz {

inline constexpr const char* kNotFromAppImageMessage =
    "the release is an AppImage, but this client was not started from an AppImage";

// Writes `bytes` beside `running` under a temporary name, flushes them,
// gives them the mode of `running` and renames them over it. Fails with
// "cannot replace the AppImage PATH: REASON" and `running` unchanged.
// `before_rename` runs once the new file is whole (tests stop there).
Result<void> replace_app_image(const std::filesystem::path& running,
                               std::span<const std::uint8_t> bytes,
                               const std::function<void()>& before_rename = {});

}  // namespace ivz
