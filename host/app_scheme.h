// Answers the app scheme's requests from the packed page: every path gets a
// 200 answer, unknown paths the document, so that the page's router decides.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/packed_assets.h"

namespace ivz {

struct AppSchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::vector<std::uint8_t> body;

  const std::string* header(std::string_view name) const;
};

class AppSchemeResponder {
 public:
  // origin: the page origin ("app://localhost"); csp: the configured policy.
  AppSchemeResponder(const AssetTable& assets, const CspHashes& hashes, std::string origin,
                     std::string csp);

  // url: the request's full address. Method, headers and body do not matter.
  AppSchemeResponse respond(std::string_view url) const;

 private:
  std::string policy_for(std::string_view key) const;
  std::string served_policy(std::string_view key) const;

  const AssetTable& assets_;
  const CspHashes& hashes_;
  std::string origin_;
  std::string csp_;
  // The policy of every packed document, written once: the table never changes.
  std::vector<std::pair<std::string_view, std::string>> policies_;
};

}  // namespace ivz
