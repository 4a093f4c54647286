/*
 * Exchanges placeholders in a call's JSON for the byte slices they name. take() reads the index,
 * checks it against the slices held and moves that slice out, leaving its slot empty.
 */
#include "shell/byte_slices.h"

#include <string>

namespace ivz {

std::optional<std::size_t> byte_placeholder_index(const nlohmann::json& value) {
  // An object with a second key is ordinary data, not a placeholder.
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  const auto it = value.find(kBytePlaceholderKey);
  // Parsed text gives unsigned numbers, JSON built in code may give signed ones.
  if (it == value.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(it->get<std::uint64_t>());
}

ByteSlices::ByteSlices(std::vector<SharedBytes> slices) {
  slices_.reserve(slices.size());
  for (auto& slice : slices) slices_.emplace_back(std::move(slice));
}

Result<std::optional<SharedBytes>> ByteSlices::take(const nlohmann::json& value) {
  const auto index = byte_placeholder_index(value);
  if (!index) return std::optional<SharedBytes>{};
  if (*index >= slices_.size()) {
    return make_error("names byte slice " + std::to_string(*index) +
                      ", which the call did not carry");
  }
  auto& slice = slices_[*index];
  if (!slice) return make_error("byte slice " + std::to_string(*index) + " was already taken");
  std::optional<SharedBytes> bytes = std::move(slice);
  // A moved-from optional still holds a value, so the reset is what marks the slot as taken.
  slice.reset();
  return bytes;
}

}  // namespace ivz
