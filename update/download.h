// Downloading a release file into memory, with progress events for the page:
// "Started" with the Content-Length once the first chunk is in, "Progress"
// for every chunk, "Finished" after the last one. A download in progress
// holds no thread while it waits for the network.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "update/steps.h"

namespace ivz {

// DownloadProgressEvent messages: `event` first, then `data` when present.
nlohmann::ordered_json download_started_event(std::optional<std::uint64_t> content_length);
nlohmann::ordered_json download_progress_event(std::uint64_t chunk_length);
nlohmann::ordered_json download_finished_event();

// An unsigned 64-bit decimal: an optional "+", then digits only, no overflow.
std::optional<std::uint64_t> parse_content_length(std::string_view text);

// "`Download request failed with status: 404 Not Found`".
std::string download_status_error(int status);

struct DownloadRequest {
  std::string url;
  net::HeaderList headers;  // Accept "application/octet-stream" is added when absent
  std::optional<net::ProxySettings> proxy;
  std::optional<std::chrono::milliseconds> timeout;  // the whole request, body included
  std::string user_agent;
};

using ProgressSink = std::function<void(const nlohmann::ordered_json& event)>;
// Sees every chunk of the body in order, as it arrives.
using ChunkSink = std::function<void(std::span<const std::uint8_t> chunk)>;
using DownloadDone = std::function<void(Result<std::vector<std::uint8_t>>)>;

// Sends GET and reads the whole body into one buffer, reporting progress and
// handing each chunk to `chunks` when given; `done` gets the body or the
// failure. Nothing waits for the network: the client's network thread only
// hands each answer (the head, chunks, the end) to `run`, and the steps there
// take the chunks already queued, then register for the next one and return.
// One step runs at a time, in order; `progress`, `chunks` and `done` are
// called from the steps. A step yields to other tasks after about 1 MiB.
void start_release_download(net::HttpClient& client, const DownloadRequest& request, StepRunner run,
                            ProgressSink progress, ChunkSink chunks, DownloadDone done);

// The same, waiting: the calling thread runs the steps itself.
Result<std::vector<std::uint8_t>> download_release(net::HttpClient& client,
                                                   const DownloadRequest& request,
                                                   const ProgressSink& progress,
                                                   const ChunkSink& chunks = {});

}  // namespace ivz
