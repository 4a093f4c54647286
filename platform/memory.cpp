/*
 * Shrinks a buffer inward to whole 2 MiB pages and passes that range to madvise.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace ivz::platform {

void prefer_large_pages(const void* start, std::size_t size) {
  constexpr std::uintptr_t kLargePage = 2u << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  // A buffer from 1 to 7 MiB yields 2 to 6 MiB.
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (begin + size) & ~(kLargePage - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace ivz::platform
