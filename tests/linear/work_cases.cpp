/*
 * Holds the table of inputs whose parsing cost is measured at two sizes. Each row joins a name, a
 * base number of units, a function that builds an input of n units and a run that feeds this input
 * to the code under test. The builders repeat a short piece between a fixed head and tail, so the
 * input grows in step with n. The runs go through the same calls as the program's own path and
 * return a number drawn from the result. A few scopes, grants and a URL scope object are kept in
 * statics and shared between runs.
 */
#include "tests/linear/work_cases.h"

#include <string>
#include <variant>

#include "host/access_check.h"
#include "http/client_config.h"
#include "http/cookie_date.h"
#include "http/cookie_file.h"
#include "http/data_url.h"
#include "http/fetch_request.h"
#include "http/fetch_response.h"
#include "http/mime_type.h"
#include "http/request_headers.h"
#include "http/set_cookie_parser.h"
#include "http/url_scope.h"
#include "net/url.h"
#include "shell/args.h"
#include "shell/channel.h"
#include "shell/command_call.h"
#include "shell/framed_args.h"
#include "shell/resource_table.h"

namespace ivz::work {
namespace {

// The fetch and scope rows spell this address out in their inputs. If it changes here alone, their
// URLs fall outside the scopes built from it.
constexpr std::string_view kApiBase = "https://api.example.test";
constexpr std::string_view kPageOrigin = "app://localhost";

// `head`, then `piece(out, i)` for i in 0..units-1, then `tail`.
template <class Piece>
std::string repeated_pieces(std::string_view head, std::size_t units, Piece piece,
                            std::string_view tail = {}) {
  // `piece` appends to the one string in place, so building stays cheap. With 0 units the result
  // is head and tail alone.
  std::string out(head);
  for (std::size_t i = 0; i < units; ++i) piece(out, i);
  out += tail;
  return out;
}

// `head`, `unit` `units` times, then `tail`.
std::string repeated(std::string_view head, std::size_t units, std::string_view unit,
                     std::string_view tail = {}) {
  // The index is ignored, as all the units are alike.
  return repeated_pieces(
      head, units, [unit](std::string& out, std::size_t) { out += unit; }, tail);
}

// ";p<i>=v": a parameter whose name no other one has.
void distinct_parameter(std::string& out, std::size_t i) { out += ";p" + std::to_string(i) + "=v"; }

// "x-h<i>:v" and a newline: a header line whose name no other one has.
void distinct_header_line(std::string& out, std::size_t i) {
  // Distinct names make the list of different headers grow; equal ones could be merged and hide
  // the cost of a look-up by name.
  out += "x-h" + std::to_string(i) + ":v\n";
}

// The lines "name:value" of `text` as a header list.
net::HeaderList header_lines(std::string_view text) {
  // Each line needs its colon. The value starts right after it, with no space removed.
  net::HeaderList headers;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    const std::size_t colon = line.find(':');
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
    // Without a final newline `end` is npos and npos + 1 wraps to 0: nothing would be removed and
    // the loop would not end. So the last line takes all the rest.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return headers;
}

// The arguments of `plugin:http|fetch` as the page sends them, with
// `fields` after the method.
std::string fetch_arguments(std::string_view fields) {
  // `fields` comes without a comma or brace at its ends: "headers":[] gives
  // {"clientConfig":{"method":"POST","headers":[]}}.
  return R"({"clientConfig":{"method":"POST",)" + std::string(fields) + "}}";
}

const CommandScopes& api_scopes() {
  // One entry that covers every path under kApiBase; the second list stays empty.
  static const CommandScopes scopes{{nlohmann::json{{"url", std::string(kApiBase) + "/*"}}}, {}};
  return scopes;
}

// run_fetch and run_pattern_scope use the same object, so whatever it keeps from one run is there
// for the next.
http::UrlScope& scope_cache() {
  static http::UrlScope cache;
  return cache;
}

// --- the runs ---

std::size_t run_mime_type(std::string_view input) {
  // Parsing and writing back are both part of the count, so either one growing too fast shows up.
  const auto mime = http::parse_mime_type(input);
  return mime ? http::serialize_mime_type(*mime).size() : 0;
}

// A refused URL is a full run too: the input of url.scheme_start_over, such as "aaa/b", has no
// colon and so no scheme. The error's length is returned then.
std::size_t run_url(std::string_view input) {
  const auto url = net::parse_url_or_error(input);
  return url ? url->href().size() : url.error().size();
}

// The URL parser runs first, so its work is part of the count as well.
std::size_t run_data_url(std::string_view input) {
  const auto url = net::parse_url_or_error(input);
  if (!url) return 0;
  const auto content = http::process_data_url(*url);
  return content ? content->mime_type.size() + content->body.size() : 0;
}

std::size_t run_page_headers(std::string_view input) {
  // The list is cleaned before the bridge's own headers are added, so those do not pass through
  // the cleaning.
  auto headers = http::clean_page_headers(header_lines(input));
  if (!headers) return 0;
  http::add_bridge_headers(*headers, {"POST", false, kPageOrigin});
  return headers->size();
}

// The response head's headers as the page receives them (fetch_send, on a
// worker).
std::size_t run_response_headers(std::string_view input) {
  const auto json = http::response_headers_json(header_lines(input));
  return json ? json->size() : 0;
}

// `plugin:http|fetch` from its body to the unsent request: what its handler
// runs on the main loop.
std::size_t run_fetch(std::string_view body) {
  // Each step needs the result of the one before. A body refused early returns 0, and its count
  // would say nothing about prepare_fetch.
  auto args = parse_arguments("fetch", body);
  if (!args) return 0;
  auto config = http::read_client_config("fetch", *args);
  if (!config) return 0;
  const auto prepared =
      http::prepare_fetch(std::move(*config), {kPageOrigin, api_scopes(), scope_cache()});
  if (!prepared) return prepared.error().size();
  // prepare_fetch gives either a finished answer or a request still to be sent. The std::get below
  // relies on there being no third kind, as it throws on another one.
  if (const auto* response = std::get_if<http::ImmediateResponse>(&*prepared)) {
    return response->body.size() + response->headers.size();
  }
  // A reference into `prepared`, which has to outlive it.
  const auto& hop = std::get<http::NetworkFetch>(*prepared).first;
  return hop.headers.size() + hop.url.href().size() + (hop.body ? hop.body->size() : 0);
}

// A call whose arguments carry byte slices, read from its frame as the bridge
// reads it (on the main loop for a small quick command).
std::size_t run_framed(std::string_view body) {
  // The body is copied into a buffer that the call owns. The copy is counted too, but grows only
  // linearly.
  auto framed = read_framed_args("fetch", CallBody(Bytes(body.begin(), body.end())));
  return framed ? framed->slices.size() : framed.error().size();
}

// A frame of `n` one-byte slices, each named by a placeholder in one list.
std::string framed_slices(std::size_t n) {
  // For n = 2 the frame is the line [1,1], the line
  // {"a":[{"__ivz_bytes__":0},{"__ivz_bytes__":1}]} and then "xx".
  std::string lengths = "[";
  std::string args = R"({"a":[)";
  for (std::size_t i = 0; i < n; ++i) {
    lengths += i == 0 ? "1" : ",1";
    args += (i == 0 ? "" : ",") + std::string(R"({"__ivz_bytes__":)") + std::to_string(i) + "}";
  }
  // The bytes at the end must match the lengths in the first line: n slices of one byte, n times
  // "x".
  return lengths + "]\n" + args + "]}\n" + std::string(n, 'x');
}

// The scope check of one URL against a pattern that needs the pattern engine
// (a wildcard between fixed path segments).
std::size_t run_pattern_scope(std::string_view input) {
  // Static, so the pattern's JSON is built once and not again for each URL.
  static const CommandScopes scopes{
      {nlohmann::json{{"url", std::string(kApiBase) + "/v1/*/items"}}}, {}};
  const auto url = net::parse_url_or_error(input);
  if (!url) return 0;
  const auto allowed = scope_cache().allows(scopes, *url);
  // 0 means that no decision was reached, 1 that the URL is outside the scope, 2 that it is
  // allowed.
  return allowed ? static_cast<std::size_t>(*allowed) + 1 : 0;
}

// The command bridge's reading of a quick command's body: the JSON, the
// channels it names, a resource id and a text argument.
std::size_t run_arguments(std::string_view body) {
  const auto args = parse_arguments("close", body);
  if (!args) return 0;
  const ArgReader reader("close", *args);
  const auto rid = reader.optional<ResourceId>("rid");
  const auto value = reader.optional<std::string>("value");
  // `value` has two layers: the read can fail, and a read that worked can still find no such
  // argument. Only a text that is there adds its size.
  return channels_in_args(*args).size() + (rid ? 1 : rid.error().size()) +
         (value && *value ? (*value)->size() : 0);
}

// The command bridge's look-up of a command key: its split and the access check.
std::size_t run_command_key(std::string_view key) {
  // The table is built in the first call; later calls pay only for the look-up.
  static const GrantTable grants = build_grant_table(kApiBase);
  // The split and the access check each take the whole key, so a long key is gone through by both.
  const auto split = split_command_key(key);
  const auto decision =
      check_access(grants, key, CallOrigin{"main", "main", std::string(kPageOrigin)}, kPageOrigin);
  return (split ? split->name.size() : 0) + decision.refusal.size();
}

std::size_t run_set_cookie(std::string_view input) {
  const auto cookie = http::parse_set_cookie(input);
  return cookie ? cookie->name.size() + cookie->path.value_or("").size() : 0;
}

std::size_t run_cookie_date(std::string_view input) {
  // Both outcomes give a number other than 0, since "no date found" is also a complete run.
  return http::parse_cookie_date(input).has_value() ? 1 : 2;
}

std::size_t run_cookie_file(std::string_view input) {
  std::size_t cookies = 0;
  // The callback only counts, so no jar takes part in the measurement. After a failed read the
  // result is 0, even if some cookies were already handed over.
  const auto read = http::read_cookie_file_text(input, [&](http::Cookie) { ++cookies; });
  return read ? cookies : 0;
}

}  // namespace

// linear_work_test.cpp finds a row by its name and its place in this order. A name must be unique,
// hold no space, as it is read back as one word, and be a valid test name once its dots are "_".
// Head and tail must stay small beside the repeated part, because the input has to grow at least 7
// times when n grows 8 times: cookie_date.tokens goes from 29 + 2500 = 2529 bytes to 20029.
const std::vector<WorkCase>& work_cases() {
  static const std::vector<WorkCase> cases{
      // MIME types and data: URLs (plugin:http|fetch of a data: URL).
      {"mime.parameters", 400,
       [](std::size_t n) { return repeated_pieces("text/plain", n, distinct_parameter); },
       run_mime_type},
      {"mime.repeated_quoted_parameter", 300,
       [](std::size_t n) { return repeated("text/html", n, R"(;charset="a\"b\\c")"); },
       run_mime_type},
      {"data_url.parameters", 400,
       [](std::size_t n) {
         // The comma ends the parameters and the body is a single "x", so nearly all the work lies
         // in the parameters.
         return repeated_pieces("data:text/plain", n, distinct_parameter, ",x");
       },
       run_data_url},
      {"data_url.percent_encoded_body", 500,
       [](std::size_t n) { return repeated("data:text/plain,", n, "%41b%zz"); }, run_data_url},
      {"data_url.base64_body", 500,
       [](std::size_t n) { return repeated("data:;base64,", n, "QUJD \n", "RA=="); }, run_data_url},
      // The URL parser.
      {"url.dot_segments", 400, [](std::size_t n) { return repeated("http://h/", n, "a/./../"); },
       run_url},
      {"url.encoded_dot_segments", 200,
       [](std::size_t n) { return repeated("http://h/", n, "%2e/.%2E/b/%2e%2e/"); }, run_url},
      {"url.parent_segments", 800, [](std::size_t n) { return repeated("http://h/", n, "../"); },
       run_url},
      {"url.file_drive_segments", 800,
       [](std::size_t n) { return repeated("file:///C:/", n, "../"); }, run_url},
      {"url.scheme_start_over", 3000, [](std::size_t n) { return repeated("", n, "a", "/b"); },
       run_url},
      {"url.long_host", 3000, [](std::size_t n) { return repeated("http://", n, "a", "/"); },
       run_url},
      {"url.host_labels", 1500, [](std::size_t n) { return repeated("http://", n, "a.", "b/"); },
       run_url},
      {"url.number_labels", 1500, [](std::size_t n) { return repeated("http://", n, "1.", "2/"); },
       run_url},
      {"url.international_labels", 800,
       [](std::size_t n) { return repeated("http://", n, "\xC3\xA9.", "b/"); }, run_url},
      {"url.international_label", 1000,
       [](std::size_t n) { return repeated("http://", n, "\xC3\xA9", "/"); }, run_url},
      {"url.percent_encoded_host", 1000,
       [](std::size_t n) { return repeated("http://", n, "%61", "/"); }, run_url},
      {"url.hex_number_host", 3000,
       [](std::size_t n) { return repeated("http://0x", n, "f", "/"); }, run_url},
      {"url.ipv6_host", 1000, [](std::size_t n) { return repeated("http://[", n, "0:", "0]/"); },
       run_url},
      {"url.credentials", 600, [](std::size_t n) { return repeated("http://", n, "u:p@", "h/"); },
       run_url},
      {"url.query_and_fragment", 500,
       [](std::size_t n) {
         // Query and fragment grow by n pieces each. The pieces hold characters that URLs
         // percent-encode there: the space in both, ' in the query and ` in the fragment.
         return repeated("http://h/?", n, "a b'", "#") + repeated("", n, "c d`");
       },
       run_url},
      {"url.opaque_path", 600, [](std::size_t n) { return repeated("x:", n, "a b "); }, run_url},
      {"url.port_zeros", 3000, [](std::size_t n) { return repeated("http://h:", n, "0", "8080/"); },
       run_url},
      {"url.slashes", 1500, [](std::size_t n) { return repeated("http:", n, "\\/", "h/"); },
       run_url},
      {"url.tabs_and_newlines", 800,
       [](std::size_t n) { return repeated("ht\ttp://h/", n, "a\t\n"); }, run_url},
      {"url.invalid_utf8", 800, [](std::size_t n) { return repeated("http://h/", n, "\xC3\x28"); },
       run_url},
      // Request and response headers.
      {"headers.page_headers", 400,
       [](std::size_t n) { return repeated_pieces("", n, distinct_header_line); },
       run_page_headers},
      {"headers.response_names", 400,
       [](std::size_t n) { return repeated_pieces("", n, distinct_header_line); },
       run_response_headers},
      // plugin:http|fetch from its JSON body on.
      {"fetch.data_url_parameters", 400,
       [](std::size_t n) {
         // The tail closes the URL string that the head opened, so the parameters sit inside the
         // JSON text.
         return fetch_arguments(repeated_pieces(R"("url":"data:text/plain)", n, distinct_parameter,
                                                R"(,x","headers":[])"));
       },
       run_fetch},
      {"fetch.headers", 300,
       [](std::size_t n) {
         // The pair ["a","b"] in the head lets each generated pair start with a comma, with no
         // special case for the first.
         return fetch_arguments(
             repeated_pieces(R"("url":"https://api.example.test/","headers":[["a","b"])", n,
                             [](std::string& out, std::size_t i) {
                               out += R"(,["x-h)" + std::to_string(i) + R"(","v"])";
                             },
                             "]"));
       },
       run_fetch},
      {"fetch.body_bytes", 800,
       [](std::size_t n) {
         // The body is a JSON list of numbers, so one byte takes up to four characters: 800 units
         // make a list of 801 numbers, the leading 0 included.
         return fetch_arguments(repeated(
             R"("url":"https://api.example.test/","headers":[],"data":[0)", n, ",255", "]"));
       },
       run_fetch},
      {"fetch.scoped_path", 600,
       [](std::size_t n) {
         // The path grows but stays under kApiBase, so the scope check has the long path to match.
         return fetch_arguments(
             repeated(R"("url":"https://api.example.test/)", n, "seg/", R"(?q#f","headers":[])"));
       },
       run_fetch},
      {"fetch.proxy", 400,
       [](std::size_t n) {
         // Two parts grow together here, the path of the proxy URL and the noProxy list. The last
         // tail closes the list's string and the two proxy objects.
         return fetch_arguments(
             R"("url":"https://api.example.test/","headers":[],"proxy":{"all":{"url":")" +
             repeated("http://proxy.test:8080/", n, "p/", R"(","noProxy":")") +
             repeated("", n, "a.test,", R"("}})"));
       },
       run_fetch},
      {"scope.pattern_path", 800,
       [](std::size_t n) { return repeated("https://api.example.test/v1/", n, "a/", "items"); },
       run_pattern_scope},
      // The frame of a call with bytes beside its JSON.
      {"framed.placeholders", 400, framed_slices, run_framed},
      // The command bridge's own reading of a call (every quick command).
      {"arguments.object_keys", 200,
       [](std::size_t n) {
         // Piece 0 is ,"k0":"__CHANNEL__:0". Keys and channel numbers all differ, so both the
         // object and the list of channels grow with n.
         return repeated_pieces(R"({"rid":1)", n,
                                [](std::string& out, std::size_t i) {
                                  out += R"(,"k)" + std::to_string(i) + R"(":"__CHANNEL__:)" +
                                         std::to_string(i) + R"(")";
                                },
                                "}");
       },
       run_arguments},
      {"arguments.long_number", 2000,
       [](std::size_t n) { return repeated(R"({"rid":1)", n, "0", "}"); }, run_arguments},
      {"arguments.escaped_text", 400,
       [](std::size_t n) { return repeated(R"({"value":")", n, R"(\u00e9\n\")", R"("})"); },
       run_arguments},
      {"command.key", 20000, [](std::size_t n) { return repeated("plugin:http|", n, "f"); },
       run_command_key},
      // Cookies: Set-Cookie values, their dates, the cookie file.
      {"set_cookie.attributes", 100,
       [](std::size_t n) {
         // The name and value stay "a=b", as their size is limited; only the attributes grow. 100
         // units are 400 attributes, and the later ones repeat the earlier.
         return repeated("a=b", n, "; Path=/p; Domain=example.test; Max-Age=60; Secure");
       },
       run_set_cookie},
      {"cookie_date.tokens", 500,
       [](std::size_t n) { return repeated("Wed, 09 Jun 2021 10:18:14 GMT", n, " 1234"); },
       run_cookie_date},
      {"cookie_file.cookies", 30,
       [](std::size_t n) {
         return repeated_pieces(
             "[", n,
             [](std::string& out, std::size_t i) {
               // JSON allows no comma before the first element or after the last, so it is written
               // ahead of each cookie but the first.
               if (i > 0) out += ',';
               // The names c0, c1 and so on differ, while path and domain are the same for all.
               out += R"({"raw_cookie":"c)" + std::to_string(i) +
                      R"(=v; Path=/","path":["/",true],"domain":{"HostOnly":"example.test"},)"
                      R"("expires":"SessionEnd"})";
             },
             "]");
       },
       run_cookie_file},
  };
  return cases;
}

}  // namespace ivz::work
