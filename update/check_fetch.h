// One manifest request of a check and what came of it, in the terms of the
// check's outcome table.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "net/http_client.h"
#include "update/manifest.h"
#include "update/steps.h"

namespace ivz {

namespace fetch_outcome {
struct RequestFailed {
  std::string error;
};                    // connection, TLS, time-out, redirects
struct NoContent {};  // 204: no update, stop at once
struct NotJson {
  std::string error;
};  // 2xx that is not JSON: fail at once
struct InvalidManifest {
  std::string error;
};  // 2xx JSON that breaks a manifest rule
struct Found {
  UpdateManifest manifest;
  nlohmann::ordered_json raw_json;
};
struct OtherStatus {
  int status;
};  // outside 200-299: try the next endpoint
}  // namespace fetch_outcome

using FetchOutcome =
    std::variant<fetch_outcome::RequestFailed, fetch_outcome::NoContent, fetch_outcome::NotJson,
                 fetch_outcome::InvalidManifest, fetch_outcome::Found, fetch_outcome::OtherStatus>;

using FetchDone = std::function<void(FetchOutcome)>;

// Sends the request, reads the whole body into memory and classifies it.
// Nothing waits for the network: the head and each chunk are taken by steps
// on `run`, and `done` is called from the last one.
void start_manifest_fetch(net::HttpClient& client, net::HttpRequest request, StepRunner run,
                          FetchDone done);

// Classifies a 2xx body: not JSON (or beyond the depth and size any manifest
// could have), JSON that breaks a manifest rule, or a manifest.
FetchOutcome read_manifest_body(const net::BodyChunk& body);

}  // namespace ivz
