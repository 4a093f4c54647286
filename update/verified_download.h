// The download of the installation commands: the handle's file arrives
// without a thread waiting for the network, its BLAKE2b-512 digest is taken
// chunk by chunk as it comes (for a prehashed signature), and once the body is
// complete the signature and signed version are checked with the settings'
// public key, in a step of `run` (a worker, never the network thread).
#pragma once

#include <string>

#include "net/http_client.h"
#include "update/download.h"
#include "update/update_handle.h"

namespace ivz {

// `done` gets the verified bytes, or the download's or the verification's
// failure text; it is called in a step of `run`.
void start_verified_download(net::HttpClient& client, const std::string& user_agent,
                             const UpdateHandle& handle, ProgressSink progress, StepRunner run,
                             DownloadDone done);

}  // namespace ivz
