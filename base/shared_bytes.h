// Bytes that never change once made, shared by whoever holds them: a vector
// taken over without a copy, or memory another owner keeps alive, such as a
// mapped file. Copying a SharedBytes copies a reference, never the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ivz {

class SharedBytes {
 public:
  SharedBytes() = default;  // no bytes
  explicit SharedBytes(std::vector<std::uint8_t> bytes);
  // `bytes` must stay valid and unchanged while `keeper` lives.
  SharedBytes(std::shared_ptr<const void> keeper, std::span<const std::uint8_t> bytes);

  std::span<const std::uint8_t> span() const { return bytes_; }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

  // `length` bytes from `offset`, kept alive by the same owner; the range
  // must lie inside these bytes.
  SharedBytes part(std::size_t offset, std::size_t length) const;
  std::vector<std::uint8_t> to_vector() const { return {bytes_.begin(), bytes_.end()}; }

  // Equal bytes, wherever they are held.
  friend bool operator==(const SharedBytes& a, const SharedBytes& b);

 private:
  std::shared_ptr<const void> keeper_;
  std::span<const std::uint8_t> bytes_;
};

}  // namespace ivz
