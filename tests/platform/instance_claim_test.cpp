// The claim of a data directory: one holder, later starts handed over to it,
// a holder that is ending waited for, and nothing left blocking after SIGKILL.
#include "platform/instance_claim.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace ivz::platform {
namespace {

namespace fs = std::filesystem;

class InstanceClaimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ivz-claim-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A claim that must be taken, counting the later starts it answers.
  InstanceClaim take(const fs::path& directory, std::atomic<int>& asked, bool answer = true) {
    auto claim = InstanceClaim::claim_or_hand_over(directory, [&asked, answer] {
      ++asked;
      return answer;
    });
    EXPECT_TRUE(claim.ok()) << claim.error();
    EXPECT_TRUE(claim.ok() && claim->has_value());
    return std::move(**claim);
  }
  // A later start: true when it was handed over.
  bool handed_over(const fs::path& directory) {
    auto claim = InstanceClaim::claim_or_hand_over(directory, [] { return true; });
    EXPECT_TRUE(claim.ok()) << claim.error();
    return claim.ok() && !claim->has_value();
  }

  fs::path root_;
};

TEST_F(InstanceClaimTest, ALaterStartIsHandedOverToTheHolderWhichIsAskedToPresent) {
  std::atomic<int> asked = 0;
  InstanceClaim first = take(root_, asked);
  EXPECT_TRUE(handed_over(root_));
  EXPECT_TRUE(handed_over(root_));
  EXPECT_EQ(asked, 2);
}

TEST_F(InstanceClaimTest, OtherDirectoriesAreClaimedSideBySide) {
  const fs::path deep = root_ / std::string(100, 'd') / std::string(60, 'e');
  fs::create_directories(deep);  // longer than a socket address holds
  std::atomic<int> asked_a = 0;
  std::atomic<int> asked_b = 0;
  InstanceClaim a = take(root_, asked_a);
  InstanceClaim b = take(deep, asked_b);
  EXPECT_TRUE(handed_over(deep));
  EXPECT_EQ(asked_a, 0);
  EXPECT_EQ(asked_b, 1);
}

TEST_F(InstanceClaimTest, AReleasedClaimIsFreeForTheNextStart) {
  std::atomic<int> asked = 0;
  InstanceClaim first = take(root_, asked);
  first.release();
  InstanceClaim second = take(root_, asked);
  EXPECT_TRUE(handed_over(root_));
  EXPECT_EQ(asked, 1);
}

TEST_F(InstanceClaimTest, AHolderThatIsEndingIsWaitedForThenTheClaimIsTaken) {
  std::atomic<int> asked = 0;
  std::promise<void> was_asked;
  auto first = InstanceClaim::claim_or_hand_over(root_, [&] {
    if (++asked == 1) was_asked.set_value();
    return false;  // ending: its exit hooks run
  });
  ASSERT_TRUE(first.ok() && first->has_value());
  auto later = std::async(std::launch::async, [this] {
    return InstanceClaim::claim_or_hand_over(root_, [] { return true; });
  });
  was_asked.get_future().wait();
  (*first)->release();
  auto claim = later.get();
  ASSERT_TRUE(claim.ok()) << claim.error();
  EXPECT_TRUE(claim->has_value());
}

TEST_F(InstanceClaimTest, AHolderKilledWithSigkillLeavesNothingThatBlocks) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto claim = InstanceClaim::claim_or_hand_over(root_, [] { return true; });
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
  std::atomic<int> asked = 0;
  InstanceClaim next = take(root_, asked);
  EXPECT_TRUE(handed_over(root_));
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace ivz::platform
