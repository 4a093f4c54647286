#include <windows.h>
// after windows.h, which it needs
#include <shlobj.h>

#include "base/check.h"
#include "platform/folders.h"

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

std::filesystem::path temporary_folder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return std::filesystem::temp_directory_path();
  return std::filesystem::path(folder, folder + length);
}

}  // namespace ivz::platform
