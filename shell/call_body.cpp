#include "shell/call_body.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/check.h"

namespace ivz {

CallBody::CallBody(Bytes whole) { append(std::move(whole)); }

void CallBody::append(Bytes block) {
  if (block.empty()) return;
  size_ += block.size();
  blocks_.push_back(std::move(block));
}

std::size_t CallBody::capacity() const {
  std::size_t room = 0;
  for (const auto& block : blocks_) room += block.capacity();
  return room;
}

// Takes `count` bytes from the front, releasing every block passed.
void CallBody::drop_front(std::size_t count) {
  size_ -= count;
  while (count > 0) {
    const std::size_t left = blocks_.front().size() - offset_;
    if (count < left) {
      offset_ += count;
      return;
    }
    count -= left;
    blocks_.pop_front();
    offset_ = 0;
  }
}

Bytes CallBody::take_all() {
  if (blocks_.size() == 1 && offset_ == 0) {
    Bytes whole = std::move(blocks_.front());
    blocks_.clear();
    size_ = 0;
    return whole;
  }
  return take(size_);
}

std::optional<std::string> CallBody::take_line() {
  std::size_t length = 0;
  std::size_t at = offset_;
  for (const auto& block : blocks_) {
    const auto* begin = block.data() + at;
    const auto* end = block.data() + block.size();
    const auto* newline = std::find(begin, end, std::uint8_t{'\n'});
    length += static_cast<std::size_t>(newline - begin);
    if (newline != end) {
      const Bytes line = take(length);
      drop_front(1);
      return std::string(line.begin(), line.end());
    }
    at = 0;
  }
  return std::nullopt;
}

Bytes CallBody::take(std::size_t count) {
  IVZ_CHECK(count <= size_, "take past the end of a call body");
  // A block that is exactly what is asked for (a slice the transport read
  // as a block of its own) is moved: a fresh copy of a large body costs
  // more than the copy itself, in memory the process has not touched yet.
  if (count > 0 && offset_ == 0 && blocks_.front().size() == count) {
    Bytes out = std::move(blocks_.front());
    blocks_.pop_front();
    size_ -= count;
    return out;
  }
  Bytes out;
  out.reserve(count);  // filled by the copies alone, never cleared first
  while (out.size() < count) {
    const Bytes& block = blocks_.front();
    const std::size_t piece = std::min(count - out.size(), block.size() - offset_);
    const auto from = block.begin() + static_cast<std::ptrdiff_t>(offset_);
    out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(piece));
    drop_front(piece);
  }
  return out;
}

}  // namespace ivz
