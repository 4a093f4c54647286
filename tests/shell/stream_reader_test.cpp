// The ipc: body reader on real GIO streams and a real main loop: a small
// body already whole comes at once, a large or non-pollable one through the
// loop, and never more than the limit.
#include "shell/gtk/stream_reader.h"

#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace ivz::gtk {
namespace {

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

GInputStream* memory_stream(const Bytes& bytes) {
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);
  return stream;
}

// Reads `stream`; tells whether the answer came before read_stream returned,
// and what the blocks held in memory before they were joined.
struct Outcome {
  Bytes body;
  bool at_once = false;
  std::size_t capacity = 0;
};
Outcome read_all(GInputStream* stream, std::size_t max_bytes) {
  std::optional<CallBody> body;
  read_stream(stream, max_bytes, [&](CallBody bytes) { body = std::move(bytes); });
  g_object_unref(stream);  // the reader holds its own reference
  const bool at_once = body.has_value();
  while (!body) g_main_context_iteration(nullptr, TRUE);
  const std::size_t capacity = body->capacity();
  return {body->take_all(), at_once, capacity};
}

// The room the blocks may hold beyond the body: the first block's doubling
// and one block being filled.
constexpr std::size_t kSpareRoom = 2 * (64 * 1024 + 1) + 1024 * 1024;

TEST(StreamReaderTest, SmallBodiesComeAtOnceLargeOnesThroughTheLoopCappedAtTheLimit) {
  struct Case {
    std::size_t size;
    std::size_t max_bytes;
    bool at_once;
  };
  const Case cases[] = {
      {0, 100, true},
      {5, 100, true},
      {64 * 1024, 1 << 30, true},       // the largest taken without a turn of the loop
      {64 * 1024 + 1, 1 << 30, false},  // one byte more: read through the loop
      {3 * 1024 * 1024 + 17, 1 << 30, false},
      {3 * 1024 * 1024 + 17, 2 * 1024 * 1024 + 1, false},  // cut at the limit
      {1000, 10, true},
      {1000, 0, true},
  };
  for (const Case& c : cases) {
    const Bytes bytes = pattern(c.size);
    const Outcome outcome = read_all(memory_stream(bytes), c.max_bytes);
    const std::size_t expected = std::min(c.size, c.max_bytes);
    EXPECT_EQ(outcome.body.size(), expected) << c.size << " / " << c.max_bytes;
    EXPECT_TRUE(std::equal(outcome.body.begin(), outcome.body.end(), bytes.begin()))
        << c.size << " / " << c.max_bytes;
    EXPECT_EQ(outcome.at_once, c.at_once) << c.size << " / " << c.max_bytes;
    EXPECT_LE(outcome.capacity, expected + kSpareRoom) << c.size << " / " << c.max_bytes;
  }
}

TEST(StreamReaderTest, AStreamThatCannotBePolledIsReadThroughTheLoop) {
  const auto file =
      std::filesystem::temp_directory_path() / ("ivz-stream-reader-" + std::to_string(getpid()));
  const Bytes bytes = pattern(2 * 1024 * 1024 + 3);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  GFile* handle = g_file_new_for_path(file.c_str());
  GFileInputStream* stream = g_file_read(handle, nullptr, nullptr);
  g_object_unref(handle);
  ASSERT_NE(stream, nullptr);
  const Outcome outcome = read_all(G_INPUT_STREAM(stream), 1 << 30);
  std::filesystem::remove(file);
  EXPECT_FALSE(outcome.at_once);
  EXPECT_EQ(outcome.body, bytes);
  EXPECT_LE(outcome.capacity, bytes.size() + kSpareRoom);
}

// A pipe written in small pieces from another thread hands over what it
// holds per read, as a socket does: the blocks still fill before a new one is
// made, so the body's memory stays near its size, not a block per read.
TEST(StreamReaderTest, ShortReadsFillTheirBlockBeforeANewOne) {
  const Bytes bytes = pattern(3 * 1024 * 1024 + 5);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread writer([&bytes, out = ends[1]] {
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t piece = std::min<std::size_t>(4096, bytes.size() - at);
      const ssize_t wrote = write(out, bytes.data() + at, piece);
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
    close(out);
  });
  const Outcome outcome = read_all(g_unix_input_stream_new(ends[0], TRUE), 1 << 30);
  writer.join();
  EXPECT_EQ(outcome.body, bytes);
  EXPECT_LE(outcome.capacity, bytes.size() + kSpareRoom);
}

}  // namespace
}  // namespace ivz::gtk
