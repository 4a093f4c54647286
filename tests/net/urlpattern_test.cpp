/*
 * Replays the URL Pattern conformance data against UrlPattern, one JSON entry at a time. For each
 * entry that is not skipped, the test builds a pattern from the data's argument list, compares its
 * eight component strings, runs exec on the entry's inputs and compares the match. Values the data
 * leaves out are worked out by default_expectation for the compiled pattern and inside check_match
 * for the result. An entry that expects an error, or whose pattern does not compile, ends before
 * exec. Failures are recorded without stopping the loop, so one run reports on the whole data set.
 */
#include "net/urlpattern.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/net/conformance_data.h"

namespace ivz::net {
namespace {

using nlohmann::json;

// The names serve both as keys into the JSON data and as selectors for the lookup helpers below,
// so they must match the data's spelling exactly.
constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

UrlPatternInit init_from_json(const json& object) {
  UrlPatternInit init;
  // A key that is absent leaves its slot as nullopt, which stays distinct from a key given as an
  // empty string. A value that is not a string makes get throw.
  auto read = [&](const char* key, std::optional<std::string>& slot) {
    if (object.contains(key)) slot = object.at(key).get<std::string>();
  };
  read("protocol", init.protocol);
  read("username", init.username);
  read("password", init.password);
  read("hostname", init.hostname);
  read("port", init.port);
  read("pathname", init.pathname);
  read("search", init.search);
  read("hash", init.hash);
  read("baseURL", init.base_url);
  return init;
}

// Cases that need a feature we do not build, by the constructor string of
// their pattern. The emoji host: libidn2 applies IDNA2008's disallowed list
// on top of UTS 46 and refuses it, where the data expects "xn--h78h.com".
struct Skip {
  std::string_view pattern;
  std::string_view reason;
};
constexpr Skip kSkips[] = {
    {"http://\xF0\x9F\x9A\xB2.com/", "libidn2 refuses emoji in domains (IDNA2008 disallowed)"},
};

bool skipped(const json& entry) {
  const json& args = entry.at("pattern");
  // Only a pattern given as a string can be skipped; an empty argument list or a dictionary is
  // always run.
  if (args.empty() || !args[0].is_string()) return false;
  for (const Skip& skip : kSkips)
    if (args[0].get<std::string>() == skip.pattern) return true;
  return false;
}

// Builds the pattern the way the constructor's argument list asks for.
Result<UrlPattern> construct(const json& args) {
  bool ignore_case = false;
  std::optional<std::string> base;
  // (input, baseURL, options) or (input, options); options in the baseURL
  // place read as the text "[object Object]", which is no URL.
  if (args.size() > 2 && !args[1].is_string()) return make_error("invalid base URL");
  if (args.size() > 1 && args[1].is_string()) base = args[1].get<std::string>();
  // The size check keeps a lone dictionary pattern from being read as its own options, since with
  // one argument args.back() is args[0]. Both (input, options) and (input, baseURL, options) end
  // in the options object.
  if (args.size() > 1 && args.back().is_object()) {
    ignore_case = args.back().value("ignoreCase", false);
  }
  if (args.empty()) return UrlPattern::compile(UrlPatternInit{}, ignore_case);
  if (args[0].is_string()) {
    return UrlPattern::compile(args[0].get<std::string>(),
                               base ? std::optional<std::string_view>(*base) : std::nullopt,
                               ignore_case);
  }
  // Reached only for a dictionary pattern. A base passed as a separate argument is refused here,
  // while a baseURL key inside the dictionary goes on through init_from_json.
  if (base) return make_error("a base URL cannot be given with a dictionary");
  return UrlPattern::compile(init_from_json(args[0]), ignore_case);
}

// A name that matches none of the tests falls through to hash, so callers must pass only names
// from kComponents.
const std::string& pattern_component(const UrlPattern& p, std::string_view name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

const UrlPatternComponentResult& result_component(const UrlPatternResult& r,
                                                  std::string_view name) {
  if (name == "protocol") return r.protocol;
  if (name == "username") return r.username;
  if (name == "password") return r.password;
  if (name == "hostname") return r.hostname;
  if (name == "port") return r.port;
  if (name == "pathname") return r.pathname;
  if (name == "search") return r.search;
  return r.hash;
}

bool listed(const json& entry, const char* key, std::string_view component) {
  if (!entry.contains(key)) return false;
  for (const json& c : entry.at(key))
    if (c == component) return true;
  return false;
}

// The value a compiled component must show when the data does not spell it out.
std::string default_expectation(const json& entry, std::string_view component) {
  const json& args = entry.at("pattern");
  // Must come first: a listed component is expected empty even where the wildcard or a base URL
  // would otherwise supply a value.
  if (listed(entry, "exactly_empty_components", component)) return "";
  const json* first = args.empty() ? nullptr : &args[0];
  if (first && first->is_object() && first->contains(component) &&
      !first->at(component).get<std::string>().empty()) {
    return first->at(component).get<std::string>();
  }
  // For each component, the ones that come before it in a URL. If the dictionary gives any of
  // these, the component is not inherited from the base URL and stays a wildcard. With
  // {"hostname": "x", "baseURL": ...}, pathname is expected as "*", yet protocol still comes from
  // the base because nothing precedes it.
  static const std::map<std::string_view, std::vector<std::string>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (first && first->is_object()) {
    for (const std::string& earlier : kEarlier.at(component))
      if (first->contains(earlier)) return "*";
  }
  std::optional<Url> base;
  if (first && first->is_object() && first->contains("baseURL")) {
    base = parse_url(first->at("baseURL").get<std::string>());
  } else if (args.size() > 1 && args[1].is_string()) {
    base = parse_url(args[1].get<std::string>());
  }
  // Username and password are never taken from the base URL, so they fall through to "*".
  if (base && component != "username" && component != "password") {
    if (component == "protocol") return base->record().scheme;
    if (component == "hostname") return base->hostname();
    if (component == "port") return base->port();
    if (component == "pathname") return base->pathname();
    // The leading "?" is dropped, as a pattern component is held without it: "?q=1" is expected as
    // "q=1". The empty case is split off because substr(1) on an empty string throws. The hash is
    // treated likewise.
    if (component == "search") return base->search().empty() ? "" : base->search().substr(1);
    if (component == "hash") return base->hash().empty() ? "" : base->hash().substr(1);
  }
  return "*";
}

// Runs exec with the argument list of the data; an error stands for a thrown TypeError.
Result<std::optional<UrlPatternResult>> run_exec(const UrlPattern& pattern, const json& inputs) {
  std::optional<std::string> base;
  if (inputs.size() > 1) base = inputs[1].get<std::string>();
  std::optional<std::string_view> base_view =
      base ? std::optional<std::string_view>(*base) : std::nullopt;
  // The empty list is handled before inputs[0] is touched, because indexing a const JSON array
  // past its end is undefined.
  if (inputs.empty()) return pattern.exec(UrlPatternInit{});
  if (inputs[0].is_string()) return pattern.exec(inputs[0].get<std::string>(), base_view);
  // Unlike construct, a dictionary together with a base is not refused here; exec itself has to
  // report the error.
  return pattern.exec(init_from_json(inputs[0]), base_view);
}

void check_match(const json& entry, const UrlPatternResult& result) {
  const json& expected = entry.at("expected_match");
  for (const char* component : kComponents) {
    SCOPED_TRACE(component);
    json want;
    if (expected.contains(component)) {
      want = expected.at(component);
    } else {
      want = {{"input", ""}, {"groups", json::object()}};
      // An unlisted component is taken to be a wildcard, which matches the empty input and
      // captures it as group "0". An exactly empty pattern has no group, so its groups stay {}.
      if (!listed(entry, "exactly_empty_components", component)) want["groups"]["0"] = "";
    }
    const UrlPatternComponentResult& got = result_component(result, component);
    EXPECT_EQ(got.input, want.at("input").get<std::string>());
    json groups = json::object();
    // A group that took no part in the match becomes JSON null, which differs from a group that
    // captured an empty string.
    for (const auto& [name, value] : got.groups) groups[name] = value ? json(*value) : json();
    EXPECT_EQ(groups, want.at("groups"));
  }
}

// Every case of the URL Pattern conformance file: compile errors, the
// normalised component patterns, test(), and exec() with its groups.
// The data's `inputs` echo of exec() (the arguments handed back unchanged)
// is not compared: our result does not carry the call's arguments.
TEST(UrlPatternConformance, EveryCase) {
  json cases = testing::load_conformance("urlpatterntestdata.json");
  int checked = 0;
  int skips = 0;
  for (const json& entry : cases) {
    if (skipped(entry)) {
      ++skips;
      continue;
    }
    SCOPED_TRACE(entry.dump());
    ++checked;
    auto pattern = construct(entry.at("pattern"));
    if (entry.value("expected_obj", json()) == "error") {
      EXPECT_FALSE(pattern.ok());
      continue;
    }
    if (!pattern) {
      ADD_FAILURE() << "did not compile: " << pattern.error();
      continue;
    }
    const json& expected_obj = entry.value("expected_obj", json::object());
    for (const char* component : kComponents) {
      std::string want = expected_obj.is_object() && expected_obj.contains(component)
                             ? expected_obj.at(component).get<std::string>()
                             : default_expectation(entry, component);
      EXPECT_EQ(pattern_component(*pattern, component), want) << component;
    }
    const json inputs = entry.value("inputs", json::array());
    auto result = run_exec(*pattern, inputs);
    const json expected = entry.value("expected_match", json());
    // Tested before the null check below, so that a failing exec is told apart from one that
    // succeeds and finds no match.
    if (expected == "error") {
      EXPECT_FALSE(result.ok());
      continue;
    }
    if (!result) {
      ADD_FAILURE() << "exec failed: " << result.error();
      continue;
    }
    // test() on a URL agrees with exec().
    if (!inputs.empty() && inputs[0].is_string()) {
      std::optional<Url> base;
      if (inputs.size() > 1) base = parse_url(inputs[1].get<std::string>());
      auto url = parse_url(inputs[0].get<std::string>(), base ? &*base : nullptr);
      // Input that does not parse as a URL has nothing to hand to test(), so only the exec result
      // is checked for it.
      if (url) {
        EXPECT_EQ(pattern->test(*url), result->has_value());
      }
    }
    // An entry without expected_match also arrives here as null, and so expects no match.
    if (expected.is_null()) {
      EXPECT_FALSE(result->has_value());
      continue;
    }
    if (!result->has_value()) {
      ADD_FAILURE() << "no match";
      continue;
    }
    check_match(entry, **result);
  }
  // Fails when a skip entry no longer matches any case, so stale skips do not linger.
  EXPECT_EQ(skips, static_cast<int>(std::size(kSkips)));
  // Guards against a shortened or changed data file, which the loop alone would accept; the total
  // must be updated together with the data.
  EXPECT_EQ(checked + skips, 369);
}

}  // namespace
}  // namespace ivz::net
