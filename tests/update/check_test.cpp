// The update check against real HTTPS endpoints on 127.0.0.1 (test CA made for
// this run), driven through check_for_update with a window's resource table.
#include "update/check.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "tests/support/connect_proxy.h"
#include "tests/support/https_server.h"
#include "tests/support/test_pki.h"
#include "update/update_handle.h"

namespace ivz {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::HttpsServer;

// The two entries differ in URL and signature, so a test can tell from the handle which platform
// key was chosen.
const char* const kValid104 =
    R"({"version":"1.0.4","notes":"Notes","pub_date":"2024-05-01T12:00:00+02:00",)"
    R"("platforms":{"windows-x86_64-nsis":{"url":"https://d.example/nsis.exe","signature":"S-NSIS"},)"
    R"("windows-x86_64":{"url":"https://d.example/plain.exe","signature":"S-PLAIN"}}})";

// A manifest without a `platforms` object: URL and signature sit at the top level. The text starts
// with `{"version"`, which lets tests drop the brace with `substr(1)` and put other fields in
// front. The version is inserted without JSON escaping.
std::string flat_manifest(const std::string& version) {
  return R"({"version":")" + version +
         R"(","url":"https://d.example/setup.exe","signature":"S-FLAT"})";
}

// One HTTPS server whose paths answer as set up: /m/<name> serves a manifest
// body, /status/<code> an empty answer, /slow/<ms> a manifest after a pause,
// /hop/<n> redirects n times before /m/valid.
using Manifests = std::map<std::string, std::string>;

// The handlers capture `this` and read the members while the server runs, which is why the object
// can be neither copied nor assigned.
class Endpoints {
 public:
  explicit Endpoints(Manifests manifests = {},
                     testing::ServerCertificate certificate = testing::ServerCertificate::kTrusted)
      : server_(certificate), manifests_(std::move(manifests)) {
    // `matches[1]` is the part after `/m/` and serves as the key into `manifests_`; a name that
    // was not set up answers 404.
    server_.routes().Get(R"(/m/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      const auto it = manifests_.find(req.matches[1]);
      if (it == manifests_.end()) return void(res.status = 404);
      res.set_content(it->second, "application/json");
    });
    // The body stays empty, so `/status/200` is a successful answer that cannot be decoded as
    // JSON.
    server_.routes().Get(R"(/status/(\d+))",
                         [](const httplib::Request& req, httplib::Response& res) {
                           res.status = std::stoi(req.matches[1]);
                         });
    server_.routes().Get(R"(/slow/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(req.matches[1])));
      res.set_content(kValid104, "application/json");
    });
    // Answers only once the test is over: a request to it ends by its time limit.
    server_.routes().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
      // The wait is capped at 2000 steps of 10 ms, about 20 seconds. A request limit tested
      // against this path has to be well below that.
      for (int i = 0; i < 2000 && !released_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      res.set_content(kValid104, "application/json");
    });
    server_.routes().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int n = std::stoi(req.matches[1]);
      // `/hop/3` goes to `/hop/2`, `/hop/1` and then `/m/valid`, which is three redirects. A test
      // that uses it must set up a manifest named `valid`.
      res.set_redirect(n > 1 ? "/hop/" + std::to_string(n - 1) : "/m/valid", 302);
    });
    // Any path below `/echo/` gives the same release, so a test can read the expanded URL from the
    // recorded request.
    server_.routes().Get(R"(/echo/.*)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kValid104, "application/json");
    });
    // Started last, once all the routes are in place.
    server_.start();
  }

  ~Endpoints() { released_ = true; }  // before the server stops and waits for "/held"
  Endpoints(const Endpoints&) = delete;
  Endpoints& operator=(const Endpoints&) = delete;

  std::string url(const std::string& path) const { return server_.url(path); }
  std::vector<testing::RecordedRequest> requests() const { return server_.requests(); }

 private:
  // Declared before `server_` and therefore destroyed after it, so a `/held` handler can still
  // read the flag while the server shuts down.
  std::atomic<bool> released_{false};
  HttpsServer server_;
  std::map<std::string, std::string> manifests_;
};

class UpdateCheckTest : public ::testing::Test {
 protected:
  // Runs once, before the first fixture object exists, so the test CA is trusted before any
  // `client_` is constructed.
  static void SetUpTestSuite() { testing::trust_test_ca(); }

  // Builds the input of one check. Endpoints and version are dereferenced without a test, so
  // callers must pass text that parses. The context points to the fixture's `client_`, which
  // therefore has to outlive the check.
  CheckContext context_for(const std::vector<std::string>& endpoints,
                           const std::string& current = "1.0.3") {
    UpdaterSettings settings;
    for (const auto& endpoint : endpoints) settings.endpoints.push_back(*net::parse_url(endpoint));
    settings.pubkey = "PUBKEY";
    CheckContext context;
    // The settings are shared and constant; a handle found by the check still reaches them after
    // this context is gone.
    context.settings = std::make_shared<const UpdaterSettings>(std::move(settings));
    context.current_version = *parse_semver(current);
    // The platform of the Windows build, so its keys are exercised here.
    context.platform = {"windows", "x86_64", "nsis"};
    context.user_agent = "ivoreze-updater/test";
    context.client = &client_;
    context.process_args = {"--flag"};
    return context;
  }

  // Each call gets a fresh context but writes to the same `resources_`, so handles add up over the
  // checks of one test.
  Result<Json> check(const std::vector<std::string>& endpoints, CheckOptions options = {},
                     const std::string& current = "1.0.3") {
    return check_for_update(context_for(endpoints, current), options, resources_);
  }

  // Gives an address where no server listens, so the connection fails. The port is looked up on
  // each call; a test that compares the error text must keep the returned string.
  std::string refused_url() {
    return "https://127.0.0.1:" + std::to_string(testing::unused_port()) + "/latest.json";
  }

  net::HttpClient client_;
  ResourceTable resources_;
};

TEST_F(UpdateCheckTest, NoContentMeansNoUpdateEvenAfterAFailedEndpoint) {
  Endpoints server;
  // The second list starts with an endpoint that fails. The 204 that follows still ends the check
  // with null, so the earlier error is dropped.
  for (const auto& endpoints : std::vector<std::vector<std::string>>{
           {server.url("/status/204")}, {refused_url(), server.url("/status/204")}}) {
    auto result = check(endpoints);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->is_null());
  }
  EXPECT_EQ(resources_.size(), 0u);
}

TEST_F(UpdateCheckTest, NewerReleaseGivesUpdateInfoAndAHandle) {
  Endpoints server(Manifests{{"valid", kValid104}});
  auto result = check({server.url("/m/valid")});
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(result->is_object());
  std::vector<std::string> keys;
  for (const auto& [key, value] : result->items()) keys.push_back(key);
  // The keys are compared as a list, so their order is part of what is tested.
  EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body",
                                            "rawJson"}));
  EXPECT_EQ((*result)["currentVersion"], "1.0.3");
  EXPECT_EQ((*result)["version"], "1.0.4");
  EXPECT_EQ((*result)["date"], "2024-05-01T12:00:00+02:00");
  EXPECT_EQ((*result)["body"], "Notes");
  // Comparing the dumped texts catches reordered keys, which a comparison of single fields would
  // miss.
  EXPECT_EQ((*result)["rawJson"].dump(), Json::parse(kValid104).dump());  // order kept too

  auto handle = resources_.get<UpdateHandle>((*result)["rid"].get<ResourceId>());
  ASSERT_TRUE(handle.ok());
  // Both `windows-x86_64-nsis` and `windows-x86_64` are in the manifest; the key with the bundle
  // type wins.
  EXPECT_EQ((*handle)->download_url, "https://d.example/nsis.exe");
  EXPECT_EQ((*handle)->signature, "S-NSIS");
  EXPECT_EQ((*handle)->version, "1.0.4");
  EXPECT_EQ((*handle)->current_version, "1.0.3");
  // The handle keeps the plain target name, not the full platform key that matched.
  EXPECT_EQ((*handle)->target, "windows");
  EXPECT_TRUE((*handle)->headers.empty());  // the defaulted Accept is not kept
  EXPECT_FALSE((*handle)->timeout);
  EXPECT_FALSE((*handle)->proxy);
  EXPECT_TRUE((*handle)->restart_after_install);
  EXPECT_EQ((*handle)->process_args, std::vector<std::string>{"--flag"});
  ASSERT_TRUE((*handle)->settings);
  EXPECT_EQ((*handle)->settings->pubkey, "PUBKEY");

  // Every newer find is a new handle; the earlier one stays.
  auto again = check({server.url("/m/valid")});
  ASSERT_TRUE(again.ok());
  EXPECT_NE((*again)["rid"], (*result)["rid"]);
  EXPECT_EQ(resources_.size(), 2u);

  const auto request = server.requests().at(0);
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), "ivoreze-updater/test");
}

// The first usable release ends the search. If there is none, the last recorded failure is
// reported. A 500 records nothing: after a missing `url` the missing field is still the answer,
// and with two such statuses only the general message is left.
TEST_F(UpdateCheckTest, EndpointsFallThroughByTheOutcomeTable) {
  const std::string missing_url = "the `url` field was not set on the updater response";
  Endpoints server(Manifests{{"valid", kValid104},
                             {"no-url", R"({"version":"1.0.4","signature":"S"})"},
                             {"not-json", "<html>not json</html>"}});
  const std::string refused = refused_url();
  const std::string refused_error = "error sending request for url (" + refused + ")";
  struct Case {
    std::vector<std::string> endpoints;
    std::string expected;  // "1.0.4" for the release, else the failure text
  };
  // Order decides between two recorded failures: refused then no-url reports the missing field,
  // no-url then refused reports the connection. In the 404 and 200 row it is the empty body of the
  // 200 that gives the decoding error.
  const Case cases[] = {
      {{refused, server.url("/m/valid")}, "1.0.4"},
      {{server.url("/status/500"), refused}, refused_error},
      {{server.url("/status/500"), server.url("/status/503")},
       "Could not fetch a valid release JSON from the remote"},
      {{server.url("/m/no-url"), server.url("/m/valid")}, "1.0.4"},
      {{server.url("/m/no-url"), server.url("/status/500")}, missing_url},
      {{refused, server.url("/m/no-url")}, missing_url},
      {{server.url("/m/no-url"), refused}, refused_error},
      {{server.url("/status/404"), server.url("/status/200")}, "error decoding response body: "},
      {{server.url("/m/valid"), refused}, "1.0.4"},
  };
  for (const auto& c : cases) {
    auto result = check(c.endpoints);
    if (c.expected == "1.0.4") {
      ASSERT_TRUE(result.ok()) << c.endpoints[0] << ": " << result.error();
      EXPECT_EQ((*result)["version"], "1.0.4");
    } else {
      ASSERT_FALSE(result.ok()) << c.endpoints[0];
      // Only the start is compared, because the decoding error goes on with a detail that the
      // table leaves out.
      EXPECT_TRUE(result.error().starts_with(c.expected)) << result.error();
    }
  }
}

TEST_F(UpdateCheckTest, ABodyThatIsNotJsonStopsTheCheckAtOnce) {
  Endpoints server(Manifests{{"valid", kValid104}, {"not-json", "<html>not json</html>"}});
  // The second endpoint would give a valid release, so a failure here means that the check did not
  // go on to it.
  auto result = check({server.url("/m/not-json"), server.url("/m/valid")});
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("error decoding response body: ")) << result.error();
  ASSERT_EQ(server.requests().size(), 1u);  // the second endpoint was not asked
}

TEST_F(UpdateCheckTest, OnlyAStrictlyHigherVersionIsAnUpdate) {
  struct Case {
    std::string manifest;
    std::optional<std::string> expected;  // the version returned, or null
  };
  // All rows are compared with 1.0.3. A pre-release ranks below its own release, so `1.0.3-beta.1`
  // is older while `1.0.4-rc.1` is newer. Leading `v` letters are stripped from the reported
  // version, and `name` is read when `version` is absent.
  const Case cases[] = {
      {flat_manifest("1.0.3"), std::nullopt},
      {flat_manifest("1.0.3-beta.1"), std::nullopt},
      {flat_manifest("1.0.2"), std::nullopt},
      {flat_manifest("1.0.4-rc.1"), "1.0.4-rc.1"},
      {flat_manifest("v1.0.4"), "1.0.4"},
      {flat_manifest("vvv1.0.4"), "1.0.4"},
      {flat_manifest("1.0.3+7"), "1.0.3+7"},  // build metadata ranks above none
      {R"({"name":"1.0.4","url":"https://d.example/s.exe","signature":"S"})", "1.0.4"},
  };
  for (const auto& c : cases) {
    // Each manifest gets its own server, while `resources_` lasts for the whole test, which is
    // what the count at the end relies on.
    Endpoints server(Manifests{{"m", c.manifest}});
    auto result = check({server.url("/m/m")});
    ASSERT_TRUE(result.ok()) << c.manifest << ": " << result.error();
    if (!c.expected) {
      EXPECT_TRUE(result->is_null()) << c.manifest;
    } else {
      EXPECT_EQ((*result)["version"], *c.expected) << c.manifest;
    }
  }
  EXPECT_EQ(resources_.size(), 5u);  // one per newer release
}

TEST_F(UpdateCheckTest, AnInvalidVersionFailsWithTheVersionMessage) {
  // `1.1` lacks the third number and `01.0.4` has a leading zero, both of which semantic
  // versioning forbids. The message must quote the text as the manifest gave it.
  for (const char* version : {"1.1", "01.0.4"}) {
    Endpoints server(Manifests{{"m", flat_manifest(version)}});
    auto result = check({server.url("/m/m")});
    ASSERT_FALSE(result.ok()) << version;
    EXPECT_NE(result.error().find(std::string("\"") + version + "\""), std::string::npos)
        << result.error();
  }
}

TEST_F(UpdateCheckTest, PlatformKeysAndTheirFailures) {
  // The release is older than 1.0.3, so a check that compared versions first would return null
  // instead of the platform error.
  const std::string linux_only =
      R"({"version":"1.0.2","platforms":{"linux-x86_64":{"url":"https://d.example/l","signature":"S"}}})";
  const std::string plain_only =
      R"({"version":"1.0.4","platforms":{"windows-x86_64":{"url":"https://d.example/p","signature":"S"}}})";
  Endpoints server(Manifests{{"both", kValid104},
                             {"plain", plain_only},
                             {"flat", flat_manifest("1.0.4")},
                             {"linux", linux_only}});
  struct Case {
    std::string path;
    std::optional<std::string> target;
    std::string expected;  // the download URL, or the failure text
  };
  // Without a target the key with the bundle type is tried first, then the one without it. An
  // explicit target is looked up as it stands: `windows-x86_64-msi` fails although
  // `windows-x86_64` is present. A flat manifest has no keys to match, so its one URL is used
  // whatever the target.
  const Case cases[] = {
      {"/m/both", {}, "https://d.example/nsis.exe"},
      {"/m/plain", {}, "https://d.example/p"},
      {"/m/flat", {}, "https://d.example/setup.exe"},
      {"/m/flat", "linux-x86_64", "https://d.example/setup.exe"},
      {"/m/both", "windows-x86_64", "https://d.example/plain.exe"},
      // Not newer, and still a failure: the key choice comes first.
      {"/m/linux",
       {},
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found "
       "in the response `platforms` object"},
      {"/m/plain", "windows-x86_64-msi",
       "the platform `windows-x86_64-msi` was not found in the response `platforms` object"},
  };
  for (const auto& c : cases) {
    CheckOptions options;
    options.target = c.target;
    auto result = check({server.url(c.path)}, options);
    if (c.expected.starts_with("https://")) {
      ASSERT_TRUE(result.ok()) << c.path << ": " << result.error();
      auto handle = resources_.get<UpdateHandle>((*result)["rid"].get<ResourceId>());
      ASSERT_TRUE(handle.ok());
      EXPECT_EQ((*handle)->download_url, c.expected) << c.path;
      // An explicit target is kept as given, otherwise the platform's own name is stored.
      EXPECT_EQ((*handle)->target, c.target.value_or("windows"));
    } else {
      ASSERT_FALSE(result.ok()) << c.path;
      EXPECT_EQ(result.error(), c.expected);
    }
  }
}

TEST_F(UpdateCheckTest, DatesComeBackInTheirOwnOffset) {
  // The fraction `.500` comes back as `.5`, and the offset is kept instead of being converted to
  // UTC. The empty field leaves `pub_date` out, which gives null.
  const std::pair<std::string, Json> cases[] = {
      {R"("pub_date":"2024-05-01T12:00:00+02:00",)", "2024-05-01T12:00:00+02:00"},
      {R"("pub_date":"2024-05-01T10:00:00.500Z",)", "2024-05-01T10:00:00.5Z"},
      {"", nullptr},
  };
  for (const auto& [field, expected] : cases) {
    // The field text brings its own trailing comma, so the pieces join to
    // `{"pub_date":"...","version":"1.0.4",...}`, or to the plain manifest when the field is
    // empty.
    Endpoints server(Manifests{{"m", "{" + field + flat_manifest("1.0.4").substr(1)}});
    auto result = check({server.url("/m/m")});
    ASSERT_TRUE(result.ok()) << field << ": " << result.error();
    EXPECT_EQ((*result)["date"], expected);
    // The flat manifest has no `notes`, and the absent text is reported as null.
    EXPECT_TRUE((*result)["body"].is_null());
  }
  // A date without a time fails the whole check, although the release is newer and otherwise
  // complete.
  Endpoints bad(
      Manifests{{"m", R"({"pub_date":"2024-05-01",)" + flat_manifest("1.0.4").substr(1)}});
  auto result = check({bad.url("/m/m")});
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("invalid value for `pub_date`: ")) << result.error();
}

TEST_F(UpdateCheckTest, AManifestDeeperOrLargerThanAnyRealOneIsAnInvalidManifest) {
  // Arrays 100,000 deep (200 KB) once crashed the host when the parsed
  // document was copied and serialised; 5 MiB of whitespace-padded JSON is
  // past the size a manifest may have. Either is an invalid manifest: the
  // check fails with its reason unless a later endpoint answers.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Here the nesting sits in one field of an otherwise valid, newer release. Its 300 arrays are
  // past the limit of 256, so depth alone makes it fail.
  const std::string deep_notes = R"({"notes":)" + std::string(300, '[') + std::string(300, ']') +
                                 "," + flat_manifest("1.0.4").substr(1);
  // `5 << 20` is 5,242,880 spaces, which already exceeds the 4,194,304 bytes allowed before the
  // manifest itself begins.
  const std::string huge = std::string(5 << 20, ' ') + flat_manifest("1.0.4");
  const std::pair<std::string, std::string> cases[] = {
      {deep, "the document nests deeper than 256 levels"},
      {deep_notes, "the document nests deeper than 256 levels"},
      {huge, "the manifest is larger than 4194304 bytes"},
  };
  for (const auto& [body, expected] : cases) {
    Endpoints server(Manifests{{"m", body}, {"valid", flat_manifest("1.0.4")}});
    auto result = check({server.url("/m/m")});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), expected);
    // Unlike a body that is not JSON at all, these failures let the check go on to the next
    // endpoint.
    auto next = check({server.url("/m/m"), server.url("/m/valid")});
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ((*next)["version"], "1.0.4");
  }
}

TEST_F(UpdateCheckTest, TemplateVariablesAreReplacedInPathAndQuery) {
  Endpoints server;
  auto result = check({server.url("/echo/{{target}}/{{arch}}/{{current_version}}"
                                  "?v={{current_version}}&b={{bundle_type}}")},
                      {}, "1.0.3+7");
  ASSERT_TRUE(result.ok()) << result.error();
  // The `+` of the version is sent as `%2B` in the path and in the query, where a bare `+` is
  // often read as a space.
  EXPECT_EQ(server.requests().at(0).target, "/echo/windows/x86_64/1.0.3%2B7?v=1.0.3%2B7&b=nsis");

  CheckOptions options;
  // The option also replaces `{{target}}` in the URL. The request is sent and recorded before the
  // platform lookup fails, so its path can be checked despite the error.
  options.target = "linux";
  auto with_target = check({server.url("/echo/{{target}}")}, options);
  ASSERT_FALSE(with_target.ok());  // no `linux` key in the manifest
  EXPECT_EQ(server.requests().at(1).target, "/echo/linux");
}

TEST_F(UpdateCheckTest, HeadersAreCheckedSentAndKeptWithoutTheDefaultAccept) {
  Endpoints server(Manifests{{"valid", kValid104}});
  CheckOptions options;
  // A caller's Accept takes the place of the default `application/json`. Because the caller
  // supplied it, it is also kept in the handle.
  options.headers = {{"X-Channel", "beta"}, {"Accept", "application/vnd.release+json"}};
  auto result = check({server.url("/m/valid")}, options);
  ASSERT_TRUE(result.ok()) << result.error();
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.header("X-Channel"), "beta");
  EXPECT_EQ(request.header("Accept"), "application/vnd.release+json");
  auto handle = resources_.get<UpdateHandle>((*result)["rid"].get<ResourceId>());
  EXPECT_EQ((*handle)->headers, options.headers);

  // The last value gives its length explicitly: built from the literal alone, the string would
  // stop before the NUL and be a valid header value.
  const std::pair<net::HeaderList, std::string> bad[] = {
      {{{"Bad Name", "x"}}, "invalid HTTP header name"},
      {{{"", "x"}}, "invalid HTTP header name"},
      {{{"X-Ok", "line\nbreak"}}, "failed to parse header value"},
      {{{"X-Ok", std::string("nul\0", 4)}}, "failed to parse header value"},
  };
  for (const auto& [headers, error] : bad) {
    CheckOptions invalid;
    invalid.headers = headers;
    auto failed = check({server.url("/m/valid")}, invalid);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), error);
  }
  EXPECT_EQ(server.requests().size(), 1u);  // refused before anything was sent
}

TEST_F(UpdateCheckTest, NoEndpointsIsAFailure) {
  auto result = check({});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Updater does not have any endpoints set.");
}

TEST_F(UpdateCheckTest, RedirectsAreFollowedAtMostTenInARow) {
  Endpoints server(Manifests{{"valid", kValid104}});
  // Ten hops end at the manifest with the tenth redirect, while `/hop/11` needs one more than the
  // limit.
  auto ten = check({server.url("/hop/10")});
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ((*ten)["version"], "1.0.4");
  auto eleven = check({server.url("/hop/11")});
  ASSERT_FALSE(eleven.ok());
  EXPECT_TRUE(eleven.error().starts_with("error following redirect for url (")) << eleven.error();
}

TEST_F(UpdateCheckTest, TheTimeoutLimitsEachRequest) {
  Endpoints server;
  // A slow answer within the page's 5,000 ms limit is read.
  CheckOptions page;
  // The answer comes after 300 ms, well inside the limit, so a slow server alone is not a failure.
  page.timeout = 5000ms;
  auto within = check({server.url("/slow/300")}, page);
  ASSERT_TRUE(within.ok()) << within.error();
  EXPECT_EQ((*within)["version"], "1.0.4");

  // A server slower than the limit fails the request (a smaller limit keeps
  // the test short; the rule is the same), and the next endpoint is asked.
  CheckOptions tight;
  tight.timeout = 3000ms;
  auto slow = check({server.url("/held")}, tight);
  ASSERT_FALSE(slow.ok());
  // A timeout is reported with the same text as a refused connection.
  EXPECT_EQ(slow.error(), "error sending request for url (" + server.url("/held") + ")");
  // The first request uses up the full 3000 ms and the second still succeeds, so the limit applies
  // to each request and not to the check as a whole.
  auto next = check({server.url("/held"), server.url("/slow/0")}, tight);
  ASSERT_TRUE(next.ok()) << next.error();
}

TEST_F(UpdateCheckTest, UntrustedCertificatesAndWrongHostNamesFail) {
  for (const auto certificate :
       {testing::ServerCertificate::kUnknownCa, testing::ServerCertificate::kWrongHost}) {
    Endpoints server(Manifests{{"valid", kValid104}}, certificate);
    auto result = check({server.url("/m/valid")});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "error sending request for url (" + server.url("/m/valid") + ")");
    // The connection fails during the TLS handshake, before an HTTP request could reach the server
    // and be recorded.
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(UpdateCheckTest, ProxyFromTheOptionOrFromHttpsProxy) {
  Endpoints server(Manifests{{"valid", kValid104}});
  {
    // Each block has its own proxy, so its list of targets starts empty and a count of one proves
    // that this check went through it.
    testing::ConnectProxy proxy;
    CheckOptions options;
    options.proxy = proxy.url();
    auto result = check({server.url("/m/valid")}, options);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(proxy.targets().size(), 1u);
    auto handle = resources_.get<UpdateHandle>((*result)["rid"].get<ResourceId>());
    ASSERT_TRUE((*handle)->proxy);
    // The handle stores the parsed form of the URL, which has gained a trailing slash.
    EXPECT_EQ((*handle)->proxy->url, proxy.url() + "/");
  }
  {
    testing::ConnectProxy proxy;
    ::setenv("HTTPS_PROXY", proxy.url().c_str(), 1);
    // `client_` existed before the variable was set, so the environment must be read for each
    // check. The variable is removed before the ASSERT, because an early return would otherwise
    // leave it set for later tests.
    auto result = check({server.url("/m/valid")});
    ::unsetenv("HTTPS_PROXY");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(proxy.targets().size(), 1u);
  }
  CheckOptions bad;
  // The endpoint itself would answer, so the unsupported proxy scheme fails the check instead of
  // being ignored.
  bad.proxy = "ftp://127.0.0.1:21";
  auto refused = check({server.url("/m/valid")}, bad);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "builder error");
}

}  // namespace
}  // namespace ivz
