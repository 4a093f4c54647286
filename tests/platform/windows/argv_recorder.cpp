// A program that records the arguments it was started with: as its C runtime
// split them (wmain's argv) and as platform::own_arguments reads them, both
// as JSON arrays of UTF-8 texts. To the file IVZ_ARGV_RECORD names when it is
// set (written beside it and renamed, so a reader never sees half of it),
// else to standard output.
#include <windows.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/process.h"
#include "platform/wide_text_windows.h"

int wmain(int argc, wchar_t** argv) {
  nlohmann::json runtime = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) runtime.push_back(ivz::platform::to_utf8(argv[i]));
  const nlohmann::json record = {{"runtime", runtime},
                                 {"own_arguments", ivz::platform::own_arguments()}};
  const std::string text = record.dump();
  const auto target = ivz::platform::environment_variable("IVZ_ARGV_RECORD");
  if (!target) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  const std::wstring final_name = ivz::platform::to_wide(*target);
  const std::wstring partial = final_name + L".partial";
  const HANDLE file =
      CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  if (!wrote || !MoveFileExW(partial.c_str(), final_name.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return 2;
  }
  return 0;
}
