// The body of a response, kept in the window's resource table until
// the page has read it to its end or cancels it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/http_client.h"
#include "shell/resource_table.h"

namespace ivz::http {

// The statuses whose response has no body: 101, 103, 204, 205 and 304.
bool is_null_body_status(int status);

// The `rid` of a FetchResponse that has no body: no resource id is ever 0.
inline constexpr ResourceId kNoBody = 0;

// How many response bodies a window keeps open. Each may hold its
// connection and up to the client's 1 MiB window; a page that drops bodies
// without reading or cancelling them (a leak, or script the collector cannot
// see through) would otherwise run the host out of file descriptors. As
// many as a browser keeps connections per profile: a page that reads its
// bodies never meets it, and beyond it the body read least recently goes.
inline constexpr std::size_t kMaxOpenBodiesPerWindow = 256;
inline const ResourceBound kResponseBodyBound{
    kMaxOpenBodiesPerWindow,
    "the page kept more than " + std::to_string(kMaxOpenBodiesPerWindow) +
        " response bodies open, and this one was read least recently"};

class ResponseBody : public Resource, public std::enable_shared_from_this<ResponseBody> {
 public:
  // The body of a network response, still arriving.
  explicit ResponseBody(std::unique_ptr<net::HttpTransfer> transfer);
  // A body that is already whole (a data: URL response).
  explicit ResponseBody(std::vector<std::uint8_t> bytes);
  ~ResponseBody() override;

  // The next data: its bytes followed by one byte 0; nothing at the end of
  // the body; or the read failure. `done` runs once, at once when data is
  // waiting, else on the network thread when the next chunk arrives.
  using ReadDone = std::function<void(Result<std::optional<std::vector<std::uint8_t>>>)>;
  void read(ReadDone done);

  // The rest of the body is discarded and its connection released.
  void close() override;

  // What the host holds of the body while the page does not read: the bytes
  // kept here and in the transfer's queue, and whether the transfer is
  // paused until the page reads again.
  net::HttpTransfer::Backlog backlog();

 private:
  // What the transfer handed over: a chunk, the end, or the failure.
  void on_chunk(Result<std::optional<net::BodyChunk>> chunk);
  // The reply from what is held (lock held); nothing when there is none yet.
  std::optional<Result<std::optional<std::vector<std::uint8_t>>>> take_reply();

  std::unique_ptr<net::HttpTransfer> transfer_;  // null for a whole body

  std::mutex mutex_;
  // Chunks taken from the transfer and not yet given to the page. When the
  // page stops reading this is at most one chunk, on top of the client's
  // own flow-control window.
  std::deque<net::BodyChunk> held_;
  std::size_t held_bytes_ = 0;
  bool pulling_ = false;  // a chunk was asked of the transfer and has not come
  bool ended_ = false;
  std::optional<std::string> error_;
  ReadDone reader_;  // a read waiting for the next chunk
};

}  // namespace ivz::http
