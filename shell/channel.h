// Ordered host -> page messages. The page creates a channel and passes it in a
// command's arguments as "__CHANNEL__:<id>"; the host sends JSON messages on
// it. Each window has one hub: messages get a per-channel index and leave the
// hub in the order they were sent, drained in batches by the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ivz {

using ChannelId = std::uint32_t;

// JSON text that never throws: invalid UTF-8 in strings is replaced.
std::string to_json_text(const nlohmann::json& value);
std::string to_json_text(const nlohmann::ordered_json& value);

struct ChannelMessage {
  ChannelId channel = 0;
  std::uint64_t index = 0;  // counts from 0 per channel
  std::string json;         // the message, serialised
};

// How many messages a channel had been sent when a command replied: the page
// resolves the reply only after it has handed over that many.
struct ChannelMark {
  ChannelId channel = 0;
  std::uint64_t sent = 0;
  friend bool operator==(const ChannelMark&, const ChannelMark&) = default;
};

class ChannelHub {
 public:
  // `wake` is called, from the sending thread, when messages wait and no
  // drain is scheduled yet; the backend then schedules drain() on its loop.
  explicit ChannelHub(std::function<void()> wake);

  void send(ChannelId channel, const nlohmann::json& message) {
    send_text(channel, to_json_text(message));
  }
  // `json`: the message, already serialised (see Channel::send).
  void send_text(ChannelId channel, std::string json);
  std::uint64_t sent(ChannelId channel) const;

  struct Batch {
    std::vector<ChannelMessage> messages;
    bool more = false;  // the caller must drain again (batch limit reached)
  };
  // Takes waiting messages in send order, up to about `max_bytes` of JSON.
  Batch drain(std::size_t max_bytes);

  // The window is gone: later sends are dropped.
  void close();

 private:
  mutable std::mutex mutex_;
  std::function<void()> wake_;
  std::map<ChannelId, std::uint64_t> sent_;
  std::deque<ChannelMessage> outbox_;
  bool drain_scheduled_ = false;
  bool closed_ = false;
};

// A channel named by the page, as a command sees it.
class Channel {
 public:
  Channel(std::shared_ptr<ChannelHub> hub, ChannelId id) : hub_(std::move(hub)), id_(id) {}
  ChannelId id() const { return id_; }
  // Sends a JSON value as written; an ordered value keeps its key order.
  template <class JsonValue = nlohmann::json>
  void send(const JsonValue& message) const {
    hub_->send_text(id_, to_json_text(message));
  }

 private:
  std::shared_ptr<ChannelHub> hub_;
  ChannelId id_;
};

// The channel id of an argument value "__CHANNEL__:<id>", if it is one.
std::optional<ChannelId> parse_channel_reference(const nlohmann::json& value);

// Every channel named by a top-level value of a command's argument object.
std::vector<ChannelId> channels_in_args(const nlohmann::json& args);

}  // namespace ivz
