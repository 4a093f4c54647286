#include "net/http_client.h"

#include "net/http_token.h"
#include "net/http_transfer_state.h"
#include "net/network_loop.h"
#include "net/url.h"

namespace ivz::net {
namespace {

Result<void> check_request(const HttpRequest& request) {
  const auto url = parse_url(request.url);
  if (!url || (url->record().scheme != "http" && url->record().scheme != "https")) {
    return make_error("builder error for url (" + request.url + ")");
  }
  if (!is_valid_method(request.method)) return make_error("builder error");
  for (const auto& [name, value] : request.headers) {
    if (!is_valid_header_name(name) || !is_valid_header_value(value)) {
      return make_error("builder error");
    }
  }
  return {};
}

}  // namespace

HttpClient::HttpClient() : loop_(std::make_unique<detail::NetworkLoop>()) {}
HttpClient::~HttpClient() { stop(); }

HttpClient& HttpClient::shared() {
  // Never destroyed: workers may still hold transfers when the process exits.
  static HttpClient* client = new HttpClient();
  return *client;
}

Result<std::unique_ptr<HttpTransfer>> HttpClient::start(HttpRequest request) {
  IVZ_TRY_VOID(check_request(request));
  // Held until the network thread has the transfer, so that stop() never
  // finds a transfer half set up, and nothing touches libcurl after it.
  std::shared_lock running(stop_mutex_);
  if (stopped_) return make_error("error sending request for url (" + request.url + ")");
  auto state = std::make_shared<detail::TransferState>();
  state->request = std::move(request);
  IVZ_TRY_VOID(detail::configure_transfer(*state));
  loop_->add(state);
  return std::make_unique<HttpTransfer>(std::move(state), *loop_);
}

void HttpClient::stop() {
  {
    // Waits for starts under way to hand their transfer over; later ones fail.
    std::unique_lock stopping(stop_mutex_);
    stopped_ = true;
  }
  // Not under the lock: the ends delivered meanwhile run consumers' code.
  loop_->stop();
}

}  // namespace ivz::net
