// The privileged package step: it installs, from a root-owned directory of
// its own, only a release signed with the update key whose package is this
// product's, and reads only regular files of a release's size. Signatures
// are made here by minisign, packages by dpkg-deb; the package manager is a
// script that records what it was given. The step's real program is
// exercised through the privilege tool in linux_install_test.cpp and the
// end-to-end package suite.
#include "update/privileged_package_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/update/install_test_util.h"
#include "update/debian_package_name.h"
#include "update/release_limits.h"

namespace ivz {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::list_tree;
using testing::make_debian_package;
using testing::make_zip;
using testing::read_file;
using testing::run_or_fail;
using testing::ScratchDir;
using testing::shell_quote;
using testing::to_bytes;
using testing::write_file;

constexpr std::string_view kProduct = "dod-ivoreze";

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The tests call the step in-process, handing it a staging directory, a package manager and an
// update key of their own. SetUpTestSuite makes the keys and packages once for the suite, while
// GoogleTest builds a new fixture, and with it dir_, for each test. The usual path is
// signed_release, then run, then manager_record, which shows whether the manager script was
// started and with what.
class PrivilegedPackageInstallTest : public ::testing::Test {
 protected:
  // Two key pairs, the update key and another, and the packages, made once.
  static void SetUpTestSuite() {
    keys_ = std::make_unique<ScratchDir>();
    for (const char* name : {"update", "other"}) {
      // -W leaves the secret key without a password, so signing in signed_release never stops at a
      // prompt.
      run_or_fail("minisign -G -W -p " + shell_quote((*keys_ / name).string() + ".pub") + " -s " +
                  shell_quote((*keys_ / name).string() + ".sec"));
    }
    // Both packages carry version 1.0.4 and go through the same builder, so what the step can
    // refuse in the foreign one is its name.
    product_ = std::make_unique<std::string>(text_of(make_debian_package(kProduct, "1.0.4")));
    foreign_ = std::make_unique<std::string>(text_of(make_debian_package("ivz-foreign", "1.0.4")));
  }
  static void TearDownTestSuite() {
    keys_.reset();
    product_.reset();
    foreign_.reset();
  }

  void SetUp() override {
    // The key is the whole public key file in base64, its comment line included, not just the key
    // line inside it.
    update_key_ = base64(read_file(*keys_ / "update.pub"));
    // The record lies in dir_, outside staging_, so it does not count when a test checks that
    // staging is empty, and it outlives the step's cleanup.
    const std::string record = (dir_ / "manager.txt").string();
    // Records its arguments, the mode and owner of the package and its
    // directory, and the package's name; then answers as told.
    write_file(manager_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + shell_quote(record) +
                             "\nstat -c '%a %u' \"$(dirname \"$3\")\" \"$3\" >> " +
                             shell_quote(record) + "\ndpkg-deb --field \"$3\" Package >> " +
                             shell_quote(record) +
                             "\necho 'E: the manager said so'\nexit ${IVZ_MANAGER_STATUS:-0}\n");
    fs::permissions(manager_, fs::perms(0755));
  }

  // Writes `contents` as a release file with its signature file beside it,
  // signed with `key` ("update" or "other").
  fs::path signed_release(const std::string& name, const std::string& contents,
                          const std::string& key = "update") {
    const fs::path release = dir_ / name;
    write_file(release, contents);
    // Without -x, minisign writes the signature to the release's path plus ".minisig", the place
    // signature_of works out. Signing comes after the write because the signature covers the
    // file's bytes as they then stand.
    run_or_fail("minisign -S -s " + shell_quote((*keys_ / key).string() + ".sec") + " -m " +
                shell_quote(release.string()) + " -t " + shell_quote("version:1.0.4"));
    return release;
  }
  static fs::path signature_of(const fs::path& release) {
    // The suffix is appended, not swapped for the extension: release.deb gives
    // release.deb.minisig.
    return fs::path(release.string() + ".minisig");
  }

  platform::ProcessOutcome run(const fs::path& release, const fs::path& signature) {
    // The manager is the test's script, but the program that reads the package's fields is the one
    // the product names, so package names are read from real packages.
    return install_signed_release(
        release, signature,
        {staging_, manager_, std::string(kPackageFieldReader), update_key_, kProduct});
  }
  std::vector<std::string> manager_record() {
    const fs::path record = dir_ / "manager.txt";
    // An empty result means the manager was not started: the script creates the record with its
    // first command. The refusal tests rely on this.
    return fs::exists(record) ? testing::lines_of(read_file(record)) : std::vector<std::string>{};
  }

  static std::unique_ptr<ScratchDir> keys_;
  static std::unique_ptr<std::string> product_;
  static std::unique_ptr<std::string> foreign_;
  std::string update_key_;
  // Must stay declared before staging_ and manager_, whose initializers use it; members are
  // initialized in order of declaration.
  ScratchDir dir_;
  fs::path staging_ = dir_ / "root-owned" / "staging";
  fs::path manager_ = dir_ / "apt-get";
};

std::unique_ptr<ScratchDir> PrivilegedPackageInstallTest::keys_;
std::unique_ptr<std::string> PrivilegedPackageInstallTest::product_;
std::unique_ptr<std::string> PrivilegedPackageInstallTest::foreign_;

// A release the step installs: the .deb itself, or a ZIP holding it, the
// signature being over the release as it was downloaded.
TEST_F(PrivilegedPackageInstallTest, InstallsASignedPackageOfThisProductFromItsOwnDirectory) {
  struct Case {
    const char* what;
    // A function, not a path, so that each release is written and signed only when its case runs.
    std::function<fs::path()> release;
    const char* package_in_staging;  // the package's place in the step's directory
    const char* package_mode;        // unpacking marks a package executable
  };
  const std::vector<Case> cases = {
      {"a signed .deb", [&] { return signed_release("release.deb", *product_); }, "release.deb",
       "600"},
      {"a signed ZIP holding the .deb",
       [&] {
         // The readme stands first in the ZIP, so the package has to be found among the entries;
         // taking the first one would fail here.
         return signed_release("release.zip",
                               text_of(make_zip({{"readme.txt", "read me", {}},
                                                 {"dod-ivoreze_1.0.4_all.deb", *product_, {}}})));
       },
       "unpacked/dod-ivoreze_1.0.4_all.deb", "700"},
  };
  // The step runs in this process, so what it creates belongs to whoever runs the tests, root or
  // not.
  const std::string root = std::to_string(::geteuid());
  for (const Case& c : cases) {
    // Without this, a second case whose manager never ran would be judged by the first case's
    // record.
    fs::remove(dir_ / "manager.txt");
    const fs::path release = c.release();
    const auto outcome = run(release, signature_of(release));
    EXPECT_EQ(outcome.exit_status, 0) << c.what << ": " << outcome.output;
    EXPECT_EQ(outcome.output, "E: the manager said so\n") << c.what;
    const auto record = manager_record();
    // Three lines of arguments, two from stat (directory, then package) and one package name make
    // six. A shorter record would make the indexing below run past its end, hence the ASSERT.
    ASSERT_EQ(record.size(), 6u) << c.what;
    EXPECT_EQ(record[0], "install") << c.what;
    EXPECT_EQ(record[1], "-y") << c.what;
    const fs::path package = record[2];
    // The step picks its directory's name, so it is taken from the recorded path. For
    // staging/install-X/unpacked/p.deb the relative path is install-X/unpacked/p.deb, its first
    // part is install-X, and own_directory becomes staging/install-X.
    const fs::path own_directory =
        staging_ / package.lexically_relative(staging_).begin()->string();
    EXPECT_EQ(own_directory.parent_path(), staging_) << c.what;
    EXPECT_EQ(package, own_directory / c.package_in_staging) << c.what;
    // The script asks about the package's immediate parent: the step's own directory for a plain
    // .deb, but "unpacked" for the ZIP. Both must be closed to other users.
    EXPECT_EQ(record[3], "700 " + root) << c.what;
    EXPECT_EQ(record[4], std::string(c.package_mode) + " " + root) << c.what;
    // The script reads the name while it runs, so the package was still whole and in place when
    // the manager had it.
    EXPECT_EQ(record[5], kProduct) << c.what;
    EXPECT_EQ(fs::status(staging_).permissions(), fs::perms(0700));
    // The staging directory itself stays, with mode 0700; what the step made inside it is gone
    // once the manager has answered.
    EXPECT_THAT(list_tree(staging_), IsEmpty()) << c.what;
  }
}

TEST_F(PrivilegedPackageInstallTest, ThePackageManagersFailurePassesThrough) {
  const fs::path release = signed_release("release.deb", *product_);
  ::setenv("IVZ_MANAGER_STATUS", "100", 1);
  // The script inherits the variable and exits with its value. It is set around this one call
  // only, since a value left behind would make the manager fail in later tests of the same
  // process.
  const auto outcome = run(release, signature_of(release));
  ::unsetenv("IVZ_MANAGER_STATUS");
  // The manager's status arrives as it is, not replaced by one of the step's own, and the failure
  // still leaves staging empty.
  EXPECT_EQ(outcome.exit_status, 100);
  EXPECT_EQ(outcome.output, "E: the manager said so\n");
  EXPECT_THAT(list_tree(staging_), IsEmpty());
}

// What a killed earlier step left goes before the step starts: its own
// directories only, and never through a link.
TEST_F(PrivilegedPackageInstallTest, RemovesTheDirectoriesOfAKilledStepAndNothingElse) {
  // A leftover with content at two levels, so removing it takes a recursive delete.
  fs::create_directories(staging_ / "install-Ab3dE6" / "unpacked");
  write_file(staging_ / "install-Ab3dE6" / "release", "a half-copied release");
  write_file(staging_ / "install-Ab3dE6" / "unpacked" / "p.deb", "a package");
  fs::create_directories(dir_ / "elsewhere");
  write_file(dir_ / "elsewhere" / "kept", "not the step's");
  // The link's name has the same form as a leftover directory's. Following it would delete
  // "elsewhere", so the link must survive along with its target.
  fs::create_symlink(dir_ / "elsewhere", staging_ / "install-Lnk123");
  fs::create_directories(staging_ / "not-the-steps");
  // Shares the "install-" prefix but is a regular file, so a sweep going by the prefix alone would
  // wrongly take it.
  write_file(staging_ / "install-file", "a file by a similar name");

  const fs::path release = signed_release("release.deb", *product_);
  const auto outcome = run(release, signature_of(release));
  EXPECT_EQ(outcome.exit_status, 0) << outcome.output;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(staging_)) {
    left.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order. Sorting goes by byte value, which puts "install-Lnk123"
  // before "install-file", as capital L comes before small f. The list also shows that this run's
  // own directory is gone.
  std::sort(left.begin(), left.end());
  EXPECT_THAT(left, ElementsAre("install-Lnk123", "install-file", "not-the-steps"));
  EXPECT_TRUE(fs::is_symlink(staging_ / "install-Lnk123"));
  EXPECT_EQ(read_file(dir_ / "elsewhere" / "kept"), "not the step's");
}

TEST_F(PrivilegedPackageInstallTest, RefusesAnythingButASignedPackageOfThisProduct) {
  const std::string usage = std::string(kPrivilegedUsage) + "\n";
  const auto refused = [](const fs::path& path, std::string_view why) {
    return path.string() + std::string(why) + "; nothing was installed\n";
  };
  const auto unsigned_because = [](std::string_view why) {
    return "the release is not signed with the update key (" + std::string(why) +
           "); nothing was installed\n";
  };
  struct Case {
    const char* what;
    // Makes the files; gives the release and the signature file to name.
    std::function<std::pair<fs::path, fs::path>()> make;
    int status;
    std::function<std::string(const std::pair<fs::path, fs::path>&)> output;
  };
  const std::vector<Case> cases = {
      {"a release without a signature file",
       [&] {
         // No signature is made, so the step fails on opening the file. That counts as a general
         // failure, not as a release that is not signed.
         write_file(dir_ / "release.deb", *product_);
         return std::pair(dir_ / "release.deb", dir_ / "release.deb.minisig");
       },
       kPrivilegedFailureStatus,
       [&](const auto& files) {
         return "cannot read " + files.second.string() +
                ": No such file or directory (os error 2); nothing was installed\n";
       }},
      {"an empty signature file",
       [&] {
         write_file(dir_ / "release.deb", *product_);
         // This file opens and reads well, unlike the missing one above, so the refusal comes from
         // decoding it and has the "not signed" status.
         write_file(dir_ / "empty.minisig", "");
         return std::pair(dir_ / "release.deb", dir_ / "empty.minisig");
       },
       kReleaseNotSignedStatus,
       [&](const auto&) { return unsigned_because("Invalid encoding in minisign data"); }},
      {"the signature of another release",
       [&] {
         // The signature is sound and made with the update key, but over the foreign package's
         // bytes, so only the check against the content can fail.
         const fs::path other = signed_release("other.deb", *foreign_);
         write_file(dir_ / "release.deb", *product_);
         return std::pair(dir_ / "release.deb", signature_of(other));
       },
       kReleaseNotSignedStatus,
       [&](const auto&) { return unsigned_because("The signature verification failed"); }},
      {"a release signed with another key",
       [&] {
         // A minisign signature names the key that made it, so this mismatch gets a text of its
         // own, apart from a failed verification.
         const fs::path release = signed_release("release.deb", *product_, "other");
         return std::pair(release, signature_of(release));
       },
       kReleaseNotSignedStatus,
       [&](const auto&) {
         return unsigned_because(
             "The signature was created with a different key than the one provided");
       }},
      {"another product's package, signed",
       [&] {
         const fs::path release = signed_release("release.deb", *foreign_);
         return std::pair(release, signature_of(release));
       },
       kForeignPackageStatus,
       [&](const auto&) {
         return std::string("the package is ivz-foreign, not dod-ivoreze; nothing was installed\n");
       }},
      {"another product's package in a signed ZIP",
       [&] {
         // The entry is named like this product's package but holds the foreign one: the name that
         // counts is the one in the package's fields, not the file's.
         const fs::path release = signed_release(
             "release.zip", text_of(make_zip({{"dod-ivoreze_1.0.4_all.deb", *foreign_, {}}})));
         return std::pair(release, signature_of(release));
       },
       kForeignPackageStatus,
       [&](const auto&) {
         return std::string("the package is ivz-foreign, not dod-ivoreze; nothing was installed\n");
       }},
      {"a signed ZIP without a package",
       [&] {
         const fs::path release = signed_release(
             "release.zip", text_of(make_zip({{"setup.exe", "MZ a Windows installer", {}}})));
         return std::pair(release, signature_of(release));
       },
       kForeignPackageStatus,
       [&](const auto&) {
         return std::string("the release holds no Debian package; nothing was installed\n");
       }},
      {"a signed release of another kind",
       [&] {
         // Neither a package nor a ZIP. The valid signature takes it past the signature check, so
         // it is refused for its kind.
         const fs::path release = signed_release("release.txt", "signed, but not a package");
         return std::pair(release, signature_of(release));
       },
       kForeignPackageStatus,
       [&](const auto&) {
         return std::string("the release is not a Debian package; nothing was installed\n");
       }},
      {"a link to a signed release",
       [&] {
         const fs::path release = signed_release("release.deb", *product_);
         // The link leads to a release that would install, with its matching signature, so being a
         // link is the one reason to refuse it.
         fs::create_symlink(release, dir_ / "link.deb");
         return std::pair(dir_ / "link.deb", signature_of(release));
       },
       kUnsafeFileStatus,
       [&](const auto& files) { return refused(files.first, " is not a regular file"); }},
      {"a link to a signature",
       [&] {
         const fs::path release = signed_release("release.deb", *product_);
         fs::create_symlink(signature_of(release), dir_ / "link.minisig");
         return std::pair(release, dir_ / "link.minisig");
       },
       kUnsafeFileStatus,
       [&](const auto& files) { return refused(files.second, " is not a regular file"); }},
      // Refused at once: a read would wait for a writer that never comes.
      {"a FIFO",
       [&] {
         const fs::path release = signed_release("release.deb", *product_);
         EXPECT_EQ(::mkfifo((dir_ / "fifo.deb").c_str(), 0600), 0);
         return std::pair(dir_ / "fifo.deb", signature_of(release));
       },
       kUnsafeFileStatus,
       [&](const auto& files) { return refused(files.first, " is not a regular file"); }},
      {"a directory",
       [&] {
         const fs::path release = signed_release("release.deb", *product_);
         fs::create_directory(dir_ / "directory.deb");
         return std::pair(dir_ / "directory.deb", signature_of(release));
       },
       kUnsafeFileStatus,
       [&](const auto& files) { return refused(files.first, " is not a regular file"); }},
      // Sparse: its size is all there is to it. The text is the one given
      // before reading ("grew past" would be after).
      {"a file larger than a release may be",
       [&] {
         const fs::path release = signed_release("release.deb", *product_);
         write_file(dir_ / "huge.deb", "");
         // One byte past the limit, the nearest size that must be refused; a file of exactly the
         // limit is not "larger than" it.
         fs::resize_file(dir_ / "huge.deb", kMaxReleaseBytes + 1);
         return std::pair(dir_ / "huge.deb", signature_of(release));
       },
       kUnsafeFileStatus,
       [&](const auto& files) { return refused(files.first, " is larger than 536870912 bytes"); }},
      {"a relative release path",
       [&] {
         // The signature path is absolute and valid here, and the next case turns this round, so
         // each argument is shown to be checked by itself.
         const fs::path release = signed_release("release.deb", *product_);
         return std::pair(fs::path("release.deb"), signature_of(release));
       },
       kPrivilegedUsageStatus, [&](const auto&) { return usage; }},
      {"a relative signature path",
       [&] {
         const fs::path release = signed_release("release.deb", *product_);
         return std::pair(release, fs::path("release.deb.minisig"));
       },
       kPrivilegedUsageStatus, [&](const auto&) { return usage; }},
  };
  for (const Case& c : cases) {
    const auto files = c.make();
    const auto outcome = run(files.first, files.second);
    EXPECT_EQ(outcome.exit_status, c.status) << c.what;
    EXPECT_EQ(outcome.output, c.output(files)) << c.what;
    EXPECT_THAT(manager_record(), IsEmpty()) << c.what;
    // A refusal may come before the staging directory is made or after; either will do, as long as
    // nothing is left in it.
    EXPECT_TRUE(!fs::exists(staging_) || list_tree(staging_).empty()) << c.what;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      // Cases reuse names such as release.deb, and the first needs release.deb.minisig to be
      // absent, so everything but the manager script goes, staging included.
      if (entry.path() != manager_) fs::remove_all(entry.path());
    }
  }
}

}  // namespace
}  // namespace ivz
