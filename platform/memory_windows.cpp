#include "platform/memory.h"

namespace ivz::platform {

// Windows gives large pages only to accounts with the "lock pages in memory"
// privilege and only through VirtualAlloc at allocation time; a hint on an
// existing buffer has no counterpart, so there is nothing to ask for.
void prefer_large_pages(const void*, std::size_t) {}

}  // namespace ivz::platform
