// How large a release may be. The client reserves at most 256 MiB for a
// download up front (update/download.cpp) and lets a longer one grow; the
// privileged package step refuses a file beyond this size before it reads a
// byte of it, so a caller cannot make root read without end.
#pragma once

#include <cstdint>

namespace ivz {

// Far beyond any real release (a package of the client is a few tens of MiB).
inline constexpr std::uint64_t kMaxReleaseBytes = std::uint64_t{512} << 20;

// A minisign signature file is four short lines; its trusted comment is the
// only part of any length.
inline constexpr std::uint64_t kMaxSignatureBytes = std::uint64_t{64} << 10;

}  // namespace ivz
