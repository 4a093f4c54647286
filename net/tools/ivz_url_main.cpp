// ivz-url: the URL layer on the command line, for debugging and conformance runs.
//   ivz-url parse INPUT [BASE]   one JSON object with the URL's components, or {"failure":true}
//   ivz-url match PATTERN URL    true or false, or {"error":"..."} for a pattern that does not
//   compile ivz-url scope PATTERN URL    like match, with the scope normalisation of the pattern
// Exit status 0 for every answer; 2 for a malformed command line.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>

#include "net/scope_pattern.h"
#include "net/url.h"
#include "net/urlpattern.h"

namespace {

using ivz::net::Url;

int usage() {
  std::cerr << "usage: ivz-url parse INPUT [BASE]\n"
               "       ivz-url match PATTERN URL\n"
               "       ivz-url scope PATTERN URL\n";
  return 2;
}

nlohmann::ordered_json describe(const Url& url) {
  nlohmann::ordered_json out;
  out["href"] = url.href();
  out["origin"] = url.origin();
  out["protocol"] = url.protocol();
  out["username"] = url.username();
  out["password"] = url.password();
  out["host"] = url.host();
  out["hostname"] = url.hostname();
  out["port"] = url.port();
  out["pathname"] = url.pathname();
  out["search"] = url.search();
  out["hash"] = url.hash();
  return out;
}

int parse(std::string_view input, const char* base_text) {
  std::optional<Url> base;
  if (base_text) {
    base = ivz::net::parse_url(base_text);
    if (!base) {
      std::cout << R"({"failure":true})"
                << "\n";
      return 0;
    }
  }
  auto url = ivz::net::parse_url(input, base ? &*base : nullptr);
  if (!url) {
    std::cout << R"({"failure":true})"
              << "\n";
  } else {
    std::cout << describe(*url).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << "\n";
  }
  return 0;
}

int match(std::string_view pattern_text, std::string_view url_text, bool scope) {
  auto pattern = scope ? ivz::net::scope_pattern_from_url_value(pattern_text)
                       : ivz::net::UrlPattern::compile(pattern_text);
  if (!pattern) {
    nlohmann::json error = {{"error", pattern.error()}};
    std::cout << error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
  }
  auto url = ivz::net::parse_url(url_text);
  std::cout << (url && pattern->test(*url) ? "true" : "false") << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string_view command = argv[1];
  if (command == "parse" && (argc == 3 || argc == 4)) {
    return parse(argv[2], argc == 4 ? argv[3] : nullptr);
  }
  if ((command == "match" || command == "scope") && argc == 4) {
    return match(argv[2], argv[3], command == "scope");
  }
  return usage();
}
