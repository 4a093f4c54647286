// Why a URL did not parse: the failure kinds of the URL parser and their texts.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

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

// A small value-or-failure used inside the parser, where a failure is only a kind.
template <class T>
class UrlParseResult {
 public:
  UrlParseResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  UrlParseResult(UrlError error) : state_(std::in_place_index<1>, error) {}
  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  UrlError error() const { return std::get<1>(state_); }

 private:
  std::variant<T, UrlError> state_;
};

}  // namespace ivz::net
