// The claim of a data directory: one holder, later starts handed over to it,
// a holder that is ending waited for, nothing left blocking after SIGKILL,
// and no peer, however slow or insistent, able to hold up a start or stall
// the holder's window.
#include "platform/instance_claim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ivz::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only a fault reaches it.
constexpr auto kEventLimit = 30s;

// An in-process holder's side: what it was asked and how it answers. It
// outlives the claim that calls it.
class Holder {
 public:
  explicit Holder(bool ending = false, bool stalled = false)
      : ending_(ending), stalled_(stalled) {}

  InstanceClaim::Presenter presenter() {
    return {.ending = [this] { return told_ending(); },
            .present = [this](std::function<void()> done) { posted(std::move(done)); }};
  }
  int presents() {
    std::lock_guard lock(mutex_);
    return presents_;
  }
  // Waits until `count` later starts were told "ending".
  bool wait_for_endings(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kEventLimit, [&] { return endings_ >= count; });
  }
  // A stalled main loop catching up: the presents kept run.
  void run_kept_presents() {
    std::vector<std::function<void()>> kept;
    {
      std::lock_guard lock(mutex_);
      kept.swap(kept_);
    }
    for (auto& done : kept) done();
  }

 private:
  bool told_ending() {
    std::lock_guard lock(mutex_);
    if (ending_) ++endings_;
    changed_.notify_all();
    return ending_;
  }
  void posted(std::function<void()> done) {
    {
      std::lock_guard lock(mutex_);
      ++presents_;
      if (stalled_) kept_.push_back(std::move(done));
    }
    if (!stalled_) done();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const bool ending_;
  const bool stalled_;
  int presents_ = 0;
  int endings_ = 0;
  std::vector<std::function<void()>> kept_;
};

InstanceClaim::Presenter always_presents() {
  return {.ending = [] { return false; }, .present = [](std::function<void()> done) { done(); }};
}

// A peer on the holder's socket, speaking as it likes.
class Peer {
 public:
  // Connected by `give_up`, or not at all.
  Peer(const fs::path& directory, std::chrono::steady_clock::time_point give_up) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (directory / ".instance.socket").string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Tried again while the holder's queue of connections is full, within
    // the event limit.
    while (!connected_ && std::chrono::steady_clock::now() < give_up) {
      connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
      if (!connected_ && errno != EAGAIN) break;
      if (!connected_) std::this_thread::sleep_for(10ms);
    }
    ::fcntl(fd_, F_SETFL, 0);  // blocking from here on
  }
  explicit Peer(const fs::path& directory)
      : Peer(directory, std::chrono::steady_clock::now() + kEventLimit) {}
  ~Peer() {
    trickle_.request_stop();
    if (trickle_.joinable()) trickle_.join();
    ::close(fd_);
  }

  bool connected() const { return connected_; }
  bool send(std::string_view text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Sends `text` one byte every `pause`, on a thread of its own, until the
  // holder hangs up.
  void trickle(std::string text, std::chrono::milliseconds pause) {
    trickle_ = std::jthread([this, text, pause](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any wake;
      for (std::size_t i = 0; !stop.stop_requested(); i = (i + 1) % text.size()) {
        if (!send(std::string_view(text).substr(i, 1))) return;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, pause, [] { return false; });
      }
    });
  }
  // Everything the holder sent until it hung up; nothing when it did not
  // within the event limit.
  std::optional<std::string> until_hung_up() {
    std::string received;
    const auto give_up = std::chrono::steady_clock::now() + kEventLimit;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up - std::chrono::steady_clock::now());
      pollfd watched{fd_, POLLIN, 0};
      if (left <= 0ms || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) return {};
      char buffer[64];
      const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (got <= 0) return received;
      received.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // The holder has neither answered nor hung up.
  bool open_and_unanswered() {
    char byte = 0;
    return ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::jthread trickle_;
};

// A start in a process of its own. It reports through a pipe: 'c' when it
// took the claim, 'h' when it was handed over, 'e' on an error, 'p' for each
// present it posts, 'n' for each later start it tells it is ending. Holding
// the claim, it releases it and ends when told so.
class StartProcess {
 public:
  StartProcess(const fs::path& directory, bool ending) {
    int reports[2];
    int commands[2];
    if (::pipe(reports) != 0 || ::pipe(commands) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(reports[0]);
      ::close(commands[1]);
      run(directory, ending, reports[1], commands[0]);
    }
    ::close(reports[1]);
    ::close(commands[0]);
    reports_ = reports[0];
    commands_ = commands[1];
  }
  ~StartProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(reports_);
    ::close(commands_);
  }

  bool started() const { return pid_ > 0; }
  // Its next report; nothing when it has ended or does not report within the
  // event limit.
  std::optional<char> next_report() {
    pollfd watched{reports_, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(kEventLimit).count())) <= 0) {
      return {};
    }
    char report = 0;
    if (::read(reports_, &report, 1) != 1) return {};
    return report;
  }
  // Tells a holder to release its claim and end.
  void release() { (void)!::write(commands_, "r", 1); }
  // Its exit status once it has ended (its reports read to their end); -1
  // when it does not end within the event limit.
  int exit_status() {
    while (next_report()) {
    }
    pollfd watched{reports_, POLLIN, 0};
    if (::poll(&watched, 1, 0) == 0) return -1;  // still reporting: it did not end
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  [[noreturn]] static void run(const fs::path& directory, bool ending, int reports, int commands) {
    auto report = [reports](char what) { (void)!::write(reports, &what, 1); };
    InstanceClaim::Presenter presenter{
        .ending = [ending, report] {
          if (ending) report('n');
          return ending;
        },
        .present = [report](std::function<void()> done) {
          report('p');
          done();
        }};
    auto claim = InstanceClaim::claim_or_hand_over(directory, std::move(presenter));
    if (!claim.ok()) report('e');
    if (!claim.ok()) ::_exit(2);
    if (!claim->has_value()) report('h');
    if (!claim->has_value()) ::_exit(0);
    report('c');
    char command = 0;
    (void)!::read(commands, &command, 1);
    (*claim)->release();
    ::_exit(0);
  }

  pid_t pid_ = -1;
  int reports_ = -1;
  int commands_ = -1;
  bool reaped_ = false;
};

class InstanceClaimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ivz-claim-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A claim that must be taken.
  InstanceClaim take(const fs::path& directory, Holder& holder, InstanceClaim::Limits limits = {}) {
    auto claim = InstanceClaim::claim_or_hand_over(directory, holder.presenter(), limits);
    EXPECT_TRUE(claim.ok()) << claim.error();
    EXPECT_TRUE(claim.ok() && claim->has_value());
    return std::move(**claim);
  }
  // A later start: true when it was handed over.
  bool handed_over(const fs::path& directory) {
    auto claim = InstanceClaim::claim_or_hand_over(directory, always_presents());
    EXPECT_TRUE(claim.ok()) << claim.error();
    return claim.ok() && !claim->has_value();
  }

  fs::path root_;
};

TEST_F(InstanceClaimTest, ALaterStartIsHandedOverToTheHolderWhichIsAskedToPresent) {
  Holder holder;
  InstanceClaim first = take(root_, holder);
  EXPECT_TRUE(handed_over(root_));
  EXPECT_TRUE(handed_over(root_));
  EXPECT_EQ(holder.presents(), 2);
}

TEST_F(InstanceClaimTest, OtherDirectoriesAreClaimedSideBySide) {
  const fs::path deep = root_ / std::string(100, 'd') / std::string(60, 'e');
  fs::create_directories(deep);  // longer than a socket address holds
  Holder holder_a;
  Holder holder_b;
  InstanceClaim a = take(root_, holder_a);
  InstanceClaim b = take(deep, holder_b);
  EXPECT_TRUE(handed_over(deep));
  EXPECT_EQ(holder_a.presents(), 0);
  EXPECT_EQ(holder_b.presents(), 1);
}

TEST_F(InstanceClaimTest, AReleasedClaimIsFreeForTheNextStart) {
  Holder holder;
  InstanceClaim first = take(root_, holder);
  first.release();
  InstanceClaim second = take(root_, holder);
  EXPECT_TRUE(handed_over(root_));
  EXPECT_EQ(holder.presents(), 1);
}

TEST_F(InstanceClaimTest, AHolderThatIsEndingIsWaitedForThenTheClaimIsTaken) {
  Holder ending(/*ending=*/true);
  InstanceClaim first = take(root_, ending);
  auto later = std::async(std::launch::async, [this] {
    return InstanceClaim::claim_or_hand_over(root_, always_presents());
  });
  ASSERT_TRUE(ending.wait_for_endings(1));
  first.release();
  auto claim = later.get();
  ASSERT_TRUE(claim.ok()) << claim.error();
  EXPECT_TRUE(claim->has_value());
}

// The review's case: a double-click while the client closes. Both starts
// are told "ending"; one becomes the holder, the other is handed over to it
// and ends, rather than waiting for the lock through the new holder's life.
TEST_F(InstanceClaimTest, TwoStartsDuringAnExitEndWithExactlyOneClient) {
  StartProcess closing(root_, /*ending=*/true);
  ASSERT_TRUE(closing.started());
  ASSERT_EQ(closing.next_report(), 'c');
  StartProcess a(root_, false);
  StartProcess b(root_, false);
  ASSERT_TRUE(a.started() && b.started());
  ASSERT_EQ(closing.next_report(), 'n');
  ASSERT_EQ(closing.next_report(), 'n');
  closing.release();
  EXPECT_EQ(closing.exit_status(), 0);

  // The handed-over start reports 'h' and ends. The new holder reports its
  // claim and the other start's present, in either order: its listener
  // serves from the moment it holds the claim, before the claim returns.
  const std::optional<char> first_of_a = a.next_report();
  const std::optional<char> first_of_b = b.next_report();
  ASSERT_TRUE(first_of_a && first_of_b) << "a start neither took the claim nor was handed over";
  ASSERT_TRUE((*first_of_a == 'h') != (*first_of_b == 'h'))
      << "exactly one start is handed over; a: " << *first_of_a << ", b: " << *first_of_b;
  StartProcess& holder = *first_of_a == 'h' ? b : a;
  StartProcess& handed = *first_of_a == 'h' ? a : b;
  const char first_of_holder = *first_of_a == 'h' ? *first_of_b : *first_of_a;
  const std::optional<char> second_of_holder = holder.next_report();
  ASSERT_TRUE(second_of_holder.has_value());
  const std::multiset<char> holder_reports{first_of_holder, *second_of_holder};
  EXPECT_EQ(holder_reports, (std::multiset<char>{'c', 'p'}));
  EXPECT_EQ(handed.exit_status(), 0);
  holder.release();
  EXPECT_EQ(holder.exit_status(), 0);
}

// The review's slow peers: each stays connected, unanswered, through the
// later start, which is handed over all the same. The holder's message limit
// is lengthened so that the peers outlast the start on any machine; the
// default limit (and more peers than are served at once) is the last row.
struct SlowPeers {
  const char* name;
  int idle;
  int trickling;
  bool default_limits;
};
constexpr SlowPeers kSlowPeers[] = {
    {"an idle peer", 1, 0, false},
    {"a peer sending one byte every few seconds", 0, 1, false},
    {"several idle peers", 4, 0, false},
    {"idle and trickling peers together", 3, 2, false},
    {"more idle peers than are served at once, default limits", 100, 0, true},
};

TEST_F(InstanceClaimTest, SlowPeersDelayNoStart) {
  for (const SlowPeers& row : kSlowPeers) {
    SCOPED_TRACE(row.name);
    const fs::path directory = root_ / std::to_string(&row - kSlowPeers);
    fs::create_directory(directory);
    InstanceClaim::Limits limits;
    if (!row.default_limits) limits.message = 10min;
    Holder holder;
    InstanceClaim claim = take(directory, holder, limits);
    std::vector<std::unique_ptr<Peer>> peers;
    const auto give_up = std::chrono::steady_clock::now() + kEventLimit;
    for (int i = 0; i < row.idle + row.trickling; ++i) {
      peers.push_back(std::make_unique<Peer>(directory, give_up));
      ASSERT_TRUE(peers.back()->connected());
      if (i >= row.idle) peers.back()->trickle("present", 3s);
    }
    EXPECT_TRUE(handed_over(directory));
    EXPECT_EQ(holder.presents(), 1);
    if (row.default_limits) continue;
    for (const auto& peer : peers) EXPECT_TRUE(peer->open_and_unanswered());
  }
}

// The message limit is for the whole message: a peer that sends its words a
// byte at a time, each byte well within the limit, is cut off unanswered.
TEST_F(InstanceClaimTest, APeerSlowerThanTheMessageLimitIsCutOffUnanswered) {
  Holder holder;
  InstanceClaim claim = take(root_, holder, {.message = 1s});
  Peer peer(root_);
  ASSERT_TRUE(peer.connected());
  peer.trickle("present\n", 500ms);
  EXPECT_EQ(peer.until_hung_up(), std::optional<std::string>(""));
  EXPECT_EQ(holder.presents(), 0);
}

// A flood of later starts while the holder's main loop is busy: one present
// is posted; the next only once that one has run.
TEST_F(InstanceClaimTest, AFloodOfPresentsPostsOneAtATime) {
  Holder stalled(/*ending=*/false, /*stalled=*/true);
  InstanceClaim claim = take(root_, stalled);
  auto ask = [this] {
    Peer peer(root_);
    return peer.connected() && peer.send("present\n") && peer.until_hung_up() == "presented\n";
  };
  std::vector<std::future<int>> askers;
  for (int i = 0; i < 4; ++i) {
    askers.push_back(std::async(std::launch::async, [&] {
      int answered = 0;
      for (int j = 0; j < 250; ++j) answered += ask() ? 1 : 0;
      return answered;
    }));
  }
  int answered = 0;
  for (auto& asker : askers) answered += asker.get();
  EXPECT_EQ(answered, 1000);
  EXPECT_EQ(stalled.presents(), 1);
  stalled.run_kept_presents();
  EXPECT_TRUE(ask());
  EXPECT_EQ(stalled.presents(), 2);
}

TEST_F(InstanceClaimTest, AHolderKilledWithSigkillLeavesNothingThatBlocks) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto claim = InstanceClaim::claim_or_hand_over(root_, always_presents());
    const char byte = claim.ok() && claim->has_value() ? 'y' : 'n';
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(byte, 'y');
  EXPECT_TRUE(handed_over(root_));  // the child holds it
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Its socket file is still there; its lock went with it.
  EXPECT_TRUE(fs::exists(root_ / ".instance.socket"));
  Holder holder;
  InstanceClaim next = take(root_, holder);
  EXPECT_TRUE(handed_over(root_));
  EXPECT_EQ(holder.presents(), 1);
}

}  // namespace
}  // namespace ivz::platform
