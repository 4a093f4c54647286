/*
 * Pairs a view of bytes with a type-erased owner, so that copies and parts keep the memory alive
 * without copying it.
 */
#include "base/shared_bytes.h"

#include <algorithm>
#include <utility>

#include "base/check.h"

namespace ivz {

SharedBytes::SharedBytes(std::vector<std::uint8_t> bytes) {
  auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  bytes_ = *owned;
  keeper_ = std::move(owned);
}

SharedBytes::SharedBytes(std::shared_ptr<const void> keeper, std::span<const std::uint8_t> bytes)
    : keeper_(std::move(keeper)), bytes_(bytes) {}

SharedBytes SharedBytes::part(std::size_t offset, std::size_t length) const {
  // Subtracting, rather than adding offset and length, cannot overflow: of 10 bytes, offset 8
  // allows a length of at most 2.
  IVZ_CHECK(offset <= size() && length <= size() - offset, "a part outside its bytes");
  return SharedBytes(keeper_, bytes_.subspan(offset, length));
}

bool operator==(const SharedBytes& a, const SharedBytes& b) {
  return std::ranges::equal(a.span(), b.span());
}

}  // namespace ivz
