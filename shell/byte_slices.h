// The byte slices a call carried beside its JSON arguments. In the argument
// JSON each binary value stands as a placeholder naming its slice,
// {"__ivz_bytes__": N}; a handler that expects bytes where it finds one takes
// the slice out, without the bytes ever becoming JSON. Only a call whose body
// carried slices has any: a placeholder sent in plain JSON names nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/shared_bytes.h"

namespace ivz {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kBytePlaceholderKey = "__ivz_bytes__";

// N when `value` is a placeholder {"__ivz_bytes__": N}, else nothing.
std::optional<std::size_t> byte_placeholder_index(const nlohmann::json& value);

class ByteSlices {
 public:
  ByteSlices() = default;
  explicit ByteSlices(std::vector<SharedBytes> slices);

  std::size_t size() const { return slices_.size(); }

  // The slice `value` names when it is a placeholder, moved out (a second
  // take of it fails); nothing when it is not one. The error says why, for
  // the caller to put after its field's name.
  Result<std::optional<SharedBytes>> take(const nlohmann::json& value);

 private:
  std::vector<std::optional<SharedBytes>> slices_;
};

}  // namespace ivz
