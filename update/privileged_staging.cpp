/*
 * Gives each run a fresh directory under one parent and lets runs take turns by an flock on that
 * parent. StagingLock::take comes first, as it also creates the parent, and the lock must stay
 * alive during the cleanup and the work after it: a directory in use looks just like a stale one.
 */
#include "update/privileged_staging.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/os_error.h"
#include "update/temp_dir.h"

namespace ivz {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "install-";
// Must equal the length of the suffix used in make_staging_directory, or leftovers would no longer
// be recognised and would pile up.
constexpr std::size_t kSuffixLength = 6;  // random_directory_suffix()

bool is_staging_name(const std::string& name) {
  return name.size() == kPrefix.size() + kSuffixLength && name.starts_with(kPrefix);
}

}  // namespace

Result<StagingLock> StagingLock::take(const fs::path& parent) {
  IVZ_TRY_VOID(platform::create_private_directory(parent, platform::kOwnerOnly));
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return make_error("cannot open " + parent.string() + ": " + platform::os_error_text(errno));
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Saved before close, which may overwrite errno.
    const int code = errno;
    ::close(fd);
    return make_error("cannot lock " + parent.string() + ": " + platform::os_error_text(code));
  }
  return StagingLock(fd);
}

// The moved-from lock gives up the descriptor; otherwise its destructor would close it and release
// the lock early.
StagingLock::StagingLock(StagingLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

StagingLock::~StagingLock() {
  if (fd_ >= 0) ::close(fd_);
}

void remove_stale_staging_directories(const fs::path& parent) {
  std::error_code error;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    if (!is_staging_name(it->path().filename().string())) continue;
    // symlink_status: the entry itself, never what a link points to.
    std::error_code ignored;
    if (it->symlink_status(ignored).type() != fs::file_type::directory) continue;
    // remove_all removes links inside as links; only root can write here.
    fs::remove_all(it->path(), ignored);
  }
}

Result<fs::path> make_staging_directory(const fs::path& parent) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path directory = parent / (std::string(kPrefix) + random_directory_suffix());
    // An error ends the attempts at once, while a false result leads to another random name, at
    // most 16 in all.
    IVZ_TRY(made, platform::make_new_directory(directory, platform::kOwnerOnly));
    if (made) return directory;
  }
  return make_error("cannot create a directory in " + parent.string());
}

}  // namespace ivz
