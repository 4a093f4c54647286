// The program the test installers install in place of the client: when it
// runs it writes one JSON record of its compiled-in version, the arguments
// its C runtime gave it and its own program file, so a test sees which
// version an installer restarted, from where, and with which arguments. The
// record goes to the file IVZ_PROBE_RECORD names, else beside the program as
// `installed-probe-record.json` (an installer may start it without our
// environment); it is written beside its final name and renamed, so a reader
// never sees half of it.
#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/process.h"
#include "platform/wide_text_windows.h"

namespace {

std::wstring record_path(const std::wstring& program) {
  if (const auto named = ivz::platform::environment_variable("IVZ_PROBE_RECORD")) {
    return ivz::platform::to_wide(*named);
  }
  return program.substr(0, program.find_last_of(L'\\') + 1) + L"installed-probe-record.json";
}

bool write_whole(const std::wstring& path, const std::string& text) {
  const std::wstring partial = path + L".partial";
  const HANDLE file =
      CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return wrote && MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  nlohmann::json arguments = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) arguments.push_back(ivz::platform::to_utf8(argv[i]));
  const auto program = ivz::platform::own_executable();
  if (!program) return 2;
  const nlohmann::json record = {{"version", IVZ_PROBE_VERSION},
                                 {"arguments", arguments},
                                 {"program", ivz::platform::to_utf8(program->wstring())}};
  return write_whole(record_path(program->wstring()), record.dump()) ? 0 : 2;
}
