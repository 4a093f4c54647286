// The body of one ipc: call as the transport read it: a list of blocks in
// arrival order. Reading appends blocks and never moves what it already
// holds, so a large body costs the main loop no copy; whoever parses the
// call (a worker, for a large one) takes the bytes out of it, releasing each
// block as soon as it has been taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/shared_bytes.h"

namespace ivz {

using Bytes = std::vector<std::uint8_t>;

class CallBody {
 public:
  CallBody() = default;
  CallBody(Bytes whole);  // one block; implicit, as a body read at once is one

  void append(Bytes block);  // an empty block is dropped
  void append(SharedBytes block);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t block_count() const { return blocks_.size(); }
  // Bytes the blocks hold room for: what the body costs in memory.
  std::size_t capacity() const;

  // All that is left, as one vector: a single block is moved, never copied.
  Bytes take_all();
  // The bytes up to the next '\n', which is taken and left out; nothing when
  // no '\n' is left (the body is then unchanged).
  std::optional<std::string> take_line();
  // The next `count` bytes; `count` must not exceed size(). Bytes that lie
  // in one block are handed over without a copy.
  SharedBytes take(std::size_t count);

 private:
  // A block read by the host itself, or bytes another owner holds (a file
  // the web process shared).
  using Block = std::variant<Bytes, SharedBytes>;
  static std::span<const std::uint8_t> bytes_of(const Block& block);

  Bytes take_copy(std::size_t count);
  void drop_front(std::size_t count);

  std::deque<Block> blocks_;
  std::size_t offset_ = 0;  // bytes of the first block already taken
  std::size_t size_ = 0;    // bytes left
};

}  // namespace ivz
