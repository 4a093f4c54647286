/*
 * Unpacks a ZIP held in memory and picks an installer from the result. unpack_zip opens the
 * archive, turns each entry into a PlannedEntry with a cleaned relative path, and then writes the
 * plan in archive order through write_entry. The paths of top-level files are gathered on the way,
 * and find_unpacked_installer later chooses among them by extension alone. The libzip handles live
 * in unique_ptrs, so an early error return releases them.
 */
#include "update/zip_unpack.h"

#include <zip.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/os_error.h"

namespace ivz {
namespace {

namespace fs = std::filesystem;

// zip_discard frees the archive without trying to write changes back, which suits one opened
// read-only.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// One entry, checked: where it goes inside the directory.
struct PlannedEntry {
  // The entry's position in the archive, used to open it again when the plan is carried out.
  zip_uint64_t index = 0;
  // Built from the checked steps, never from the raw name; empty for an entry such as "./", which
  // stands for the target directory itself.
  fs::path relative;
  bool is_directory = false;
  bool executable = false;
};

// The 0 passed to zip_source_buffer_create leaves `bytes` with the caller, so the buffer must
// outlive the returned archive.
Result<ZipArchive> open_archive(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return make_error(std::move(message));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // A successful open hands the source to the archive; after a failed one it is still ours to
    // free.
    zip_source_free(source);
    // The text belongs to `error`, so it is copied before zip_error_fini releases it.
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return make_error(std::move(message));
  }
  zip_error_fini(&error);
  return ZipArchive(archive);
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The steps of an entry name, splitting at both separators because the
// archive may come from Windows. Empty when the name must not be unpacked.
std::optional<std::vector<std::string>> safe_steps(std::string_view name) {
  if (name.empty() || is_separator(name.front())) return std::nullopt;
  std::vector<std::string> steps;
  std::size_t start = 0;
  // `<=` allows one last pass at the end of the name, where the step after a trailing separator is
  // empty. "a/" yields "a", then an empty step at start 2, and the loop ends at 3.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view step = name.substr(start, end - start);
    // ":" makes a drive letter ("C:") or an alternate stream on Windows.
    if (step == ".." || step.find(':') != std::string_view::npos) return std::nullopt;
    // Empty and "." steps vanish, so "./a//b" and "a\b" both give a, b.
    if (!step.empty() && step != ".") steps.emplace_back(step);
    start = end + 1;
  }
  return steps;
}

std::string escaping_entry_message(std::string_view name) {
  return "the archive entry `" + std::string(name) + "` points outside the target directory";
}

Result<PlannedEntry> plan_entry(zip_t* archive, zip_uint64_t index) {
  const char* raw_name = zip_get_name(archive, index, 0);
  if (raw_name == nullptr) return make_error(zip_strerror(archive));
  const std::string_view name(raw_name);
  const auto steps = safe_steps(name);
  if (!steps) return make_error(escaping_entry_message(name));

  PlannedEntry entry;
  entry.index = index;
  for (const std::string& step : *steps) entry.relative /= step;
  // name.back() is valid because safe_steps has already refused an empty name. A name without
  // steps left, such as "./", counts as a directory.
  entry.is_directory = steps->empty() || is_separator(name.back());

  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // Only entries marked as made on Unix have a mode to read; for others, or when the attributes
  // can't be read, `executable` stays false.
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
      system == ZIP_OPSYS_UNIX) {
    // The Unix mode sits in the upper 16 bits: 0x81ED0000 shifts down to 0x81ED, octal 100755, a
    // regular file its owner may execute.
    const auto mode = platform::read_archived_mode(attributes >> 16);
    if (mode.symbolic_link) {
      return make_error("the archive entry `" + std::string(name) + "` is a symbolic link");
    }
    entry.executable = mode.owner_executable;
  }
  return entry;
}

Result<std::vector<PlannedEntry>> plan_entries(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return make_error(zip_strerror(archive));
  std::vector<PlannedEntry> plan;
  // Two entries for one path would make the result depend on which is
  // written last; such an archive is refused instead.
  std::set<fs::path> seen;
  for (zip_int64_t i = 0; i < count; ++i) {
    IVZ_TRY(entry, plan_entry(archive, static_cast<zip_uint64_t>(i)));
    // Compares cleaned paths, so "a/b" and "a\b" collide, as do "dir" and "dir/". Entries for the
    // target directory itself are exempt, as repeating them writes nothing.
    if (!entry.relative.empty() && !seen.insert(entry.relative).second) {
      return make_error("the archive entry `" + entry.relative.generic_string() +
                        "` appears more than once");
    }
    plan.push_back(std::move(entry));
  }
  return plan;
}

// Makes `relative`'s directories under `directory`, each owner-only.
Result<void> make_directories(const fs::path& directory, const fs::path& relative) {
  fs::path current = directory;
  for (const fs::path& step : relative) {
    current /= step;
    IVZ_TRY(made, platform::make_new_directory(current, platform::kOwnerOnly));
    // A step that already exists is accepted only if it is a real directory. symlink_status
    // doesn't follow links, so a link to a directory fails too, as does "a/b" when "a" was
    // unpacked as a file.
    if (!made && !fs::is_directory(fs::symlink_status(current))) {
      return make_error(platform::os_error_text(ENOTDIR));
    }
  }
  return {};
}

Result<void> copy_entry(zip_t* archive, const PlannedEntry& entry, const fs::path& target) {
  ZipFile file(zip_fopen_index(archive, entry.index, 0));
  // The entry is opened before the target is created, so one that libzip can't open leaves no
  // empty file behind.
  if (!file) return make_error(zip_strerror(archive));
  IVZ_TRY(out, platform::NewFile::create(
                   target, entry.executable ? platform::kOwnerOnly : platform::kOwnerReadWrite));
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (true) {
    const zip_int64_t read = zip_fread(file.get(), buffer.data(), buffer.size());
    // A negative count is a read or decompression error, and zero is the end of the entry; the two
    // must not be confused, or a damaged entry would pass as complete.
    if (read < 0) return make_error(zip_file_strerror(file.get()));
    if (read == 0) break;
    auto written = out.write(std::span(buffer).first(static_cast<std::size_t>(read)));
    if (!written) return written;
  }
  // The result of closing is passed on, since a write error may surface only then.
  return out.close();
}

// Parents are made for files as well, because an archive may list "docs/a.txt" without an entry
// for "docs/".
Result<void> write_entry(zip_t* archive, const PlannedEntry& entry, const fs::path& directory) {
  const fs::path parent = entry.is_directory ? entry.relative : entry.relative.parent_path();
  if (auto made = make_directories(directory, parent); !made) return made;
  if (entry.is_directory) return {};
  return copy_entry(archive, entry, directory / entry.relative);
}

// Judged on the cleaned path: "./setup.exe" is at the top level, "bin/setup.exe" is not.
bool is_top_level_file(const PlannedEntry& entry) {
  return !entry.is_directory && entry.relative.has_filename() && !entry.relative.has_parent_path();
}

}  // namespace

Result<UnpackedArchive> unpack_zip(std::span<const std::uint8_t> bytes, const fs::path& directory) {
  IVZ_TRY(archive, open_archive(bytes));
  // Every name is checked before the first byte is written.
  IVZ_TRY(plan, plan_entries(archive.get()));
  UnpackedArchive unpacked;
  for (const PlannedEntry& entry : plan) {
    // A failure here ends the unpacking, and nothing in this function removes the entries written
    // before it.
    IVZ_TRY_VOID(write_entry(archive.get(), entry, directory));
    if (is_top_level_file(entry)) unpacked.top_level_files.push_back(directory / entry.relative);
  }
  return unpacked;
}

// Archive order outranks the order of these tests: with a.msi listed before b.exe, a.msi is
// returned. The comparison is case-sensitive, so "Setup.EXE" doesn't match, and an empty list ends
// in the error below.
Result<FoundInstaller> find_unpacked_installer(const UnpackedArchive& archive) {
  for (const fs::path& path : archive.top_level_files) {
    if (path.extension() == ".exe") return FoundInstaller{path, InstallerKind::kNsis};
    if (path.extension() == ".msi") return FoundInstaller{path, InstallerKind::kMsi};
    if (path.extension() == ".deb") return FoundInstaller{path, InstallerKind::kDeb};
    if (path.extension() == ".AppImage") return FoundInstaller{path, InstallerKind::kAppImage};
  }
  return make_error("binary for the current target not found in the archive");
}

}  // namespace ivz
