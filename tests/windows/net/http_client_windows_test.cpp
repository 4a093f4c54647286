// The HTTP client as the Windows build makes it (libcurl on Schannel), against
// the loopback HTTPS servers run beside it on the build machine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "tests/windows/loopback/loopback_servers.h"

namespace ivz::net {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServers;

std::string text_of(const BodyChunk& bytes) { return {bytes.begin(), bytes.end()}; }

// The same bytes the server's /bytes route produces: index 250 holds 250 and index 251 starts
// again at 0. As 251 does not divide the usual power-of-two buffer sizes, a lost or swapped block
// shifts the pattern and shows up in a comparison.
std::vector<std::uint8_t> pattern(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return bytes;
}

class HttpClientWindowsTest : public ::testing::Test {
 protected:
  // Runs before the suite's first fixture is constructed, so the CA is added before any client_
  // here exists.
  static void SetUpTestSuite() { testing::trust_loopback_ca(); }

  HttpRequest request(const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.user_agent = "ivz-test/1.0";
    request.total_timeout = 120s;  // a hang fails the test instead of blocking it
    return request;
  }

  // The head and the whole body of a request that must be accepted.
  std::pair<Result<HttpResponseHead>, Result<BodyChunk>> exchange(HttpRequest request) {
    // Kept because the request is moved into start() before the log line below needs its address.
    const std::string request_url = request.url;
    auto transfer = client_.start(std::move(request));
    // With no transfer to ask, both halves carry the same failure, so a test may check either one.
    if (!transfer.ok()) return {transfer.failure(), transfer.failure()};
    auto head = (*transfer)->head();
    // The body is read only after a good head; otherwise it takes over the head's failure, so a
    // failed head also reaches the log line below.
    auto body = head.ok() ? (*transfer)->read_all() : Result<BodyChunk>(head.failure());
    // libcurl's own words, for the log of a failing case.
    if (!body.ok()) std::cerr << request_url << ": " << (*transfer)->failure_detail() << "\n";
    return {std::move(head), std::move(body)};
  }

  // Refers to the process-wide value; get() aborts the program when the servers' variables are
  // unset.
  const LoopbackServers& servers_ = LoopbackServers::get();
  HttpClient client_;
};

TEST_F(HttpClientWindowsTest, ReturnsHeadAndBodyOverTlsVerifiedAgainstTheTrustedRoots) {
  auto [head, body] = exchange(request(servers_.url + "/text"));
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(find_header(head->headers, "content-type"), "text/plain");
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(text_of(*body), "hello from loopback");
}

TEST_F(HttpClientWindowsTest, BodiesOfEverySizeArriveWhole) {
  // No body, a single byte, one byte past 64 KiB (65,537), and 4 MiB, which has to arrive in order
  // over many reads.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{64 * 1024 + 1}, std::size_t{4 * 1024 * 1024}}) {
    SCOPED_TRACE(size);
    auto [head, body] = exchange(request(servers_.url + "/bytes?n=" + std::to_string(size)));
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(*body, pattern(size));
  }
}

TEST_F(HttpClientWindowsTest, SendsMethodsHeadersAndBinaryBodiesAsGiven) {
  struct Case {
    std::string method;
    std::vector<std::uint8_t> body;
  };
  // A large upload, a short body with zero bytes and 0xff that text handling would cut or change,
  // and an empty one. The server echoes the body and reports the method and content type in
  // headers, so each check shows what really arrived.
  for (const auto& c :
       {Case{"POST", pattern(3 * 1024 * 1024)}, Case{"PUT", {0, 'a', 0, 0xff}}, Case{"POST", {}}}) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.body.size()));
    auto sent = request(servers_.url + "/echo");
    sent.method = c.method;
    sent.headers = {{"Content-Type", "application/x-ivz-test"}};
    sent.body = SharedBytes(c.body);
    auto [head, body] = exchange(std::move(sent));
    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(find_header(head->headers, "x-method"), c.method);
    EXPECT_EQ(find_header(head->headers, "x-content-type"), "application/x-ivz-test");
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(*body, c.body);
  }
}

TEST_F(HttpClientWindowsTest, FollowsRedirectsOnlyAsThePolicyAllows) {
  auto followed = request(servers_.url + "/redirect?to=/text");
  auto [head, body] = exchange(std::move(followed));
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(head->status, 200);
  // The head names the address that finally answered, not the one requested.
  EXPECT_EQ(head->url, servers_.url + "/text");

  auto held = request(servers_.url + "/redirect?to=/text");
  // Without following, the 302 itself is the answer and its Location header arrives as the server
  // sent it.
  held.redirects = RedirectPolicy::none();
  auto [held_head, held_body] = exchange(std::move(held));
  ASSERT_TRUE(held_head.ok()) << held_head.error();
  EXPECT_EQ(held_head->status, 302);
  EXPECT_EQ(find_header(held_head->headers, "location"), "/text");
}

TEST_F(HttpClientWindowsTest, AnErrorStatusIsAnAnswerNotAFailure) {
  auto [head, body] = exchange(request(servers_.url + "/status?code=404"));
  // Only the head is checked: the status arrives as a value, and ok() stays true for a 404.
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(head->status, 404);
}

// Schannel verifies the chain and the name as the Linux TLS library does; a
// server the roots do not vouch for never gets the request.
TEST_F(HttpClientWindowsTest, UntrustedPeersAndRefusedConnectionsAreSendErrors) {
  // Three different causes: a certificate for another host, one from an unknown CA, and a port
  // where nothing listens.
  for (const auto* base :
       {&servers_.wrong_host_url, &servers_.unknown_ca_url, &servers_.refused_url}) {
    SCOPED_TRACE(*base);
    const std::string url = *base + "/text";
    auto [head, body] = exchange(request(url));
    ASSERT_FALSE(head.ok());
    // The message is the same for all three and does not name the cause; libcurl's detail is
    // printed by exchange().
    EXPECT_EQ(head.error(), "error sending request for url (" + url + ")");
  }
}

TEST_F(HttpClientWindowsTest, CancelEndsAWaitingRead) {
  // 64 << 20 is 67,108,864 bytes, large enough that the body should still be under way when
  // cancel() is called just after the head.
  auto transfer = client_.start(request(servers_.url + "/bytes?n=" + std::to_string(64 << 20)));
  ASSERT_TRUE(transfer.ok()) << transfer.error();
  ASSERT_TRUE((*transfer)->head().ok());
  (*transfer)->cancel();
  // Chunks received before the cancellation may still be handed out, so the loop reads past them.
  // It stops at an error or at an empty optional, the normal end of a body, and the latter fails
  // the assertion.
  Result<std::optional<BodyChunk>> read = (*transfer)->read();
  while (read.ok() && read->has_value()) read = (*transfer)->read();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "request canceled");
}

}  // namespace
}  // namespace ivz::net
