// Why a URL did not parse: the failure kinds of the URL parser and their texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace ivz::net {

enum class UrlError : std::uint8_t {
  kRelativeWithoutBase,
  kRelativeWithOpaqueBase,
  kEmptyHost,
  kInvalidPort,
  kInvalidIpv4,
  kInvalidIpv6,
  kInvalidDomainCharacter,
  kInvalidDomain,
  kInvalidOverride,
};

std::string_view url_error_message(UrlError error);

}  // namespace ivz::net
