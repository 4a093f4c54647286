/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into messages. Each
 * conversion calls the system twice, first for the length and then to fill a string of that size.
 */
#include "platform/wide_text_windows.h"

#include <windows.h>

#include <string>

namespace ivz::platform {

std::wstring to_wide(std::string_view text) {
  // The system call treats a zero length as an error, so empty text returns early.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::string windows_error_text(unsigned long code) {
  // With ALLOCATE_BUFFER the system stores the address of its own buffer here, hence the cast;
  // LocalFree releases it after the text is copied.
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message = length ? std::wstring(buffer, length) : L"Unknown error";
  if (buffer) LocalFree(buffer);
  // The system ends its messages with a full stop and a line break.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    // "Access is denied." and its line break become "Access is denied" before the code is added.
    message.pop_back();
  }
  return to_utf8(message) + " (os error " + std::to_string(code) + ")";
}

std::string last_error_text() { return windows_error_text(GetLastError()); }

}  // namespace ivz::platform
