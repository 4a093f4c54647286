// The five commands of the `http` service through the command bridge, against
// HTTPS servers on 127.0.0.1 with certificates of the test CA. The scope
// allows the first server's origin only.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/gate.h"
#include "http/base64.h"
#include "http/cookie_file.h"
#include "http/fetch_request.h"
#include "http/fetch_sender.h"
#include "http/request_headers.h"
#include "http/response_body.h"
#include "shell/data_directory.h"
#include "tests/http/bridge_harness.h"
#include "tests/support/connect_proxy.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_env.h"

namespace ivz::http {
namespace {

using nlohmann::json;
using testing::Bridge;
using testing::eventually;
using testing::get_config;
using testing::HttpsServer;

// A TCP listener on 127.0.0.1 that serves nothing and counts every
// connection that reaches it: not even a TLS handshake may get there.
class ConnectionLog {
 public:
  ConnectionLog() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int connection = ::accept(fd_, nullptr, nullptr);
        if (connection < 0) return;  // shut down
        ++connections_;
        ::close(connection);
      }
    });
  }
  ~ConnectionLog() {
    ::shutdown(fd_, SHUT_RDWR);  // wakes the accept
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_ = 0;
  std::thread thread_;
};

// Writes `chunks` chunks, then ends the body; when a write fails (the client
// has gone) it fulfils `closed` and stops.
bool write_until_closed(httplib::DataSink& sink, std::size_t chunk_size, int chunks,
                        std::promise<void>& closed) {
  const std::string chunk(chunk_size, 'b');
  for (int i = 0; i < chunks; ++i) {
    if (!sink.write(chunk.data(), chunk.size())) {
      closed.set_value();
      return false;
    }
  }
  sink.done();
  return true;
}

std::string header_of(const json& response, const std::string& name) {
  for (const auto& pair : response["headers"]) {
    if (pair[0] == name) return pair[1];
  }
  return "<none>";
}

class BridgeCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& routes = server_.routes();
    routes.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    routes.Get(R"(/echo.*)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.target, "text/plain");
    });
    for (const char* method : {"POST", "PUT"}) {
      auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(bodies_mutex_);
        bodies_.push_back(req.body);
        res.set_content("took " + std::to_string(req.body.size()), "text/plain");
      };
      if (std::string(method) == "POST") {
        routes.Post("/upload", handler);
        routes.Post("/landing", handler);
      } else {
        routes.Put("/upload", handler);
      }
    }
    routes.Get("/landing", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("landed", "text/plain");
    });
    // /hops/N redirects to /hops/N-1 until /hops/0 answers.
    routes.Get(R"(/hops/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int n = std::stoi(req.matches[1]);
      if (n == 0) return res.set_content("arrived", "text/plain");
      res.set_redirect("/hops/" + std::to_string(n - 1), 302);
    });
    routes.Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/landing", 303);
    });
    routes.Post("/temporary", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/landing", 307);
    });
    routes.Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "session=abc; Path=/");
      res.set_redirect("/account", 302);
    });
    routes.Get("/session", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "token=s3; Path=/; HttpOnly; Secure");
      res.set_header("Set-Cookie2", "old=1");
      res.set_content("opened", "text/plain");
    });
    routes.Get("/account", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("cookie: " + req.get_header_value("Cookie"), "text/plain");
    });
    routes.Get("/status/404", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    routes.Get("/bad-header", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Bad", "ok\xFF");
      res.set_content("x", "text/plain");
    });
    server_.start();
  }

  std::string api_base() const { return server_.url(""); }
  std::vector<std::string> bodies() {
    std::lock_guard lock(bodies_mutex_);
    return bodies_;
  }

  HttpsServer server_;
  std::mutex bodies_mutex_;
  std::vector<std::string> bodies_;
};

TEST_F(BridgeCommandsTest, ScopeAllowsTheApiOriginOnlyAndNothingIsSentOtherwise) {
  HttpsServer other;  // same host, another port
  other.routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("other", "text/plain");
  });
  other.start();
  Bridge bridge(api_base());
  const std::string port = std::to_string(server_.port());

  for (const auto& path : {"/echo/any/path?q=1&r=%20#frag", "/echo", "/echo?", "/echo/#"}) {
    auto exchange = bridge.exchange(get_config(server_.url(path)));
    ASSERT_TRUE(exchange.ok()) << path << ": " << exchange.error();
    EXPECT_EQ(exchange->response["status"], 200) << path;
  }
  const std::size_t allowed_requests = server_.requests().size();

  const std::pair<std::string, std::string> refused[] = {
      {"http://127.0.0.1:" + port + "/hello", "http://127.0.0.1:" + port + "/hello"},
      {other.url("/hello"), other.url("/hello")},
      {"https://localhost:" + port + "/hello", "https://localhost:" + port + "/hello"},
      // The API origin as user-info of another host.
      {"https://127.0.0.1:" + port + "@localhost:" + port + "/hello",
       "https://127.0.0.1:" + port + "@localhost:" + port + "/hello"},
      {"https://127.0.0.1:" + port + "%2F@localhost:" + port + "/",
       "https://127.0.0.1:" + port + "%2F@localhost:" + port + "/"},
      // Normalised before it is checked and named.
      {"HTTPS://LOCALHOST:" + port + "/a/../hello", "https://localhost:" + port + "/hello"},
  };
  for (const auto& [url, normalised] : refused) {
    auto rid = bridge.fetch(get_config(url));
    ASSERT_FALSE(rid.ok()) << url;
    EXPECT_EQ(rid.error(), "url not allowed on the configured scope: " + normalised);
  }
  EXPECT_EQ(server_.requests().size(), allowed_requests);
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(bridge.resource_count(), 0u);
}

TEST_F(BridgeCommandsTest, UserInfoOfAnAllowedUrlTravelsAsBasicAuthorization) {
  Bridge bridge(api_base());
  const std::string url =
      "https://us%40er:p%C3%A4ss@127.0.0.1:" + std::to_string(server_.port()) + "/echo/creds";
  auto exchange = bridge.exchange(get_config(url));
  ASSERT_TRUE(exchange.ok()) << exchange.error();
  EXPECT_EQ(exchange->body, "/echo/creds");
  EXPECT_EQ(exchange->response["url"], server_.url("/echo/creds"));
  EXPECT_EQ(server_.requests().back().header("Authorization"),
            "Basic " + base64_encode("us@er:p\xC3\xA4ss"));
}

TEST_F(BridgeCommandsTest, ForbiddenHeadersAreReplacedByTheJarsCookiesAndTheBridgesOrigin) {
  Bridge bridge(api_base());
  ASSERT_TRUE(bridge.jar().store_response_cookies(server_.url("/"), {"jar=1; Path=/"}));
  json config = get_config(server_.url("/hello"));
  config["headers"] = json::array({{"Cookie", "page=1"},
                                   {"Origin", "https://evil.test"},
                                   {"Host", "evil.test"},
                                   {"Content-Length", "12"},
                                   {"Sec-Fetch-Mode", "cors"},
                                   {"Proxy-Authorization", "Basic eA=="},
                                   {"Referer", "https://evil.test/"},
                                   {"X-Page", "1"},
                                   {"x-page", "2"}});
  auto exchange = bridge.exchange(config);
  ASSERT_TRUE(exchange.ok()) << exchange.error();
  const auto seen = server_.requests().back();
  EXPECT_EQ(seen.header("Cookie"), "jar=1");
  EXPECT_EQ(seen.header("Origin"), "app://localhost");
  EXPECT_EQ(seen.header("Host"), "127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_EQ(seen.header("Content-Length"), "");
  EXPECT_EQ(seen.headers.count("Sec-Fetch-Mode"), 0u);
  EXPECT_EQ(seen.headers.count("Proxy-Authorization"), 0u);
  EXPECT_EQ(seen.headers.count("Referer"), 0u);
  EXPECT_EQ(seen.headers.count("X-Page"), 2u);
  EXPECT_EQ(seen.header("User-Agent"), kBridgeUserAgent);
  EXPECT_EQ(seen.header("Accept"), "*/*");
}

TEST_F(BridgeCommandsTest, ContentLengthRangeAndThePagesOwnUserAgentAndAccept) {
  Bridge bridge(api_base());
  struct Case {
    json config;
    std::string content_length;  // "" when none is sent
    std::string body;            // what the server read
  };
  auto with = [](std::string method, std::string path, json data) {
    json config = {{"method", std::move(method)}, {"url", ""}, {"headers", json::array()}};
    config["url"] = path;
    if (!data.is_null()) config["data"] = std::move(data);
    return config;
  };
  const Case cases[] = {
      {with("POST", server_.url("/upload"), nullptr), "0", ""},
      {with("PUT", server_.url("/upload"), nullptr), "0", ""},
      {with("GET", server_.url("/hello"), nullptr), "", ""},
      {with("POST", server_.url("/upload"), json::array({104, 105, 0, 255})), "4",
       std::string("hi\0\xFF", 4)},
  };
  for (const auto& c : cases) {
    auto exchange = bridge.exchange(c.config);
    ASSERT_TRUE(exchange.ok()) << exchange.error();
    const auto seen = server_.requests().back();
    EXPECT_EQ(seen.header("Content-Length"), c.content_length) << c.config.dump();
    if (c.config["method"] != "GET") {
      EXPECT_EQ(bodies().back(), c.body);
    }
  }

  json ranged = get_config(server_.url("/hello"));
  ranged["headers"] = json::array(
      {{"Range", "bytes=0-1"}, {"User-Agent", "page-agent/2"}, {"Accept", "text/plain"}});
  ASSERT_TRUE(bridge.exchange(ranged).ok());
  const auto seen = server_.requests().back();
  EXPECT_EQ(seen.header("Accept-Encoding"), "identity");
  EXPECT_EQ(seen.header("User-Agent"), "page-agent/2");
  EXPECT_EQ(seen.header("Accept"), "text/plain");
}

// The page's transport sends a request body as raw bytes beside the JSON:
// they reach the server byte for byte, and a placeholder in plain JSON
// reaches nothing and sends nothing.
TEST_F(BridgeCommandsTest, RequestBytesSentBesideTheJsonReachTheServerAsTheyAre) {
  Bridge bridge(api_base());
  Bytes data(3 * 1024 * 1024 + 7);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
  json config = {{"method", "POST"}, {"url", server_.url("/upload")}, {"headers", json::array()}};
  auto rid = bridge.fetch_with_bytes(config, data);
  ASSERT_TRUE(rid.ok()) << rid.error();
  auto response = bridge.send(*rid);
  ASSERT_TRUE(response.ok()) << response.error();
  ASSERT_TRUE(bridge.read_all((*response)["rid"].get<ResourceId>()).ok());
  EXPECT_EQ(server_.requests().back().header("Content-Length"), std::to_string(data.size()));
  EXPECT_TRUE(bodies().back() == std::string(data.begin(), data.end()))
      << "every byte in its place";

  const auto before = server_.requests().size();
  config["data"] = {{"__ivz_bytes__", 0}};
  auto forged = bridge.fetch(config);
  ASSERT_FALSE(forged.ok());
  EXPECT_EQ(forged.error(),
            "invalid args `clientConfig` for command `fetch`: field `data`: names byte slice 0, "
            "which the call did not carry");
  EXPECT_EQ(server_.requests().size(), before);
}

TEST_F(BridgeCommandsTest, RedirectsFollowTheLimitAndMaxRedirectionsZeroAnswersTheRedirect) {
  Bridge bridge(api_base());
  json once = get_config(server_.url("/hops/3"));
  once["maxRedirections"] = 0;
  auto redirect = bridge.exchange(once);
  ASSERT_TRUE(redirect.ok()) << redirect.error();
  EXPECT_EQ(redirect->response["status"], 302);
  EXPECT_EQ(redirect->response["statusText"], "Found");
  EXPECT_EQ(header_of(redirect->response, "location"), "/hops/2");
  EXPECT_EQ(redirect->response["url"], server_.url("/hops/3"));

  auto ten = bridge.exchange(get_config(server_.url("/hops/10")));
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten->body, "arrived");
  EXPECT_EQ(ten->response["url"], server_.url("/hops/0"));

  auto eleven = bridge.request(get_config(server_.url("/hops/11")));
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error(), "error following redirect for url (" + server_.url("/hops/1") + ")");

  json two = get_config(server_.url("/hops/3"));
  two["maxRedirections"] = 2;
  EXPECT_EQ(bridge.request(two).error(),
            "error following redirect for url (" + server_.url("/hops/1") + ")");
  two["url"] = server_.url("/hops/2");
  EXPECT_TRUE(bridge.request(two).ok());
  EXPECT_EQ(bridge.resource_count(), 1u);  // the one unread body; no request is left
}

TEST_F(BridgeCommandsTest, EveryRedirectHopIsCheckedAgainstTheScope) {
  ConnectionLog outside;
  const std::string port = std::to_string(outside.port());
  HttpsServer api;
  // /away/<status>/<n> redirects to the n-th case's Location, with a cookie.
  std::vector<std::string> locations;
  auto away = [&locations](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Set-Cookie", "plain=1; Path=/");
    res.set_redirect(locations.at(std::stoul(req.matches[2])), std::stoi(req.matches[1]));
  };
  api.routes().Get(R"(/away/(\d+)/(\d+))", away);
  api.routes().Post(R"(/away/(\d+)/(\d+))", away);
  // /chain/N sets hN and redirects to /chain/N-1; /chain/0 answers the cookies it got.
  api.routes().Get(R"(/chain/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const std::string n = req.matches[1];
    res.set_header("Set-Cookie", "h" + n + "=1; Path=/");
    if (n == "0") return res.set_content(req.get_header_value("Cookie"), "text/plain");
    res.set_redirect("/chain/" + std::to_string(std::stoi(n) - 1), 302);
  });
  api.start();
  Bridge bridge(api.url(""));
  const std::string api_port = std::to_string(api.port());
  // A session the outside must never see.
  ASSERT_TRUE(bridge.jar().store_response_cookies(api.url("/"), {"session=s; Path=/; HttpOnly"}));

  struct Case {
    const char* method;
    int status;
    std::string to;          // the Location
    std::string normalised;  // as the refusal names it
  };
  const Case cases[] = {
      {"GET", 302, "https://127.0.0.1:" + port + "/x", "https://127.0.0.1:" + port + "/x"},
      {"POST", 307, "https://127.0.0.1:" + port + "/x", "https://127.0.0.1:" + port + "/x"},
      {"POST", 308, "https://LOCALHOST:" + port + "/a/../x", "https://localhost:" + port + "/x"},
      // Down to plain HTTP on the API's own host.
      {"GET", 302, "http://127.0.0.1:" + port + "/x", "http://127.0.0.1:" + port + "/x"},
      {"GET", 301, "http://localhost:" + port + "/", "http://localhost:" + port + "/"},
      {"GET", 303, "http://127.0.0.1:" + api_port + "/", "http://127.0.0.1:" + api_port + "/"},
  };
  for (const Case& c : cases) locations.push_back(c.to);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string path = "/away/" + std::to_string(c.status) + "/" + std::to_string(i);
    json config = {{"method", c.method},
                   {"url", api.url(path)},
                   {"headers", json::array({json::array({"x-api-key", "k"})})}};
    if (std::string(c.method) == "POST") config["data"] = json::array({1, 2, 3});
    auto refused = bridge.request(config);
    ASSERT_FALSE(refused.ok()) << c.to;
    EXPECT_EQ(refused.error(), "url not allowed on the configured scope: " + c.normalised);
  }
  EXPECT_EQ(outside.connections(), 0);
  ASSERT_EQ(api.requests().size(), std::size(cases));  // no second hop, not even back to the API
  for (const auto& seen : api.requests()) EXPECT_EQ(seen.target.rfind("/away/", 0), 0u);
  EXPECT_EQ(bridge.resource_count(), 0u);

  // In scope, every hop is answered and each hop's cookie is kept.
  auto chain = bridge.exchange(get_config(api.url("/chain/2")));
  ASSERT_TRUE(chain.ok()) << chain.error();
  EXPECT_EQ(chain->body, "session=s; plain=1; h2=1; h1=1");
  EXPECT_EQ(bridge.jar().cookie_header_for(api.url("/")), "session=s; plain=1; h2=1; h1=1; h0=1");
}

TEST_F(BridgeCommandsTest, SeeOtherTurnsPostIntoGetWithoutBodyWhile307KeepsIt) {
  Bridge bridge(api_base());
  json post = {{"method", "POST"},
               {"url", server_.url("/see-other")},
               {"headers", json::array({{"Content-Type", "text/plain"}})},
               {"data", json::array({1, 2, 3})}};
  auto exchange = bridge.exchange(post);
  ASSERT_TRUE(exchange.ok()) << exchange.error();
  EXPECT_EQ(exchange->body, "landed");
  auto seen = server_.requests().back();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/landing");
  EXPECT_EQ(seen.header("Content-Length"), "");
  EXPECT_EQ(seen.header("Content-Type"), "");

  post["url"] = server_.url("/temporary");
  exchange = bridge.exchange(post);
  ASSERT_TRUE(exchange.ok()) << exchange.error();
  EXPECT_EQ(exchange->body, "took 3");
  seen = server_.requests().back();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("Content-Type"), "text/plain");
  EXPECT_EQ(bodies().back(), std::string("\1\2\3"));
}

TEST_F(BridgeCommandsTest, AuthorizationStaysWithItsOriginAcrossRedirects) {
  HttpsServer elsewhere;
  elsewhere.routes().Get("/land", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("elsewhere", "text/plain");
  });
  elsewhere.start();
  HttpsServer origin;
  origin.routes().Get("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(elsewhere.url("/land"), 302);
  });
  origin.routes().Get("/near", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/here", 302);
  });
  origin.routes().Get("/here", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("here", "text/plain");
  });
  origin.start();
  // Both origins in scope (any port of 127.0.0.1), so the hop is followed.
  Bridge bridge("https://127.0.0.1:*");

  json config = get_config(origin.url("/away"));
  config["headers"] = json::array({{"Authorization", "Bearer t"}});
  ASSERT_TRUE(bridge.exchange(config).ok());
  EXPECT_EQ(origin.requests().back().header("Authorization"), "Bearer t");
  EXPECT_EQ(elsewhere.requests().back().header("Authorization"), "");

  config["url"] = origin.url("/near");
  ASSERT_TRUE(bridge.exchange(config).ok());
  EXPECT_EQ(origin.requests().back().target, "/here");
  EXPECT_EQ(origin.requests().back().header("Authorization"), "Bearer t");
}

TEST_F(BridgeCommandsTest, ACookieSetOnARedirectIsSentOnTheNextHop) {
  Bridge bridge(api_base());
  auto exchange = bridge.exchange(get_config(server_.url("/login")));
  ASSERT_TRUE(exchange.ok()) << exchange.error();
  EXPECT_EQ(exchange->body, "cookie: session=abc");
  EXPECT_EQ(bridge.jar().cookie_header_for(server_.url("/")), "session=abc");
}

TEST_F(BridgeCommandsTest, SetCookieReachesTheJarButNotThePage) {
  Bridge bridge(api_base());
  auto opened = bridge.exchange(get_config(server_.url("/session")));
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(header_of(opened->response, "set-cookie"), "<none>");
  EXPECT_EQ(header_of(opened->response, "set-cookie2"), "<none>");
  EXPECT_EQ(header_of(opened->response, "content-type"), "text/plain");
  auto next = bridge.exchange(get_config(server_.url("/account")));
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next->body, "cookie: token=s3");
}

// A data home of the test's own (XDG_DATA_HOME) and the client's data
// directory and cookie file in it; all gone at the end.
struct ScratchDataHome {
  explicit ScratchDataHome(const std::string& api_base)
      : root(make_root()),
        data_home("XDG_DATA_HOME", root.string()),
        data_directory(app_data_directory(testing::bridge_context(api_base).config.identifier)),
        cookie_file(data_directory / ".cookies") {}
  ~ScratchDataHome() { std::filesystem::remove_all(root); }

  static std::filesystem::path make_root() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ivz-home-XXXXXX").string();
    IVZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "a scratch data home can be made");
    return pattern;
  }

  const std::filesystem::path root;
  const testing::ScopedEnv data_home;
  const std::filesystem::path data_directory;
  const std::filesystem::path cookie_file;
};

// A cookie file that takes the jar a while to parse: `expired` cookies that
// the load reads and drops, then one live cookie for `host`.
std::string slow_cookie_file(const std::string& host, int expired) {
  const auto element = [](const std::string& raw, const std::string& domain,
                          const std::string& expires) {
    return R"({"raw_cookie":")" + raw + R"(","path":["/",true],"domain":{"HostOnly":")" + domain +
           R"("},"expires":{"AtUtc":")" + expires + R"("}})";
  };
  std::string text = "[";
  for (int i = 0; i < expired; ++i) {
    text +=
        element("old" + std::to_string(i) + "=v; Path=/", "old.example", "2001-01-01T00:00:00Z") +
        ",";
  }
  return text + element("session=stored; Path=/", host, "2099-01-01T00:00:00Z") + "]";
}

TEST_F(BridgeCommandsTest, ThePersistentJarIsParsedOffTheStartRoadYetNothingMissesIt) {
  const ScratchDataHome home(api_base());
  const auto& data_directory = home.data_directory;
  const auto& cookie_file = home.cookie_file;
  const auto write_cookie_file = [&] {
    std::filesystem::create_directories(data_directory);
    std::ofstream(cookie_file) << slow_cookie_file("127.0.0.1", 100'000);
  };
  const auto saved_cookies = [&] {
    std::ifstream in(cookie_file);
    return parse_cookie_file(std::string(std::istreambuf_iterator<char>(in), {}));
  };

  // The first request, sent at once, waits for the load and carries its cookie.
  write_cookie_file();
  {
    Bridge bridge(api_base(), persistent_cookie_jar_factory());
    auto first = bridge.exchange(get_config(server_.url("/account")));
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->body, "cookie: session=stored");
    bridge.app().run_exit_hooks();
  }
  // An exit while the file is being parsed saves what the file held.
  write_cookie_file();
  {
    Bridge bridge(api_base(), persistent_cookie_jar_factory());
    bridge.app().run_exit_hooks();
  }
  const auto saved = saved_cookies();
  ASSERT_TRUE(saved.ok()) << saved.error();
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ((*saved)[0].raw.name, "session");
}

// A file the load refuses may hold the user's sessions: while the client runs,
// what it learns stays in memory and nothing is written over the file, at a
// response that sets cookies or at the exit.
TEST_F(BridgeCommandsTest, ACookieFileTheLoadRefusesIsNeverWrittenOver) {
  const ScratchDataHome home(api_base());
  const auto& data_directory = home.data_directory;
  const auto& cookie_file = home.cookie_file;
  std::string hundred = "[";
  for (int i = 0; i < 100; ++i) {
    if (i > 0) hundred += ",";
    hundred += R"({"raw_cookie":"c)" + std::to_string(i) +
               R"(=v; Path=/","path":["/",true],"domain":{"HostOnly":"127.0.0.1"},)"
               R"("expires":{"AtUtc":"2099-01-01T00:00:00Z"}})";
  }
  hundred += "]";
  ASSERT_TRUE(parse_cookie_file(hundred).ok());
  std::string not_utf8 = hundred;
  not_utf8[not_utf8.find("=v;") + 1] = '\xff';
  const std::pair<std::string, std::string> refused[] = {
      {"an element that is not a cookie", hundred.substr(0, hundred.size() - 1) + ",{}]"},
      {"a byte that is not UTF-8", not_utf8},
      {"a file cut 30 bytes short", hundred.substr(0, hundred.size() - 30)},
      {"a file over the size limit", hundred + std::string(kMaxCookieFileBytes, ' ')},
  };
  for (const auto& [kind, content] : refused) {
    SCOPED_TRACE(kind);
    std::filesystem::create_directories(data_directory);
    std::ofstream(cookie_file, std::ios::binary | std::ios::trunc) << content;
    ::testing::internal::CaptureStderr();
    {
      Bridge bridge(api_base(), persistent_cookie_jar_factory());
      // The jar works in memory: the session cookie set here is sent back.
      auto login = bridge.exchange(get_config(server_.url("/login")));
      ASSERT_TRUE(login.ok()) << login.error();
      EXPECT_EQ(login->body, "cookie: session=abc");
      bridge.app().run_exit_hooks();
    }
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    std::ifstream in(cookie_file, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == content);
    for (const auto& entry : std::filesystem::directory_iterator(data_directory)) {
      EXPECT_EQ(entry.path().filename().string().rfind(".cookies.", 0), std::string::npos)
          << "a save began: " << entry.path();
    }
    // Said once, with the file's name.
    const auto said = diagnostics.find(cookie_file.string() + " was not loaded");
    ASSERT_NE(said, std::string::npos) << diagnostics;
    EXPECT_EQ(diagnostics.find("cookie file", said + 1), std::string::npos) << diagnostics;
  }
}

TEST_F(BridgeCommandsTest, RefusalsOfTheFetchStepsLeaveNothingBehind) {
  Bridge bridge(api_base());
  json danger = get_config(server_.url("/hello"));
  danger["danger"] = {{"acceptInvalidCerts", false}, {"acceptInvalidHostnames", false}};
  json bad_method = get_config(server_.url("/hello"));
  bad_method["method"] = "GE T";
  json bad_name = get_config(server_.url("/hello"));
  bad_name["headers"] = json::array({{"X A", "1"}});
  json bad_value = get_config(server_.url("/hello"));
  bad_value["headers"] = json::array({{"X-A", "1\r\nX-B: 2"}});
  json bad_proxy = get_config(server_.url("/hello"));
  bad_proxy["proxy"] = {{"all", "ftp://127.0.0.1:21"}};
  const std::pair<json, std::string> cases[] = {
      {danger, kDangerRefused},
      {bad_method, kInvalidMethod},
      {bad_name, kInvalidHeaderName},
      {bad_value, kInvalidHeaderValue},
      {get_config("ftp://127.0.0.1/file"), "scheme ftp not supported"},
      {get_config("file:///etc/passwd"), "scheme file not supported"},
      {bad_proxy, "builder error"},
  };
  for (const auto& [config, text] : cases) {
    auto rid = bridge.fetch(config);
    ASSERT_FALSE(rid.ok()) << config.dump();
    EXPECT_EQ(rid.error(), text);
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(bridge.resource_count(), 0u);

  auto missing = bridge.call("fetch", json::object());
  EXPECT_EQ(missing.error(),
            "invalid args `clientConfig` for command `fetch`: missing required key clientConfig");
  EXPECT_NE(bridge.call("fetch_send", {{"rid", "one"}}).error().find("invalid args `rid`"),
            std::string::npos);
}

TEST_F(BridgeCommandsTest, DataUrlsAnswerWithoutNetworkAndIgnoreTheOtherOptions) {
  Bridge bridge("https://127.0.0.1:1");
  json config = get_config("data:text/plain,ab");
  config["proxy"] = {{"all", "http://127.0.0.1:1"}};
  config["maxRedirections"] = 0;
  auto rid = bridge.fetch(config);
  ASSERT_TRUE(rid.ok()) << rid.error();
  auto response = bridge.send(*rid);
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response->dump(),
            R"({"status":200,"statusText":"OK","headers":[["content-type","text/plain"]],)"
            R"("url":")" +
                std::string(kDataUrlFinalUrl) + R"(","rid":)" +
                std::to_string((*response)["rid"].get<int>()) + "}");
  const auto body_rid = (*response)["rid"].get<ResourceId>();
  EXPECT_EQ(*bridge.read(body_rid), (Bytes{'a', 'b', 0}));
  EXPECT_EQ(*bridge.read(body_rid), (Bytes{1}));
  // The end-marker read closed the resource id.
  EXPECT_EQ(bridge.read(body_rid).error(), ResourceTable::invalid_rid_error(body_rid));
  EXPECT_EQ(bridge.resource_count(), 0u);

  EXPECT_EQ(bridge.fetch(get_config("data:text/plain")).error(), "failed to process data url");
  EXPECT_EQ(bridge.fetch(get_config("data:;base64,%")).error(),
            "failed to decode data url into bytes");
  auto empty = bridge.exchange(get_config("data:,"));
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->body, "");
}

TEST_F(BridgeCommandsTest, ResponsesKeepErrorStatusesStandardPhrasesAndRefuseNonUtf8Headers) {
  Bridge bridge(api_base());
  auto missing = bridge.exchange(get_config(server_.url("/status/404")));
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(missing->response["status"], 404);
  EXPECT_EQ(missing->response["statusText"], "Not Found");
  EXPECT_EQ(missing->body, "nope");

  EXPECT_EQ(bridge.request(get_config(server_.url("/bad-header"))).error(),
            "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(bridge.resource_count(), 0u);
}

TEST_F(BridgeCommandsTest, TransportFailuresUseTheClientsTexts) {
  const std::string base = "https://127.0.0.1:" + std::to_string(testing::unused_port());
  Bridge bridge(base);
  EXPECT_EQ(bridge.request(get_config(base + "/x")).error(),
            "error sending request for url (" + base + "/x)");
  EXPECT_EQ(bridge.resource_count(), 0u);
}

TEST_F(BridgeCommandsTest, WrongResourceIdsGetTheResourceError) {
  Bridge bridge(api_base());
  auto request = bridge.fetch(get_config(server_.url("/hello")));
  ASSERT_TRUE(request.ok());
  const ResourceId unknown = 999;
  for (const char* command :
       {"fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"}) {
    EXPECT_EQ(bridge.call(command, {{"rid", unknown}}).error(),
              ResourceTable::invalid_rid_error(unknown))
        << command;
  }
  // A request resource id is no body, and a body resource id no request.
  EXPECT_EQ(bridge.read(*request).error(), ResourceTable::invalid_rid_error(*request));
  EXPECT_EQ(bridge.call("fetch_cancel_body", {{"rid", *request}}).error(),
            ResourceTable::invalid_rid_error(*request));
  auto response = bridge.send(*request);
  ASSERT_TRUE(response.ok()) << response.error();
  const auto body = (*response)["rid"].get<ResourceId>();
  EXPECT_EQ(bridge.send(body).error(), ResourceTable::invalid_rid_error(body));
  EXPECT_EQ(bridge.call("fetch_cancel", {{"rid", body}}).error(),
            ResourceTable::invalid_rid_error(body));
  // The answered request is gone with its abort signal; the body stays.
  EXPECT_EQ(bridge.send(*request).error(), ResourceTable::invalid_rid_error(*request));
  EXPECT_EQ(bridge.resource_count(), 1u);
  EXPECT_TRUE(bridge.call("fetch_cancel_body", {{"rid", body}}).ok());
  EXPECT_EQ(bridge.resource_count(), 0u);
}

TEST_F(BridgeCommandsTest, FetchCancelEndsAWaitingSendWithRequestCanceled) {
  Gate gate;
  HttpsServer slow;
  slow.routes().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    gate.wait_open();
    res.set_content("late", "text/plain");
  });
  slow.start();
  Bridge bridge(slow.url(""));

  auto rid = bridge.fetch(get_config(slow.url("/slow")));
  ASSERT_TRUE(rid.ok()) << rid.error();
  auto send = bridge.start("fetch_send", {{"rid", *rid}});
  ASSERT_TRUE(eventually([&] { return slow.requests().size() == 1; }));
  EXPECT_TRUE(bridge.call("fetch_cancel", {{"rid", *rid}}).ok());
  auto result = send.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Request canceled");
  EXPECT_EQ(bridge.resource_count(), 0u);
  // Cancelled before it is sent: the request and its body leave the table at
  // once, nothing goes out, and the resource id is gone for a later send.
  json upload = {{"method", "PUT"},
                 {"url", slow.url("/slow")},
                 {"headers", json::array()},
                 {"data", json(std::vector<int>(64 * 1024, 7))}};
  auto unsent = bridge.fetch(upload);
  ASSERT_TRUE(unsent.ok());
  EXPECT_EQ(bridge.resource_count(), 2u);  // the request and its abort signal
  EXPECT_TRUE(bridge.call("fetch_cancel", {{"rid", *unsent}}).ok());
  EXPECT_EQ(bridge.resource_count(), 0u);
  EXPECT_EQ(bridge.call("fetch_cancel", {{"rid", *unsent}}).error(),
            ResourceTable::invalid_rid_error(*unsent));
  EXPECT_EQ(bridge.send(*unsent).error(), ResourceTable::invalid_rid_error(*unsent));
  EXPECT_EQ(slow.requests().size(), 1u);
  EXPECT_EQ(bridge.resource_count(), 0u);
  gate.open();
}

// The page's calls come in order: a cancel that follows a send ends that
// send, whether it is still waiting for the jar's load or already on its way
// to the network, never with a resource error.
TEST_F(BridgeCommandsTest, ACancelAfterASendIsRequestCanceledWhereverTheSendIs) {
  std::shared_ptr<Gate> jar_loaded;
  Bridge bridge(api_base(), [&](App&, std::shared_ptr<Gate> loaded) {
    jar_loaded = loaded;  // the load ends when the test says
    return Result<std::shared_ptr<CookieProvider>>(std::make_shared<CookieJar>());
  });
  auto queued = bridge.fetch(get_config(server_.url("/hello")));
  ASSERT_TRUE(queued.ok()) << queued.error();
  auto send = bridge.start("fetch_send", {{"rid", *queued}});
  EXPECT_TRUE(bridge.call("fetch_cancel", {{"rid", *queued}}).ok());
  jar_loaded->open();
  auto result = send.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kRequestCanceled);
  EXPECT_TRUE(server_.requests().empty());

  // With the jar loaded, the cancel races the send's start on a worker.
  for (int i = 0; i < 50; ++i) {
    auto rid = bridge.fetch(get_config(server_.url("/hello")));
    ASSERT_TRUE(rid.ok()) << rid.error();
    auto racing = bridge.start("fetch_send", {{"rid", *rid}});
    EXPECT_TRUE(bridge.call("fetch_cancel", {{"rid", *rid}}).ok());
    auto outcome = racing.get();
    if (outcome.ok()) {  // the answer came first: its body is the page's to close
      const auto body = std::get<nlohmann::ordered_json>(*outcome)["rid"].get<ResourceId>();
      EXPECT_TRUE(bridge.call("fetch_cancel_body", {{"rid", body}}).ok());
    } else {
      EXPECT_EQ(outcome.error(), kRequestCanceled) << "round " << i;
    }
  }
  EXPECT_EQ(bridge.resource_count(), 0u);
}

// `plugin:resources|close` on an unsent request frees what fetch_cancel frees.
TEST_F(BridgeCommandsTest, ClosingAnUnsentRequestFreesItsAbortSignalToo) {
  Bridge bridge(api_base());
  for (int i = 0; i < 3; ++i) {
    auto rid = bridge.fetch(get_config(server_.url("/hello")));
    ASSERT_TRUE(rid.ok()) << rid.error();
    EXPECT_EQ(bridge.resource_count(), 2u);  // the request and its abort signal
    auto closed = bridge.start_key("plugin:resources|close", {{"rid", *rid}}).get();
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(bridge.resource_count(), 0u);
    EXPECT_EQ(bridge.send(*rid).error(), ResourceTable::invalid_rid_error(*rid));
  }
  EXPECT_TRUE(server_.requests().empty());
}

// A page that never reads nor cancels its bodies cannot hold more than the
// window's bound: beyond it the body read least recently is closed, its next
// use says why, and new requests go on working.
TEST_F(BridgeCommandsTest, AWindowKeepsItsBoundOfOpenBodiesAndClosesTheLeastRecentlyRead) {
  HttpsServer api;
  api.routes().Get("/report", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(64 * 1024, 'r'), "application/octet-stream");
  });
  api.start();
  Bridge bridge(api.url(""));
  const auto open_body = [&] {
    auto response = bridge.request(get_config(api.url("/report")));
    EXPECT_TRUE(response.ok()) << response.error();
    return response.ok() ? (*response)["rid"].get<ResourceId>() : kNoBody;
  };
  std::vector<ResourceId> bodies;
  for (std::size_t i = 0; i < kMaxOpenBodiesPerWindow; ++i) bodies.push_back(open_body());
  EXPECT_EQ(bridge.resource_count(), kMaxOpenBodiesPerWindow);
  // A read makes the first body the most recently used: the second goes next.
  auto first_read = bridge.read(bodies[0]);
  ASSERT_TRUE(first_read.ok()) << first_read.error();
  for (int i = 0; i < 44; ++i) bodies.push_back(open_body());
  EXPECT_EQ(bridge.resource_count(), kMaxOpenBodiesPerWindow);
  const std::string closed = " was closed: the page kept more than " +
                             std::to_string(kMaxOpenBodiesPerWindow) +
                             " response bodies open, and this one was read least recently";
  EXPECT_EQ(bridge.read(bodies[1]).error(), "resource id " + std::to_string(bodies[1]) + closed);
  EXPECT_EQ(bridge.call("fetch_cancel_body", {{"rid", bodies[44]}}).error(),
            "resource id " + std::to_string(bodies[44]) + closed);
  EXPECT_TRUE(bridge.read(bodies[0]).ok());
  auto kept = bridge.read_all(bodies[45]);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept->size(), 64u * 1024);
  auto fresh = bridge.exchange(get_config(api.url("/report")));
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ(fresh->body.size(), 64u * 1024);
}

TEST_F(BridgeCommandsTest, AnswersWithoutABodyLeaveNoResourceId) {
  HttpsServer api;
  api.routes().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
  });
  api.routes().Get("/page", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(4096, 'p'), "text/plain");
  });
  api.routes().Delete("/status/204",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  api.start();
  Bridge bridge(api.url(""));
  struct Case {
    std::string method;
    std::string path;
    int status;
  };
  const Case cases[] = {
      {"GET", "/status/204", 204},    {"GET", "/status/205", 205}, {"GET", "/status/304", 304},
      {"DELETE", "/status/204", 204}, {"HEAD", "/page", 200},      {"HEAD", "/status/404", 404},
  };
  for (const Case& c : cases) {
    json config = get_config(api.url(c.path));
    config["method"] = c.method;
    auto response = bridge.request(config);
    ASSERT_TRUE(response.ok()) << c.method << " " << c.path << ": " << response.error();
    EXPECT_EQ((*response)["status"], c.status) << c.method << " " << c.path;
    EXPECT_EQ((*response)["rid"], kNoBody) << c.method << " " << c.path;
    EXPECT_EQ(bridge.resource_count(), 0u) << c.method << " " << c.path;
  }
  EXPECT_EQ(bridge.read(kNoBody).error(), ResourceTable::invalid_rid_error(kNoBody));
  // A HEAD data: URL has no body either.
  json data = get_config("data:text/plain,ab");
  data["method"] = "HEAD";
  auto answered = bridge.request(data);
  ASSERT_TRUE(answered.ok()) << answered.error();
  EXPECT_EQ((*answered)["rid"], kNoBody);
  EXPECT_EQ(bridge.resource_count(), 0u);
}

TEST_F(BridgeCommandsTest, AnUnreadBodyHoldsAboutOneReplyUntilItIsCancelled) {
  std::promise<void> closed;
  HttpsServer stream;
  // 32 MiB offered as fast as the socket takes it; stops when the client goes.
  stream.routes().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](std::size_t, httplib::DataSink& sink) {
                                       return write_until_closed(sink, 64 * 1024, 512, closed);
                                     });
  });
  stream.start();
  Bridge bridge(stream.url(""));
  auto response = bridge.request(get_config(stream.url("/big")));
  ASSERT_TRUE(response.ok()) << response.error();
  const auto rid = (*response)["rid"].get<ResourceId>();
  auto body = bridge.window().resources().get<ResponseBody>(rid);
  ASSERT_TRUE(body.ok()) << body.error();

  // Nobody reads: the transfer pauses with about one reply's worth queued.
  constexpr std::size_t kOneReply = 1024 * 1024;
  ASSERT_TRUE(eventually([&] { return (*body)->backlog().paused; }));
  EXPECT_GE((*body)->backlog().queued_bytes, kOneReply);
  EXPECT_LE((*body)->backlog().queued_bytes, kOneReply + 64 * 1024);
  // One read takes what is queued, joined into one reply.
  auto chunk = bridge.read(rid);
  ASSERT_TRUE(chunk.ok()) << chunk.error();
  EXPECT_GE(chunk->size(), kOneReply);
  // Left alone again, it pauses again within the same bound.
  ASSERT_TRUE(eventually([&] { return (*body)->backlog().paused; }));
  EXPECT_LE((*body)->backlog().queued_bytes, kOneReply + 64 * 1024);

  EXPECT_TRUE(bridge.call("fetch_cancel_body", {{"rid", rid}}).ok());
  EXPECT_EQ(bridge.resource_count(), 0u);
  EXPECT_EQ((*body)->backlog().queued_bytes, 0u);
  body->reset();  // the table's copy went with the cancel; this was the test's
  EXPECT_EQ(closed.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(BridgeCommandsTest, ABodyCancelledMidwayReleasesItsConnection) {
  Gate more;
  std::promise<void> closed;
  HttpsServer stream;
  stream.routes().Get("/stream", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](std::size_t offset, httplib::DataSink& sink) {
                                       const std::string chunk(16 * 1024, 'x');
                                       if (offset == 0)
                                         return sink.write(chunk.data(), chunk.size());
                                       more.wait_open();
                                       // The client has gone: writes fail once the socket is
                                       // closed.
                                       return write_until_closed(sink, chunk.size(), 4096, closed);
                                     });
  });
  stream.start();
  Bridge bridge(stream.url(""));

  auto response = bridge.request(get_config(stream.url("/stream")));
  ASSERT_TRUE(response.ok()) << response.error();
  const auto body = (*response)["rid"].get<ResourceId>();
  auto chunk = bridge.read(body);
  ASSERT_TRUE(chunk.ok()) << chunk.error();
  EXPECT_EQ(chunk->back(), 0);
  EXPECT_TRUE(bridge.call("fetch_cancel_body", {{"rid", body}}).ok());
  EXPECT_EQ(bridge.resource_count(), 0u);
  EXPECT_EQ(bridge.read(body).error(), ResourceTable::invalid_rid_error(body));
  more.open();
  EXPECT_EQ(closed.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(BridgeCommandsTest, ManyRequestsAtOnceAllCompleteAndLeaveNoResourceId) {
  HttpsServer server;
  // More threads than cores, and patience with TLS handshakes that queue on
  // the client's one network thread: the server must not be what fails.
  server.routes().new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.routes().set_read_timeout(120, 0);
  // Connections are reused now: a server that drops an idle one at once races
  // the client reusing it, which no client can fully avoid.
  server.routes().set_keep_alive_max_count(100);
  server.routes().set_keep_alive_timeout(1);
  server.routes().Get(R"(/echo.*)", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.target, "text/plain");
  });
  server.start();
  Bridge bridge(server.url(""));
  constexpr int kRequests = 200;
  std::vector<ResourceId> requests;
  for (int i = 0; i < kRequests; ++i) {
    auto rid = bridge.fetch(get_config(server.url("/echo/" + std::to_string(i))));
    ASSERT_TRUE(rid.ok()) << rid.error();
    requests.push_back(*rid);
  }
  std::vector<std::future<CommandResult>> sends;
  for (const auto rid : requests) sends.push_back(bridge.start("fetch_send", {{"rid", rid}}));
  std::vector<ResourceId> bodies;
  for (auto& send : sends) {
    auto result = send.get();
    ASSERT_TRUE(result.ok()) << result.error();
    bodies.push_back(std::get<nlohmann::ordered_json>(*result)["rid"].get<ResourceId>());
  }
  for (int i = 0; i < kRequests; ++i) {
    auto body = bridge.read_all(bodies[i]);
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(*body, "/echo/" + std::to_string(i));
  }
  EXPECT_EQ(bridge.resource_count(), 0u);
}

TEST_F(BridgeCommandsTest, AProxyGivenPerRequestCarriesItsBasicAuthAndItsExceptions) {
  testing::ConnectProxy proxy;
  Bridge bridge(api_base());
  json config = get_config(server_.url("/hello"));
  config["proxy"] = {{"https",
                      {{"url", proxy.url()},
                       {"basicAuth", {{"username", "proxy-user"}, {"password", "s3cret"}}}}}};
  auto exchange = bridge.exchange(config);
  ASSERT_TRUE(exchange.ok()) << exchange.error();
  EXPECT_EQ(exchange->body, "hello");
  ASSERT_EQ(proxy.targets(),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(server_.port())});
  EXPECT_NE(
      proxy.heads().back().find("Proxy-Authorization: Basic " + base64_encode("proxy-user:s3cret")),
      std::string::npos)
      << proxy.heads().back();

  // `all` serves when the scheme has no entry of its own; noProxy bypasses it.
  config["proxy"] = {{"all", {{"url", proxy.url()}, {"noProxy", "127.0.0.1"}}}};
  ASSERT_TRUE(bridge.exchange(config).ok());
  EXPECT_EQ(proxy.targets().size(), 1u);
  config["proxy"] = {{"all", proxy.url()}};
  ASSERT_TRUE(bridge.exchange(config).ok());
  EXPECT_EQ(proxy.targets().size(), 2u);
  // A proxy for plain HTTP only: the HTTPS request goes direct.
  config["proxy"] = {{"http", proxy.url()}};
  ASSERT_TRUE(bridge.exchange(config).ok());
  EXPECT_EQ(proxy.targets().size(), 2u);
}

TEST_F(BridgeCommandsTest, TheProxyEnvironmentServesWhenThePageGivesNoProxy) {
  testing::ConnectProxy proxy;
  Bridge bridge(api_base());
  ::setenv("HTTPS_PROXY", proxy.url().c_str(), 1);
  auto exchange = bridge.exchange(get_config(server_.url("/hello")));
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  auto bypassed = bridge.exchange(get_config(server_.url("/hello")));
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("NO_PROXY");
  ASSERT_TRUE(exchange.ok()) << exchange.error();
  ASSERT_TRUE(bypassed.ok()) << bypassed.error();
  EXPECT_EQ(proxy.targets(),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(server_.port())});
}

}  // namespace
}  // namespace ivz::http
