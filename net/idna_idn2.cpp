/*
 * Converts through libidn2, which allocates the result; it is copied, then released with
 * idn2_free.
 */
#include <idn2.h>

#include "net/idna.h"

namespace ivz::net {

std::optional<std::string> idna_to_ascii(const std::string& utf8_domain) {
  char* output = nullptr;
  if (idn2_to_ascii_8z(utf8_domain.c_str(), &output, IDN2_NONTRANSITIONAL) != IDN2_OK) {
    return std::nullopt;
  }
  std::string out(output);
  idn2_free(output);
  return out;
}

}  // namespace ivz::net
