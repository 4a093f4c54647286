/*
 * Reads the three proxy values of the current user's registry key, one after the other, and
 * converts their text from UTF-16 to UTF-8. Each reader tells a missing value, which becomes a
 * default, from a real failure, which becomes an error text naming the key and the value; the
 * first error ends the whole read.
 */
#include <windows.h>

#include <string>

#include "http/internet_settings_registry.h"
#include "platform/wide_text_windows.h"

namespace ivz::http {
namespace {

std::string failure(std::string_view subkey, const wchar_t* value, LONG status) {
  return "cannot read " + std::string(subkey) + "\\" + platform::to_utf8(value) + ": " +
         platform::windows_error_text(static_cast<unsigned long>(status));
}

// A missing DWORD reads as 0.
Result<DWORD> read_dword(const std::wstring& key, std::string_view subkey, const wchar_t* value) {
  DWORD data = 0;
  DWORD size = sizeof(data);
  const LONG status =
      RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_DWORD, nullptr, &data, &size);
  if (status == ERROR_FILE_NOT_FOUND) return DWORD{0};
  if (status != ERROR_SUCCESS) return make_error(failure(subkey, value, status));
  return data;
}

// A missing string reads as empty. The size is asked first; a value that
// grows in between is asked again.
Result<std::string> read_text(const std::wstring& key, std::string_view subkey,
                              const wchar_t* value) {
  for (;;) {
    DWORD size = 0;
    LONG status =
        RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_SZ, nullptr, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return std::string();
    if (status != ERROR_SUCCESS) return make_error(failure(subkey, value, status));
    // The size is in bytes, the buffer in characters: "p:80" with its terminator takes 10 bytes,
    // so 10 / 2 + 1 gives 6 characters, one to spare.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_SZ, nullptr,
                          text.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    // The value can also vanish between the two calls.
    if (status == ERROR_FILE_NOT_FOUND) return std::string();
    if (status != ERROR_SUCCESS) return make_error(failure(subkey, value, status));
    // Drops the terminator and the spare characters, which would otherwise stay in the result as
    // null characters.
    text.resize(wcsnlen(text.c_str(), text.size()));
    return platform::to_utf8(text);
  }
}

}  // namespace

Result<InternetSettings> read_internet_settings(std::string_view subkey) {
  const std::wstring key = platform::to_wide(subkey);
  IVZ_TRY(enable, read_dword(key, subkey, L"ProxyEnable"));
  IVZ_TRY(server, read_text(key, subkey, L"ProxyServer"));
  IVZ_TRY(override_list, read_text(key, subkey, L"ProxyOverride"));
  return InternetSettings{enable != 0, std::move(server), std::move(override_list)};
}

}  // namespace ivz::http
