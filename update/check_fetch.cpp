#include "update/check_fetch.h"

#include "base/json_limits.h"

namespace ivz {
namespace {

using namespace fetch_outcome;

// A release manifest is a few KiB; a few MiB is far beyond any real one.
constexpr std::size_t kMaxManifestBytes = 4u << 20;

std::string decoding_error(std::string_view reason) {
  return "error decoding response body: " + std::string(reason);
}

FetchOutcome read_manifest_json(const net::BodyChunk& body) {
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (auto violation = json_limit_violation(text, kMaxManifestBytes)) {
    return NotJson{decoding_error(*violation)};
  }
  nlohmann::ordered_json document;
  try {
    document = nlohmann::ordered_json::parse(body.begin(), body.end());
  } catch (const nlohmann::json::exception& error) {
    return NotJson{decoding_error(error.what())};
  }
  auto manifest = parse_update_manifest(document);
  if (!manifest) return InvalidManifest{manifest.error()};
  return Found{std::move(manifest).value(), std::move(document)};
}

// The whole body, or nothing once it grows past what a manifest can be
// (the transfer is then dropped: nothing more is read).
Result<std::optional<net::BodyChunk>> read_bounded_body(net::HttpTransfer& transfer) {
  net::BodyChunk body;
  for (;;) {
    auto chunk = transfer.read();
    if (!chunk) return Error{chunk.error()};
    if (!*chunk) return std::optional<net::BodyChunk>(std::move(body));
    if (body.size() + (*chunk)->size() > kMaxManifestBytes) {
      transfer.cancel();
      return std::optional<net::BodyChunk>();
    }
    body.insert(body.end(), (*chunk)->begin(), (*chunk)->end());
  }
}

}  // namespace

FetchOutcome fetch_manifest(net::HttpClient& client, net::HttpRequest request) {
  auto transfer = client.start(std::move(request));
  if (!transfer) return RequestFailed{transfer.error()};
  auto head = (*transfer)->head();
  if (!head) return RequestFailed{head.error()};
  if (head->status == 204) return NoContent{};
  if (head->status < 200 || head->status > 299) return OtherStatus{head->status};
  auto body = read_bounded_body(**transfer);
  if (!body) return RequestFailed{body.error()};
  if (!*body)
    return NotJson{decoding_error("the manifest is larger than " +
                                  std::to_string(kMaxManifestBytes) + " bytes")};
  return read_manifest_body(**body);
}

FetchOutcome read_manifest_body(const net::BodyChunk& body) { return read_manifest_json(body); }

}  // namespace ivz
