#include "host/percent_decode.h"

#include <algorithm>

#include "base/utf8.h"

namespace ivz {

std::string percent_decode_utf8(std::string_view text) {
  // Most paths are plain ASCII without escapes: nothing to decode or replace.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return c != '%' && static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(text);
  }
  return to_well_formed_utf8(percent_decode(text));
}

}  // namespace ivz
