#include "http/fetch_commands.h"

#include "http/client_config.h"
#include "http/fetch_request.h"
#include "http/fetch_resources.h"
#include "http/fetch_response.h"
#include "http/fetch_sender.h"
#include "http/response_body.h"
#include "shell/app.h"

namespace ivz::http {
namespace {

Result<ResourceId> read_rid(const CommandCall& call) {
  return call.reader().required<ResourceId>("rid");
}

// A send has ended, one way or the other: neither the request nor its abort
// signal stays behind.
void forget_request(ResourceTable& table, ResourceId rid, ResourceId abort_rid) {
  (void)table.take<FetchRequest>(rid);
  (void)table.take<AbortSender>(abort_rid);
}

// Keeps the body and replies with the FetchResponse naming it. A response that
// has no body by its status or its request (HEAD) gets no resource id: `rid` 0
// names none, and whatever the transfer still holds goes with `body`. The
// host drops it itself rather than trusting the page to close a resource id it
// has no reason to read.
CommandResult reply_with_body(ResourceTable& table, const net::HttpResponseHead& head,
                              std::shared_ptr<ResponseBody> body, bool head_request) {
  auto response = fetch_response_json(head);
  if (!response) return response.failure();  // the body goes with `body`
  if (head_request || is_null_body_status(head.status)) {
    body->close();
    (*response)["rid"] = kNoBody;
  } else {
    (*response)["rid"] = table.add(std::move(body), kResponseBodyBound);
  }
  return Reply(std::move(*response));
}

CommandResult reply_immediately(ResourceTable& table, ImmediateResponse response) {
  const net::HttpResponseHead head{response.status, std::move(response.headers),
                                   std::move(response.url)};
  return reply_with_body(table, head, std::make_shared<ResponseBody>(std::move(response.body)),
                         response.head_request);
}

SendEnvironment send_environment(BridgeState& state, App& app) {
  return SendEnvironment{state.client, state.jar.get(), [&app](std::function<void()> task) {
                           app.runtime().spawn(std::move(task));
                         }};
}

}  // namespace

CommandResult fetch(BridgeState& state, const CommandCall& call) {
  IVZ_TRY(config,
          read_client_config(call.name(), call.args(), [&call](const nlohmann::json& placeholder) {
            return call.take_bytes(placeholder);
          }));
  IVZ_TRY(prepared,
          prepare_fetch(std::move(config), {call.app().origin(), call.scopes(), state.scope}));
  // 11. The abort signal gets its resource id first, so that the request is never
  // seen without it.
  auto signal = std::make_shared<AbortSignal>();
  auto request = std::make_shared<FetchRequest>(std::move(prepared), signal);
  request->abort_rid = call.resources().add(std::make_shared<AbortSender>(signal));
  return Reply(nlohmann::json(call.resources().add(std::move(request))));
}

Result<std::shared_ptr<ClaimedSend>> claim_send(const CommandCall& call) {
  IVZ_TRY(rid, read_rid(call));
  IVZ_TRY(request, call.resources().get<FetchRequest>(rid));
  auto prepared = request->take_for_sending();  // a second send finds nothing
  if (!prepared) return make_error(ResourceTable::invalid_rid_error(rid));
  return std::make_shared<ClaimedSend>(
      ClaimedSend{rid, request->abort_rid, request->signal(), std::move(prepared)});
}

void fetch_send(BridgeState& state, CommandCall call, std::shared_ptr<ClaimedSend> claimed) {
  ResourceTable& table = call.resources();
  const ResourceId rid = claimed->rid;
  const ResourceId abort_rid = claimed->abort_rid;
  if (claimed->signal->fired()) {
    forget_request(table, rid, abort_rid);
    return call.reply(make_error(kRequestCanceled));
  }
  if (auto* response = std::get_if<ImmediateResponse>(claimed->request.get())) {
    forget_request(table, rid, abort_rid);
    return call.reply(reply_immediately(table, std::move(*response)));
  }
  auto& network_fetch = std::get<NetworkFetch>(*claimed->request);
  // Redirects never turn a HEAD into another method.
  const bool head_request = network_fetch.first.method == "HEAD";
  auto sender = FetchSender::start(
      std::move(network_fetch), send_environment(state, call.app()),
      [call, rid, abort_rid, head_request](Result<FinalResponse> response) {
        ResourceTable& table = call.resources();
        forget_request(table, rid, abort_rid);
        if (!response) return call.reply(response.failure());
        call.reply(reply_with_body(table, response->head,
                                   std::make_shared<ResponseBody>(std::move(response->transfer)),
                                   head_request));
      });
  claimed->signal->on_fire([sender] { sender->cancel(); });
}

void fetch_read_body(CommandCall call) {
  auto rid = read_rid(call);
  if (!rid) return call.reply(rid.failure());
  auto body = call.resources().get<ResponseBody>(*rid);
  if (!body) return call.reply(body.failure());
  (*body)->read([call, rid = *rid](Result<std::optional<std::vector<std::uint8_t>>> data) {
    if (!data) return call.reply(data.failure());
    if (!*data) {
      // The end: the resource id closes, so a further read is the resource error.
      (void)call.resources().take<ResponseBody>(rid);
      return call.reply(Reply(Bytes{1}));
    }
    call.reply(Reply(std::move(**data)));
  });
}

CommandResult fetch_cancel(const CommandCall& call) {
  IVZ_TRY(rid, read_rid(call));
  // The request, its body bytes and its abort signal leave the table now,
  // sent or not: a page that gives up keeps nothing in the host. A later
  // fetch_send or fetch_cancel of this resource id gets the resource error.
  IVZ_TRY(request, call.resources().take<FetchRequest>(rid));
  (void)call.resources().take<AbortSender>(request->abort_rid);
  // A send under way ends with "Request canceled".
  request->signal()->fire();
  return Reply(nlohmann::json(nullptr));
}

CommandResult fetch_cancel_body(const CommandCall& call) {
  IVZ_TRY(rid, read_rid(call));
  IVZ_TRY(body, call.resources().take<ResponseBody>(rid));
  body->close();
  return Reply(nlohmann::json(nullptr));
}

}  // namespace ivz::http
