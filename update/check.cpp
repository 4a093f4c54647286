/*
 * Runs an update check as a chain of callbacks. start_check_for_update validates the arguments and
 * gathers what the chain needs in one shared EndpointWalk; ask_next_endpoint requests one manifest
 * at a time, and settle decides whether its outcome ends the walk. The walk's done callback turns
 * the result into an error, null, or the description of a new UpdateHandle placed in the resource
 * table. check_for_update drives the same chain from the calling thread.
 */
#include "update/check.h"

#include <type_traits>

#include "net/http_token.h"
#include "update/check_fetch.h"
#include "update/check_platform.h"
#include "update/check_url.h"
#include "update/update_handle.h"

namespace ivz {
namespace {

constexpr std::uint32_t kMaxRedirects = 10;

// Step 1: the caller's headers, each checked; the requests add Accept
// "application/json" when they have none, the handle keeps them without it.
Result<net::HeaderList> check_headers(const net::HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (!net::is_valid_header_name(name)) return make_error("invalid HTTP header name");
    if (!net::is_valid_header_value(value)) return make_error("failed to parse header value");
  }
  return headers;
}

// Changes its own copy, so the walk's headers, which later go into the handle, stay as the caller
// gave them.
net::HeaderList with_default_accept(net::HeaderList headers) {
  if (!net::find_header(headers, "accept")) headers.emplace_back("Accept", "application/json");
  return headers;
}

// Step 3.
TemplateValues template_values(const CheckContext& context, const CheckOptions& options) {
  // The values are positional. A target from the caller replaces the build's own here and in
  // make_handle, and only the version is encoded at this point.
  return {encode_version_for_url(context.current_version.to_string()),
          options.target.value_or(context.platform.target), context.platform.arch,
          context.platform.installer_or_unknown()};
}

// Step 4.2: the per-endpoint client settings.
net::HttpRequest manifest_request(const CheckContext& context, const CheckOptions& options,
                                  const net::Url& url, const net::HeaderList& headers,
                                  const std::optional<net::ProxySettings>& proxy) {
  net::HttpRequest request;
  request.url = url.href();
  request.headers = with_default_accept(headers);
  request.user_agent = context.user_agent;
  // Set on each request, not on the check as a whole: three endpoints with a timeout of 5 seconds
  // may take 15 seconds together.
  request.total_timeout = options.timeout;
  request.proxy = proxy;
  request.redirects = net::RedirectPolicy::limited(kMaxRedirects);
  return request;
}

struct FoundManifest {
  UpdateManifest manifest;
  nlohmann::ordered_json raw_json;
};

using FoundOrNone = Result<std::optional<FoundManifest>>;

// Steps 4 and 5: the endpoints in order, by the outcome table; `done` gets
// null when an endpoint answered 204. One endpoint is asked at a time, each
// through steps on `run`.
struct EndpointWalk {
  // Borrowed: the context must outlive the walk.
  const CheckContext* context = nullptr;
  CheckOptions options;
  net::HeaderList headers;
  std::optional<net::ProxySettings> proxy;
  TemplateValues values;
  std::size_t next = 0;
  // The latest request failure or invalid manifest, reported if no endpoint settles the check.
  // When the first endpoint times out and the second answers 404, the time-out is what the caller
  // sees.
  std::optional<std::string> remembered;
  StepRunner run;
  std::function<void(FoundOrNone)> done;
};

void ask_next_endpoint(const std::shared_ptr<EndpointWalk>& walk);

// What one endpoint's outcome means: true when it answers the check (and
// `done` has had the answer), false when the next endpoint is to be asked.
bool settle(FetchOutcome& outcome, EndpointWalk& walk) {
  using namespace fetch_outcome;
  if (auto* failed = std::get_if<RequestFailed>(&outcome)) {
    walk.remembered = failed->error;
    return false;
  }
  if (std::holds_alternative<NoContent>(outcome)) {
    // An empty optional inside a successful result: no update, as distinct from a failure.
    walk.done(std::optional<FoundManifest>());
    return true;
  }
  if (auto* not_json = std::get_if<NotJson>(&outcome)) {
    walk.done(make_error(not_json->error));
    return true;
  }
  if (auto* invalid = std::get_if<InvalidManifest>(&outcome)) {
    walk.remembered = invalid->error;
    return false;
  }
  if (auto* found = std::get_if<Found>(&outcome)) {
    std::optional<FoundManifest> manifest;
    // Moves the manifest out of the outcome, which is why settle takes it by non-const reference.
    manifest.emplace(FoundManifest{std::move(found->manifest), std::move(found->raw_json)});
    walk.done(std::move(manifest));
    return true;
  }
  // Another status: the next endpoint; what is remembered stays.
  return false;
}

void ask_next_endpoint(const std::shared_ptr<EndpointWalk>& walk) {
  const auto& endpoints = walk->context->settings->endpoints;
  // Every endpoint has been asked without settling the check. The list is not empty here, as
  // start_check_for_update refuses an empty one.
  if (walk->next == endpoints.size()) {
    return walk->done(walk->remembered
                          ? make_error(*walk->remembered)
                          : make_error("Could not fetch a valid release JSON from the remote"));
  }
  // The index advances before the request starts, so the callback's next call moves on to the
  // following endpoint.
  auto url = endpoint_for_check(endpoints[walk->next++], walk->values);
  // An endpoint that gives no URL ends the whole check, unlike a failed request, which lets the
  // next one be asked.
  if (!url) return walk->done(url.failure());
  // The callback's shared pointer keeps the walk alive while the request is in flight. A transfer
  // that cannot start calls back at once, so the next endpoint is then asked from within this
  // call.
  start_manifest_fetch(
      *walk->context->client,
      manifest_request(*walk->context, walk->options, *url, walk->headers, walk->proxy), walk->run,
      [walk](FetchOutcome outcome) {
        if (!settle(outcome, *walk)) ask_next_endpoint(walk);
      });
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  // An absent text becomes an explicit null, so the key is still present in the answer.
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// Step 9: the handle for a newer release.
std::shared_ptr<UpdateHandle> make_handle(const CheckContext& context, const CheckOptions& options,
                                          FoundManifest found, ManifestPlatformEntry download,
                                          net::HeaderList headers,
                                          std::optional<net::ProxySettings> proxy) {
  auto handle = std::make_shared<UpdateHandle>();
  handle->current_version = context.current_version.to_string();
  handle->target = options.target.value_or(context.platform.target);
  // Version and date are written anew from the parsed values, while raw_json keeps the document as
  // it was parsed.
  handle->version = found.manifest.version.to_string();
  if (found.manifest.pub_date) handle->date = format_rfc3339(*found.manifest.pub_date);
  handle->notes = found.manifest.notes;
  handle->raw_json = std::move(found.raw_json);
  handle->download_url = std::move(download.url);
  handle->signature = std::move(download.signature);
  handle->headers = std::move(headers);
  handle->proxy = std::move(proxy);
  handle->settings = context.settings;
  handle->process_args = context.process_args;
  handle->restart_after_install = true;
  handle->cleanup_before_exit = context.cleanup_before_exit;
  return handle;
}

nlohmann::ordered_json update_info(ResourceId rid, const UpdateHandle& handle) {
  // An ordered_json keeps insertion order, so the order of these assignments is the order of the
  // keys in the answer.
  nlohmann::ordered_json info;
  info["rid"] = rid;
  info["currentVersion"] = handle.current_version;
  info["version"] = handle.version;
  info["date"] = optional_text(handle.date);
  info["body"] = optional_text(handle.notes);
  info["rawJson"] = handle.raw_json;
  return info;
}

}  // namespace

void start_check_for_update(const CheckContext& context, CheckOptions options,
                            std::shared_ptr<ResourceTable> resources, StepRunner run,
                            CheckDone done) {
  // Arguments are checked before any request is made; a failure calls done before this function
  // returns.
  auto headers = check_headers(options.headers);
  if (!headers) return done(headers.failure());
  if (context.settings->endpoints.empty()) {
    return done(make_error("Updater does not have any endpoints set."));
  }
  std::optional<net::ProxySettings> proxy;
  if (options.proxy) {
    auto parsed = net::parse_proxy(*options.proxy);
    if (!parsed) return done(parsed.failure());
    proxy = std::move(parsed).value();
  }

  auto walk = std::make_shared<EndpointWalk>();
  walk->context = &context;
  // Has to come before options is moved into the walk below, since it reads the target from it.
  walk->values = template_values(context, options);
  walk->headers = std::move(headers).value();
  walk->proxy = std::move(proxy);
  walk->options = std::move(options);
  walk->run = std::move(run);
  // The walk owns this callback, so it holds the walk by plain pointer; a shared one would form a
  // cycle that never frees it. The pointer stays valid because whoever calls done holds the walk.
  walk->done = [&context, walk = walk.get(), resources = std::move(resources),
                done = std::move(done)](FoundOrNone found) {
    // Two layers are unwrapped: a failed result is passed on as the error, and an empty optional,
    // from a 204, becomes null.
    if (!found) return done(found.failure());
    if (!*found) return done(nlohmann::ordered_json(nullptr));
    // Step 7 comes before step 8: a manifest without a download for this
    // build fails even when its release is not newer.
    auto download = choose_download((*found)->manifest, context.platform, walk->options.target);
    if (!download) return done(download.failure());
    // An equal version counts as not newer: release 1.1.0 against a running 1.1.0 answers null, as
    // an older release does.
    if (!((*found)->manifest.version > context.current_version)) {
      return done(nlohmann::ordered_json(nullptr));
    }
    // Moves the manifest out of found, so the download choice and the version comparison have to
    // come first.
    auto handle = make_handle(context, walk->options, std::move(**found),
                              std::move(download).value(), walk->headers, walk->proxy);
    // The table is given the handle before the answer is built, because the answer carries the id
    // that add returns.
    const ResourceId rid = resources->add(handle);
    done(update_info(rid, *handle));
  };
  ask_next_endpoint(walk);
}

Result<nlohmann::ordered_json> check_for_update(const CheckContext& context,
                                                const CheckOptions& options,
                                                ResourceTable& resources) {
  StepsOnThisThread steps;
  std::optional<Result<nlohmann::ordered_json>> answer;
  bool finished = false;
  // The table outlives the wait; the check only borrows it.
  std::shared_ptr<ResourceTable> borrowed(&resources, [](ResourceTable*) {});
  start_check_for_update(context, options, borrowed, steps.runner(),
                         [&](Result<nlohmann::ordered_json> result) {
                           // The answer is stored before the flag is set, so finished never reads
                           // true while answer is empty. Both are locals captured by reference.
                           answer = std::move(result);
                           finished = true;
                         });
  // If the arguments failed, finished is already true here.
  steps.run_until(finished);
  // A failed check also fills answer, with a Result that holds the error.
  return std::move(*answer);
}

}  // namespace ivz
