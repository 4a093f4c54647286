// The mode word of an archived file, read the same on every platform.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/files.h"

namespace ivz::platform {
namespace {

TEST(ArchivedModeTest, TellsLinksAndTheOwnersExecuteBitByTheUnixValues) {
  struct Case {
    const char* what;
    std::uint32_t mode;
    bool symbolic_link;
    bool owner_executable;
  };
  const Case cases[] = {
      {"regular file rwxr-xr-x", 0100755, false, true},
      {"regular file rw-r--r--", 0100644, false, false},
      {"executable by group and others only", 0100011, false, false},
      {"executable by its owner only", 0100100, false, true},
      {"symbolic link", 0120777, true, true},
      {"directory", 0040755, false, true},
      // A socket's type shares a bit with a link's: the whole field decides.
      {"socket", 0140755, false, true},
      {"no type, no bits", 0, false, false},
  };
  for (const auto& c : cases) {
    const ArchivedMode mode = read_archived_mode(c.mode);
    EXPECT_EQ(mode.symbolic_link, c.symbolic_link) << c.what;
    EXPECT_EQ(mode.owner_executable, c.owner_executable) << c.what;
  }
}

}  // namespace
}  // namespace ivz::platform
