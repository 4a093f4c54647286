// The three installation commands through the real command bridge: a found
// release (an UpdateHandle in the window's table) is downloaded from a
// loopback HTTPS server, verified, unpacked and started.
#include "update/install_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/shell_test_support.h"
#include "tests/support/https_server.h"
#include "tests/support/test_pki.h"
#include "tests/update/install_test_util.h"
#include "update/updater_service.h"

namespace ivz {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::read_file;
using testing::run_or_fail;
using testing::ScratchDir;
using testing::shell_quote;
using testing::write_file;

// `headers` as the page sends it: a list of [name, value] lists.
nlohmann::json pairs(const std::vector<std::pair<std::string, std::string>>& headers) {
  // An empty `headers` still gives an array, `[]`, where a default-constructed json would be null.
  // One pair {"X-Token", "abc"} becomes `[["X-Token","abc"]]`; the inner `json::array` call is
  // explicit so that two strings are never taken for an object's key and value.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [name, value] : headers) list.push_back(nlohmann::json::array({name, value}));
  return list;
}

// Fixture in which each test gets its own key pair, release, server and application with one
// window. Tests put an UpdateHandle in the window's table with `add_found_release`, send commands
// with `call` or `call_async`, and then look at what the replaced exit, the clean-up, the event
// channel and the started script left behind.
class InstallCommandsTest : public ::testing::Test {
 protected:
  // Runs once for the suite, before any fixture exists, so that the client accepts the loopback
  // server's certificate in each test.
  static void SetUpTestSuite() { testing::trust_test_ca(); }

  void SetUp() override {
    // `-W` makes a key pair without a password, so that neither this call nor the later signing
    // stops to ask for one.
    run_or_fail("minisign -G -W -p " + shell_quote((keys_ / "k.pub").string()) + " -s " +
                shell_quote((keys_ / "k.sec").string()));
    // Built before the server starts, because both routes read `release_` when a request comes in;
    // /held.zip also takes its Content-Length from it.
    release_ = make_release();
    server_.routes().Get("/release.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(release_, "application/zip");
    });
    // The head at once, the body only once the test lets it go.
    server_.routes().Get("/held.zip", [this](const httplib::Request&, httplib::Response& res) {
      // The provider is called with the offset already sent and the length still due, so one write
      // of `release_.data() + offset` completes the body.
      res.set_content_provider(release_.size(), "application/zip",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // Polls 6000 times for 10 ms, about 60 s at most, so a test that
                                 // never sets `body_released_` ends late instead of hanging the
                                 // server.
                                 for (int i = 0; i < 6000 && !body_released_; ++i) {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 }
                                 sink.write(release_.data() + offset, length);
                                 return true;
                               });
    });
    server_.start();

    // The service asks this function for an environment per call. Everything stays at its default
    // except the parent of the unpack directory and the exit: a real exit would end the test
    // process, so the status is only recorded and the command goes on to answer.
    auto service = std::make_unique<UpdaterService>([this](const CommandCall& call) {
      auto environment = default_install_environment(call);
      environment.temp_parent = temp_.path();
      environment.exit = [this](int status) { exits_.push_back(status); };
      return environment;
    });
    AppBuilder builder;
    builder.register_service("updater", std::move(service));
    app_ = testing::make_app(std::move(builder));
    app_->start_services();
    window_ = testing::open_main_window(*app_);
  }

  // readme.txt and a setup.exe that records its arguments.
  std::string make_release() {
    const fs::path file = keys_ / "release.zip";
    int error = 0;
    // ZIP_TRUNCATE discards whatever an archive of that name held, so the release has just the two
    // entries added below.
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // With a last argument of 0, `zip_source_buffer` keeps a pointer and copies nothing. libzip
    // reads the data in `zip_close`, so the script text must stay unchanged and alive until then.
    script_ = testing::recording_installer_script(record_);
    zip_file_add(archive, "readme.txt", zip_source_buffer(archive, "read me", 7, 0), 0);
    const zip_int64_t setup = zip_file_add(
        archive, "setup.exe", zip_source_buffer(archive, script_.data(), script_.size(), 0), 0);
    // For Unix entries the file mode sits in the upper 16 bits of the attributes: S_IFREG | 0755
    // is 0x81ED, stored as 0x81ED0000.
    zip_file_set_external_attributes(archive, setup, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0755) << 16);
    // The archive is written to disk by `zip_close`, so the file may be read back only after it.
    EXPECT_EQ(zip_close(archive), 0);
    return read_file(file);
  }

  std::string sign(const std::string& comment) {
    // minisign signs a file on disk and puts the result beside it as file.minisig. `-t` sets the
    // trusted comment, which the signature covers too, so the version in it cannot be changed
    // afterwards without breaking the signature.
    write_file(keys_ / "file", release_);
    run_or_fail("minisign -S -s " + shell_quote((keys_ / "k.sec").string()) + " -m " +
                shell_quote((keys_ / "file").string()) + " -t " + shell_quote(comment));
    return base64(read_file(keys_ / "file.minisig"));
  }

  // What a check would have registered for release 1.0.4.
  ResourceId add_found_release(const std::string& signed_comment = "version:1.0.4") {
    // The version stays 1.0.4 whatever `signed_comment` says; passing "version:1.0.5" therefore
    // gives a handle whose file matches its signature while the signed version does not match the
    // announced one.
    auto handle = std::make_shared<UpdateHandle>();
    handle->current_version = "1.0.3";
    handle->version = "1.0.4";
    handle->download_url = server_.url("/release.zip");
    handle->signature = sign(signed_comment);
    auto settings = std::make_shared<UpdaterSettings>();
    settings->pubkey = base64(read_file(keys_ / "k.pub"));
    handle->settings = settings;
    handle->process_args = {"--flag"};
    handle->cleanup_before_exit = [this] { cleanups_++; };
    return window_->resources().add(handle);
  }

  // Adds the updater's prefix to `command` and waits for the reply, while `call_async` takes the
  // full command name and can reach other plugins.
  IpcReply call(const std::string& command, const nlohmann::json& args) {
    return testing::call(*app_, window_, "plugin:updater|" + command, {.body = args.dump()});
  }

  // Sends the call and returns at once; the future gets the reply.
  std::future<IpcReply> call_async(const std::string& command, const nlohmann::json& args) {
    // The promise is shared with the reply callback, which may run after this function has
    // returned and then holds the last reference to it.
    auto reply = std::make_shared<std::promise<IpcReply>>();
    auto future = reply->get_future();
    const std::string body = args.dump();
    app_->bridge().handle(IpcCall{command, app_->bridge_key(), "app://localhost",
                                  "application/json", Bytes(body.begin(), body.end())},
                          window_,
                          [reply](IpcReply answer) { reply->set_value(std::move(answer)); });
    return future;
  }

  // Takes the queued messages of all channels together and drops their channel ids, so it suits
  // tests that use a single channel.
  std::vector<std::string> channel_messages() {
    std::vector<std::string> messages;
    for (const auto& message : window_->channels()->drain(SIZE_MAX).messages) {
      messages.push_back(message.json);
    }
    return messages;
  }

  // The installer is a process of its own and may write its record after the command has answered,
  // hence the wait. EXPECT is used because ASSERT needs a function returning void.
  std::string wait_for_record() {
    EXPECT_TRUE(testing::wait_for_file(record_)) << "the installer left no record";
    return read_file(record_);
  }

  ScratchDir keys_;
  ScratchDir temp_;
  fs::path record_ = keys_ / "args.txt";
  std::string release_;
  std::atomic<bool> body_released_{false};
  std::string script_;
  // Declared after `release_` and `body_released_`, which its handlers read, so it is destroyed
  // before them. The application comes later still and is therefore gone before the server.
  testing::HttpsServer server_;
  std::unique_ptr<App> app_;
  std::shared_ptr<WindowContext> window_;
  std::vector<int> exits_;
  int cleanups_ = 0;
};

// Covers the whole path in one command. The handle's process arguments reach the installer after
// `/ARGS`, and the clean-up runs exactly once.
TEST_F(InstallCommandsTest, DownloadAndInstallStartsTheInstallerAndExits) {
  const ResourceId rid = add_found_release();
  const auto reply = call("download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:7"}});
  ASSERT_TRUE(reply.result.ok()) << reply.result.error();
  EXPECT_THAT(exits_, ElementsAre(0));
  EXPECT_EQ(cleanups_, 1);
  EXPECT_EQ(wait_for_record(), "/P\n/UPDATE\n/R\n/ARGS\n--flag\n");
  const auto messages = channel_messages();
  // At least Started, one Progress and Finished; how many Progress events come depends on how the
  // body is split on its way.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(), R"({"event":"Started","data":{"contentLength":)" +
                                  std::to_string(release_.size()) + R"(}})");
  EXPECT_EQ(messages.back(), R"({"event":"Finished"})");
  // The handle stays: the page may try again.
  EXPECT_TRUE(window_->resources().get<UpdateHandle>(rid).ok());
}

// The split path: `download` answers with the id of a new resource holding the verified bytes, and
// nothing is cleaned up or exited until `install` is called with both ids.
TEST_F(InstallCommandsTest, DownloadThenInstallWithoutRestart) {
  const ResourceId rid = add_found_release();
  const auto downloaded = call("download", {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}});
  ASSERT_TRUE(downloaded.result.ok()) << downloaded.result.error();
  const auto bytes_rid = testing::json_of(downloaded).get<ResourceId>();
  EXPECT_NE(bytes_rid, rid);
  EXPECT_THAT(exits_, IsEmpty());
  EXPECT_EQ(cleanups_, 0);

  const auto installed = call(
      "install", {{"updateRid", rid}, {"bytesRid", bytes_rid}, {"restartAfterInstall", false}});
  ASSERT_TRUE(installed.result.ok()) << installed.result.error();
  // Without a restart `/R` is left out, and so are `/ARGS` and the handle's "--flag".
  EXPECT_EQ(wait_for_record(), "/P\n/UPDATE\n");
  EXPECT_THAT(exits_, ElementsAre(0));
  // The bytes were used up by the installation.
  const auto again = call("install", {{"updateRid", rid}, {"bytesRid", bytes_rid}});
  EXPECT_EQ(again.result.error(), ResourceTable::invalid_rid_error(bytes_rid));
}

TEST_F(InstallCommandsTest, FailuresAnswerWithOneTextAndStartNothing) {
  const ResourceId rid = add_found_release();
  const ResourceId tampered = add_found_release("version:1.0.5");
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string error;
  };
  // The third case passes a valid id of the wrong type: `rid` names an update, not bytes, and gets
  // the same error as an unknown id. In the fourth the update's id is the one reported.
  const std::vector<Case> cases = {
      {"download_and_install",
       {{"rid", 99}, {"onEvent", "__CHANNEL__:1"}},
       ResourceTable::invalid_rid_error(99)},
      {"download",
       {{"rid", 99}, {"onEvent", "__CHANNEL__:1"}},
       ResourceTable::invalid_rid_error(99)},
      {"install", {{"updateRid", rid}, {"bytesRid", rid}}, ResourceTable::invalid_rid_error(rid)},
      {"install", {{"updateRid", 98}, {"bytesRid", 1}}, ResourceTable::invalid_rid_error(98)},
      {"download_and_install",
       {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}, {"headers", pairs({{"Bad Name", "v"}})}},
       "invalid HTTP header name"},
      {"download_and_install",
       {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}, {"headers", pairs({{"X-A", "a\r\nb"}})}},
       "failed to parse header value"},
      {"download_and_install",
       {{"rid", tampered}, {"onEvent", "__CHANNEL__:1"}},
       "The update was signed for version 1.0.5 but the update endpoint announced version 1.0.4. "
       "The endpoint response may have been tampered with to force installing a different "
       "release."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    const auto reply = call(c.command, c.args);
    ASSERT_FALSE(reply.result.ok());
    EXPECT_EQ(reply.result.error(), c.error);
  }
  EXPECT_THAT(exits_, IsEmpty());
  EXPECT_EQ(cleanups_, 0);
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(InstallCommandsTest, GivenHeadersReplaceTheChecksAndAnAcceptIsKept) {
  // The handle has no headers of its own here, so both expected values can only come from the
  // call's `headers`. The updater's User-Agent is sent besides them.
  const ResourceId rid = add_found_release();
  const auto reply = call("download", {{"rid", rid},
                                       {"onEvent", "__CHANNEL__:1"},
                                       {"headers", pairs({{"Accept", "*/*"}, {"X-Token", "abc"}})},
                                       {"timeout", 30000}});
  ASSERT_TRUE(reply.result.ok()) << reply.result.error();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
  EXPECT_EQ(requests[0].header("X-Token"), "abc");
  EXPECT_EQ(requests[0].header("User-Agent"), kUpdaterUserAgent);
}

TEST_F(InstallCommandsTest, DownloadsWaitingForTheNetworkHoldNoWorker) {
  // As many downloads as the runtime has workers, each from a server that
  // sends its head and then holds the body back: downloads that waited on
  // workers would leave none for the next command.
  const ResourceId rid = add_found_release();
  (*window_->resources().get<UpdateHandle>(rid))->download_url = server_.url("/held.zip");
  // Taken from the running application, so the downloads match its worker count on any machine.
  const std::size_t count = app_->runtime().worker_count();
  ASSERT_GE(count, 2u);
  std::vector<std::future<IpcReply>> downloads;
  for (std::size_t i = 1; i <= count; ++i) {
    downloads.push_back(
        call_async("plugin:updater|download",
                   {{"rid", rid}, {"onEvent", "__CHANNEL__:" + std::to_string(i)}}));
  }
  // Whatever happens below, the downloads end before the application does.
  struct Drain {
    // References, because the destructor must set the flag the server polls and wait on the very
    // futures the test holds.
    std::atomic<bool>& released;
    std::vector<std::future<IpcReply>>& downloads;
    // Also runs when an ASSERT below returns early. The flag has to be set before waiting, or each
    // wait would last until the server's own limit. Futures already read with `get` are no longer
    // valid and are skipped.
    ~Drain() {
      released = true;
      for (auto& download : downloads) {
        if (download.valid()) download.wait();
      }
    }
  } drain{body_released_, downloads};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The server lists a request before its body is sent, so reaching `count` means that every
  // download is under way and held.
  while (server_.requests().size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(server_.requests().size(), count);

  auto version = call_async("plugin:app|version", nlohmann::json::object());
  ASSERT_EQ(version.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "a command waited behind downloads that wait for the network";
  EXPECT_TRUE(version.get().result.ok());
  // A zero wait only asks for the state. Each download must still be pending, which proves that
  // the version command was answered while all of them were waiting, not after one had ended.
  for (auto& download : downloads) {
    EXPECT_EQ(download.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }

  body_released_ = true;
  for (auto& download : downloads) {
    const auto reply = download.get();
    ASSERT_TRUE(reply.result.ok()) << reply.result.error();
  }
  // Each channel got its own events in order: Started, Progress..., Finished.
  std::map<ChannelId, std::vector<std::string>> events;
  // Messages of different channels may be interleaved in the queue; grouping them by channel keeps
  // the order within each one.
  for (auto& message : window_->channels()->drain(SIZE_MAX).messages) {
    events[message.channel].push_back(nlohmann::json::parse(message.json)["event"]);
  }
  ASSERT_EQ(events.size(), count);
  for (const auto& [channel, names] : events) {
    SCOPED_TRACE(channel);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.front(), "Started");
    EXPECT_EQ(names.back(), "Finished");
    // Everything between the first and the last event must be Progress: five names need three.
    // `std::ssize` is signed like the result of `std::count`.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Progress"), std::ssize(names) - 2);
  }
}

}  // namespace
}  // namespace ivz
