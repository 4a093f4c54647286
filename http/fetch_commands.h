// The five commands of the `http` service. Resource ids live in the calling
// window's resource table; its lock is held only while a resource id is added,
// looked up or taken, never while the network is waited on.
#pragma once

#include <memory>

#include "http/cookie_provider.h"
#include "http/fetch_request.h"
#include "http/fetch_resources.h"
#include "http/url_scope.h"
#include "net/http_client.h"
#include "shell/service.h"

namespace ivz::http {

// What every command of the bridge shares.
struct BridgeState {
  net::HttpClient* client = nullptr;
  std::shared_ptr<CookieProvider> jar;
  UrlScope scope;
};

// `plugin:http|fetch`: the request resource id of an unsent request.
CommandResult fetch(BridgeState& state, const CommandCall& call);
// A request that `plugin:http|fetch_send` has taken for sending.
struct ClaimedSend {
  ResourceId rid = 0;
  ResourceId abort_rid = 0;
  std::shared_ptr<AbortSignal> signal;
  std::unique_ptr<PreparedFetch> request;
};

// `plugin:http|fetch_send`, where the call arrives: takes the request for
// sending (a second send of the resource id finds nothing). The request's
// resource id stays until the send ends, so a fetch_cancel that comes after
// the send, however long the send then waits to start, ends it with
// "Request canceled".
Result<std::shared_ptr<ClaimedSend>> claim_send(const CommandCall& call);
// Then, on a worker: sends, and replies with the FetchResponse once the head
// has come.
void fetch_send(BridgeState& state, CommandCall call, std::shared_ptr<ClaimedSend> claimed);
// `plugin:http|fetch_read_body`: the next data and byte 0, or byte 1 at the end.
void fetch_read_body(CommandCall call);
// `plugin:http|fetch_cancel`: fires the request's abort signal.
CommandResult fetch_cancel(const CommandCall& call);
// `plugin:http|fetch_cancel_body`: drops the body and its connection.
CommandResult fetch_cancel_body(const CommandCall& call);

}  // namespace ivz::http
