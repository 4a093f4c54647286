/*
 * Builds the inputs of the installation suites and turns what the code under test leaves on disk
 * into values that can be compared. `make_zip` works in a scratch directory of its own and reads
 * the result back through `read_file` and `to_bytes`, so only the bytes outlive the call. Checks
 * inside the helpers use GoogleTest macros, so a failure is recorded against the running test and
 * not returned to the caller.
 */
#include "tests/update/install_test_util.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/files.h"

namespace ivz::testing {

// An error from `make_new_directory` throws, while a false result draws another number and tries
// again. The loop ends only when this object has made the directory itself, which is why the
// destructor may delete the whole tree.
ScratchDir::ScratchDir() {
  std::random_device random;
  for (;;) {
    path_ =
        std::filesystem::temp_directory_path() / ("ivz-install-test-" + std::to_string(random()));
    const auto made = platform::make_new_directory(path_, platform::kOwnerOnly);
    if (!made) throw std::runtime_error(made.error());
    if (*made) return;
  }
}

ScratchDir::~ScratchDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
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

std::string base64(std::string_view bytes) {
  // The length macro counts the terminating zero that libsodium writes: three input bytes need 5,
  // and 4 remain after the cut.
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
    // Forward slashes on every system let one expected list serve Linux and Windows.
    paths.push_back(std::filesystem::relative(entry.path(), root).generic_string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a final newline `end` is `npos`, and `substr` clamps the oversized count to the rest
    // of the text. "a\n\nb" gives "a", "" and "b", while "a\n" gives only "a".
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
  zip_t* archive = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const ZipEntry& entry : entries) {
    zip_int64_t index = -1;
    if (entry.name.ends_with('/')) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip does not copy this buffer and reads it in `zip_close`, so `entries` must stay alive
      // and unchanged until then.
      zip_source_t* source =
          zip_source_buffer(archive, entry.contents.data(), entry.contents.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    EXPECT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
    if (entry.unix_mode) {
      // The Unix mode occupies the upper 16 bits of the attributes: 0100644 is 0x81A4 and is
      // stored as 0x81A40000.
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

}  // namespace ivz::testing
