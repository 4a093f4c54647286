// Downloads from an HTTPS server on 127.0.0.1, verification with signatures
// made by Debian's minisign, and a whole installation through the real
// launcher with a shell script standing in for the installer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/task_runtime.h"
#include "tests/support/https_server.h"
#include "tests/support/test_pki.h"
#include "tests/update/install_test_util.h"
#include "update/download.h"
#include "update/install.h"

namespace ivz {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using testing::read_file;
using testing::run_or_fail;
using testing::ScratchDir;
using testing::shell_quote;
using testing::to_bytes;
using testing::wait_for_file;
using testing::write_file;

// Handed to each download as its user agent and expected back in the request the server saw.
constexpr const char* kUserAgent = "ivoreze-updater/1.0.0";

// Serves `chunks` one write at a time, each only once the client has taken
// the one before (`taken` counts them), so that they arrive as separate
// chunks however busy the machine; `announced` is the Content-Length.
void serve_chunks(httplib::Response& res, std::vector<std::string> chunks, std::size_t announced,
                  const std::atomic<std::size_t>& taken, bool cut_after_first = false) {
  // The provider runs after this function has returned, so the chunks and the position are held by
  // shared pointers that live as long as the provider and are common to its copies.
  auto shared = std::make_shared<std::vector<std::string>>(std::move(chunks));
  auto next = std::make_shared<std::size_t>(0);
  res.set_content_provider(
      announced, "application/octet-stream",
      [shared, next, &taken, cut_after_first](std::size_t, std::size_t, httplib::DataSink& sink) {
        if (*next > 0) {
          // Returning false makes httplib drop the connection. With 2048 bytes announced and one
          // chunk of 1024 sent, the client sees a body that ends 1024 bytes too early.
          if (cut_after_first) return false;
          // At most 30 s: a client that never takes the chunk fails the test.
          for (int i = 0; i < 3000 && taken < *next; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }
        // httplib calls the provider until `announced` bytes are written, so the chunk sizes must
        // add up to that number; with fewer bytes, `at` would throw on the call after the last
        // chunk. For two chunks of 1024 and 2048 announced, there are exactly two calls.
        const std::string& chunk = shared->at((*next)++);
        sink.write(chunk.data(), chunk.size());
        return true;
      });
}

// 8 MiB that no chunk boundary can hide a fault in.
const std::string& big_payload() {
  // Built on first use and then shared: the server's handler and the test's comparisons read the
  // same 8388608 bytes.
  static const std::string payload = [] {
    std::string bytes(8 << 20, '\0');
    std::uint32_t state = 1;
    for (char& byte : bytes) {
      // A linear congruential generator modulo 2^32, relying on unsigned wrap-around; the fixed
      // start gives the same bytes in each run. The top byte is used because the low bits of such
      // a generator repeat after short periods. The first state is 1015568748, which gives the
      // byte 60.
      state = state * 1664525u + 1013904223u;
      byte = static_cast<char>(state >> 24);
    }
    return bytes;
  }();
  return payload;
}

// Fixture with one route per kind of answer. `download` runs a blocking download against a route
// and leaves the events and chunks it reported in `events_` and `chunks_`. InstallReleaseTest
// builds on it and adds a signed release.
class DownloadTest : public ::testing::Test {
 protected:
  // InstallReleaseTest inherits this, so its suite trusts the test CA as well.
  static void SetUpTestSuite() { testing::trust_test_ca(); }

  void SetUp() override {
    auto& routes = server_.routes();
    routes.Get("/two-chunks", [this](const httplib::Request&, httplib::Response& res) {
      serve_chunks(res, {std::string(1024, 'a'), std::string(1024, 'b')}, 2048, taken_);
    });
    routes.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      // Chunked encoding sends no Content-Length. The first call, at offset 0, writes ten bytes;
      // the next comes with offset 10 and ends the body.
      res.set_chunked_content_provider("application/octet-stream",
                                       [](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset == 0) sink.write("0123456789", 10);
                                         if (offset != 0) sink.done();
                                         return true;
                                       });
    });
    routes.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "application/octet-stream");
    });
    routes.Get("/cut", [this](const httplib::Request&, httplib::Response& res) {
      // Same chunks and length as /two-chunks, but the connection ends after the first chunk.
      serve_chunks(res, {std::string(1024, 'a'), std::string(1024, 'b')}, 2048, taken_, true);
    });
    routes.Get("/teapot",
               [](const httplib::Request&, httplib::Response& res) { res.status = 418; });
    // 599 has no registered reason phrase, so the client has to fall back to a placeholder in its
    // message.
    routes.Get("/unassigned",
               [](const httplib::Request&, httplib::Response& res) { res.status = 599; });
    routes.Get("/redirect",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/empty"); });
    routes.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(big_payload(), "application/octet-stream");
    });
    // Comes after the routes, so no request can meet a half-filled table. A derived fixture must
    // add its own routes before calling this SetUp.
    server_.start();
  }

  Result<std::vector<std::uint8_t>> download(const std::string& path,
                                             net::HeaderList headers = {}) {
    // Cleared per download, so a test may run several and check each alone. `taken_` must start at
    // 0 again, or `serve_chunks` would not wait for the new client to take its first chunk.
    events_.clear();
    chunks_.clear();
    taken_ = 0;
    return download_release(
        net::HttpClient::shared(),
        {server_.url(path), std::move(headers), std::nullopt, std::nullopt, kUserAgent},
        [this](const nlohmann::ordered_json& event) { events_.push_back(event.dump()); },
        [this](std::span<const std::uint8_t> chunk) {
          // The span is only a view, so the bytes are copied. Raising `taken_` afterwards is what
          // lets `serve_chunks` write the next chunk.
          chunks_.emplace_back(chunk.begin(), chunk.end());
          ++taken_;
        });
  }

  // Before the server, whose handlers read it until the server is gone.
  std::atomic<std::size_t> taken_{0};  // chunks the client has handed to the test
  testing::HttpsServer server_;
  // The events as JSON text. They come as `ordered_json`, which keeps "event" ahead of "data", so
  // whole strings can be compared; plain json would sort the keys.
  std::vector<std::string> events_;
  std::vector<std::string> chunks_;
};

// Because the server holds the second chunk until the first is taken, the number and size of the
// Progress events are exact here, which other routes cannot promise.
TEST_F(DownloadTest, ReportsStartedProgressAndFinished) {
  const auto body = download("/two-chunks");
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(body->size(), 2048u);
  EXPECT_EQ(std::string(body->begin(), body->end()),
            std::string(1024, 'a') + std::string(1024, 'b'));
  EXPECT_THAT(events_, ElementsAre(R"({"event":"Started","data":{"contentLength":2048}})",
                                   R"({"event":"Progress","data":{"chunkLength":1024}})",
                                   R"({"event":"Progress","data":{"chunkLength":1024}})",
                                   R"({"event":"Finished"})"));
  EXPECT_THAT(chunks_, ElementsAre(std::string(1024, 'a'), std::string(1024, 'b')));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The caller gave no headers, so this is the download's default Accept.
  EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
  EXPECT_EQ(requests[0].header("User-Agent"), kUserAgent);
}

TEST_F(DownloadTest, KeepsTheCallersAcceptAndHeaders) {
  // The lower-case "accept" checks that a caller's header displaces the default Accept regardless
  // of how its name is written.
  ASSERT_TRUE(download("/empty", {{"accept", "application/x-msdownload"}, {"X-Token", "t"}}).ok());
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Accept"), "application/x-msdownload");
  EXPECT_EQ(requests[0].header("X-Token"), "t");
}

TEST_F(DownloadTest, StartsWithANullLengthWithoutContentLength) {
  const auto body = download("/chunked");
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(std::string(body->begin(), body->end()), "0123456789");
  // Only the first and last events are fixed, since the ten bytes may arrive in one piece or
  // several.
  ASSERT_GE(events_.size(), 3u);
  EXPECT_EQ(events_.front(), R"({"event":"Started","data":{"contentLength":null}})");
  EXPECT_EQ(events_.back(), R"({"event":"Finished"})");
}

TEST_F(DownloadTest, AnEmptyBodyOnlyFinishes) {
  // The redirect to /empty is followed without being reported. A body of no bytes is a success,
  // yet it brings neither Started nor Progress, so a listener cannot count on Started coming
  // before Finished.
  const auto body = download("/redirect");
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_THAT(*body, IsEmpty());
  EXPECT_THAT(events_, ElementsAre(R"({"event":"Finished"})"));
}

TEST_F(DownloadTest, FailsOnAnErrorStatusWithoutEvents) {
  // No route is registered for /missing, so httplib itself answers 404. The backticks are part of
  // the message, and the reason phrase comes from the code alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/missing", "`Download request failed with status: 404 Not Found`"},
      {"/teapot", "`Download request failed with status: 418 I'm a teapot`"},
      {"/unassigned", "`Download request failed with status: 599 <unknown status code>`"},
  };
  for (const auto& [path, message] : cases) {
    const auto body = download(path);
    ASSERT_FALSE(body.ok()) << path;
    EXPECT_EQ(body.error(), message);
    EXPECT_THAT(events_, IsEmpty()) << path;
  }
}

TEST_F(DownloadTest, ABodyCutShortFailsWithoutFinished) {
  const auto body = download("/cut");
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), "request or response body error for url (" + server_.url("/cut") + ")");
  // The events already sent stay as they were; the missing Finished and the failed result are what
  // tell a cut body from a complete one.
  EXPECT_THAT(events_, ElementsAre(R"({"event":"Started","data":{"contentLength":2048}})",
                                   R"({"event":"Progress","data":{"chunkLength":1024}})"));
}

TEST_F(DownloadTest, ARefusedConnectionFailsWithTheClientsMessage) {
  // Nothing listens on this port, so connecting fails before there is a response. The message says
  // "error sending request", unlike the body error for a connection lost later.
  const std::string url = "https://127.0.0.1:" + std::to_string(testing::unused_port()) + "/x";
  events_.clear();
  const auto body = download_release(net::HttpClient::shared(), {url, {}, {}, {}, kUserAgent},
                                     [this](const auto& e) { events_.push_back(e.dump()); });
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), "error sending request for url (" + url + ")");
  EXPECT_THAT(events_, IsEmpty());
}

TEST_F(DownloadTest, StepsRunOneAtATimeInOrderAndLetOtherTasksIn) {
  // Steps go to a pool of three threads; the body arrives faster than it is
  // taken, so steps find many chunks already queued.
  std::atomic<int> steps{0};
  std::atomic<int> taking{0};
  std::atomic<int> most_at_once{0};
  // This string, the byte count and the event list are written from pool threads without a lock.
  // That works only because the steps of one download do not overlap, which `most_at_once` checks.
  std::string received;
  std::size_t progress_bytes = 0;
  std::vector<std::string> events;
  std::promise<Result<std::vector<std::uint8_t>>> finished;
  {
    // The pool lives only in this block, so it is gone before the checks below read what its
    // threads wrote. The promise and the counters are declared outside and outlive it.
    ThreadPool pool("step", 3);
    // The download never runs a step itself: it passes each one to this function, which decides
    // where it runs. Three threads would allow overlapping steps if the download queued a second
    // one too early.
    StepRunner run = [&](std::function<void()> step) {
      ++steps;
      pool.post(std::move(step));
    };
    auto take_chunk = [&](std::span<const std::uint8_t> chunk) {
      // `now` is the number of callers inside this function, counting this one. Were two steps to
      // overlap, the later would see 2, and `most_at_once` would keep it.
      const int now = ++taking;
      most_at_once = std::max(most_at_once.load(), now);
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // a slow taker
      received.append(chunk.begin(), chunk.end());
      --taking;
    };
    auto count_progress = [&](const nlohmann::ordered_json& event) {
      events.push_back(event["event"]);
      if (event["event"] == "Progress") progress_bytes += event["data"]["chunkLength"].get<int>();
    };
    // Returns without waiting; the result arrives in the last callback, which runs on another
    // thread and fulfils the promise.
    start_release_download(
        net::HttpClient::shared(), {server_.url("/big"), {}, {}, {}, kUserAgent}, run,
        count_progress, take_chunk,
        [&](Result<std::vector<std::uint8_t>> body) { finished.set_value(std::move(body)); });
    auto body = finished.get_future().get();
    ASSERT_TRUE(body.ok()) << body.error();
    // EXPECT_TRUE on a comparison, because EXPECT_EQ would print both 8 MiB strings on a failure.
    EXPECT_TRUE(std::string(body->begin(), body->end()) == big_payload());
  }
  EXPECT_TRUE(received == big_payload());
  // The chunk lengths reported must add up to the whole body, so no chunk goes unreported or is
  // reported twice.
  EXPECT_EQ(progress_bytes, big_payload().size());
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), "Started");
  EXPECT_EQ(events.back(), "Finished");
  EXPECT_EQ(most_at_once, 1);
  // A step takes at most about 1 MiB before the next one is queued behind
  // other tasks: 8 MiB take at least eight steps.
  EXPECT_GE(steps, 8);
}

TEST(ContentLengthTest, ReadsAnUnsigned64BitDecimal) {
  // The largest value is 2^64 - 1, and one more gives no value instead of wrapping to 0. A single
  // plus sign and leading zeros are accepted, while spaces, a minus sign and trailing characters
  // make the whole text invalid.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"2048", 2048},
      {"0", 0},
      {"+12", 12},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"12a", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"++1", std::nullopt},
      {"1,2", std::nullopt},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(parse_content_length(text), value) << text;
  }
}

// A whole installation: a signed ZIP release holding a shell script named
// setup.exe is downloaded, verified, unpacked and started.
class InstallReleaseTest : public DownloadTest {
 protected:
  void SetUp() override {
    // The key pair has no password (`-W`), so signing needs no input.
    run_or_fail("minisign -G -W -p " + shell_quote((keys_ / "k.pub").string()) + " -s " +
                shell_quote((keys_ / "k.sec").string()));
    // The handler reads `release_` at the time of the request, so a test can set it after SetUp
    // but must do so before it downloads.
    server_.routes().Get("/release.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(release_, "application/zip");
    });
    // Last, because the base SetUp starts the server.
    DownloadTest::SetUp();
  }

  // The ZIP of the release: readme.txt and setup.exe, a script recording its
  // arguments (no execute bit, as archives made on Windows have none).
  std::string make_release(const fs::path& record) {
    const fs::path file = keys_ / "release.zip";
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // Kept in a member: libzip holds only a pointer to the text until `zip_close`, and a test
    // later compares the unpacked setup.exe with it.
    script_ = testing::recording_installer_script(record);
    zip_file_add(archive, "readme.txt", zip_source_buffer(archive, "read me", 7, 0), 0);
    const zip_int64_t setup = zip_file_add(
        archive, "setup.exe", zip_source_buffer(archive, script_.data(), script_.size(), 0), 0);
    // The Unix mode goes in the upper 16 bits: S_IFREG | 0644 is 0x81A4, stored as 0x81A40000. The
    // script can therefore start only if the installation makes it executable.
    zip_file_set_external_attributes(archive, setup, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0644) << 16);
    EXPECT_EQ(zip_close(archive), 0);
    return read_file(file);
  }

  std::string sign(const std::string& data, const std::string& comment) {
    // `data` is separate from `release_`, so a test can sign other bytes than those the server
    // sends. minisign writes its result next to the file as file.minisig.
    write_file(keys_ / "file", data);
    run_or_fail("minisign -S -s " + shell_quote((keys_ / "k.sec").string()) + " -m " +
                shell_quote((keys_ / "file").string()) + " -t " + shell_quote(comment));
    return base64(read_file(keys_ / "file.minisig"));
  }

  // An update from 1.0.3 to 1.0.4. Tests that call only `install_release` pass an empty signature,
  // since checking it belongs to `download_and_verify`.
  UpdateHandle handle(const std::string& signature) {
    UpdateHandle handle;
    handle.current_version = "1.0.3";
    handle.version = "1.0.4";
    handle.download_url = server_.url("/release.zip");
    handle.signature = signature;
    auto settings = std::make_shared<UpdaterSettings>();
    settings->pubkey = base64(read_file(keys_ / "k.pub"));
    handle.settings = settings;
    // Writes to the same list as the exit in `environment`, so the order of the two can be
    // checked.
    handle.cleanup_before_exit = [this] { steps_.push_back("cleanup"); };
    return handle;
  }

  InstallEnvironment environment() {
    InstallEnvironment environment;
    // The product name becomes the start of the updater directory's name.
    environment.product_name = "DOD Ivoreze";
    environment.temp_parent = temp_.path();
    // Recording the exit instead of ending the process lets `install_release` return to the test.
    environment.exit = [this](int status) { steps_.push_back("exit " + std::to_string(status)); };
    return environment;
  }

  ScratchDir keys_;
  // Kept apart from `keys_`, where the key pair, archives and record lie, so that a listing of it
  // shows only what an installation wrote.
  ScratchDir temp_;
  std::string release_;
  std::string script_;
  std::vector<std::string> steps_;
};

TEST_F(InstallReleaseTest, DownloadsVerifiesUnpacksAndStartsTheInstaller) {
  const fs::path record = keys_ / "args.txt";
  release_ = make_release(record);
  // The trusted comment holds fields separated by tabs; the version has to be found behind the
  // timestamp.
  UpdateHandle found = handle(sign(release_, "timestamp:1\tversion:1.0.4"));
  // The space forces quotes around the argument, and its trailing backslash must then be doubled,
  // or it would escape the closing quote. The installer receives `"C:\My Files\\"`.
  found.process_args = {"C:\\My Files\\"};
  auto bytes = download_and_verify(net::HttpClient::shared(), kUserAgent, found,
                                   [this](const auto& e) { events_.push_back(e.dump()); });
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(events_.back(), R"({"event":"Finished"})");

  const auto installed = install_release(found, *bytes, environment());
  ASSERT_TRUE(installed.ok()) << installed.error();
  // The clean-up must come first, as nothing of the application would run after a real exit.
  EXPECT_THAT(steps_, ElementsAre("cleanup", "exit 0"));
  ASSERT_TRUE(wait_for_file(record));
  EXPECT_THAT(read_file(record), "/P\n/UPDATE\n/R\n/ARGS\n\"C:\\My Files\\\\\"\n");
  // The unpacked release stays behind in its updater directory.
  const auto dirs = testing::list_tree(temp_.path());
  // The updater directory itself, readme.txt and setup.exe.
  ASSERT_EQ(dirs.size(), 3u);
  EXPECT_THAT(dirs[0], MatchesRegex("DOD Ivoreze-1\\.0\\.4-updater-[A-Za-z0-9]{6}"));
  EXPECT_EQ(read_file(temp_.path() / dirs[0] / "setup.exe"), script_);
}

TEST_F(InstallReleaseTest, WithoutRestartTheInstallerOnlyUpdates) {
  const fs::path record = keys_ / "args.txt";
  release_ = make_release(record);
  // The options are headers, timeout and restart, in that order; the empty ones leave the handle's
  // values alone.
  auto found = apply_install_options(handle(sign(release_, "version:1.0.4")),
                                     {std::nullopt, std::nullopt, false});
  ASSERT_TRUE(found.ok());
  auto bytes = download_and_verify(net::HttpClient::shared(), kUserAgent, *found, [](auto&) {});
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  ASSERT_TRUE(install_release(*found, *bytes, environment()).ok());
  ASSERT_TRUE(wait_for_file(record));
  EXPECT_EQ(read_file(record), "/P\n/UPDATE\n");
}

TEST_F(InstallReleaseTest, AFileThatDoesNotMatchItsSignatureIsNotWritten) {
  release_ = make_release(keys_ / "args.txt");
  // Validly signed with the right key and version, but for other bytes than the server sends, so
  // only the check of the file's content can fail.
  const std::string signature = sign(release_ + "tampered", "version:1.0.4");
  auto bytes = download_and_verify(net::HttpClient::shared(), kUserAgent, handle(signature),
                                   [this](const auto& e) { events_.push_back(e.dump()); });
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "The signature verification failed");
  // Finished reports the end of the transfer, not of the verification, so it comes even when the
  // bytes are then refused.
  EXPECT_EQ(events_.back(), R"({"event":"Finished"})");
  EXPECT_THAT(testing::list_tree(temp_.path()), IsEmpty());
}

TEST_F(InstallReleaseTest, ASignatureForAnotherVersionIsRefused) {
  release_ = make_release(keys_ / "args.txt");
  // The signature does match the file. What fails is the comparison of 1.0.5 in the signed comment
  // with the handle's 1.0.4, which stops a genuine release from being passed off as a different
  // one.
  auto bytes = download_and_verify(net::HttpClient::shared(), kUserAgent,
                                   handle(sign(release_, "version:1.0.5")), [](auto&) {});
  ASSERT_FALSE(bytes.ok());
  EXPECT_THAT(bytes.error(), ::testing::StartsWith("The update was signed for version 1.0.5 but "
                                                   "the update endpoint announced version 1.0.4."));
}

TEST_F(InstallReleaseTest, AFailedStartLeavesTheProcessRunningAndNoFiles) {
  // An "executable" that Linux cannot run: the start fails with the OS message.
  const std::vector<std::uint8_t> bytes = to_bytes("MZ\x90 not a program for this system");
  const auto installed = install_release(handle(""), bytes, environment());
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "Exec format error (os error 8)");
  // The clean-up has already run when the start fails, but no exit follows, and the file written
  // for the start is removed again.
  EXPECT_THAT(steps_, ElementsAre("cleanup"));
  EXPECT_THAT(testing::list_tree(temp_.path()), IsEmpty());
}

TEST_F(InstallReleaseTest, AnArchiveWithoutInstallerFailsBeforeTheCleanUp) {
  release_ = make_release(keys_ / "args.txt");
  int error = 0;
  zip_t* archive = zip_open((keys_ / "nested.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // setup.exe lies in a subdirectory, and an installer is not accepted from there.
  zip_file_add(archive, "bin/setup.exe", zip_source_buffer(archive, "MZ", 2, 0), 0);
  ASSERT_EQ(zip_close(archive), 0);
  const auto installed =
      install_release(handle(""), to_bytes(read_file(keys_ / "nested.zip")), environment());
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "binary for the current target not found in the archive");
  // The installer is looked for before the clean-up, so an unusable archive leaves the running
  // application as it was, unlike a failed start.
  EXPECT_THAT(steps_, IsEmpty());
}

TEST(ApplyInstallOptionsTest, ReplacesHeadersAndChecksThem) {
  UpdateHandle handle;
  handle.headers = {{"X-Check", "1"}};
  // Empty options change nothing: the headers stay, a restart remains the default and no timeout
  // is set.
  auto same = apply_install_options(handle, {});
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->headers, handle.headers);
  EXPECT_TRUE(same->restart_after_install);
  EXPECT_FALSE(same->timeout.has_value());

  auto replaced = apply_install_options(
      handle, {net::HeaderList{{"X-Other", "2"}}, std::chrono::milliseconds(1500), false});
  ASSERT_TRUE(replaced.ok());
  // The given list replaces the old one as a whole; X-Check is gone, not merged.
  EXPECT_EQ(replaced->headers, (net::HeaderList{{"X-Other", "2"}}));
  EXPECT_EQ(replaced->timeout, std::chrono::milliseconds(1500));
  EXPECT_FALSE(replaced->restart_after_install);
  EXPECT_EQ(handle.headers, (net::HeaderList{{"X-Check", "1"}}));  // the original is untouched

  // A space is not allowed in a header name, and a line break, even a lone "\n", not in a value.
  // Each has its own message, the same one the commands answer with.
  auto bad_name = apply_install_options(handle, {net::HeaderList{{"Bad Name", "v"}}, {}, {}});
  ASSERT_FALSE(bad_name.ok());
  EXPECT_EQ(bad_name.error(), "invalid HTTP header name");
  auto bad_value = apply_install_options(handle, {net::HeaderList{{"X-A", "a\nb"}}, {}, {}});
  ASSERT_FALSE(bad_value.ok());
  EXPECT_EQ(bad_value.error(), "failed to parse header value");
}

}  // namespace
}  // namespace ivz
