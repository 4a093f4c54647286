// The cookie file on real files: the start-up load, saves through the save
// slot, and the modes of what they create.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/task_runtime.h"
#include "http/cookie_file.h"
#include "http/cookie_file_io.h"
#include "http/cookie_jar.h"
#include "http/cookie_jar_load.h"
#include "http/cookie_saver.h"
#include "http/saving_cookie_provider.h"
#include "platform/files.h"
#include "tests/support/file_modes.h"

namespace ivz::http {
namespace {

using testing::mode_of;

namespace fs = std::filesystem;
using std::chrono::seconds;

// Runs the cookie file's load and save paths against real files in a temporary directory made
// afresh for each test. The fixture's jar reads a fixed clock, so expiry times come out exact.
// Most tests queue their saves in a hand-run pool: a request leaves a task there, run_all executes
// it on the test's own thread, and only then is the request's result read. Reading it earlier
// would wait on work that nobody is doing. One test uses a real thread pool instead, and another
// forks a child to leave a half-finished save behind.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so it is flushed and closed before the function returns, and a reader
// that follows sees the whole text. An existing file is truncated but keeps its mode.
void write_file(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The file opened and its cookies taken.
bool loads(const fs::path& data_directory, CookieJar& jar) {
  // There are two layers of result: the outer one says whether the file could be opened or
  // created, the inner one whether its contents were accepted. Both must hold.
  const auto load = load_cookie_jar(data_directory, jar);
  return load && load->loaded;
}

// Why the jar refused the file; empty when it was opened and taken.
std::string refusal(const fs::path& data_directory, CookieJar& jar) {
  // The prefix keeps a failure to open apart from a refusal of the contents, so a test that
  // expects a refusal reason cannot pass on an open error.
  const auto load = load_cookie_jar(data_directory, jar);
  if (!load) return "not opened: " + load.error();
  return load->loaded ? "" : load->loaded.error();
}

// Tasks the saver hands to its pool wait here until the test runs them.
struct ManualPool {
  std::deque<std::function<void()>> tasks;
  CookieSaver::Spawner spawner() {
    // The spawner captures this pool by address, so the pool must outlive every saver that may
    // still call it.
    return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
  }
  void run_all() {
    while (!tasks.empty()) {
      // The task is moved out and popped before it runs, so one that queues another does not
      // disturb the loop; the new one runs in the same call.
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
};

class CookiePersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, which is why the pattern is a mutable string and becomes
    // the root afterwards.
    std::string pattern = (fs::temp_directory_path() / "ivz-jar-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Only the path is set. Neither of its two levels exists yet, so each test chooses whether the
    // code under test has to create them.
    data_dir_ = root_ / "share" / "be.varnholt.erp.preprod";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path cookie_file() const { return data_dir_ / ".cookies"; }

  fs::path root_;
  fs::path data_dir_;
  // Declared before the jar, whose clock reads this field through the fixture. All expiry
  // arithmetic starts from noon on 1 June 2025.
  UtcTime now_ = *make_utc_time(2025, 6, 1, 12, 0, 0);
  std::shared_ptr<CookieJar> jar_ = std::make_shared<CookieJar>([this] { return now_; });
  ManualPool pool_;
};

TEST_F(CookiePersistenceTest, FirstStartCreatesThePrivateDirectoryAndAnEmptyFile) {
  const auto load = load_cookie_jar(data_dir_, *jar_);
  ASSERT_TRUE(load) << load.error();
  EXPECT_EQ(load->file, cookie_file());
  EXPECT_TRUE(load->loaded.ok());  // an empty file is a first start, not a refusal
  EXPECT_EQ(read_file(cookie_file()), "");
  EXPECT_EQ(mode_of(cookie_file()), 0600u);
  EXPECT_EQ(mode_of(data_dir_), 0700u);
  EXPECT_EQ(mode_of(root_ / "share"), 0700u);  // missing parents too
  EXPECT_EQ(jar_->size(), 0u);
  // A second start finds both and changes nothing.
  ASSERT_TRUE(loads(data_dir_, *jar_));
  EXPECT_EQ(read_file(cookie_file()), "");
}

TEST_F(CookiePersistenceTest, AFileThatIsNotACookieFileIsRefusedAndASaverToldSoLeavesIt) {
  fs::create_directories(data_dir_);
  // The byte 0xff cannot occur in UTF-8. The text is not JSON either, so the expected reason also
  // shows that the encoding is checked first.
  const std::string garbage = "not json {[\xff";
  write_file(cookie_file(), garbage);
  EXPECT_EQ(refusal(data_dir_, *jar_), "not UTF-8");
  EXPECT_EQ(jar_->size(), 0u);
  EXPECT_EQ(read_file(cookie_file()), garbage);  // untouched

  CookieSaver saver(jar_, cookie_file(), pool_.spawner());
  ASSERT_TRUE(jar_->store_response_cookies("https://h.example/", {"a=1; Max-Age=60"}));
  auto waiting = saver.request_save();  // in the slot before the saver was told
  // This covers the request already queued as well as later ones: both results below are false
  // although their tasks are run.
  saver.leave_file_untouched();
  auto later = saver.request_save();
  pool_.run_all();
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(later.get());
  // Nobody runs the manual pool during this call, so it has to answer without queuing a task and
  // waiting for it. The empty queue on the next line confirms that.
  EXPECT_FALSE(saver.save_and_wait());
  EXPECT_TRUE(pool_.tasks.empty());
  EXPECT_EQ(read_file(cookie_file()), garbage);
  EXPECT_EQ(jar_->cookie_header_for("https://h.example/"), "a=1");  // in memory
}

TEST_F(CookiePersistenceTest, ACookieThatExpiredYesterdayIsNotSentAndGoesAtTheNextSave) {
  fs::create_directories(data_dir_);
  // Spells an element exactly as the saver writes it, with the same key order and no spaces,
  // because the last check compares the saved file byte for byte.
  auto entry = [](std::string_view raw, UtcTime expires) {
    return R"({"raw_cookie":")" + std::string(raw) +
           R"(","path":["/",true],"domain":{"HostOnly":"h.example"},"expires":{"AtUtc":")" +
           format_utc_instant(expires) + R"("}})";
  };
  write_file(cookie_file(), "[" + entry("old=1", now_ - std::chrono::hours(24)) + "," +
                                entry("fresh=2", now_ + std::chrono::hours(24)) + "]");
  ASSERT_TRUE(loads(data_dir_, *jar_));
  EXPECT_EQ(jar_->cookie_header_for("https://h.example/"), "fresh=2");

  CookieSaver saver(jar_, cookie_file(), pool_.spawner());
  auto saved = saver.request_save();
  pool_.run_all();
  ASSERT_TRUE(saved.get());
  EXPECT_EQ(read_file(cookie_file()), "[" + entry("fresh=2", now_ + std::chrono::hours(24)) + "]");
}

TEST_F(CookiePersistenceTest, PersistentCookiesAreSavedSessionCookiesAreNot) {
  ASSERT_TRUE(loads(data_dir_, *jar_));
  auto saver = std::make_shared<CookieSaver>(jar_, cookie_file(), pool_.spawner());
  SavingCookieProvider provider(jar_, saver);

  // The provider requests the save itself after a store that changed the jar, hence the one queued
  // task without any call to the saver here.
  ASSERT_TRUE(provider.store_response_cookies("https://h.example/", {"session=1"}));
  ASSERT_EQ(pool_.tasks.size(), 1u);
  pool_.run_all();
  // An empty array, not the empty file of a first start: the save did run, and it left the session
  // cookie out.
  EXPECT_EQ(read_file(cookie_file()), "[]");
  EXPECT_EQ(provider.cookie_header_for("https://h.example/"), "session=1");

  ASSERT_TRUE(provider.store_response_cookies("https://h.example/", {"sid=x; Max-Age=3600"}));
  pool_.run_all();
  const auto json = nlohmann::json::parse(read_file(cookie_file()));
  ASSERT_EQ(json.size(), 1u);
  // Max-Age is stored as an absolute instant: 12:00:00 on the fixture's clock plus 3600 seconds is
  // 13:00:00.
  EXPECT_EQ(json[0]["expires"]["AtUtc"], "2025-06-01T13:00:00Z");
  const std::string raw = json[0]["raw_cookie"];
  EXPECT_TRUE(raw.ends_with("Max-Age=3600")) << raw;

  // Max-Age=0 removes it; the next save writes the array without it.
  ASSERT_TRUE(provider.store_response_cookies("https://h.example/", {"sid=x; Max-Age=0"}));
  pool_.run_all();
  EXPECT_EQ(read_file(cookie_file()), "[]");
  // A response that changes nothing starts no save.
  EXPECT_FALSE(provider.store_response_cookies("https://h.example/", {"nonsense"}));
  EXPECT_TRUE(pool_.tasks.empty());
}

TEST_F(CookiePersistenceTest, SavesReplaceTheFileWithMode0600AndLeaveNoTemporaryFile) {
  fs::create_directories(data_dir_);
  // The old file gets different contents and a wider mode, so the checks below show that the
  // replacement inherits neither.
  write_file(cookie_file(), "previous");
  ::chmod(cookie_file().c_str(), 0644);
  ASSERT_TRUE(platform::replace_file_atomically(cookie_file(), "[]", platform::kOwnerReadWrite));
  EXPECT_EQ(read_file(cookie_file()), "[]");
  EXPECT_EQ(mode_of(cookie_file()), 0600u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(data_dir_)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{".cookies"});
}

TEST_F(CookiePersistenceTest, ALaterRequestCancelsASaveThatHasNotBegun) {
  ASSERT_TRUE(loads(data_dir_, *jar_));
  CookieSaver saver(jar_, cookie_file(), pool_.spawner());
  ASSERT_TRUE(jar_->store_response_cookies("https://h.example/", {"a=1; Max-Age=60"}));
  auto first = saver.request_save();
  ASSERT_TRUE(jar_->store_response_cookies("https://h.example/", {"b=2; Max-Age=60"}));
  auto second = saver.request_save();
  ASSERT_TRUE(jar_->store_response_cookies("https://h.example/", {"c=3; Max-Age=60"}));
  auto third = saver.request_save();
  // Cancelling does not take a task out of the pool. All three still run, and the first two merely
  // report false.
  ASSERT_EQ(pool_.tasks.size(), 3u);
  EXPECT_EQ(read_file(cookie_file()), "");  // nothing is written on the storing thread
  pool_.run_all();
  EXPECT_FALSE(first.get());
  EXPECT_FALSE(second.get());
  EXPECT_TRUE(third.get());
  const auto written = parse_cookie_file(read_file(cookie_file()));
  ASSERT_TRUE(written);
  // The third request came after all three stores, so its single write holds every cookie and
  // dropping the earlier saves loses nothing.
  EXPECT_EQ(written->size(), 3u);
}

TEST_F(CookiePersistenceTest, AFailedWriteDropsTheSignalAndTheNextSaveTriesAgain) {
  fs::create_directories(data_dir_.parent_path());
  // A regular file sits at the directory's path, so nothing can be created beneath it and the
  // write has to fail.
  write_file(data_dir_, "a file where the data directory should be");
  CookieSaver saver(jar_, cookie_file(), pool_.spawner());
  ASSERT_TRUE(jar_->store_response_cookies("https://h.example/", {"a=1; Max-Age=60"}));
  auto failed = saver.request_save();
  pool_.run_all();
  EXPECT_FALSE(failed.get());

  // The next save makes the directory again if it has gone.
  fs::remove(data_dir_);
  auto retried = saver.request_save();
  pool_.run_all();
  EXPECT_TRUE(retried.get());
  EXPECT_EQ(mode_of(data_dir_), 0700u);
  EXPECT_EQ(parse_cookie_file(read_file(cookie_file()))->size(), 1u);

  // A directory that is there keeps its mode: a save may be pointed at any
  // directory (the tool's "save PATH"), which is not the saver's to tighten.
  fs::remove_all(data_dir_);
  fs::create_directories(data_dir_);
  ::chmod(data_dir_.c_str(), 0755);
  auto into_existing = saver.request_save();
  pool_.run_all();
  EXPECT_TRUE(into_existing.get());
  EXPECT_EQ(mode_of(data_dir_), 0755u);
  EXPECT_EQ(mode_of(cookie_file()), 0600u);
}

TEST_F(CookiePersistenceTest, TheExitSaveWaitsForTheWriteOnTheBlockingPool) {
  ASSERT_TRUE(loads(data_dir_, *jar_));
  ASSERT_TRUE(jar_->store_response_cookies("https://h.example/", {"a=1; Max-Age=60"}));
  // Set on the pool's thread before the save runs and read after save_and_wait has returned, so
  // the two accesses do not overlap. It is declared before the pool and the saver and so outlives
  // both.
  std::thread::id writer;
  ThreadPool blocking("blocking", 2);
  CookieSaver saver(jar_, cookie_file(), [&](std::function<void()> task) {
    blocking.post([&writer, task = std::move(task)] {
      writer = std::this_thread::get_id();
      task();
    });
  });
  EXPECT_TRUE(saver.save_and_wait());
  EXPECT_NE(writer, std::this_thread::get_id());
  EXPECT_EQ(parse_cookie_file(read_file(cookie_file()))->size(), 1u);
}

TEST_F(CookiePersistenceTest, StartFailsWhenTheDirectoryOrFileCannotBeMade) {
  fs::create_directories(root_);
  // Blocks the first missing level of the path, so the error has to name that level.
  write_file(root_ / "share", "a file where a directory should be");
  const auto no_directory = load_cookie_jar(data_dir_, *jar_);
  ASSERT_FALSE(no_directory);
  EXPECT_NE(no_directory.error().find("share"), std::string::npos) << no_directory.error();

  const fs::path other = root_ / "other";
  fs::create_directories(other / ".cookies");  // a directory where the file should be
  const auto no_file = load_cookie_jar(other, *jar_);
  ASSERT_FALSE(no_file);
  EXPECT_NE(no_file.error().find(".cookies"), std::string::npos) << no_file.error();
}

TEST_F(CookiePersistenceTest, AnOversizedFileLoadsAsAnEmptyJarAndStaysUntouched) {
  fs::create_directories(data_dir_);
  {
    std::ofstream out(cookie_file(), std::ios::binary);
    out << R"([{"raw_cookie":"a=1","path":["/",true],"domain":{"HostOnly":"h.example"},)"
           R"("expires":"SessionEnd"})";
    // Spaces are legal JSON whitespace, so the file is a valid array holding one good cookie and
    // can be refused only for its size.
    const std::string filler(1 << 20, ' ');
    // The comparison includes equality, so one filler more than the limit is written: with a limit
    // of 64 MiB the loop runs 65 times, giving 65 MiB.
    for (std::size_t written = 0; written <= kMaxCookieFileBytes; written += filler.size()) {
      out << filler;
    }
    out << "]";
  }
  const auto size = fs::file_size(cookie_file());
  EXPECT_EQ(refusal(data_dir_, *jar_), "it could not be read whole or is over 64 MiB");
  EXPECT_EQ(jar_->size(), 0u);
  EXPECT_EQ(fs::file_size(cookie_file()), size);
}

TEST_F(CookiePersistenceTest, AResponseOfFiveThousandCookiesLeavesAFileWithinTheLimits) {
  ASSERT_TRUE(loads(data_dir_, *jar_));
  std::vector<std::string> values;
  // Every name is different, c0 to c4999, so no cookie replaces another and only the per-domain
  // limit can reduce the count.
  for (int i = 0; i < 5000; ++i) values.push_back("c" + std::to_string(i) + "=v; Max-Age=3600");
  ASSERT_TRUE(jar_->store_response_cookies("https://api.example/", values));
  CookieSaver saver(jar_, cookie_file(), pool_.spawner());
  auto saved = saver.request_save();
  pool_.run_all();
  ASSERT_TRUE(saved.get());
  EXPECT_EQ(parse_cookie_file(read_file(cookie_file()))->size(), kMaxCookiesPerDomain);

  // The next start loads what was written, and sends it all in one header of
  // a size servers accept.
  CookieJar restarted([this] { return now_; });
  ASSERT_TRUE(loads(data_dir_, restarted));
  EXPECT_EQ(restarted.size(), kMaxCookiesPerDomain);
  EXPECT_LT(restarted.cookie_header_for("https://api.example/").size(), 4096u);
}

TEST_F(CookiePersistenceTest, AFileWithALaterElementThatIsNotACookieLoadsAsAnEmptyJar) {
  fs::create_directories(data_dir_);
  const std::string good =
      R"({"raw_cookie":"a=1","path":["/",true],"domain":{"HostOnly":"h.example"},)"
      R"("expires":"SessionEnd"})";
  // Entries are counted from 1, so the empty object after two good cookies is entry 3. The last
  // case lacks its closing bracket and fails as a whole, with no entry to blame.
  const std::pair<std::string, std::string> cases[] = {
      {"[" + good + "," + good + ",{}]", "entry 3 is not a cookie"},
      {"[" + good + ",1]", "entry 2 is not a cookie"},
      {"[" + good + ",[]]", "entry 2 is not a cookie"},
      {"[" + good + "," + good, "not a JSON array"},
  };
  for (const auto& [text, why] : cases) {
    write_file(cookie_file(), text);
    // A new jar for each case, so a size of zero shows that the good cookies before the bad
    // element were not kept either.
    CookieJar jar([this] { return now_; });
    EXPECT_EQ(refusal(data_dir_, jar), why) << text;
    EXPECT_EQ(jar.size(), 0u) << text;
    EXPECT_EQ(read_file(cookie_file()), text);
  }
}

TEST_F(CookiePersistenceTest, TheTemporaryFileOfASaveCutShortIsGoneAfterTheNextStart) {
  fs::create_directories(data_dir_);
  write_file(cookie_file(), "[]");
  // A save that dies between writing its temporary file and the rename.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The callback ends the child once the temporary file is written and before the rename. _exit
  // skips destructors and exit handlers, so the child neither removes the shared directory nor
  // reports test results. Status 1 would mean the callback was never reached.
  if (child == 0) {
    (void)platform::replace_file_atomically(cookie_file(), std::span<const std::uint8_t>(),
                                            platform::kOwnerReadWrite, [] { ::_exit(0); });
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Names that only look alike stay.
  const std::vector<std::string> unrelated = {".cookies.tmp-12345", ".cookies.tmp-1234567",
                                              "x.cookies.tmp-123456", ".cookies.tmp"};
  for (const std::string& name : unrelated) write_file(data_dir_ / name, "keep");
  // Its name has the same six-character ending as a real leftover, but it is a directory, and the
  // load must leave it alone.
  fs::create_directory(data_dir_ / ".cookies.tmp-dir000");
  const auto names = [this] {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(data_dir_)) {
      out.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so both lists are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  };
  ASSERT_EQ(names().size(), unrelated.size() + 3);  // the file, the leftover, the directory

  // The load does the clean-up: seven names before it, six after, with only the child's temporary
  // file gone.
  ASSERT_TRUE(loads(data_dir_, *jar_));
  std::vector<std::string> expected = unrelated;
  expected.push_back(".cookies");
  expected.push_back(".cookies.tmp-dir000");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
}

}  // namespace
}  // namespace ivz::http
