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

net::HeaderList with_default_accept(net::HeaderList headers) {
  if (!net::find_header(headers, "accept")) headers.emplace_back("Accept", "application/json");
  return headers;
}

// Step 3.
TemplateValues template_values(const CheckContext& context, const CheckOptions& options) {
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
  request.total_timeout = options.timeout;
  request.proxy = proxy;
  request.redirects = net::RedirectPolicy::limited(kMaxRedirects);
  return request;
}

struct FoundManifest {
  UpdateManifest manifest;
  nlohmann::ordered_json raw_json;
};

// Steps 4 and 5: the endpoints in order, by the outcome table. Null when an
// endpoint answered 204.
Result<std::optional<FoundManifest>> ask_endpoints(const CheckContext& context,
                                                   const CheckOptions& options,
                                                   const net::HeaderList& headers,
                                                   const std::optional<net::ProxySettings>& proxy) {
  const TemplateValues values = template_values(context, options);
  std::optional<std::string> remembered;
  for (const auto& endpoint : context.settings->endpoints) {
    auto url = endpoint_for_check(endpoint, values);
    if (!url) return Error{url.error()};
    auto outcome =
        fetch_manifest(*context.client, manifest_request(context, options, *url, headers, proxy));
    using namespace fetch_outcome;
    if (auto* failed = std::get_if<RequestFailed>(&outcome)) {
      remembered = failed->error;
    } else if (std::holds_alternative<NoContent>(outcome)) {
      return std::optional<FoundManifest>();
    } else if (auto* not_json = std::get_if<NotJson>(&outcome)) {
      return make_error(not_json->error);
    } else if (auto* invalid = std::get_if<InvalidManifest>(&outcome)) {
      remembered = invalid->error;
    } else if (auto* found = std::get_if<Found>(&outcome)) {
      return std::optional<FoundManifest>(
          FoundManifest{std::move(found->manifest), std::move(found->raw_json)});
    }
    // Another status: the next endpoint; what is remembered stays.
  }
  if (remembered) return make_error(*remembered);
  return make_error("Could not fetch a valid release JSON from the remote");
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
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

Result<nlohmann::ordered_json> check_for_update(const CheckContext& context,
                                                const CheckOptions& options,
                                                ResourceTable& resources) {
  auto headers = check_headers(options.headers);
  if (!headers) return Error{headers.error()};
  if (context.settings->endpoints.empty()) {
    return make_error("Updater does not have any endpoints set.");
  }
  std::optional<net::ProxySettings> proxy;
  if (options.proxy) {
    auto parsed = net::parse_proxy(*options.proxy);
    if (!parsed) return Error{parsed.error()};
    proxy = std::move(parsed).value();
  }

  auto found = ask_endpoints(context, options, *headers, proxy);
  if (!found) return Error{found.error()};
  if (!*found) return nlohmann::ordered_json(nullptr);

  // Step 7 comes before step 8: a manifest without a download for this build
  // fails even when its release is not newer.
  auto download = choose_download((*found)->manifest, context.platform, options.target);
  if (!download) return Error{download.error()};
  if (!((*found)->manifest.version > context.current_version))
    return nlohmann::ordered_json(nullptr);

  auto handle = make_handle(context, options, std::move(**found), std::move(download).value(),
                            std::move(headers).value(), std::move(proxy));
  const ResourceId rid = resources.add(handle);
  return update_info(rid, *handle);
}

}  // namespace ivz
