#include "update/temp_dir.h"

#include <sodium.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "platform/os_error.h"

namespace ivz {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// A generator that keeps hitting taken names is broken; stop rather than spin.
constexpr int kMaxAttempts = 100;

}  // namespace

std::string random_directory_suffix() {
  IVZ_CHECK(sodium_init() >= 0, "libsodium could not be initialised");
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kAlphabet[randombytes_uniform(kAlphabet.size())];
  return suffix;
}

Result<std::filesystem::path> make_updater_directory(const std::filesystem::path& parent,
                                                     std::string_view product_name,
                                                     std::string_view version,
                                                     const std::function<std::string()>& suffix) {
  const std::string stem = std::string(product_name) + "-" + std::string(version) + "-updater-";
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    std::filesystem::path candidate = parent / (stem + suffix());
    // Owner-only, so that no other account can swap the installer between
    // its verification and its start.
    IVZ_TRY(made, platform::make_new_directory(candidate, platform::kOwnerOnly));
    if (made) return candidate;
  }
  return make_error(platform::os_error_text(EEXIST));
}

}  // namespace ivz
