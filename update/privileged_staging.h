// Where the privileged package step works: each run makes its own
// "install-XXXXXX" directory (0700) inside a root-owned parent (0700) and
// removes it at the end. A step that was killed leaves its directory behind;
// the next one removes it before it starts, holding a lock on the parent so
// that it never removes the directory of a step still at work.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace ivz {

// An exclusive lock on the staging parent, given up when destroyed (or when
// the process ends, however it ends).
class StagingLock {
 public:
  // Creates the parent (0700) when missing and waits for the lock.
  static Result<StagingLock> take(const std::filesystem::path& parent);
  StagingLock(StagingLock&& other) noexcept;
  StagingLock& operator=(StagingLock&&) = delete;
  ~StagingLock();

 private:
  explicit StagingLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Removes what earlier steps left in `parent`: entries named "install-" and
// six more characters that are directories themselves (a link by that name
// is left alone, and nothing is followed inside them). Call it holding the
// lock.
void remove_stale_staging_directories(const std::filesystem::path& parent);

// Makes a new "install-XXXXXX" directory, 0700, in `parent`.
Result<std::filesystem::path> make_staging_directory(const std::filesystem::path& parent);

}  // namespace ivz
