// Reading a file that an unprivileged caller names to a program running as
// root: only a regular file is read, never through a symbolic link, never
// blocking on a FIFO or touching a device, and never more than a limit. The
// size is checked before the first byte is read, and everything is read from
// the one descriptor that was checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace ivz {

// The whole content of `path`. Fails with "PATH is not a regular file"
// (a link, FIFO, socket, device or directory), "PATH is larger than LIMIT
// bytes" (before a byte is read), "PATH grew past LIMIT bytes while it was
// read", or "cannot read PATH: REASON".
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace ivz
