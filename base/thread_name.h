// Names for threads, shown in fatal reports.
#pragma once

#include <string>

namespace ivz {

// Names the calling thread (also for the OS; Linux truncates to its 15-byte
// limit).
void set_current_thread_name(const std::string& name);

// The name given with set_current_thread_name; "main" for the process's first
// thread, "unnamed" for any other thread never named.
std::string current_thread_name();

}  // namespace ivz
