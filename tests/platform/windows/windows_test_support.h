// Shared parts of the Windows suites: a scratch folder, what the argument
// recorder wrote, waiting for a started process, environment values.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"

namespace ivz::testing {

namespace fs = std::filesystem;

// A new folder in the temporary folder, removed with everything in it.
class Scratch {
 public:
  Scratch() {
    std::random_device random;
    for (;;) {
      path_ = fs::temp_directory_path() / ("ivz-windows-" + std::to_string(random()));
      const auto made = platform::make_new_directory(path_, platform::kOwnerOnly);
      EXPECT_TRUE(made.ok()) << made.error();
      if (!made.ok() || *made) break;
    }
  }
  ~Scratch() { platform::remove_tree(path_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Waits for a started process to end and gives its exit status; nothing when
// it is gone already. The limit is one only a hung process reaches.
inline std::optional<DWORD> wait_for_process(platform::ProcessId id) {
  const HANDLE process =
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (!process) return std::nullopt;
  EXPECT_EQ(WaitForSingleObject(process, 60'000), WAIT_OBJECT_0);
  DWORD status = 0;
  const bool known = GetExitCodeProcess(process, &status);
  CloseHandle(process);
  if (!known) return std::nullopt;
  return status;
}

// What the recorder wrote to `record`: the arguments as its runtime split
// them and as own_arguments read them.
struct Recorded {
  std::vector<std::string> runtime;
  std::vector<std::string> own_arguments;
};

inline Recorded read_record(const std::string& text) {
  const auto record = nlohmann::json::parse(text);
  return {record.at("runtime").get<std::vector<std::string>>(),
          record.at("own_arguments").get<std::vector<std::string>>()};
}

// Sets an environment variable for one scope; the old value comes back.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[32768];
    const DWORD length = GetEnvironmentVariableW(name, old, 32768);
    if (length > 0) old_ = std::wstring(old, length);
    had_ = length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

}  // namespace ivz::testing
