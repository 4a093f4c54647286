// Anonymous memory files that carry bytes between the host and its web
// process: one side writes the bytes once and seals the file, the other reads
// them into its own buffers or maps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "base/shared_bytes.h"

namespace ivz::gtk {

// A new memory file holding `parts` back to back, sealed against any change;
// the caller owns the descriptor. -1 with errno on failure: the web-process
// module uses this alone, and links nothing of the host.
int write_memory_file(std::span<const std::span<const std::uint8_t>> parts);

// Reads the first `into.size()` bytes of the memory file `fd` into `into`;
// false with errno when it could not. The web-process module fills script's
// buffers with it.
bool read_memory_file_into(int fd, std::span<std::uint8_t> into);

// The bytes of `fd` as consecutive blocks of `lengths`, read in place: the
// blocks share one mapping of the file, which lasts as long as any of them.
// Refused, before anything is mapped, when their sum is over `limit` or is
// not the file's size, or when the file is not sealed against shrinking and
// writing.
Result<std::vector<SharedBytes>> read_memory_file(int fd, std::span<const std::uint64_t> lengths,
                                                  std::size_t limit);

}  // namespace ivz::gtk
