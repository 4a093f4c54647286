#include "http/fetch_sender.h"

#include "net/http_token.h"

namespace ivz::http {
namespace {

std::vector<std::string> set_cookie_values(const net::HeaderList& headers) {
  std::vector<std::string> values;
  for (const auto& [name, value] : headers) {
    if (net::equals_ignoring_case(name, "set-cookie")) values.push_back(value);
  }
  return values;
}

}  // namespace

FetchSender::FetchSender(NetworkFetch fetch, SendEnvironment environment, Done done)
    : fetch_(std::move(fetch)),
      environment_(std::move(environment)),
      hop_(fetch_.first),
      done_(std::move(done)) {}

std::shared_ptr<FetchSender> FetchSender::start(NetworkFetch fetch, SendEnvironment environment,
                                                Done done) {
  auto sender =
      std::make_shared<FetchSender>(std::move(fetch), std::move(environment), std::move(done));
  sender->start_hop();
  return sender;
}

net::HttpRequest FetchSender::request_for(const Hop& hop) const {
  net::HttpRequest request;
  request.method = hop.method;
  request.url = hop.url.href();
  request.headers = hop.headers;
  const std::string cookies = environment_.jar->cookie_header_for(request.url);
  if (!cookies.empty()) request.headers.emplace_back("cookie", cookies);
  request.body = hop.body;
  // The bridge follows redirects itself, so that the jar sees every hop.
  request.redirects = net::RedirectPolicy::none();
  request.connect_timeout = fetch_.connect_timeout;
  // The page sets its own time limits and cancels what it gives up on; a
  // request it has not cancelled waits as long as the server takes.
  request.stall_limit.reset();
  request.proxy = fetch_.proxies.for_url(hop.url);
  return request;
}

void FetchSender::start_hop() {
  {
    std::lock_guard lock(mutex_);
    if (!done_) return;  // cancelled before this hop
  }
  auto transfer = environment_.client->start(request_for(hop_));
  if (!transfer) return finish(transfer.failure());
  net::HttpTransfer* started = transfer->get();
  {
    std::lock_guard lock(mutex_);
    if (!done_) return;  // cancelled meanwhile: the transfer goes with this scope
    transfer_ = std::move(*transfer);
  }
  // The head arrives on the network thread; the jar and the next hop are
  // handled on the runtime.
  started->on_head([self = shared_from_this()](Result<net::HttpResponseHead> head) {
    self->environment_.post(
        [self, head = std::move(head)]() mutable { self->on_head(std::move(head)); });
  });
}

Result<std::optional<Hop>> FetchSender::next_hop(const net::HttpResponseHead& head) {
  environment_.jar->store_response_cookies(hop_.url.href(), set_cookie_values(head.headers));
  if (!fetch_.follow_redirects) return std::optional<Hop>{};
  auto next = follow_redirect(hop_, head.status, head.headers);
  if (!next || !*next) return next;
  if (redirects_ == fetch_.redirect_limit) return make_error(redirect_error(hop_.url));
  // A server in scope must not send the request, its body, the page's
  // headers or the jar's cookies anywhere the first URL could not go.
  IVZ_TRY_VOID(fetch_.scope.check((*next)->url));
  ++redirects_;
  return next;
}

void FetchSender::on_head(Result<net::HttpResponseHead> head) {
  if (!head) return finish(head.failure());
  auto next = next_hop(*head);
  if (!next) return finish(next.failure());
  if (!*next) {
    std::unique_ptr<net::HttpTransfer> transfer;
    {
      std::lock_guard lock(mutex_);
      transfer = std::move(transfer_);
    }
    head->url = hop_.url.href();
    if (!transfer) return;  // cancelled while the head was on its way
    return finish(FinalResponse{std::move(*head), std::move(transfer)});
  }
  std::unique_ptr<net::HttpTransfer> redirect;
  {
    std::lock_guard lock(mutex_);
    // The redirect's own body is not wanted: dropping its transfer ends it.
    redirect = std::move(transfer_);
  }
  redirect.reset();
  hop_ = std::move(**next);
  start_hop();
}

void FetchSender::cancel() { finish(Error{kRequestCanceled}); }

void FetchSender::finish(Result<FinalResponse> result) {
  Done done;
  std::unique_ptr<net::HttpTransfer> abandoned;
  {
    std::lock_guard lock(mutex_);
    if (!done_) return;
    done = std::move(done_);
    done_ = nullptr;
    abandoned = std::move(transfer_);  // a cancelled send's transfer stops here
  }
  abandoned.reset();
  done(std::move(result));
}

}  // namespace ivz::http
