// The network loop when libcurl's multi handle fails. Real transfers against a
// loopback HTTPS server; this program puts its own curl_multi_perform,
// curl_multi_poll and curl_multi_wakeup in front of libcurl's (the client's
// calls bind to them at link time) so that one call can be made to fail once.
#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "net/http_client.h"
#include "tests/support/https_server.h"
#include "tests/support/test_pki.h"

namespace {

enum class FailingCall { kNone, kPerform, kPoll, kWakeup };
std::atomic<FailingCall> g_fail_once{FailingCall::kNone};

bool take_failure(FailingCall call) {
  FailingCall armed = call;
  return g_fail_once.compare_exchange_strong(armed, FailingCall::kNone);
}

template <class F>
F* libcurls(const char* name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  static auto* real = libcurls<CURLMcode(CURLM*, int*)>("curl_multi_perform");
  if (take_failure(FailingCall::kPerform)) return CURLM_OUT_OF_MEMORY;
  return real(multi, running);
}

extern "C" CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int count,
                                     int timeout_ms, int* ready) {
  static auto* real =
      libcurls<CURLMcode(CURLM*, curl_waitfd*, unsigned int, int, int*)>("curl_multi_poll");
  if (take_failure(FailingCall::kPoll)) return CURLM_UNRECOVERABLE_POLL;
  return real(multi, extra, count, timeout_ms, ready);
}

extern "C" CURLMcode curl_multi_wakeup(CURLM* multi) {
  static auto* real = libcurls<CURLMcode(CURLM*)>("curl_multi_wakeup");
  if (take_failure(FailingCall::kWakeup)) return CURLM_WAKEUP_FAILURE;
  return real(multi);
}

namespace ivz::net {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;

std::string text_of(const Result<BodyChunk>& body) {
  if (!body) return "failed: " + body.error();
  return {body->begin(), body->end()};
}

class NetworkLoopFaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::trust_test_ca(); }

  void SetUp() override {
    auto stall = [this] {
      for (int i = 0; i < 3000 && !released_; ++i) std::this_thread::sleep_for(10ms);
    };
    server_.routes().Get("/silent", [stall](const httplib::Request&, httplib::Response& res) {
      stall();
      res.set_content("late", "text/plain");
    });
    server_.routes().Get("/headers-only", [stall](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [stall](size_t, httplib::DataSink& sink) {
        stall();
        sink.done();
        return true;
      });
    });
    server_.routes().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("fine", "text/plain");
    });
    server_.start();
  }

  void TearDown() override { released_ = true; }

  HttpRequest get(const std::string& path) {
    HttpRequest request;
    request.url = server_.url(path);
    return request;
  }

  // Waits until the server has received `count` requests: they are running.
  void wait_for_requests(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (server_.requests().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(server_.requests().size(), count);
  }

  std::atomic<bool> released_{false};
  HttpsServer server_;
  HttpClient client_;
};

TEST_F(NetworkLoopFaultTest, AFailedMultiCallFailsTheRunningTransfersAndTheNextOnesWork) {
  struct Case {
    FailingCall call;
    std::string path;  // of the transfer running when the call fails
    bool head_arrives;
    std::string error_prefix;
  };
  const Case cases[] = {
      {FailingCall::kPerform, "/silent", false, "error sending request for url ("},
      {FailingCall::kPoll, "/headers-only", true, "request or response body error for url ("},
      {FailingCall::kWakeup, "/silent", false, "error sending request for url ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    const std::size_t seen = server_.requests().size();
    auto running = client_.start(get(c.path));
    ASSERT_TRUE(running.ok());
    wait_for_requests(seen + 1);
    if (c.head_arrives) {
      ASSERT_TRUE((*running)->head().ok());
    }

    g_fail_once = c.call;
    // The loop performs and polls on its own; a wake-up fails only when
    // something is posted: a request that must still be served.
    std::unique_ptr<HttpTransfer> posted;
    if (c.call == FailingCall::kWakeup) posted = std::move(client_.start(get("/ok"))).value();

    auto failed = (*running)->read_all();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), c.error_prefix + server_.url(c.path) + ")");
    EXPECT_NE((*running)->failure_detail().find("libcurl failed"), std::string::npos)
        << (*running)->failure_detail();
    EXPECT_EQ(g_fail_once, FailingCall::kNone);

    if (posted) {
      EXPECT_EQ(text_of(posted->read_all()), "fine");
    }
    auto later = client_.start(get("/ok"));
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(text_of((*later)->read_all()), "fine");
  }
}

}  // namespace
}  // namespace ivz::net
