/*
 * Downloads a release and lets its bytes through only once the signature check has passed. Two
 * callbacks share one digest: the first feeds it each chunk as it arrives, the second closes it
 * when the download ends and verifies the body against the expected signature.
 */
#include "update/verified_download.h"

#include <memory>
#include <utility>

#include "base/check.h"
#include "update/minisign.h"

namespace ivz {
namespace {

// What verification needs from the handle, kept until the body is complete.
struct ExpectedSignature {
  std::string public_key_base64;
  std::string signature_base64;
  std::string release_version;
  bool require_signed_version = false;

  ReleaseSignature view() const {
    return {public_key_base64, signature_base64, release_version, require_signed_version};
  }
};

}  // namespace

void start_verified_download(net::HttpClient& client, const std::string& user_agent,
                             const UpdateHandle& handle, ProgressSink progress, StepRunner run,
                             DownloadDone done) {
  IVZ_CHECK(handle.settings != nullptr, "an UpdateHandle without the updater settings");
  // The steps run one at a time: the digest needs no lock of its own.
  auto digest = std::make_shared<ReleaseDigest>();
  // Copied out of the handle, so the completion step doesn't need the caller's `handle` to exist
  // still. The check above must precede this dereference.
  ExpectedSignature expected{handle.settings->pubkey, handle.signature, handle.version,
                             handle.settings->require_signed_version};
  start_release_download(
      client, {handle.download_url, handle.headers, handle.proxy, handle.timeout, user_agent},
      std::move(run), std::move(progress),
      [digest](std::span<const std::uint8_t> chunk) { digest->add(chunk); },
      [digest, expected = std::move(expected),
       done = std::move(done)](Result<std::vector<std::uint8_t>> bytes) {
        // A failed download goes straight to `done`, leaving the digest unfinished; each path
        // calls `done` once.
        if (!bytes) return done(std::move(bytes));
        auto verified = verify_release(*bytes, expected.view(), digest->finish());
        if (!verified) return done(verified.failure());
        done(std::move(bytes));
      });
}

}  // namespace ivz
