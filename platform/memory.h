// Hints to the system about how memory will be used.
#pragma once

#include <cstddef>

namespace ivz::platform {

// Asks for large pages over the part of [start, start + size) that covers
// whole large pages. Filling a fresh buffer of many MiB page by page spends
// more time in page faults than in copying; large pages take 512 times
// fewer. Only a hint: nothing changes when the system has none to give.
void prefer_large_pages(const void* start, std::size_t size);

}  // namespace ivz::platform
