#include "tests/update/install_test_util.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace ivz::testing {

ScratchDir::ScratchDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "ivz-install-test-XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

bool wait_for_file(const std::filesystem::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string recording_installer_script(const std::filesystem::path& record) {
  const std::string whole = shell_quote(record.string());
  const std::string part = shell_quote(record.string() + ".part");
  return "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + part + "\nmv " + part + " " + whole + "\n";
}

void run_or_fail(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  ASSERT_EQ(status, 0) << command;
}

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

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::vector<std::uint8_t> to_bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::string> list_tree(const std::filesystem::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    paths.push_back(std::filesystem::relative(entry.path(), root).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::uint8_t> make_zip(const std::vector<ZipEntry>& entries) {
  ScratchDir dir;
  const std::filesystem::path file = dir / "archive.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const ZipEntry& entry : entries) {
    zip_int64_t index = -1;
    if (entry.name.ends_with('/')) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source =
          zip_source_buffer(archive, entry.contents.data(), entry.contents.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    EXPECT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
    if (entry.unix_mode) {
      zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, *entry.unix_mode << 16);
    }
  }
  EXPECT_EQ(zip_close(archive), 0);
  return to_bytes(read_file(file));
}

void expect_installer_kinds(const std::vector<InstallerKindCase>& cases) {
  for (const InstallerKindCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kind = detect_installer_kind(c.bytes);
    if (c.kind) {
      ASSERT_TRUE(kind.ok()) << kind.error();
      EXPECT_EQ(*kind, *c.kind);
    } else {
      ASSERT_FALSE(kind.ok());
      EXPECT_EQ(kind.error(), "invalid updater binary format");
    }
  }
}

std::filesystem::path release_probe() { return IVZ_RELEASE_PROBE; }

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
  EXPECT_GT(bytes.size(), 16u);
  bytes.at(8) = 'A';
  bytes.at(9) = 'I';
  bytes.at(10) = 0x02;
  return bytes;
}

}  // namespace ivz::testing
