/*
 * Turns a request address into an asset, a content type and a content policy. respond() reduces
 * the address to a name, tries that name and two variants of it against the asset table, and
 * settles for the main document when none exists. Policies are assembled in the constructor by
 * parsing the configured text, adding script and style hashes and writing it out again; requests
 * for packed documents then only look them up.
 */
#include "host/app_scheme.h"

#include <algorithm>

#include "host/content_type.h"
#include "host/percent_decode.h"

namespace ivz {
namespace {

// Step 1-2: the path under our origin, without query or fragment; empty for
// any other origin.
std::string_view path_of(std::string_view url, std::string_view origin) {
  url = url.substr(0, url.find_first_of("?#"));
  if (!url.starts_with(origin)) return {};
  const auto rest = url.substr(origin.size());
  return rest.empty() || rest.front() == '/' ? rest : std::string_view{};
}

// Step 3-4: the asset name the path asks for.
std::string name_of(std::string_view path) {
  // Only one trailing slash is dropped, before decoding: "/docs/" becomes "docs", and "/" becomes
  // empty and so "index.html". The substr(1) below removes the leading slash that path_of
  // guarantees for a non-empty path.
  if (path.ends_with('/')) path.remove_suffix(1);
  const auto decoded = percent_decode_utf8(path);
  return decoded.empty() ? std::string("index.html") : decoded.substr(1);
}

// Splits at "/" and "\", drops empty components, joins under a leading "/".
std::string key_of(std::string_view name) {
  std::string key;
  std::size_t start = 0;
  while (start <= name.size()) {
    // Without a further separator, end is the name's size and start then moves past it, which ends
    // the loop. "a//b\c" gives "/a/b/c"; an empty name gives an empty key. Components such as ".."
    // are copied like any other.
    const auto end = std::min(name.find_first_of("/\\", start), name.size());
    if (end > start) {
      key += '/';
      key.append(name.substr(start, end - start));
    }
    start = end + 1;
  }
  return key;
}

// Step 5: the first candidate that names an asset.
std::string find_key(const AssetTable& assets, const std::string& name) {
  // Candidates are built only as far as needed: most requests name an asset.
  for (const std::string_view suffix : {"", ".html", "/index.html"}) {
    // For "docs" the candidates are "/docs", "/docs.html" and "/docs/index.html", in that order,
    // so an exact name wins over a document of the same stem.
    auto key = key_of(name + std::string(suffix));
    if (assets.find(key)) return key;
  }
  // This key is returned without a look-up. If the table lacks it, load() yields nothing and the
  // answer has an empty body.
  return "/index.html";
}

using Directives = std::vector<std::pair<std::string, std::vector<std::string>>>;

Directives parse_policy(std::string_view policy) {
  Directives directives;
  while (!policy.empty()) {
    const auto end = std::min(policy.find(';'), policy.size());
    std::vector<std::string> words;
    std::string_view directive = policy.substr(0, end);
    while (!directive.empty()) {
      const auto start = directive.find_first_not_of(' ');
      // Only spaces are left, as after a trailing blank; there is no further word.
      if (start == std::string_view::npos) break;
      directive.remove_prefix(start);
      const auto stop = std::min(directive.find(' '), directive.size());
      words.emplace_back(directive.substr(0, stop));
      directive.remove_prefix(stop);
    }
    // An empty segment, such as the one after a final ";", produces no directive.
    if (!words.empty()) {
      directives.push_back({words.front(), {words.begin() + 1, words.end()}});
    }
    // For the last directive end equals the size, so end + 1 would step past the view;
    // remove_prefix does not allow that.
    policy.remove_prefix(std::min(end + 1, policy.size()));
  }
  return directives;
}

// Creates the directive if missing, makes sure it allows 'self', then
// appends the hashes in order.
void add_hashes(Directives& directives, const std::string& name,
                const std::vector<std::string>& hashes) {
  auto it = std::find_if(directives.begin(), directives.end(),
                         [&](const auto& d) { return d.first == name; });
  if (it == directives.end()) it = directives.insert(directives.end(), {name, {}});
  auto& sources = it->second;
  // The single quotes belong to the CSP keyword, so they are part of the comparison.
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
    sources.push_back("'self'");
  }
  sources.insert(sources.end(), hashes.begin(), hashes.end());
}

std::string write_policy(const Directives& directives) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    // The separator goes before every directive but the first, which leaves no trailing ";".
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& source : sources) out += " " + source;
  }
  return out;
}

}  // namespace

const std::string* AppSchemeResponse::header(std::string_view name) const {
  // Names are compared exactly, including case. The returned pointer refers into headers and is
  // invalid once that vector changes or the response is gone.
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

AppSchemeResponder::AppSchemeResponder(const AssetTable& assets, const CspHashes& hashes,
                                       std::string origin, std::string csp)
    : assets_(assets), hashes_(hashes), origin_(std::move(origin)), csp_(std::move(csp)) {
  // Both references must outlive the responder, and so must the key strings, because policies_
  // stores only views of them.
  for (const auto& asset : assets_.assets()) {
    if (asset.key.ends_with(".html")) policies_.push_back({asset.key, policy_for(asset.key)});
  }
}

std::string AppSchemeResponder::served_policy(std::string_view key) const {
  for (const auto& [document, policy] : policies_) {
    if (document == key) return policy;
  }
  // respond() asks only for keys ending in ".html", so this is reached when the fallback document
  // is not in the table.
  return policy_for(key);
}

// Our injected transport script is not subject to the page's policy, so the
// served script-src is always "'self'" plus whatever hashes were packed.
std::string AppSchemeResponder::policy_for(std::string_view key) const {
  auto directives = parse_policy(csp_);
  std::vector<std::string> script_hashes = hashes_.global_script_hashes;
  std::vector<std::string> style_hashes;
  if (const auto* document = hashes_.for_document(key)) {
    script_hashes.insert(script_hashes.end(), document->script_hashes.begin(),
                         document->script_hashes.end());
    style_hashes = document->style_hashes;
  }
  // Added even without hashes. Once script-src exists, browsers no longer apply default-src to
  // scripts, hence the 'self' that add_hashes ensures.
  add_hashes(directives, "script-src", script_hashes);
  // A hash in style-src makes browsers ignore 'unsafe-inline'. Documents without style hashes
  // therefore keep the configured directive untouched.
  if (!style_hashes.empty()) add_hashes(directives, "style-src", style_hashes);
  return write_policy(directives);
}

AppSchemeResponse AppSchemeResponder::respond(std::string_view url) const {
  const auto name = name_of(path_of(url, origin_));
  const auto key = find_key(assets_, name);
  AppSchemeResponse response;
  // The body has to be loaded before the headers are written, since the content type is sniffed
  // from it.
  if (auto body = assets_.load(key)) response.body = std::move(*body);
  response.headers.push_back({"Access-Control-Allow-Origin", origin_});
  response.headers.push_back({"Content-Type", std::string(content_type_for(name, response.body))});
  // The policy follows the key that was found, not the name requested: an unknown "/settings"
  // receives the policy of "/index.html".
  if (key.ends_with(".html")) response.headers.push_back({"Content-Security-Policy", served_policy(key)});
  return response;
}

}  // namespace ivz
