/*
 * Covers channels, the path by which a command sends messages to the page beside its reply. A
 * channel arrives as a reference string in the arguments; sends go into the window's ChannelHub,
 * which numbers them per channel, wakes its consumer and hands them out through drain(). The last
 * test joins these parts in an app and checks that a reply is marked with the number of messages
 * sent before it.
 */
#include "shell/channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "shell/command_call.h"
#include "shell_test_support.h"

namespace ivz {
namespace {

TEST(ChannelReference, ReadsOnlyTheExactForm) {
  // The id must fill the rest of the string as an unsigned 32-bit decimal. 4294967295 is the
  // largest accepted, and 4294967296 gives nullopt rather than wrapping to 0.
  const struct {
    nlohmann::json value;
    std::optional<ChannelId> expected;
  } cases[] = {
      {"__CHANNEL__:7", 7},
      {"__CHANNEL__:0", 0},
      {"__CHANNEL__:4294967295", 4294967295u},
      {"__CHANNEL__:4294967296", std::nullopt},
      {"__CHANNEL__:", std::nullopt},
      {"__CHANNEL__:7x", std::nullopt},
      {"__CHANNEL__:-1", std::nullopt},
      {"__channel__:7", std::nullopt},
      {7, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_channel_reference(c.value), c.expected) << c.value;
  // `rid` holds a plain number and is skipped. The matcher ignores order, so the test does not fix
  // the order in which ids are found.
  EXPECT_THAT(channels_in_args({{"onEvent", "__CHANNEL__:3"}, {"rid", 1}, {"b", "__CHANNEL__:9"}}),
              ::testing::UnorderedElementsAre(3u, 9u));
}

TEST(ChannelHub, IndexesPerChannelAndWakesOncePerDrain) {
  int wakes = 0;
  ChannelHub hub([&] { ++wakes; });
  hub.send(1, "a");
  hub.send(2, {{"n", 1}});
  hub.send(1, "b");
  // Three sends before the first drain cause one wake; the next wake comes with the first send
  // after the queue was emptied.
  EXPECT_EQ(wakes, 1);
  const auto batch = hub.drain(1 << 20);
  EXPECT_FALSE(batch.more);
  ASSERT_EQ(batch.messages.size(), 3u);
  const std::tuple<ChannelId, std::uint64_t, std::string> expected[] = {
      {1, 0, "\"a\""}, {2, 0, R"({"n":1})"}, {1, 1, "\"b\""}};
  // Indexes count per channel, while the batch keeps the order of sending across channels: the
  // third message is index 1 of channel 1.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(
        std::tie(batch.messages[i].channel, batch.messages[i].index, batch.messages[i].json),
        std::tie(std::get<0>(expected[i]), std::get<1>(expected[i]), std::get<2>(expected[i])));
  }
  // The counts survive the drain, so numbering continues instead of starting again at 0.
  EXPECT_EQ(hub.sent(1), 2u);
  EXPECT_EQ(hub.sent(2), 1u);
  EXPECT_EQ(hub.sent(3), 0u);
  hub.send(1, "c");
  EXPECT_EQ(wakes, 2);
}

TEST(ChannelHub, DrainsLargeBurstsInBatchesWithoutLosingOrder) {
  int wakes = 0;
  ChannelHub hub([&] { ++wakes; });
  const std::string payload(1000, 'x');
  // As quoted JSON each message takes 1002 bytes, about 1 MB in total, so a limit of 64 KiB needs
  // roughly sixteen drains.
  for (int i = 0; i < 1000; ++i) hub.send(5, payload);
  std::uint64_t next = 0;
  int batches = 0;
  for (;;) {
    auto batch = hub.drain(64 * 1024);
    ++batches;
    for (const auto& message : batch.messages) EXPECT_EQ(message.index, next++);
    if (!batch.more) break;
  }
  EXPECT_EQ(next, 1000u);
  EXPECT_GT(batches, 10);
  // Leftover messages cause no further wake, so a consumer must go on draining until `more` is
  // false or the rest stays queued.
  EXPECT_EQ(wakes, 1);
  // A single message larger than the limit still goes out.
  hub.send(5, std::string(10000, 'y'));
  EXPECT_EQ(hub.drain(10).messages.size(), 1u);
}

TEST(ChannelHub, KeepsEachSendersOrderUnderConcurrency) {
  ChannelHub hub([] {});
  constexpr int kSenders = 4, kMessages = 2000;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&hub, s] {
      // All four threads share channel 1, so they compete for the same run of indexes.
      for (int i = 0; i < kMessages; ++i) hub.send(1, {{"s", s}, {"i", i}});
    });
  }
  // Joining first means a single drain without a practical limit sees all 8000 messages.
  for (auto& t : senders) t.join();
  const auto batch = hub.drain(SIZE_MAX);
  ASSERT_EQ(batch.messages.size(), std::size_t{kSenders * kMessages});
  std::map<int, int> last;
  for (std::size_t k = 0; k < batch.messages.size(); ++k) {
    // Position and index must agree, which holds only if numbering and queuing happen as one step
    // under contention.
    EXPECT_EQ(batch.messages[k].index, k);
    const auto message = nlohmann::json::parse(batch.messages[k].json);
    const int s = message["s"], i = message["i"];
    // A sender's first message must carry 0 and each later one exactly one more than its last, so
    // both loss and reordering show up.
    EXPECT_EQ(i, last.contains(s) ? last[s] + 1 : 0);
    last[s] = i;
  }
}

TEST(ChannelHub, DropsMessagesOnceClosed) {
  ChannelHub hub([] {});
  hub.send(1, "before");
  hub.close();
  hub.send(1, "after");
  // Closing also discards what was already queued: "before" is gone as well as "after".
  EXPECT_TRUE(hub.drain(1024).messages.empty());
}

TEST(ChannelHub, NeverThrowsOnInvalidText) {
  ChannelHub hub([] {});
  // The bytes ff and fe are not valid UTF-8, on which the JSON library's dump() throws by default.
  // The message must still go out as acceptable JSON.
  hub.send(1, std::string("\xff\xfe bad", 6));
  const auto batch = hub.drain(1024);
  ASSERT_EQ(batch.messages.size(), 1u);
  EXPECT_TRUE(nlohmann::json::accept(batch.messages[0].json));
}

// A progress-reporting command: sends events, then replies.
class Progress : public Service {
 public:
  Progress() {
    add_command("download_and_install", [](const CommandCall& call) -> CommandResult {
      // On a bad reference this returns the error as the command's result, before anything is
      // sent.
      IVZ_TRY(channel, call.channel("onEvent"));
      channel.send({{"event", "Started"}});
      for (int i = 0; i < 3; ++i) channel.send({{"event", "Progress"}, {"chunkLength", i}});
      channel.send({{"event", "Finished"}});
      return Reply(nlohmann::json());
    });
  }
};

TEST(Channels, AReplyCarriesHowManyMessagesItsCommandSentBeforeIt) {
  AppBuilder builder;
  builder.register_service("updater", std::make_unique<Progress>());
  auto app = testing::make_app(std::move(builder));
  std::vector<std::string> events;  // what reached the "page", in order
  std::shared_ptr<WindowContext> window;
  window = app->add_window("main", "main", [] {});
  const auto reply = testing::call(*app, window, "plugin:updater|download_and_install",
                                   {.body = R"({"rid":1,"onEvent":"__CHANNEL__:4"})"});
  ASSERT_TRUE(reply.result.ok());
  // The mark pairs channel 4 with 5 messages: one Started, three Progress and one Finished. The
  // page can use such a count to tell whether it has received everything that precedes the reply.
  EXPECT_THAT(reply.marks, ::testing::ElementsAre(ChannelMark{4, 5}));
  // Every message the mark counts was already queued, in order.
  const auto batch = window->channels()->drain(SIZE_MAX);
  ASSERT_EQ(batch.messages.size(), 5u);
  EXPECT_EQ(batch.messages.front().json, R"({"event":"Started"})");
  EXPECT_EQ(batch.messages.back().json, R"({"event":"Finished"})");
  EXPECT_EQ(batch.messages.back().index, 4u);

  const auto missing = testing::call(*app, window, "plugin:updater|download_and_install",
                                     {.body = R"({"rid":1,"onEvent":5})"});
  EXPECT_EQ(missing.result.error(),
            "invalid args `onEvent` for command `download_and_install`: expected a channel "
            "reference \"__CHANNEL__:<id>\"");
}

}  // namespace
}  // namespace ivz
