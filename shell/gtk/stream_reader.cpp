#include "shell/gtk/stream_reader.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace ivz::gtk {
namespace {

// A body up to this size that the stream already holds costs no turn of
// the loop: the common small command stays as cheap as a direct call.
constexpr std::size_t kTakenAtOnce = 64 * 1024;
// The first room given to such a body: a command's arguments fit.
constexpr std::size_t kFirstRoom = 4 * 1024;
// One asynchronous read asks for this much; between two, the loop runs.
constexpr std::size_t kChunk = 1024 * 1024;

struct StreamRead {
  StreamRead(GInputStream* stream, std::size_t max_bytes, std::function<void(CallBody)> done)
      : stream(G_INPUT_STREAM(g_object_ref(stream))), max_bytes(max_bytes), done(std::move(done)) {}
  ~StreamRead() { g_object_unref(stream); }
  StreamRead(const StreamRead&) = delete;
  StreamRead& operator=(const StreamRead&) = delete;

  // Moves the block being filled, cut to what it holds, into the body.
  void close_block() {
    block.resize(block_filled);
    body.append(std::move(block));
    block = {};
    block_filled = 0;
  }

  GInputStream* stream;
  std::size_t max_bytes;
  std::function<void(CallBody)> done;
  CallBody body;  // the full blocks, in order
  Bytes block;    // the block being filled; past block_filled is room
  std::size_t block_filled = 0;
  std::size_t filled = 0;  // bytes read in all
};

void finish(std::unique_ptr<StreamRead> read) {
  read->close_block();
  auto done = std::move(read->done);
  auto body = std::move(read->body);
  read.reset();  // the stream is let go before the caller goes on
  done(std::move(body));
}

// Takes what a pollable stream holds without waiting. True when the body is
// complete: its end, its limit, or a failure.
bool take_available(StreamRead& read) {
  if (!G_IS_POLLABLE_INPUT_STREAM(read.stream) ||
      !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(read.stream))) {
    return false;
  }
  auto* pollable = G_POLLABLE_INPUT_STREAM(read.stream);
  // Room for one byte more, so that a body of exactly kTakenAtOnce sees its end.
  const std::size_t limit = std::min(read.max_bytes, kTakenAtOnce + 1);
  while (read.filled < limit) {
    // The room doubles as the body comes, so a small body never pays for
    // clearing the whole of it; this first block is small, its copies too.
    if (read.block_filled == read.block.size()) {
      read.block.resize(std::min(limit, std::max(kFirstRoom, 2 * read.block.size())));
    }
    GError* error = nullptr;
    const gssize got = g_pollable_input_stream_read_nonblocking(
        pollable, read.block.data() + read.block_filled, read.block.size() - read.block_filled,
        nullptr, &error);
    if (got < 0) {
      const bool would_block = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
      g_error_free(error);
      return !would_block;
    }
    if (got == 0) return true;  // the end
    read.block_filled += static_cast<std::size_t>(got);
    read.filled += static_cast<std::size_t>(got);
  }
  return read.filled == read.max_bytes;
}

void read_next(std::unique_ptr<StreamRead> read);

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<StreamRead> read(static_cast<StreamRead*>(data));
  const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  if (got <= 0) return finish(std::move(read));  // the end, or a failure
  read->block_filled += static_cast<std::size_t>(got);
  read->filled += static_cast<std::size_t>(got);
  read_next(std::move(read));
}

// A full block joins the body and a new one of kChunk (or what the limit
// leaves) takes the next reads: the bytes read are never moved again here.
void read_next(std::unique_ptr<StreamRead> read) {
  if (read->filled == read->max_bytes) return finish(std::move(read));
  if (read->block_filled == read->block.size()) {
    read->close_block();
    read->block.resize(std::min(kChunk, read->max_bytes - read->filled));
  }
  const std::size_t wanted =
      std::min(read->block.size() - read->block_filled, read->max_bytes - read->filled);
  StreamRead* pending = read.release();  // owned by the read under way
  g_input_stream_read_async(pending->stream, pending->block.data() + pending->block_filled, wanted,
                            G_PRIORITY_DEFAULT, nullptr, on_chunk, pending);
}

}  // namespace

void read_stream(GInputStream* stream, std::size_t max_bytes, std::function<void(CallBody)> done) {
  auto read = std::make_unique<StreamRead>(stream, max_bytes, std::move(done));
  if (take_available(*read)) return finish(std::move(read));
  read_next(std::move(read));
}

}  // namespace ivz::gtk
