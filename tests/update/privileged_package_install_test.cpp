// The privileged package step: it installs its own copy, in a root-owned
// directory, of a package whose SHA-256 is that of the verified bytes, and
// nothing else. The package manager here is a script that records what it
// found; the step's real program is exercised through the privilege tool in
// linux_install_test.cpp and the end-to-end package suite.
#include "update/privileged_package_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/update/install_test_util.h"
#include "update/package_digest.h"

namespace ivz {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using testing::list_tree;
using testing::read_file;
using testing::ScratchDir;
using testing::shell_quote;
using testing::to_bytes;
using testing::write_file;

TEST(PackageDigest, IsTheSha256OfTheBytesInLowerCaseHex) {
  EXPECT_EQ(sha256_hex(to_bytes("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(to_bytes("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(is_sha256_hex(sha256_hex(to_bytes("abc"))));
  for (const std::string& text : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
                                  std::string(63, 'a') + "g", std::string()}) {
    EXPECT_FALSE(is_sha256_hex(text)) << text;
  }
}

class PrivilegedPackageInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = dir_ / "DOD Ivoreze-1.0.4-installer.deb";
    write_file(package_, "the verified package");
    const std::string record = (dir_ / "manager.txt").string();
    // Records its arguments, the mode and owner of the copy and its
    // directory, and the copy's digest; then answers as told.
    write_file(manager_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + shell_quote(record) +
                             "\nstat -c '%a %u' \"$(dirname \"$3\")\" \"$3\" >> " +
                             shell_quote(record) + "\nsha256sum < \"$3\" | cut -d' ' -f1 >> " +
                             shell_quote(record) +
                             "\necho 'E: the manager said so'\nexit ${IVZ_MANAGER_STATUS:-0}\n");
    fs::permissions(manager_, fs::perms(0755));
  }

  platform::ProcessOutcome run(std::string_view digest, const fs::path& package) {
    return install_verified_package(digest, package, {staging_, manager_});
  }
  std::vector<std::string> manager_record() {
    const fs::path record = dir_ / "manager.txt";
    return fs::exists(record) ? testing::lines_of(read_file(record)) : std::vector<std::string>{};
  }

  ScratchDir dir_;
  fs::path staging_ = dir_ / "root-owned" / "staging";
  fs::path manager_ = dir_ / "apt-get";
  fs::path package_;
};

TEST_F(PrivilegedPackageInstallTest, InstallsItsOwnCopyInARootOnlyDirectoryThenRemovesIt) {
  const std::string digest = sha256_hex(to_bytes("the verified package"));
  const auto outcome = run(digest, package_);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.output, "E: the manager said so\n");
  const auto record = manager_record();
  ASSERT_EQ(record.size(), 6u);
  EXPECT_EQ(record[0], "install");
  EXPECT_EQ(record[1], "-y");
  const fs::path copy = record[2];
  EXPECT_EQ(copy.parent_path().parent_path(), staging_);
  EXPECT_EQ(copy.filename(), package_.filename());
  const std::string owner = std::to_string(::geteuid());
  EXPECT_EQ(record[3], "700 " + owner);
  EXPECT_EQ(record[4], "600 " + owner);
  EXPECT_EQ(record[5], digest);
  EXPECT_EQ(fs::status(staging_).permissions(), fs::perms(0700));
  EXPECT_THAT(list_tree(staging_), IsEmpty());
}

TEST_F(PrivilegedPackageInstallTest, ThePackageManagersFailurePassesThrough) {
  ::setenv("IVZ_MANAGER_STATUS", "100", 1);
  const auto outcome = run(sha256_hex(to_bytes("the verified package")), package_);
  ::unsetenv("IVZ_MANAGER_STATUS");
  EXPECT_EQ(outcome.exit_status, 100);
  EXPECT_EQ(outcome.output, "E: the manager said so\n");
  EXPECT_THAT(list_tree(staging_), IsEmpty());
}

TEST_F(PrivilegedPackageInstallTest, RefusesAnythingButTheVerifiedPackageAndInstallsNothing) {
  const std::string verified = sha256_hex(to_bytes("the verified package"));
  struct Case {
    const char* what;
    std::string digest;
    fs::path package;
    int status;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"a package changed since it was verified", sha256_hex(to_bytes("what was verified")),
       package_, kPackageChangedStatus, std::string(kPackageChangedMessage) + "\n"},
      {"a digest of another form", std::string(64, 'A'), package_, kPrivilegedUsageStatus,
       "usage: ivz-install-package SHA256 ABSOLUTE-PATH\n"},
      {"a relative path", verified, "DOD Ivoreze-1.0.4-installer.deb", kPrivilegedUsageStatus,
       "usage: ivz-install-package SHA256 ABSOLUTE-PATH\n"},
      {"a package that is not there", verified, dir_ / "gone.deb", kPrivilegedFailureStatus, ""},
  };
  for (const Case& c : cases) {
    const auto outcome = run(c.digest, c.package);
    EXPECT_EQ(outcome.exit_status, c.status) << c.what;
    if (!c.output.empty()) {
      EXPECT_EQ(outcome.output, c.output) << c.what;
    }
    EXPECT_THAT(manager_record(), IsEmpty()) << c.what;
    EXPECT_TRUE(!fs::exists(staging_) || list_tree(staging_).empty()) << c.what;
  }
}

}  // namespace
}  // namespace ivz
