// A Brotli stream (RFC 7932) of uncompressed meta-blocks: the text as it is,
// in a form the real decoder reads like any other stream.
#include <algorithm>
#include <cstddef>
#include <string_view>

#include "tests/host/brotli_stream.h"

namespace ivz::testing {
namespace {

// Bits are packed from the least significant bit of each byte up.
class BitWriter {
 public:
  void put(std::uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      if (used_ == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << used_);
      used_ = (used_ + 1) % 8;
    }
  }
  void to_byte_boundary() { used_ = 0; }
  void append(std::string_view text) {
    to_byte_boundary();
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  int used_ = 0;
};

// The longest uncompressed meta-block: MLEN - 1 in at most six nibbles.
constexpr std::size_t kMaxBlock = std::size_t{1} << 24;

}  // namespace

std::vector<std::uint8_t> brotli(std::string_view text) {
  BitWriter out;
  out.put(0, 1);  // WBITS 16
  while (!text.empty()) {
    const std::size_t length = std::min(text.size(), kMaxBlock);
    const std::uint32_t length_minus_1 = static_cast<std::uint32_t>(length - 1);
    // The fewest nibbles that hold MLEN - 1 (at least four).
    int nibbles = 4;
    while (nibbles < 6 && (length_minus_1 >> (4 * nibbles)) != 0) ++nibbles;
    out.put(0, 1);            // ISLAST: no (an uncompressed block never is)
    out.put(nibbles - 4, 2);  // MNIBBLES
    out.put(length_minus_1, 4 * nibbles);
    out.put(1, 1);  // ISUNCOMPRESSED
    out.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  out.put(1, 1);  // ISLAST
  out.put(1, 1);  // ISLASTEMPTY
  return out.take();
}

}  // namespace ivz::testing
