// The `http` service's commands through the command bridge as the Windows
// build makes them, against the loopback HTTPS servers run beside the
// program. The scope allows the trusted server's origin only.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/http/bridge_harness.h"
#include "tests/windows/loopback/loopback_servers.h"

namespace ivz::http {
namespace {

using nlohmann::json;
using testing::Bridge;
using testing::get_config;
using testing::LoopbackServers;

// Each test drives a new bridge, whose scope is the trusted server's URL, and reads back what the
// page would get: the response's JSON, the body, or an error text. Several tests end by counting
// the bridge's resources, which must be back at zero. servers_ has to stay declared before
// bridge_, which is built from its URL.
class BridgeCommandsWindowsTest : public ::testing::Test {
 protected:
  const LoopbackServers& servers_ = LoopbackServers::get();
  Bridge bridge_{servers_.url};
};

TEST_F(BridgeCommandsWindowsTest, AFetchInScopeAnswersWithHeadAndBody) {
  auto exchange = bridge_.exchange(get_config(servers_.url + "/text"));
  ASSERT_TRUE(exchange.ok()) << exchange.error();
  EXPECT_EQ(exchange->response["status"], 200);
  EXPECT_EQ(exchange->response["statusText"], "OK");
  EXPECT_EQ(exchange->response["url"], servers_.url + "/text");
  EXPECT_EQ(exchange->body, "hello from loopback");
  EXPECT_EQ(bridge_.resource_count(), 0u);
}

TEST_F(BridgeCommandsWindowsTest, BytesBesideTheJsonReachTheServerAsTheyAre) {
  // 3 MiB and 7 bytes, so the body does not divide evenly into power-of-two pieces and a lost tail
  // would show.
  Bytes data(3 * 1024 * 1024 + 7);
  // The i / 4096 term shifts the pattern by one in each 4096-byte block: byte 0 is 0 and byte 4096
  // is 1, so swapped neighbouring blocks are noticed.
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
  json config = {{"method", "POST"}, {"url", servers_.url + "/echo"}, {"headers", json::array()}};
  auto rid = bridge_.fetch_with_bytes(config, data);
  ASSERT_TRUE(rid.ok()) << rid.error();
  auto response = bridge_.send(*rid);
  ASSERT_TRUE(response.ok()) << response.error();
  auto echoed = bridge_.read_all((*response)["rid"].get<ResourceId>());
  ASSERT_TRUE(echoed.ok()) << echoed.error();
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
  EXPECT_TRUE(*echoed == std::string(data.begin(), data.end())) << "every byte in its place";
}

TEST_F(BridgeCommandsWindowsTest, RedirectsInScopeAreFollowedAndACookieTravelsThroughTheJar) {
  auto redirected = bridge_.exchange(get_config(servers_.url + "/redirect?to=/text"));
  ASSERT_TRUE(redirected.ok()) << redirected.error();
  // The response reports the address it finally came from, not the one asked for.
  EXPECT_EQ(redirected->response["url"], servers_.url + "/text");

  auto opened = bridge_.exchange(get_config(servers_.url + "/set-cookie"));
  ASSERT_TRUE(opened.ok()) << opened.error();
  for (const auto& header : opened->response["headers"]) {
    EXPECT_NE(header[0], "set-cookie") << "the page never sees a cookie";
  }
  // The same bridge sends this request; the server echoes the cookies it received, which proves
  // the jar kept one the page could not see.
  auto next = bridge_.exchange(get_config(servers_.url + "/cookies"));
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next->body, "session=loopback");
}

TEST_F(BridgeCommandsWindowsTest, UrlsOutsideTheScopeAreRefusedBeforeAnythingIsSent) {
  for (const auto* url :
       {&servers_.wrong_host_url, &servers_.unknown_ca_url, &servers_.refused_url}) {
    // Only fetch is called, never send, so the refusal has to come when the request is made.
    auto rid = bridge_.fetch(get_config(*url + "/text"));
    ASSERT_FALSE(rid.ok()) << *url;
    EXPECT_EQ(rid.error(), "url not allowed on the configured scope: " + *url + "/text");
  }
  EXPECT_EQ(bridge_.resource_count(), 0u);
}

TEST_F(BridgeCommandsWindowsTest, ErrorStatusesAndDataUrlsAnswerAsOnEverySystem) {
  auto missing = bridge_.exchange(get_config(servers_.url + "/status?code=404"));
  ASSERT_TRUE(missing.ok()) << missing.error();
  // An error status is still a successful exchange; ok() is false only when no response was had.
  EXPECT_EQ(missing->response["status"], 404);
  EXPECT_EQ(missing->response["statusText"], "Not Found");

  // The URL lies outside the server's origin yet is answered; the body is what follows the comma.
  auto data = bridge_.exchange(get_config("data:text/plain,ab"));
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_EQ(data->body, "ab");
}

TEST_F(BridgeCommandsWindowsTest, ACancelledBodyEndsItsReadsAndFreesItsResource) {
  auto response =
      bridge_.request(get_config(servers_.url + "/bytes?n=" + std::to_string(64 << 20)));
  ASSERT_TRUE(response.ok()) << response.error();
  const auto body = (*response)["rid"].get<ResourceId>();
  ASSERT_TRUE(bridge_.read(body).ok());
  auto cancelled = bridge_.call("fetch_cancel_body", {{"rid", body}});
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  // After the cancel the id is unknown, so a further read gets the table's invalid-id error rather
  // than an empty or final piece.
  EXPECT_EQ(bridge_.read(body).error(), ResourceTable::invalid_rid_error(body));
  EXPECT_EQ(bridge_.resource_count(), 0u);
}

}  // namespace
}  // namespace ivz::http
