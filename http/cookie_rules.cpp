// https://www.rfc-editor.org/rfc/rfc6265#section-5.1
#include "http/cookie_rules.h"

#include "net/url_host.h"

namespace ivz::http {
namespace {

bool is_dotted_decimal_ipv4(std::string_view host) {
  int parts = 0;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    // Rejects empty parts, as in "1..2.3" or after a trailing dot. The three-character cap keeps
    // value at 999 at most, so it cannot overflow.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative without the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool is_ip_address(std::string_view host) {
  return (!host.empty() && host.front() == '[') || is_dotted_decimal_ipv4(host);
}

std::optional<std::string> canonicalize_domain(std::string_view domain) {
  // An ASCII name skips the conversion and is only lowered, so it always yields a value.
  if (!is_ascii(domain)) return net::domain_to_ascii(domain);
  std::string lower(domain);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool domain_matches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  // The size test comes first so that the index cannot wrap. For "a.example.com" and "example.com"
  // it is 13 - 11 - 1 = 1, the dot; "badexample.com" has "d" at 2 and fails.
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.' && !is_ip_address(host);
}

std::string default_path(std::string_view request_path) {
  // Steps 2 and 3: no path, a path not starting with "/", or only one "/".
  if (request_path.empty() || request_path.front() != '/') return "/";
  // "/docs/page" has its last slash at 5, which gives "/docs"; so does "/docs/".
  const std::size_t last_slash = request_path.rfind('/');
  if (last_slash == 0) return "/";
  // Step 4.
  return std::string(request_path.substr(0, last_slash));
}

bool path_matches(std::string_view request_path, std::string_view cookie_path) {
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  // A prefix that is not equal is shorter, so the index is in range. "/doc" matches "/doc/a" but
  // not "/docs".
  return (!cookie_path.empty() && cookie_path.back() == '/') ||
         request_path[cookie_path.size()] == '/';
}

}  // namespace ivz::http
