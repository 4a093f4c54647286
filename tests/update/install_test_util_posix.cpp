// The helpers of the installation suites that run Linux programs: the
// shell, dpkg-deb and the release probe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/update/install_test_util.h"

namespace ivz::testing {

bool owner_may_execute(const std::filesystem::path& path) {
  // `status` follows symbolic links, so the answer concerns the file a link leads to.
  return (std::filesystem::status(path).permissions() & std::filesystem::perms::owner_exec) !=
         std::filesystem::perms::none;
}

std::string recording_installer_script(const std::filesystem::path& record) {
  const std::string whole = shell_quote(record.string());
  const std::string part = shell_quote(record.string() + ".part");
  // `printf` repeats its format for each argument, so an empty argument becomes an empty line of
  // its own. Both files share a directory, which makes the `mv` a plain rename.
  return "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + part + "\nmv " + part + " " + whole + "\n";
}

void run_or_fail(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  ASSERT_EQ(status, 0) << command;
}

// A single quote cannot be escaped inside single quotes, so the text is closed, an escaped quote
// added and the text reopened: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::filesystem::path release_probe() { return IVZ_RELEASE_PROBE; }

// Lays out the tree that dpkg-deb expects, with the control file under DEBIAN and the rest as it
// is to be installed. The option --root-owner-group records root as the owner without the tests
// running as root. A failed build is reported by `run_or_fail`, but its assertion leaves only that
// function, so the read below still runs.
std::vector<std::uint8_t> make_debian_package(std::string_view name, std::string_view version,
                                              std::string_view depends) {
  ScratchDir dir;
  const std::filesystem::path root = dir / "root";
  std::filesystem::create_directories(root / "DEBIAN");
  std::filesystem::create_directories(root / "usr/share" / name);
  write_file(root / "usr/share" / name / "probe", "probe\n");
  std::string control = "Package: " + std::string(name) + "\nVersion: " + std::string(version) +
                        "\nArchitecture: all\nMaintainer: Tests <tests@example.invalid>\n" +
                        "Description: a package the update suites install\n";
  if (!depends.empty()) control += "Depends: " + std::string(depends) + "\n";
  write_file(root / "DEBIAN/control", control);
  run_or_fail("dpkg-deb --root-owner-group --build " + shell_quote(root.string()) + " " +
              shell_quote((dir / "package.deb").string()));
  return to_bytes(read_file(dir / "package.deb"));
}

std::vector<std::uint8_t> make_app_image() {
  std::vector<std::uint8_t> bytes = to_bytes(read_file(release_probe()));
  // This check only reports a short file; `at` is what stops a write past the end, by throwing.
  EXPECT_GT(bytes.size(), 16u);
  bytes.at(8) = 'A';
  bytes.at(9) = 'I';
  bytes.at(10) = 0x02;
  return bytes;
}

}  // namespace ivz::testing
