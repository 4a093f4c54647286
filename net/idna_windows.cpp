/*
 * Turns the UTF-8 domain into UTF-16, passes it to IdnToAscii and narrows the answer to bytes.
 * Each Windows conversion is called twice, first without a buffer to learn the length, then to
 * fill a string of that size.
 */
#include <windows.h>

#include "net/idna.h"

namespace ivz::net {
namespace {

std::optional<std::wstring> to_utf16(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  // Zero comes back for malformed UTF-8 and also for an empty domain, so both give nullopt.
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      wide.data(), length);
  return wide;
}

}  // namespace

std::optional<std::string> idna_to_ascii(const std::string& utf8_domain) {
  const auto wide = to_utf16(utf8_domain);
  if (!wide) return std::nullopt;
  // No flags: unassigned code points are refused and the STD3 rules are not
  // applied, as a browser's URL parser does.
  const int length = IdnToAscii(0, wide->data(), static_cast<int>(wide->size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring ascii(static_cast<std::size_t>(length), L'\0');
  if (IdnToAscii(0, wide->data(), static_cast<int>(wide->size()), ascii.data(), length) <= 0) {
    return std::nullopt;
  }
  std::string out;
  for (wchar_t c : ascii) {
    // The cast below would silently cut a wider unit down to another character, so such a result
    // is refused.
    if (c > 0x7f) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace ivz::net
