// The HTTP client against real HTTPS servers on 127.0.0.1 whose certificates
// come from a test CA made for this run.
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "net/http_token.h"
#include "net/http_transfer_state.h"
#include "net/proxy.h"
#include "net/reason_phrase.h"
#include "tests/support/connect_proxy.h"
#include "tests/support/https_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_pki.h"

namespace ivz::net {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;
using testing::ServerCertificate;

// Holds a test server's handler until the test sets `released` (at most 20 s),
// so that only the limit under test can end the transfer waiting for it.
void hold_until(const std::atomic<bool>& released) {
  // The bound matters when an ASSERT returns from a test before it sets the flag: a handler that
  // is still held then ends by itself.
  for (int i = 0; i < 2000 && !released; ++i) std::this_thread::sleep_for(10ms);
}

// The copy goes by iterator pair, so zero bytes inside the body are kept and an empty chunk gives
// an empty string.
std::string text_of(const BodyChunk& bytes) { return {bytes.begin(), bytes.end()}; }

// Common ground for the client tests: the test CA is set up once for the suite, while gtest builds
// a new fixture object, and with it a new client, for each test.
class HttpClientTest : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test and so before any fixture's client is constructed.
  static void SetUpTestSuite() { testing::trust_test_ca(); }

  // Starts a request that must be accepted, and returns its transfer.
  std::unique_ptr<HttpTransfer> start(HttpRequest request) {
    auto transfer = client_.start(std::move(request));
    // ASSERT_TRUE cannot stand here: it expands to a bare return, which a function with a return
    // value does not allow.
    EXPECT_TRUE(transfer.ok()) << transfer.error();
    return std::move(transfer).value();
  }

  // Leaves the method, headers, redirect policy and proxy at HttpRequest's defaults. A test
  // changes just the fields it is about.
  HttpRequest get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    request.user_agent = "ivz-test/1.0";
    request.total_timeout = 10s;  // a hang fails the test instead of blocking it
    return request;
  }

  // Belongs to the fixture, so it outlives the servers that are locals of a test body. No
  // connection or stopped state carries over from one test to the next.
  HttpClient client_;
};

TEST_F(HttpClientTest, ReturnsHeadThenBodyWithTheCallersHeadersInOrder) {
  HttpsServer server;
  server.routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Answer", "42");
    res.set_content("hello, world", "text/plain");
  });
  server.start();

  // The query is not part of the route's pattern, but it has to reach the server and come back in
  // the head's URL unchanged.
  auto request = get(server.url("/hello?x=1"));
  request.headers = {{"X-First", "1"}, {"Accept", "text/plain"}};
  auto transfer = start(request);
  auto head = transfer->head();
  ASSERT_TRUE(head.ok()) << head.error() << " / " << transfer->failure_detail();
  EXPECT_EQ(head->status, 200);
  // The server set "X-Answer"; looking it up in lower case shows that the case of a header name
  // does not matter.
  EXPECT_EQ(find_header(head->headers, "x-answer"), "42");
  EXPECT_EQ(head->url, server.url("/hello?x=1"));
  auto body = transfer->read_all();
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(text_of(*body), "hello, world");

  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/hello?x=1");
  EXPECT_EQ(seen.header("User-Agent"), "ivz-test/1.0");
  EXPECT_EQ(seen.header("X-First"), "1");
  EXPECT_EQ(seen.header("Accept"), "text/plain");
  // libcurl can add an Expect header by itself for some requests with a body; this plain GET has
  // to go out without one.
  EXPECT_FALSE(seen.headers.contains("Expect"));
}

TEST_F(HttpClientTest, SendsBodiesAndMethodsAsGiven) {
  HttpsServer server;
  // Returns method, length, type and body with one space between them. httplib gives an empty
  // string for a header that was not sent, so a missing Content-Type shows up as two spaces in a
  // row.
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + " " + req.get_header_value("Content-Length") + " " +
                        req.get_header_value("Content-Type") + " " + req.body,
                    "text/plain");
  };
  server.routes().Post("/echo", echo).Put("/echo", echo).Patch("/echo", echo);
  server.start();

  struct Case {
    std::string method;
    std::optional<std::string> body;
    HeaderList headers;
    std::string expected;
  };
  // The POST without a body must still send a length of 0: "POST", "0", no type and no body join
  // to "POST 0  ", with two spaces at the end. The PUT is larger than 64 KiB (65536 bytes), and
  // its two spaces after 70000 show that no Content-Type was made up for it.
  const Case cases[] = {
      {"POST",
       "a=1",
       {{"Content-Type", "application/x-www-form-urlencoded"}},
       "POST 3 application/x-www-form-urlencoded a=1"},
      {"POST", std::nullopt, {}, "POST 0  "},
      {"PUT", std::string(70000, 'x'), {}, "PUT 70000  " + std::string(70000, 'x')},
      {"PATCH", "{}", {{"Content-Type", "application/json"}}, "PATCH 2 application/json {}"},
  };
  for (const auto& c : cases) {
    auto request = get(server.url("/echo"));
    request.method = c.method;
    request.headers = c.headers;
    // The body stays unset when the case has none, which is a different request from one with an
    // empty body.
    if (c.body) request.body = SharedBytes(BodyChunk(c.body->begin(), c.body->end()));
    auto transfer = start(request);
    // Reads without asking for the head first; read_all() has to get past the head by itself.
    auto body = transfer->read_all();
    ASSERT_TRUE(body.ok()) << c.method << ": " << body.error();
    EXPECT_EQ(text_of(*body), c.expected) << c.method;
  }
}

TEST_F(HttpClientTest, FollowsRedirectsUpToTheLimitOrNotAtAll) {
  HttpsServer server;
  // /r/N redirects to /r/N-1; /r/0 answers.
  server.routes().Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.matches[1]);
    // Returning here ends the handler, so the last step gets neither a Location header nor the
    // redirect body.
    if (n == 0) return res.set_content("arrived", "text/plain");
    res.set_redirect("/r/" + std::to_string(n - 1), 302);
    // Gives the redirect a body of its own, which the case that follows no redirects reads below.
    res.set_content("redirect body", "text/plain");
  });
  server.start();

  {
    auto request = get(server.url("/r/3"));
    // The path /r/3, /r/2, /r/1, /r/0 takes exactly three redirects, so a limit of 3 is just
    // enough.
    request.redirects = RedirectPolicy::limited(3);
    auto transfer = start(request);
    auto head = transfer->head();
    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(head->status, 200);
    // The head carries the URL that finally answered, not the one that was asked for.
    EXPECT_EQ(head->url, server.url("/r/0"));
    EXPECT_EQ(text_of(*transfer->read_all()), "arrived");
  }
  {
    auto request = get(server.url("/r/3"));
    // With no redirects followed, the 302 is an ordinary response: the head is ok, and the
    // Location is still relative, as the server sent it.
    request.redirects = RedirectPolicy::none();
    auto transfer = start(request);
    auto head = transfer->head();
    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(head->status, 302);
    EXPECT_EQ(find_header(head->headers, "Location"), "/r/2");
    EXPECT_EQ(text_of(*transfer->read_all()), "redirect body");
  }
  {
    auto request = get(server.url("/r/3"));
    // Two redirects lead to /r/1, and its answer asks for a third. The error therefore names /r/1,
    // whose redirect was refused, and not /r/3, where the request began.
    request.redirects = RedirectPolicy::limited(2);
    auto transfer = start(request);
    auto head = transfer->head();
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(head.error(), "error following redirect for url (" + server.url("/r/1") + ")");
  }
}

TEST_F(HttpClientTest, RefusedConnectionIsASendError) {
  const std::string url = "https://127.0.0.1:" + std::to_string(testing::unused_port()) + "/x";
  auto transfer = start(get(url));
  auto head = transfer->head();
  ASSERT_FALSE(head.ok());
  // The error text names just the URL; the cause of the failure is kept apart in failure_detail().
  EXPECT_EQ(head.error(), "error sending request for url (" + url + ")");
  EXPECT_FALSE(transfer->failure_detail().empty());
  // A later read reports the same failure instead of waiting.
  auto chunk = transfer->read();
  ASSERT_FALSE(chunk.ok());
  EXPECT_EQ(chunk.error(), head.error());
}

TEST_F(HttpClientTest, CertificatesAndHostNamesAreAlwaysChecked) {
  struct Case {
    ServerCertificate certificate;
    bool accepted;
    const char* detail;  // what libcurl says went wrong
  };
  // Each rejected case looks for a word that fits its cause: the unknown CA for a complaint about
  // the certificate, the wrong host for the address that the certificate does not cover.
  const Case cases[] = {
      {ServerCertificate::kTrusted, true, ""},
      {ServerCertificate::kUnknownCa, false, "certificate"},
      {ServerCertificate::kWrongHost, false, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    // The certificate is fixed when the server is constructed, so each case needs a server of its
    // own.
    HttpsServer server(c.certificate);
    server.routes().Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secret", "text/plain");
    });
    server.start();
    auto transfer = start(get(server.url("/")));
    auto head = transfer->head();
    EXPECT_EQ(head.ok(), c.accepted) << static_cast<int>(c.certificate);
    if (c.accepted) continue;
    // A bad certificate gives the same error text as a refused connection; the detail is what
    // tells the two apart.
    EXPECT_EQ(head.error(), "error sending request for url (" + server.url("/") + ")");
    // Looks for a fragment, because the full wording depends on libcurl and the TLS library
    // beneath it.
    EXPECT_NE(transfer->failure_detail().find(c.detail), std::string::npos)
        << transfer->failure_detail();
    EXPECT_TRUE(server.requests().empty());  // nothing reached the handler
  }
}

TEST_F(HttpClientTest, TotalTimeLimitCoversHeadAndBody) {
  // The server holds its answers back until the end of the test, so only the
  // time limit can end the transfers, however slow the machine.
  std::atomic<bool> released{false};
  // Declared after the flag and so destroyed before it, because the handlers read the flag by
  // reference from the server's threads.
  HttpsServer server;
  server.routes().Get("/slow-head", [&](const httplib::Request&, httplib::Response& res) {
    hold_until(released);
    res.set_content("late", "text/plain");
  });
  server.routes().Get("/slow-body", [&](const httplib::Request&, httplib::Response& res) {
    // httplib calls this provider after the handler has returned, so it may refer to the test's
    // locals but not to the handler's own.
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      // One byte every 50 ms keeps the body moving, so it is the total limit that runs out and not
      // a stall. 400 rounds are 20 s, and a client that has gone away ends the loop sooner.
      for (int i = 0; i < 400 && !released && sink.is_writable(); ++i) {
        if (!sink.write("x", 1)) return false;
        std::this_thread::sleep_for(50ms);
      }
      // Ends the chunked body. Without this httplib would call the provider again for more.
      sink.done();
      return true;
    });
  });
  server.start();

  {
    auto request = get(server.url("/slow-head"));
    // Runs out while the head is still awaited, so the failure is reported as one of sending the
    // request.
    request.total_timeout = 500ms;
    auto transfer = start(request);
    auto head = transfer->head();
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(head.error(), "error sending request for url (" + server.url("/slow-head") + ")");
  }
  {
    auto request = get(server.url("/slow-body"));
    // Long enough for the head to arrive, so the limit falls in the body and the error text is the
    // body's, not the request's.
    request.total_timeout = 2s;
    auto transfer = start(request);
    auto head = transfer->head();
    ASSERT_TRUE(head.ok()) << head.error();
    auto body = transfer->read_all();
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(),
              "request or response body error for url (" + server.url("/slow-body") + ")");
  }
  // Both transfers ended while the server was still holding back, so it was not a finished answer
  // that ended them.
  EXPECT_FALSE(released);
  released = true;
}

TEST_F(HttpClientTest, ASlowReaderPausesTheTransferAndLosesNothing) {
  // Counting numbers ("0,1,2,...") up to at least 6 MiB make the text differ from place to place,
  // so a lost, repeated or swapped chunk changes the result. A run of one letter would hide a
  // swap.
  const std::string payload = [] {
    std::string text;
    for (int i = 0; text.size() < 6 * 1024 * 1024; ++i) text += std::to_string(i) + ",";
    return text;
  }();
  HttpsServer server;
  server.routes().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "text/plain");
  });
  server.start();

  auto transfer = start(get(server.url("/big")));
  ASSERT_TRUE(transfer->head().ok());
  std::this_thread::sleep_for(300ms);  // the whole payload would fit in the pipe by now
  std::string received;
  std::size_t largest = 0;
  for (;;) {
    auto chunk = transfer->read();
    ASSERT_TRUE(chunk.ok()) << chunk.error();
    // An ok result without a chunk marks the end of the body; a failure would have been caught by
    // the assertion above.
    if (!*chunk) break;
    largest = std::max(largest, (*chunk)->size());
    received += text_of(**chunk);
  }
  EXPECT_EQ(received.size(), payload.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, several megabytes each,
  // when they differ.
  EXPECT_TRUE(received == payload);
  EXPECT_LE(largest, 64u * 1024u);  // chunks as the network delivers them, not joined
}

TEST_F(HttpClientTest, CancelEndsAWaitingHeadAndAWaitingRead) {
  std::atomic<bool> released{false};  // the answer comes only after the test
  HttpsServer server;
  server.routes().Get("/never", [&](const httplib::Request&, httplib::Response& res) {
    hold_until(released);
    res.set_content("too late", "text/plain");
  });
  server.routes().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      // Gives the test one chunk to read, so that its next read is certain to be waiting when the
      // cancel comes.
      sink.write("a", 1);
      for (int i = 0; i < 400 && !released && sink.is_writable(); ++i) {
        std::this_thread::sleep_for(50ms);
      }
      sink.done();
      return true;
    });
  });
  server.start();

  {
    auto transfer = start(get(server.url("/never")));
    std::promise<Result<HttpResponseHead>> got;
    // The promise carries the result to the test's thread, whichever thread the callback runs on.
    transfer->on_head([&](Result<HttpResponseHead> head) { got.set_value(std::move(head)); });
    // Gives the request time to get under way, so that the cancel meets a transfer that is waiting
    // for its answer.
    std::this_thread::sleep_for(100ms);
    transfer->cancel();
    auto future = got.get_future();
    // The wait has a limit, so a callback that is not called fails the test instead of blocking
    // it.
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    auto head = future.get();
    ASSERT_FALSE(head.ok());
    // A cancel has a text of its own, without the URL, which sets it apart from a failed request.
    EXPECT_EQ(head.error(), "request canceled");
  }
  {
    auto transfer = start(get(server.url("/trickle")));
    ASSERT_TRUE(transfer->head().ok());
    auto first = transfer->read();
    ASSERT_TRUE(first.ok() && *first);
    EXPECT_EQ(text_of(**first), "a");
    std::promise<Result<std::optional<BodyChunk>>> got;
    // The server sends nothing after "a", so this callback is still pending when cancel() is
    // called and must be completed by it.
    transfer->on_chunk([&](auto chunk) { got.set_value(std::move(chunk)); });
    transfer->cancel();
    auto chunk = got.get_future().get();
    ASSERT_FALSE(chunk.ok());
    EXPECT_EQ(chunk.error(), "request canceled");
  }
  released = true;
}

TEST_F(HttpClientTest, StopEndsEveryTransferJoinsTheThreadAndRefusesLaterStarts) {
  std::atomic<bool> released{false};
  // Counted on a server thread and polled by the test, hence atomic.
  std::atomic<int> arrived{0};
  HttpsServer server;
  server.routes().Get("/never", [&](const httplib::Request&, httplib::Response& res) {
    ++arrived;
    hold_until(released);
    res.set_content("too late", "text/plain");
  });
  server.routes().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      sink.write("a", 1);
      hold_until(released);
      sink.done();
      return true;
    });
  });
  server.start();

  HttpClient client;
  // The two transfers are to be stopped in different states: this one before its head has come,
  // the next one in the middle of its body.
  auto waiting = client.start(get(server.url("/never")));
  auto reading = client.start(get(server.url("/trickle")));
  ASSERT_TRUE(waiting.ok() && reading.ok());
  ASSERT_TRUE((*reading)->head().ok());
  ASSERT_TRUE((*reading)->read().ok());
  // The first transfer's request has reached the server: it waits for the head.
  for (int i = 0; i < 2000 && arrived == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(arrived, 1);

  client.stop();  // returns once the network thread has ended
  // Both calls must return a failure rather than wait, since no network thread is left to complete
  // them.
  EXPECT_FALSE((*waiting)->head().ok());
  EXPECT_FALSE((*reading)->read().ok());
  const auto later = client.start(get(server.url("/never")));
  ASSERT_FALSE(later.ok());
  // A start after the stop is refused at once, with the same text as a request that could not be
  // sent.
  EXPECT_EQ(later.error(), "error sending request for url (" + server.url("/never") + ")");
  client.stop();  // once is enough; again changes nothing
  // Destroys the transfer itself, not just the result around it, while the stopped client still
  // exists.
  waiting->reset();
  reading->reset();  // cancelling after the stop posts nothing
  released = true;
}

TEST_F(HttpClientTest, ManyTransfersRunAtOnceOnTheOneNetworkThread) {
  HttpsServer server;
  server.routes().Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    // The delay keeps the answers open long enough for the six requests to overlap.
    std::this_thread::sleep_for(100ms);
    res.set_content("n" + std::string(req.matches[1]), "text/plain");
  });
  server.start();

  std::vector<std::unique_ptr<HttpTransfer>> transfers;
  for (int i = 0; i < 6; ++i)
    transfers.push_back(start(get(server.url("/n/" + std::to_string(i)))));
  // Reads in the order of starting, whatever order the answers finish in. The number in each body
  // shows that no transfer was given another's data.
  for (int i = 0; i < 6; ++i) {
    auto body = transfers[i]->read_all();
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(text_of(*body), "n" + std::to_string(i));
  }
}

TEST_F(HttpClientTest, AServerThatStopsSendingFailsTheTransferAfterItsStallLimit) {
  // Both answers would come after 20 s; the transfers' 2 s stall limit ends
  // them first, with the text for where each stopped.
  std::atomic<bool> released{false};
  HttpsServer server;
  server.routes().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
    hold_until(released);
    res.set_content("late", "text/plain");
  });
  server.routes().Get("/headers-only", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      // Holds before the first write, so the client gets the headers and then no body at all.
      hold_until(released);
      sink.write("late", 4);
      sink.done();
      return true;
    });
  });
  server.start();

  struct Case {
    std::string path;
    bool head_arrives;
    std::string error;
  };
  const Case cases[] = {
      {"/silent", false, "error sending request for url (" + server.url("/silent") + ")"},
      {"/headers-only", true,
       "request or response body error for url (" + server.url("/headers-only") + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto request = get(server.url(c.path));
    // Takes away the 10 s limit that get() sets, which leaves the stall limit as the one under
    // test.
    request.total_timeout.reset();
    request.stall_limit = 2s;
    auto transfer = start(request);
    auto head = transfer->head();
    ASSERT_EQ(head.ok(), c.head_arrives);
    // After a failed head the read repeats the head's error, so one expected text per case is
    // enough: for /silent it is the request's error, for /headers-only the body's.
    auto body = transfer->read_all();
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), c.error);
    EXPECT_FALSE(released);  // the server was still holding its answer back
  }
  released = true;
}

TEST_F(HttpClientTest, SequentialRequestsToOneServerShareOneConnection) {
  HttpsServer server;
  // The server has to keep the connection open between the two requests. If it closed it after the
  // first answer, the second would arrive from another port.
  server.routes().set_keep_alive_max_count(100);
  server.routes().set_keep_alive_timeout(30);
  server.routes().Get("/n", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("n", "text/plain");
  });
  server.start();
  {
    HttpClient client;  // gone before the server, with the connection it keeps
    // Per-request settings differ; the connection is the same.
    auto first = get(server.url("/n"));
    auto second = get(server.url("/n"));
    second.connect_timeout = 3s;
    second.total_timeout = 7s;
    second.headers = {{"X-Second", "1"}};
    // Each transfer is read to its end and destroyed before the next one starts, so the connection
    // is idle again and can be reused.
    for (const auto& request : {first, second}) {
      auto transfer = client.start(request);
      ASSERT_TRUE(transfer.ok()) << transfer.error();
      auto body = (*transfer)->read_all();
      ASSERT_TRUE(body.ok()) << body.error();
    }
  }
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The remote port is the client's end of the connection, so equal ports mean that both requests
  // came over the same one.
  EXPECT_EQ(seen[0].remote_port, seen[1].remote_port);
  EXPECT_EQ(seen[1].header("X-Second"), "1");
}

// Opens of one file, as inotify reports them. Read after each open: inotify
// merges equal events that are still unread.
class OpenCounter {
 public:
  // Non-blocking, so that take() ends when no events are left instead of waiting for the next
  // open.
  explicit OpenCounter(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    // The watch counts from here on; opens made before the constructor ran are not seen.
    EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0);
  }
  ~OpenCounter() { ::close(fd_); }

  // Drains the pending events and returns how many were opens, so each call reports just those
  // since the call before.
  int take() {
    int opens = 0;
    // Aligned because the bytes are read in place as inotify_event structures.
    alignas(inotify_event) char events[4096];
    // With nothing pending the read returns -1, which ends the loop with the count so far.
    for (ssize_t n; (n = ::read(fd_, events, sizeof events)) > 0;) {
      for (char* at = events; at < events + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // inotify can report events that were not asked for, such as the removal of a watch, so
        // the mask is checked.
        if (event->mask & IN_OPEN) ++opens;
        // Events vary in size: a name of `len` bytes may follow the fixed part, and the step has
        // to cover both.
        at += sizeof(inotify_event) + event->len;
      }
    }
    return opens;
  }

 private:
  int fd_;
};

TEST_F(HttpClientTest, NewConnectionsDoNotReadTheTrustStoreAgain) {
  const std::string bundle = detail::extra_ca_bundle();  // the system's roots and the test CA
  ASSERT_FALSE(bundle.empty());
  // Must exist before the client makes its first connection, or the one expected open would be
  // missed.
  OpenCounter counter(bundle);
  HttpClient client;  // a trust store of its own, not yet read
  int opens = 0;
  for (int i = 0; i < 3; ++i) {
    HttpsServer server;  // a new server: a new connection
    server.routes().Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    server.start();
    auto transfer = client.start(get(server.url("/")));
    ASSERT_TRUE(transfer.ok());
    auto body = (*transfer)->read_all();
    ASSERT_TRUE(body.ok()) << body.error() << " / " << (*transfer)->failure_detail();
    opens += counter.take();
  }
  // The first connection adds 1 and the other two add 0. A sum of 0 would mean that the bundle was
  // not read at all, and a larger one that a later connection read it again.
  EXPECT_EQ(opens, 1);
}

using testing::ScopedEnv;

TEST_F(HttpClientTest, UsesTheGivenProxyElseTheProxyEnvironment) {
  HttpsServer server;
  server.routes().Get("/via", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("tunnelled", "text/plain");
  });
  server.start();
  // The host:port form in which a client names its destination in a CONNECT request.
  const std::string target = "127.0.0.1:" + std::to_string(server.port());

  {
    testing::ConnectProxy proxy;
    auto request = get(server.url("/via"));
    auto settings = parse_proxy(proxy.url());
    ASSERT_TRUE(settings.ok());
    request.proxy = *settings;
    auto transfer = start(request);
    auto body = transfer->read_all();
    ASSERT_TRUE(body.ok()) << body.error() << " / " << transfer->failure_detail();
    EXPECT_EQ(text_of(*body), "tunnelled");
    // Exactly one tunnel, and to the test server: the request did not go around the proxy.
    EXPECT_EQ(proxy.targets(), std::vector<std::string>{target});
  }
  {
    testing::ConnectProxy proxy;
    // The request names no proxy this time, so the variable alone has to lead it through the
    // tunnel.
    ScopedEnv env("HTTPS_PROXY", proxy.url());
    auto transfer = start(get(server.url("/via")));
    auto body = transfer->read_all();
    ASSERT_TRUE(body.ok()) << body.error() << " / " << transfer->failure_detail();
    EXPECT_EQ(proxy.targets(), std::vector<std::string>{target});
  }
  {
    // An explicit proxy wins over the environment's exceptions.
    testing::ConnectProxy proxy;
    // Exempts the very host that the request goes to; if the exception applied, the proxy would
    // see no target.
    ScopedEnv env("NO_PROXY", "127.0.0.1");
    auto request = get(server.url("/via"));
    request.proxy = *parse_proxy(proxy.url());
    auto transfer = start(request);
    ASSERT_TRUE(transfer->read_all().ok());
    EXPECT_EQ(proxy.targets().size(), 1u);
  }
  {
    // A dead proxy fails the request rather than going direct.
    auto request = get(server.url("/via"));
    // The test server itself is still up, so a fallback to a direct connection would succeed and
    // make the head ok.
    request.proxy = *parse_proxy("http://127.0.0.1:" + std::to_string(testing::unused_port()));
    auto transfer = start(request);
    EXPECT_FALSE(transfer->head().ok());
  }
}

TEST(ProxyTest, AcceptsProxyUrlsOfKnownSchemesOnly) {
  for (const char* good : {"http://127.0.0.1:3128", "https://proxy.example:8443",
                           "socks5h://127.0.0.1:1080", "http://user:pw@127.0.0.1:3128"}) {
    EXPECT_TRUE(parse_proxy(good).ok()) << good;
  }
  // In turn: nothing at all, no scheme, two schemes that are not proxy protocols, and a scheme
  // without a host.
  for (const char* bad : {"", "127.0.0.1:3128", "ftp://127.0.0.1", "file:///tmp/x", "http://"}) {
    auto parsed = parse_proxy(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_EQ(parsed.error(), "builder error");
  }
}

TEST_F(HttpClientTest, RefusesRequestsItCannotSetUp) {
  struct Case {
    std::string method;
    std::string url;
    HeaderList headers;
    std::string error;
  };
  // A URL that cannot be used is named in the error; a bad method or header gives the bare text.
  // The last value would become a second header line if its line break were sent.
  const Case cases[] = {
      {"GET", "not a url", {}, "builder error for url (not a url)"},
      {"GET", "ftp://127.0.0.1/file", {}, "builder error for url (ftp://127.0.0.1/file)"},
      {"GE T", "https://127.0.0.1/", {}, "builder error"},
      {"GET", "https://127.0.0.1/", {{"bad name", "x"}}, "builder error"},
      {"GET", "https://127.0.0.1/", {{"X-Split", "a\r\nInjected: 1"}}, "builder error"},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.method = c.method;
    request.url = c.url;
    request.headers = c.headers;
    // Calls the client directly, because the fixture's start() expects success. The refusal comes
    // from start() itself, so there is no transfer to ask for a head.
    auto transfer = client_.start(request);
    ASSERT_FALSE(transfer.ok()) << c.url;
    EXPECT_EQ(transfer.error(), c.error);
  }
}

TEST(ReasonPhraseTest, StandardPhrasesAndNothingForUnknownCodes) {
  // 299 lies within the success range but has no standard phrase, so it gives an empty text just
  // like 0, 600 and 999, which lie outside the known classes.
  const std::pair<int, std::string_view> cases[] = {
      {100, "Continue"},
      {200, "OK"},
      {204, "No Content"},
      {302, "Found"},
      {404, "Not Found"},
      {500, "Internal Server Error"},
      {511, "Network Authentication Required"},
      {299, ""},
      {600, ""},
      {0, ""},
      {999, ""},
  };
  for (const auto& [status, phrase] : cases) EXPECT_EQ(reason_phrase(status), phrase) << status;
}

TEST(HttpTokenTest, HeaderNamesAreTokensAndValuesHaveNoControls) {
  // Contains all fifteen punctuation characters that HTTP allows in a token, next to letters and
  // digits.
  EXPECT_TRUE(is_valid_header_name("X-Custom_1.2!#$%&'*+^`|~"));
  // The last one is a UTF-8 letter: bytes above 0x7F are refused in names, while the value below
  // may hold the same two bytes.
  for (const char* bad : {"", "a b", "a:b", "a\tb", "(x)", "\xc3\xa9"}) {
    EXPECT_FALSE(is_valid_header_name(bad)) << bad;
  }
  // A value may be empty, unlike a name.
  EXPECT_TRUE(is_valid_header_value(""));
  // The tab is the one control character a value may hold.
  EXPECT_TRUE(is_valid_header_value("a\tb \xc3\xa9 ~"));
  for (const char* bad : {"a\rb", "a\nb", "\x01", "\x7f"}) {
    EXPECT_FALSE(is_valid_header_value(bad)) << bad;
  }
  EXPECT_TRUE(is_valid_method("PROPFIND"));
  // A method follows the token rule as well, and neither the space nor the slash is a token
  // character.
  EXPECT_FALSE(is_valid_method("GET /"));
}

}  // namespace
}  // namespace ivz::net
