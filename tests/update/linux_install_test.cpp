// Linux releases: Debian packages and AppImages recognised from real files,
// a package installed through a privilege tool, and an AppImage put in place
// of the running one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/file_modes.h"
#include "tests/update/install_test_util.h"
#include "update/app_image_install.h"
#include "update/install.h"
#include "update/installer_files.h"
#include "update/installer_kind.h"
#include "update/package_install.h"
#include "update/privileged_package_install.h"

namespace ivz {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::expect_installer_kinds;
using ::testing::IsEmpty;
using testing::list_tree;
using testing::make_app_image;
using testing::make_debian_package;
using testing::make_zip;
using testing::mode_of;
using testing::read_file;
using testing::release_probe;
using testing::run_or_fail;
using testing::ScratchDir;
using testing::shell_quote;
using testing::to_bytes;
using testing::wait_for_file;
using testing::write_file;

// Built from the iterator range, so zero bytes inside a package or program are kept; a C string
// would stop at the first one.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The privileged package step of this build tree.
const std::string kPackageInstaller = IVZ_BINARY_DIR "/ivz-install-package";

// Writes an executable file and returns its path.
fs::path write_program(const fs::path& path, std::string_view contents, unsigned mode = 0755) {
  // The mode is set after the write and replaces the whole mode of the file, so the result is
  // exactly `mode` whatever the umask was.
  write_file(path, contents);
  fs::permissions(path, static_cast<fs::perms>(mode));
  return path;
}

// Each case comes near a recognised format and differs in one point, so a check that is too loose
// (any `ar` archive, any ELF file) fails here as well as one that is too strict.
TEST(LinuxInstallerKindTest, RecognisesRealPackagesAndAppImagesAndNothingLikeThem) {
  ScratchDir dir;
  // An `ar` archive of another kind: a static library.
  write_file(dir / "member.txt", "not debian-binary");
  // A static library opens with the same "!<arch>\n" as a .deb, so only the name of the first
  // member can tell the two apart.
  run_or_fail("cd " + shell_quote(dir.path().string()) + " && ar rc library.a member.txt");
  // A real .deb whose first member is renamed: no longer a package.
  std::vector<std::uint8_t> renamed = make_debian_package("ivz-kind-probe", "1.0");
  // The archive's magic takes bytes 0 to 7, so the first member's name starts at byte 8. Exactly
  // 13 characters are written, as many as "debian-binary" has: the name becomes "control-binar",
  // and the padding after it and the rest of the header stay intact.
  std::copy_n("control-binary", 13, renamed.begin() + 8);

  // std::nullopt means that the bytes are of no known kind. The header cut short holds 8 bytes of
  // magic and the full 16-byte name field, 24 bytes in all: the name alone is right, but the
  // 60-byte member header is not complete.
  const std::vector<testing::InstallerKindCase> cases = {
      {"dpkg-deb package", make_debian_package("ivz-kind-probe", "1.0"), InstallerKind::kDeb},
      {"AppImage-shaped program", make_app_image(), InstallerKind::kAppImage},
      {"static library", to_bytes(read_file(dir / "library.a")), std::nullopt},
      {"ar archive with another first member", renamed, std::nullopt},
      {"ELF program without the magic", to_bytes(read_file(release_probe())), std::nullopt},
      {"ar header cut short", to_bytes("!<arch>\ndebian-binary   "), std::nullopt},
      {"AppImage type 1 magic",
       [] {
         auto bytes = make_app_image();
         // Only the type byte of the magic changes; the file stays the same ELF program otherwise,
         // so the refusal must come from this byte.
         bytes[10] = 0x01;
         return bytes;
       }(),
       std::nullopt},
  };
  expect_installer_kinds(cases);
}

// The magic sits inside the ELF identification bytes, so the file is really executed here to show
// that the system still loads it.
TEST(LinuxInstallerKindTest, TheAppImageMagicLeavesTheProgramRunnable) {
  ScratchDir dir;
  const fs::path program = dir / "app.AppImage";
  write_file(program, text_of(make_app_image()));
  fs::permissions(program, fs::perms::owner_all);
  const auto ran = platform::run_process(program, {"--probe"});
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(ran->exit_status, 0);
  // The probe writes its arguments, one to a line, into a file named after its own path with
  // ".started" added. The later tests rely on this to see which program was started and with what.
  EXPECT_EQ(read_file(dir / "app.AppImage.started"), "--probe\n");
}

// In an archive the entry's extension and its content must agree: a .deb that holds an AppImage,
// the reverse, and an empty .deb are all refused.
TEST(LinuxInstallerKindTest, ArchivesHoldPackagesAndAppImagesThatAreWhatTheirNamesSay) {
  const std::string deb = text_of(make_debian_package("ivz-kind-probe", "1.0"));
  const std::string app_image = text_of(make_app_image());
  // Without a `kind` the case expects a refusal, and `file_name` is then null and must not be
  // read.
  struct Case {
    std::vector<testing::ZipEntry> entries;
    std::optional<InstallerKind> kind;
    const char* file_name;
  };
  // The first case puts a text file before the package, so the search has to pass over entries
  // that are no installer. The second stores the AppImage with mode 0644: a missing execute bit in
  // the archive does not stop it from being recognised.
  const std::vector<Case> cases = {
      {{{"readme.txt", "r", {}}, {"erp.deb", deb, {}}}, InstallerKind::kDeb, "erp.deb"},
      {{{"erp.AppImage", app_image, S_IFREG | 0644}}, InstallerKind::kAppImage, "erp.AppImage"},
      {{{"erp.deb", app_image, {}}}, std::nullopt, nullptr},
      {{{"erp.AppImage", deb, {}}}, std::nullopt, nullptr},
      {{{"erp.deb", "", {}}}, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so the check for leftovers sees only what this case wrote.
    ScratchDir temp;
    const auto found = prepare_installer(make_zip(c.entries), {"P", "2.0.0", temp.path()});
    if (!c.kind) {
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error(), "invalid updater binary format");
      // A refused archive must leave nothing unpacked behind.
      EXPECT_THAT(list_tree(temp.path()), IsEmpty());
      continue;
    }
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->kind, *c.kind);
    EXPECT_EQ(found->path.filename(), c.file_name);
  }
}

// Lines that hold only blanks are passed over, and the chosen line is trimmed at both ends: from
// "first\r\n  last one \t\r\n\n \n" comes "last one". Output without any text gives an empty
// string.
TEST(LastOutputLineTest, TakesTheLastLineWithText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"\n\n  \n", ""},
      {"one", "one"},
      {"first\nE: Unable to locate package x\n", "E: Unable to locate package x"},
      {"first\r\n  last one \t\r\n\n \n", "last one"},
      {"only\n", "only"},
  };
  for (const auto& [output, line] : cases) EXPECT_EQ(last_output_line(output), line) << output;
}

// The text of the release's signature file, as the check found it (the
// privilege tools here do not verify it).
constexpr std::string_view kSignatureText = "untrusted comment: a signature\nRWQ...\n";

// Installs through a privilege tool made by the test: a script that records
// what it was given and what it found, then answers as told.
class PackageInstallTest : public ::testing::Test {
 protected:
  // The running program is a copy of the probe, so a restart shows itself as "dod-ivoreze.started"
  // in `dir_`.
  void SetUp() override {
    running_ = dir_ / "dod-ivoreze";
    write_program(running_, read_file(release_probe()));
  }

  // The script takes the step as $1, the release as $2 and the signature as $3. It records the
  // arguments one to a line, then mode and name of the release's directory, the release and the
  // signature: six lines for three arguments. It has to look while it runs, since the files are
  // removed afterwards. `output` goes through '%s', so nothing in it is taken as a format.
  fs::path privilege_tool(int exit_status, std::string_view output = {}) {
    const std::string record = (dir_ / "tool.txt").string();
    return write_program(dir_ / "tool",
                         "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + shell_quote(record) +
                             "\nstat -c '%a %n' \"$(dirname \"$2\")\" \"$2\" \"$3\" >> " +
                             shell_quote(record) + "\nprintf '%s' " + shell_quote(output) +
                             "\nexit " + std::to_string(exit_status) + "\n");
  }

  // Everything the installation touches points into the scratch directories. An empty `tool` means
  // that there is no privilege tool.
  InstallEnvironment environment(fs::path tool) {
    InstallEnvironment environment;
    environment.product_name = "DOD Ivoreze";
    environment.temp_parent = temp_.path();
    environment.privilege_tool = std::move(tool);
    environment.package_installer = kPackageInstaller;
    environment.own_executable = running_;
    // Exit is only recorded, so install_release returns to the test and `steps_` shows whether and
    // when it was asked for. The callback holds `this` and must not outlive the fixture.
    environment.exit = [this](int status) { steps_.push_back("exit " + std::to_string(status)); };
    return environment;
  }

  // The argument with a space shows that arguments reach the restarted program unsplit. The
  // cleanup callback writes to the same list as the exit callback, which makes their order
  // visible.
  UpdateHandle handle(bool restart = true) {
    UpdateHandle handle;
    handle.version = "1.0.4";
    handle.signature = testing::base64(kSignatureText);
    handle.process_args = {"--flag", "two words"};
    handle.restart_after_install = restart;
    handle.cleanup_before_exit = [this] { steps_.push_back("cleanup"); };
    return handle;
  }

  ScratchDir dir_;
  // Used only as the parent of the installer's temporary files, apart from the tools and records
  // in `dir_`, so an empty listing proves that the installation cleaned up.
  ScratchDir temp_;
  fs::path running_;
  std::vector<std::string> steps_;
};

TEST_F(PackageInstallTest, ThePackageManagerInstallsThePrivateFileThenTheProgramRestarts) {
  const auto package = make_debian_package("ivz-probe", "1.0.4");
  const auto installed = install_release(handle(), package, environment(privilege_tool(0)));
  ASSERT_TRUE(installed.ok()) << installed.error();
  // The program's own cleanup has to come before the exit, and each happens once.
  EXPECT_THAT(steps_, ElementsAre("cleanup", "exit 0"));

  const auto record = testing::lines_of(read_file(dir_ / "tool.txt"));
  // Checked with ASSERT, because the lines below index into the record.
  ASSERT_EQ(record.size(), 6u);
  // The privileged step, the release as it was downloaded, its signature.
  EXPECT_EQ(record[0], kPackageInstaller);
  const fs::path written = record[1];
  EXPECT_EQ(written.filename(), "DOD Ivoreze-1.0.4-installer.deb");
  // The release lies two levels below the temporary parent, that is, in a directory of its own.
  EXPECT_EQ(written.parent_path().parent_path(), temp_.path());
  EXPECT_EQ(record[2], written.string() + ".minisig");
  // The tool found both in a directory only this user can enter.
  EXPECT_EQ(record[3], "700 " + written.parent_path().string());
  // Neither group nor others may read or write the files between the download and the privileged
  // step.
  EXPECT_EQ(record[4], "600 " + written.string());
  EXPECT_EQ(record[5], "600 " + record[2]);
  // The package manager is done with it: nothing is left behind.
  EXPECT_THAT(list_tree(temp_.path()), IsEmpty());
  // The restarted program is a separate process that may still be starting when install_release
  // returns, so the test waits for its file before reading it.
  ASSERT_TRUE(wait_for_file(dir_ / "dod-ivoreze.started"));
  EXPECT_EQ(read_file(dir_ / "dod-ivoreze.started"), "--flag\ntwo words\n");
}

// The step unpacks a ZIP release itself: it is given the archive as it was
// downloaded, which its signature covers.
TEST_F(PackageInstallTest, AZipReleaseHoldingAPackageIsHandedOnAsItWasDownloaded) {
  // The package is the second entry, behind a text file, so it could be handed on alone only after
  // unpacking; the test shows that this does not happen.
  const auto release =
      make_zip({{"readme.txt", "read me", {}},
                {"erp.deb", text_of(make_debian_package("ivz-probe", "1.0.4")), {}}});
  // Copies what it is given before the client removes it.
  const fs::path tool = write_program(
      dir_ / "copying-tool", "#!/bin/sh\ncp \"$2\" " + shell_quote((dir_ / "given").string()) +
                                 " && cp \"$3\" " + shell_quote((dir_ / "given.minisig").string()) +
                                 "\nprintf '%s\\n' \"$@\" > " +
                                 shell_quote((dir_ / "tool.txt").string()) + "\n");
  const auto installed = install_release(handle(), release, environment(tool));
  ASSERT_TRUE(installed.ok()) << installed.error();
  const auto record = testing::lines_of(read_file(dir_ / "tool.txt"));
  // This tool records only its arguments, without modes, hence three lines and not six.
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(fs::path(record[1]).filename(), "DOD Ivoreze-1.0.4-installer.zip");
  // Compared byte for byte: a signature over the archive would not fit a package taken out of it.
  EXPECT_EQ(read_file(dir_ / "given"), text_of(release));
  EXPECT_EQ(read_file(dir_ / "given.minisig"), kSignatureText);
  EXPECT_THAT(list_tree(temp_.path()), IsEmpty());
}

// Turning the restart off changes nothing about the end of the running program: cleanup and exit
// still follow the installation.
TEST_F(PackageInstallTest, WithoutRestartTheProgramIsNotStartedAgain) {
  const auto package = make_debian_package("ivz-probe", "1.0.4");
  ASSERT_TRUE(install_release(handle(false), package, environment(privilege_tool(0))).ok());
  EXPECT_THAT(steps_, ElementsAre("cleanup", "exit 0"));
  EXPECT_FALSE(fs::exists(dir_ / "dod-ivoreze.started"));
}

// The message carries the exit status and the last line of output with text. For status 100 the
// progress line and the blank line at the end are dropped and "E: Unmet dependencies." remains;
// without output the message ends after the status, with no colon.
TEST_F(PackageInstallTest, ARefusalOrAFailureKeepsTheClientRunningAndSaysWhy) {
  const auto package = make_debian_package("ivz-probe", "1.0.4");
  struct Case {
    int status;
    std::string output;
    std::string error;
  };
  const std::vector<Case> cases = {
      {126, "Error executing command as another user: Request dismissed\n",
       "the Debian package could not be installed (exit status 126): Error executing command as "
       "another user: Request dismissed"},
      {100, "Reading package lists...\nE: Unmet dependencies.\n\n",
       "the Debian package could not be installed (exit status 100): E: Unmet dependencies."},
      {1, "", "the Debian package could not be installed (exit status 1)"},
  };
  for (const Case& c : cases) {
    const auto installed =
        install_release(handle(), package, environment(privilege_tool(c.status, c.output)));
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), c.error);
  }
  // Checked after all three attempts: neither the cleanup nor the exit may run before the package
  // manager has succeeded, since the client goes on working.
  EXPECT_THAT(steps_, IsEmpty());
  EXPECT_THAT(list_tree(temp_.path()), IsEmpty());
  EXPECT_FALSE(fs::exists(dir_ / "dod-ivoreze.started"));
}

// Another process of the user replaces the package while the password is
// asked: the privileged step of this build refuses it before anything is
// installed. (Its update key is the build's; why this release's signature
// fails it is the end-to-end suite's to show with that key, and
// privileged_package_install_test.cpp's with keys of its own.)
TEST_F(PackageInstallTest, APackageChangedBeforeThePrivilegedStepIsRefused) {
  const auto package = make_debian_package("ivz-probe", "1.0.4");
  const fs::path other = dir_ / "other.deb";
  // The replacement is itself a well-formed package, only of another version, so its format gives
  // no reason to refuse it.
  write_file(other, text_of(make_debian_package("ivz-probe", "6.6.6")));
  // A failed copy ends with status 1, which the expected status 65 tells apart from a refusal.
  // `exec "$@"` then runs the real step with the same two files, so its status and output become
  // those of the tool.
  const fs::path swapping_tool =
      write_program(dir_ / "swapping-tool", "#!/bin/sh\ncp " + shell_quote(other.string()) +
                                                " \"$2\" || exit 1\nexec \"$@\"\n");
  const auto installed = install_release(handle(), package, environment(swapping_tool));
  ASSERT_FALSE(installed.ok());
  // Only the start and the end are compared; the reason in the parentheses is left open.
  EXPECT_THAT(installed.error(),
              ::testing::StartsWith("the Debian package could not be installed (exit status 65): "
                                    "the release is not signed with the update key ("));
  EXPECT_THAT(installed.error(), ::testing::EndsWith("; nothing was installed"));
  EXPECT_THAT(steps_, IsEmpty());  // the client keeps running
  EXPECT_THAT(list_tree(temp_.path()), IsEmpty());
  EXPECT_FALSE(fs::exists(dir_ / "dod-ivoreze.started"));
}

// Two different failures: a path that cannot be started gives the system's error text, while an
// empty path gives the fixed message for having no tool.
TEST_F(PackageInstallTest, APrivilegeToolThatCannotStartIsAFailureToo) {
  const auto package = make_debian_package("ivz-probe", "1.0.4");
  const auto missing = install_release(handle(), package, environment(dir_ / "no-such-tool"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "the Debian package could not be installed: No such file or directory (os error 2)");
  const auto none = install_release(handle(), package, environment({}));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), kNoPrivilegeToolMessage);
  EXPECT_THAT(steps_, IsEmpty());
  EXPECT_THAT(list_tree(temp_.path()), IsEmpty());
}

// Adds an installed AppImage to the package fixture and keeps its callbacks, scratch directories
// and probe.
class AppImageInstallTest : public PackageInstallTest {
 protected:
  // The base's SetUp is not called by itself once overridden, and without it there would be no
  // running program in `dir_`.
  void SetUp() override {
    PackageInstallTest::SetUp();
    // Mode 0750 differs from the 0755 that write_program gives by default, so a new file that does
    // not take over the old mode is noticed.
    app_image_ =
        write_program(dir_ / "ERP.AppImage", "#!/bin/sh\necho old > \"$0.started\"\n", 0750);
  }

  InstallEnvironment app_image_environment() {
    // No privilege tool is set, so a successful installation also shows that an AppImage needs
    // none.
    InstallEnvironment with = environment({});
    with.app_image = app_image_;
    return with;
  }

  fs::path app_image_;
};

TEST_F(AppImageInstallTest, TheNewFileTakesTheOldOnesPlaceAndModeThenStarts) {
  const auto release = make_app_image();
  // The same program once bare and once in a ZIP; both must end as the same file on disk.
  const std::vector<std::vector<std::uint8_t>> forms = {
      release, make_zip({{"ERP-1.0.4.AppImage", text_of(release), {}}})};
  for (const auto& bytes : forms) {
    // The pass before has replaced the AppImage and left its start record. Both are reset, or the
    // second pass could succeed on the results of the first.
    write_program(app_image_, "#!/bin/sh\n", 0750);
    fs::remove(dir_ / "ERP.AppImage.started");
    const auto installed = install_release(handle(), bytes, app_image_environment());
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(to_bytes(read_file(app_image_)), release);
    EXPECT_EQ(mode_of(app_image_), 0750u);
    ASSERT_TRUE(wait_for_file(dir_ / "ERP.AppImage.started"));
    EXPECT_EQ(read_file(dir_ / "ERP.AppImage.started"), "--flag\ntwo words\n");
    // The full listing shows two more things: no temporary file stays beside the AppImage, and the
    // AppImage was started rather than `running_`, which would have left "dod-ivoreze.started".
    EXPECT_THAT(list_tree(dir_.path()),
                ElementsAre("ERP.AppImage", "ERP.AppImage.started", "dod-ivoreze"));
    EXPECT_THAT(list_tree(temp_.path()), IsEmpty());
  }
  EXPECT_THAT(steps_, ElementsAre("cleanup", "exit 0", "cleanup", "exit 0"));
}

TEST_F(AppImageInstallTest, NotRunningFromAnAppImageOrAnUnwritablePlaceChangesNothing) {
  const auto release = make_app_image();
  const auto zipped = make_zip({{"ERP.AppImage", text_of(release), {}}});
  // With no AppImage in the environment, the bare and the zipped release fail with the same
  // message.
  for (const auto& bytes : {release, zipped}) {
    const auto installed = install_release(handle(), bytes, environment({}));
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), kNotFromAppImageMessage);
  }
  InstallEnvironment gone = app_image_environment();
  // The directory "removed" does not exist, so the replacement fails with the system's error 2,
  // and the listing below shows that the directory was not created either.
  gone.app_image = dir_ / "removed" / "ERP.AppImage";
  const auto missing = install_release(handle(), release, gone);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "cannot replace the AppImage " + gone.app_image->string() +
                                 ": No such file or directory (os error 2)");
  InstallEnvironment directory = app_image_environment();
  // A directory in the place of the AppImage; only the failure is checked here, not its text.
  directory.app_image = dir_.path();
  ASSERT_FALSE(install_release(handle(), release, directory).ok());

  EXPECT_THAT(steps_, IsEmpty());
  EXPECT_THAT(list_tree(dir_.path()), ElementsAre("ERP.AppImage", "dod-ivoreze"));
  EXPECT_THAT(list_tree(temp_.path()), IsEmpty());
}

using AppImageInstallDeathTest = AppImageInstallTest;

// The alias gives this suite a name ending in DeathTest, and GoogleTest runs such suites before
// the others.
TEST_F(AppImageInstallDeathTest, AProcessKilledBeforeTheRenameLeavesTheOldFileRunnable) {
  const auto release = make_app_image();
  // The statement runs in a child process. SIGKILL cannot be caught, so no handler or destructor
  // tidies up, as in a real kill. If the callback were not reached, _Exit(0) would end the child
  // normally and KilledBySignal would fail.
  EXPECT_EXIT(
      {
        (void)replace_app_image(app_image_, release, [] { std::raise(SIGKILL); });
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  // The child worked on the same files, so the parent can check what it left: the old content in
  // full, and a file that still runs.
  EXPECT_EQ(read_file(app_image_), "#!/bin/sh\necho old > \"$0.started\"\n");
  const auto ran = platform::run_process(app_image_, {});
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(ran->exit_status, 0);
  EXPECT_EQ(read_file(dir_ / "ERP.AppImage.started"), "old\n");
}

// APPIMAGE is changed for the whole test process, so the test ends with the variable unset. The
// two paths given as arguments are taken over unchanged.
TEST(ProcessInstallEnvironmentTest, ReadsTheAppImageAndTheProgramFile) {
  ::setenv("APPIMAGE", "/opt/ERP.AppImage", 1);
  const auto from_app_image =
      process_install_environment("P", "/usr/bin/pkexec", "/usr/libexec/p/step");
  EXPECT_EQ(from_app_image.app_image, fs::path("/opt/ERP.AppImage"));
  EXPECT_EQ(from_app_image.privilege_tool, fs::path("/usr/bin/pkexec"));
  EXPECT_EQ(from_app_image.package_installer, fs::path("/usr/libexec/p/step"));
  // The link names the file of the running test program, so the expected path does not depend on
  // where the tests were built.
  EXPECT_EQ(from_app_image.own_executable, fs::read_symlink("/proc/self/exe"));
  ::setenv("APPIMAGE", "", 1);
  // A variable that is set but empty counts as not set.
  EXPECT_EQ(process_install_environment("P", "", "").app_image, std::nullopt);
  ::unsetenv("APPIMAGE");
  EXPECT_EQ(process_install_environment("P", "", "").app_image, std::nullopt);
}

}  // namespace
}  // namespace ivz
