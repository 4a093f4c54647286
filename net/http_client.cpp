#include "net/http_client.h"

#include <algorithm>
#include <mutex>

#include "base/check.h"
#include "base/thread_name.h"
#include "net/http_token.h"
#include "net/http_transfer_state.h"
#include "net/url.h"

namespace ivz::net {
namespace detail {
namespace {}  // namespace

void init_libcurl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    IVZ_CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK, "libcurl could not start");
  });
}

NetworkLoop::NetworkLoop() {
  init_libcurl_once();
  multi_ = curl_multi_init();
  IVZ_CHECK(multi_ != nullptr, "libcurl could not make a multi handle");
  thread_ = std::thread([this] {
    set_current_thread_name("network");
    run();
  });
}

NetworkLoop::~NetworkLoop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  thread_.join();
  curl_multi_cleanup(multi_);
}

void NetworkLoop::add(std::shared_ptr<TransferState> state) {
  post({Action::kAdd, std::move(state)});
}
void NetworkLoop::cancel(std::shared_ptr<TransferState> state) {
  post({Action::kCancel, std::move(state)});
}
void NetworkLoop::resume(std::shared_ptr<TransferState> state) {
  post({Action::kResume, std::move(state)});
}

void NetworkLoop::post(Command command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  curl_multi_wakeup(multi_);
}

void NetworkLoop::run() {
  for (;;) {
    std::vector<Command> commands;
    bool stopping = false;
    {
      std::lock_guard lock(mutex_);
      commands.swap(commands_);
      stopping = stopping_;
    }
    for (auto& command : commands) apply(command);
    if (stopping) break;
    int running = 0;
    curl_multi_perform(multi_, &running);
    collect_finished();
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
  // The client is going away: whatever still runs ends as cancelled.
  while (!active_.empty()) {
    auto state = active_.back();
    remove(state);
    deliver_end(*state, CURLE_ABORTED_BY_CALLBACK);
  }
}

void NetworkLoop::apply(Command& command) {
  auto& state = command.state;
  switch (command.action) {
    case Action::kAdd:
      if (curl_multi_add_handle(multi_, state->easy) != CURLM_OK) {
        deliver_end(*state, CURLE_FAILED_INIT);
        return;
      }
      active_.push_back(state);
      return;
    case Action::kCancel:
      // Its consumer already sees the cancellation; only libcurl's side is left.
      if (std::find(active_.begin(), active_.end(), state) != active_.end()) remove(state);
      return;
    case Action::kResume:
      if (std::find(active_.begin(), active_.end(), state) != active_.end()) {
        curl_easy_pause(state->easy, CURLPAUSE_CONT);
      }
      return;
  }
}

void NetworkLoop::collect_finished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    const auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& state) {
      return state->easy == message->easy_handle;
    });
    if (it == active_.end()) continue;
    auto state = *it;
    const CURLcode code = message->data.result;
    remove(state);
    deliver_end(*state, code);
  }
}

void NetworkLoop::remove(const std::shared_ptr<TransferState>& state) {
  curl_multi_remove_handle(multi_, state->easy);
  active_.erase(std::remove(active_.begin(), active_.end(), state), active_.end());
}

}  // namespace detail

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
HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared() {
  // Never destroyed: workers may still hold transfers when the process exits.
  static HttpClient* client = new HttpClient();
  return *client;
}

Result<std::unique_ptr<HttpTransfer>> HttpClient::start(HttpRequest request) {
  if (auto checked = check_request(request); !checked) return Error{checked.error()};
  auto state = std::make_shared<detail::TransferState>();
  state->request = std::move(request);
  if (auto configured = detail::configure_transfer(*state); !configured) {
    return Error{configured.error()};
  }
  loop_->add(state);
  return std::make_unique<HttpTransfer>(std::move(state), *loop_);
}

}  // namespace ivz::net
