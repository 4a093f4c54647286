#include "update/check_fetch.h"

namespace ivz {
namespace {

using namespace fetch_outcome;

FetchOutcome read_manifest(const net::BodyChunk& body) {
  nlohmann::ordered_json document;
  try {
    document = nlohmann::ordered_json::parse(body.begin(), body.end());
  } catch (const nlohmann::json::exception& error) {
    return NotJson{std::string("error decoding response body: ") + error.what()};
  }
  auto manifest = parse_update_manifest(document);
  if (!manifest) return InvalidManifest{manifest.error()};
  return Found{std::move(manifest).value(), std::move(document)};
}

}  // namespace

FetchOutcome fetch_manifest(net::HttpClient& client, net::HttpRequest request) {
  auto transfer = client.start(std::move(request));
  if (!transfer) return RequestFailed{transfer.error()};
  auto head = (*transfer)->head();
  if (!head) return RequestFailed{head.error()};
  if (head->status == 204) return NoContent{};
  if (head->status < 200 || head->status > 299) return OtherStatus{head->status};
  auto body = (*transfer)->read_all();
  if (!body) return RequestFailed{body.error()};
  return read_manifest(*body);
}

}  // namespace ivz
