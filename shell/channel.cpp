/*
 * Queues channel messages for the page and hands them out in batches. send_text() numbers a
 * message, queues it and calls wake_ if no drain is pending; drain() is then called until it
 * reports no more. One mutex guards the queue, the counters and both flags. The free functions
 * read channel references from arguments and write JSON text.
 */
#include "shell/channel.h"

#include <charconv>
#include <string_view>

namespace ivz {

namespace {
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
}

ChannelHub::ChannelHub(std::function<void()> wake) : wake_(std::move(wake)) {}

void ChannelHub::send_text(ChannelId channel, std::string text) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // Index and queue position are taken under one lock, so the page sees
    // the indices in queue order.
    outbox_.push_back(ChannelMessage{channel, sent_[channel]++, std::move(text)});
    wake = !drain_scheduled_;
    drain_scheduled_ = true;
  }
  // Called after the lock is released, so wake_ may itself call drain().
  if (wake && wake_) wake_();
}

std::uint64_t ChannelHub::sent(ChannelId channel) const {
  std::lock_guard lock(mutex_);
  const auto it = sent_.find(channel);
  return it == sent_.end() ? 0 : it->second;
}

ChannelHub::Batch ChannelHub::drain(std::size_t max_bytes) {
  Batch batch;
  std::lock_guard lock(mutex_);
  std::size_t bytes = 0;
  // The first message goes out whatever its size. With a limit of 100 and sizes 60, 60 and 10, two
  // are taken, 120 bytes, and one stays.
  while (!outbox_.empty() && (batch.messages.empty() || bytes < max_bytes)) {
    bytes += outbox_.front().json.size();
    batch.messages.push_back(std::move(outbox_.front()));
    outbox_.pop_front();
  }
  batch.more = !outbox_.empty();
  // While messages remain the flag stays set and send_text() wakes nobody, so the caller has to
  // drain again.
  drain_scheduled_ = batch.more;
  return batch;
}

void ChannelHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  outbox_.clear();
}

std::optional<ChannelId> parse_channel_reference(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!text.starts_with(kChannelPrefix)) return std::nullopt;
  const std::string_view digits = std::string_view(text).substr(kChannelPrefix.size());
  ChannelId id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The whole rest must be a number: __CHANNEL__:7 gives 7, __CHANNEL__:7x gives nothing.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return id;
}

std::vector<ChannelId> channels_in_args(const nlohmann::json& args) {
  std::vector<ChannelId> channels;
  if (!args.is_object()) return channels;
  for (const auto& [key, value] : args.items()) {
    if (auto id = parse_channel_reference(value)) channels.push_back(*id);
  }
  return channels;
}

std::string to_json_text(const nlohmann::json& value) {
  // Invalid UTF-8 is replaced, where the default would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace ivz
