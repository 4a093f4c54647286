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
  // Deeper or larger than any manifest: an invalid manifest, as one that
  // breaks its rules is, so the next endpoint still has its say.
  if (auto violation = json_limit_violation(text, kMaxManifestBytes)) {
    return InvalidManifest{*violation};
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

// One manifest request in flight: its transfer, the body so far, and where
// its steps run. Each answer of the network thread becomes a step on `run`.
struct ManifestFetch {
  std::unique_ptr<net::HttpTransfer> transfer;
  StepRunner run;
  FetchDone done;
  net::BodyChunk body;
};
using Fetch = std::shared_ptr<ManifestFetch>;

void finish(const Fetch& fetch, FetchOutcome outcome) {
  if (!fetch->done) return;
  // Dropping the transfer also drops its hold on this fetch.
  fetch->transfer.reset();
  auto done = std::move(fetch->done);
  done(std::move(outcome));
}

void take_chunk(const Fetch& fetch, Result<std::optional<net::BodyChunk>> chunk);

void read_next_chunk(const Fetch& fetch) {
  fetch->transfer->on_chunk([fetch](Result<std::optional<net::BodyChunk>> chunk) {
    fetch->run(
        [fetch, chunk = std::move(chunk)]() mutable { take_chunk(fetch, std::move(chunk)); });
  });
}

// The whole body, or a failure once it grows past what a manifest can be
// (the transfer is then dropped: nothing more is read).
void take_chunk(const Fetch& fetch, Result<std::optional<net::BodyChunk>> chunk) {
  if (!chunk) return finish(fetch, RequestFailed{chunk.error()});
  if (!*chunk) return finish(fetch, read_manifest_json(fetch->body));
  if (fetch->body.size() + (*chunk)->size() > kMaxManifestBytes) {
    return finish(fetch, InvalidManifest{"the manifest is larger than " +
                                         std::to_string(kMaxManifestBytes) + " bytes"});
  }
  fetch->body.insert(fetch->body.end(), (*chunk)->begin(), (*chunk)->end());
  read_next_chunk(fetch);
}

void take_head(const Fetch& fetch, Result<net::HttpResponseHead> head) {
  if (!head) return finish(fetch, RequestFailed{head.error()});
  if (head->status == 204) return finish(fetch, NoContent{});
  if (head->status < 200 || head->status > 299) return finish(fetch, OtherStatus{head->status});
  read_next_chunk(fetch);
}

}  // namespace

void start_manifest_fetch(net::HttpClient& client, net::HttpRequest request, StepRunner run,
                          FetchDone done) {
  auto transfer = client.start(std::move(request));
  if (!transfer) return done(RequestFailed{transfer.error()});
  auto fetch = std::make_shared<ManifestFetch>();
  fetch->transfer = std::move(transfer).value();
  fetch->run = std::move(run);
  fetch->done = std::move(done);
  fetch->transfer->on_head([fetch](Result<net::HttpResponseHead> head) {
    fetch->run([fetch, head = std::move(head)]() mutable { take_head(fetch, std::move(head)); });
  });
}

FetchOutcome read_manifest_body(const net::BodyChunk& body) { return read_manifest_json(body); }

}  // namespace ivz
