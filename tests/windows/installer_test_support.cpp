/*
 * Puts a test installer where the update road would leave it, prepares the old installation, and
 * afterwards observes what the installer did. A test places the installer and the old version
 * first, launches the installer itself, then waits for the probe's record and for the started
 * processes to end. The two waits each take their own deadline of kInstallerLimitMs from the tick
 * count. What ties the steps together is outside the process: the per-user install folder and one
 * registry key under HKEY_CURRENT_USER.
 */
#include "tests/windows/installer_test_support.h"

#include <gtest/gtest.h>
// after windows.h
#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/wide_text_windows.h"

namespace ivz::testing {

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kRegistryKey = L"Software\\Varnholt\\DOD Ivoreze";

// Six characters drawn from 62 letters and digits; uniqueness is not promised here, so the caller
// tries again when a name is taken.
std::string random_suffix() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kAlphabet[random() % kAlphabet.size()];
  return suffix;
}

// Windows paths ignore case, so both sides of a comparison go through this first.
std::wstring lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

// Whether a process's program is one of `places` or lies under one.
bool runs_from(const std::wstring& image, const std::vector<fs::path>& places) {
  const std::wstring program = lower(image);
  return std::any_of(places.begin(), places.end(), [&](const fs::path& place) {
    const std::wstring prefix = lower(place.wstring());
    // The added backslash keeps a sibling out: for the place "c:\app", "c:\app\x.exe" matches but
    // "c:\app2\x.exe" does not. Equality covers a place that is itself a program file.
    return program == prefix || program.starts_with(prefix + L"\\");
  });
}

// The processes running a program from `places`, opened to be waited for.
std::vector<HANDLE> processes_from(const std::vector<fs::path>& places) {
  // The caller owns the returned handles and must close each one.
  std::vector<HANDLE> found;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    const HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (!process) continue;
    wchar_t image[MAX_PATH * 4];
    // Goes in as the buffer's capacity in characters and comes back as the path's length without
    // the terminator.
    DWORD length = MAX_PATH * 4;
    if (QueryFullProcessImageNameW(process, 0, image, &length) &&
        runs_from(std::wstring(image, length), places)) {
      found.push_back(process);
    } else {
      CloseHandle(process);
    }
  }
  CloseHandle(snapshot);
  return found;
}

// A missing, empty or half-readable file gives text that does not parse, hence nullopt, which the
// waiting loop takes as "not yet". Valid JSON that lacks a key or has a wrong type throws instead.
std::optional<ProbeRecord> read_probe_record(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return ProbeRecord{json.at("version").get<std::string>(),
                     json.at("arguments").get<std::vector<std::string>>(),
                     platform::path_from_utf8(json.at("program").get<std::string>())};
}

}  // namespace

fs::path install_folder() {
  return platform::local_data_folder() / platform::path_from_utf8(std::string(kProductName));
}

RoadInstaller place_as_the_road_does(const fs::path& built, std::string_view version,
                                     InstallerKind kind) {
  const auto temp = platform::temporary_folder();
  EXPECT_TRUE(temp.ok()) << temp.error();
  const std::string stem = std::string(kProductName) + "-" + std::string(version);
  RoadInstaller road;
  // Repeats with a fresh suffix while the directory already exists; an error ends the loop after
  // being reported.
  for (;;) {
    road.directory = *temp / platform::path_from_utf8(stem + "-updater-" + random_suffix());
    const auto made = platform::make_new_directory(road.directory, platform::kOwnerOnly);
    EXPECT_TRUE(made.ok()) << made.error();
    if (!made.ok() || *made) break;
  }
  const char* extension = kind == InstallerKind::kMsi ? ".msi" : ".exe";
  // For version "1.2.0" and an MSI this gives "DOD Ivoreze-1.2.0-installer.msi".
  road.installer = road.directory / platform::path_from_utf8(stem + "-installer" + extension);
  fs::copy_file(built, road.installer);
  return road;
}

void install_old_version(const fs::path& program) {
  fs::create_directories(install_folder());
  fs::copy_file(program, install_folder() / kProgramName, fs::copy_options::overwrite_existing);
  // The result is ignored because the key is absent when nothing was installed before.
  RegDeleteTreeW(HKEY_CURRENT_USER, kRegistryKey);
}

std::optional<ProbeRecord> wait_for_probe_record(const fs::path& record) {
  // Registered before the first look at the file, so a record that appears between that look and
  // the wait still signals the handle.
  const HANDLE change = FindFirstChangeNotificationW(record.parent_path().c_str(), FALSE,
                                                     FILE_NOTIFY_CHANGE_FILE_NAME);
  EXPECT_NE(change, INVALID_HANDLE_VALUE);
  const ULONGLONG deadline = GetTickCount64() + kInstallerLimitMs;
  std::optional<ProbeRecord> found;
  while (!(found = fs::exists(record) ? read_probe_record(record) : std::nullopt)) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    // Woken by a change in the folder. Under load the record was once found
    // missing or unreadable after such a wake (1 run in 5 under stress-ng),
    // so each wait is short and the record is read again until it is whole.
    WaitForSingleObject(change, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 200)));
    FindNextChangeNotification(change);
  }
  FindCloseChangeNotification(change);
  return found;
}

// True means that the probe ran, not that its version, path and arguments matched: those
// mismatches are reported as test failures without changing the result.
bool expect_new_probe_restarted(const fs::path& record, const std::vector<std::string>& arguments) {
  const auto restarted = wait_for_probe_record(record);
  EXPECT_TRUE(restarted.has_value()) << "the installed program did not run";
  if (!restarted) return false;
  EXPECT_EQ(restarted->version, IVZ_PROBE_NEW_VERSION);
  std::error_code error;
  // Compares the files themselves, so two spellings of one path are equal. With the error code a
  // missing file yields false rather than an exception.
  EXPECT_TRUE(fs::equivalent(restarted->program, install_folder() / kProgramName, error))
      << restarted->program;
  EXPECT_EQ(restarted->arguments, arguments);
  return true;
}

std::optional<std::string> installation_value(const wchar_t* name) {
  wchar_t value[2048];
  // Counted in bytes, not characters. A longer value, or one that is not REG_SZ, makes the call
  // fail and so gives nullopt.
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kRegistryKey, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return platform::to_utf8(std::wstring(value));
}

bool wait_for_programs_to_end(const std::vector<fs::path>& places) {
  const ULONGLONG deadline = GetTickCount64() + kInstallerLimitMs;
  // A process found may have started another one since the last look.
  for (;;) {
    const std::vector<HANDLE> running = processes_from(places);
    if (running.empty()) return true;
    bool ended = true;
    for (const HANDLE process : running) {
      const ULONGLONG now = GetTickCount64();
      const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
      // After one wait fails the rest are skipped by the short circuit, but the loop goes on so
      // that every handle is closed.
      ended = ended && WaitForSingleObject(process, left) == WAIT_OBJECT_0;
      CloseHandle(process);
    }
    if (!ended) return false;
  }
}

}  // namespace ivz::testing
