// Reads a command's JSON argument object. Every failure is a value with the
// argument reader's message, "invalid args `KEY` for command `NAME`: WHY",
// so a malformed call is rejected with a clear text, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"

namespace ivz {

class ArgReader {
 public:
  // `command` is the command's own name ("close"), `args` the object sent.
  ArgReader(std::string_view command, const nlohmann::json& args)
      : command_(command), args_(args) {}

  template <class T>
  Result<T> required(std::string_view key) const {
    const auto* value = find(key);
    if (!value || value->is_null()) return fail(key, "missing required key " + std::string(key));
    return convert<T>(key, *value);
  }

  // Absent and null both read as nothing.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    const auto* value = find(key);
    if (!value || value->is_null()) return std::optional<T>{};
    IVZ_TRY(converted, convert<T>(key, *value));
    return std::optional<T>{std::move(converted)};
  }

 private:
  const nlohmann::json* find(std::string_view key) const;
  Error fail(std::string_view key, std::string why) const;
  Error wrong_type(std::string_view key, std::string_view expected,
                   const nlohmann::json& found) const;

  template <class T>
  Result<T> convert(std::string_view key, const nlohmann::json& value) const {
    if constexpr (std::is_same_v<T, bool>) {
      if (!value.is_boolean()) return wrong_type(key, "a boolean", value);
      return value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
      return convert_integer<T>(key, value);
    } else if constexpr (std::is_floating_point_v<T>) {
      if (!value.is_number()) return wrong_type(key, "a number", value);
      return value.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!value.is_string()) return wrong_type(key, "a string", value);
      return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
      return value;
    } else {
      static_assert(std::is_same_v<T, std::vector<nlohmann::json>>, "unsupported argument type");
      if (!value.is_array()) return wrong_type(key, "an array", value);
      return value.get<std::vector<nlohmann::json>>();
    }
  }

  template <class T>
  Result<T> convert_integer(std::string_view key, const nlohmann::json& value) const {
    if (!value.is_number_integer()) return wrong_type(key, "an integer", value);
    if (value.is_number_unsigned()) {
      const auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return fail(key, "integer " + value.dump() + " out of range");
      }
      return static_cast<T>(n);
    }
    const auto n = value.get<std::int64_t>();
    if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (n > 0 && static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max())) {
      return fail(key, "integer " + value.dump() + " out of range");
    }
    return static_cast<T>(n);
  }

  std::string command_;
  const nlohmann::json& args_;
};

// The largest body a command takes: far above what the page sends (a request
// body as a list of byte values included), far below what would strain the
// host.
inline constexpr std::size_t kMaxArgumentBytes = 256u << 20;

// Parses a command's JSON body: "invalid args for command `NAME`: WHY" when
// it is not JSON, or nests deeper or weighs more than any argument could
// (so that nothing recursive ever runs on a hostile depth).
Result<nlohmann::json> parse_arguments(std::string_view command_name, std::string_view body);

// "invalid args for command `NAME`: the body is larger than N bytes", for a
// raw body past kMaxArgumentBytes.
Error oversized_body_error(std::string_view command_name);

}  // namespace ivz
