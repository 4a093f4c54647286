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
  blocks_.emplace_back(std::move(block));
}

void CallBody::append(SharedBytes block) {
  if (block.empty()) return;
  size_ += block.size();
  blocks_.emplace_back(std::move(block));
}

std::span<const std::uint8_t> CallBody::bytes_of(const Block& block) {
  if (const auto* owned = std::get_if<Bytes>(&block)) return *owned;
  return std::get<SharedBytes>(block).span();
}

std::size_t CallBody::capacity() const {
  std::size_t room = 0;
  for (const auto& block : blocks_) {
    const auto* owned = std::get_if<Bytes>(&block);
    room += owned ? owned->capacity() : bytes_of(block).size();
  }
  return room;
}

// Takes `count` bytes from the front, releasing every block passed.
void CallBody::drop_front(std::size_t count) {
  size_ -= count;
  while (count > 0) {
    const std::size_t left = bytes_of(blocks_.front()).size() - offset_;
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
  if (blocks_.size() == 1 && offset_ == 0 && std::holds_alternative<Bytes>(blocks_.front())) {
    Bytes whole = std::get<Bytes>(std::move(blocks_.front()));
    blocks_.clear();
    size_ = 0;
    return whole;
  }
  return take_copy(size_);
}

std::optional<std::string> CallBody::take_line() {
  std::size_t length = 0;
  std::size_t at = offset_;
  for (const auto& block : blocks_) {
    const auto bytes = bytes_of(block);
    const auto* begin = bytes.data() + at;
    const auto* end = bytes.data() + bytes.size();
    const auto* newline = std::find(begin, end, std::uint8_t{'\n'});
    length += static_cast<std::size_t>(newline - begin);
    if (newline != end) {
      const Bytes line = take_copy(length);
      drop_front(1);
      return std::string(line.begin(), line.end());
    }
    at = 0;
  }
  return std::nullopt;
}

SharedBytes CallBody::take(std::size_t count) {
  IVZ_CHECK(count <= size_, "take past the end of a call body");
  if (count == 0) return {};
  // Bytes within one block (a slice the transport read as a block of its
  // own, or one shared with the web process) are handed over, not copied: a
  // fresh copy of a large body costs more than the copy itself, in memory
  // the process has not touched yet.
  Block& front = blocks_.front();
  const std::size_t left = bytes_of(front).size() - offset_;
  if (count > left) return SharedBytes(take_copy(count));
  if (offset_ == 0 && count == left) {
    auto whole = std::holds_alternative<Bytes>(front)
                     ? SharedBytes(std::get<Bytes>(std::move(front)))
                     : std::get<SharedBytes>(std::move(front));
    blocks_.pop_front();
    size_ -= count;
    return whole;
  }
  // Part of a block: a block read by the host is copied rather than kept
  // whole for a part of it.
  if (std::holds_alternative<Bytes>(front)) return SharedBytes(take_copy(count));
  auto part = std::get<SharedBytes>(front).part(offset_, count);
  drop_front(count);
  return part;
}

Bytes CallBody::take_copy(std::size_t count) {
  IVZ_CHECK(count <= size_, "take past the end of a call body");
  Bytes out;
  out.reserve(count);  // filled by the copies alone, never cleared first
  while (out.size() < count) {
    const auto block = bytes_of(blocks_.front());
    const std::size_t piece = std::min(count - out.size(), block.size() - offset_);
    const auto from = block.begin() + static_cast<std::ptrdiff_t>(offset_);
    out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(piece));
    drop_front(piece);
  }
  return out;
}

}  // namespace ivz
