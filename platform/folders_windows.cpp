#include <windows.h>
// after windows.h, which it needs
#include <shlobj.h>

#include <string>

#include "base/check.h"
#include "platform/folders.h"
#include "platform/wide_text_windows.h"

namespace ivz::platform {

std::filesystem::path local_data_folder() {
  wchar_t* folder = nullptr;
  const HRESULT result =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  std::filesystem::path path = SUCCEEDED(result) ? std::filesystem::path(folder) : "";
  CoTaskMemFree(folder);
  IVZ_CHECK(!path.empty(), "the local application data folder cannot be resolved");
  return path;
}

Result<std::filesystem::path> temporary_folder() {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  // Longer than MAX_PATH means TMP or TEMP names such a path (the system may
  // also fail with that error itself); the updater's files would not fit under
  // it, and the runtime's own lookup throws on it.
  if (length > MAX_PATH) {
    length = 0;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
  }
  if (length == 0) return make_error("the temporary folder cannot be used: " + last_error_text());
  return std::filesystem::path(folder, folder + length);
}

}  // namespace ivz::platform
