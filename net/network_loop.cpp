#include "net/network_loop.h"

#include <chrono>
#include <string>
#include <utility>

#include "base/check.h"
#include "base/thread_name.h"

namespace ivz::net::detail {
namespace {

// The longest the thread sleeps in one poll; libcurl wakes it sooner for its
// own timers, and posted commands wake it at once.
constexpr int kLongestWaitMs = 1000;
constexpr std::size_t kNotRunning = TransferState::kNotRunning;

// Codes that mean this client misused libcurl, not that libcurl failed.
bool is_misuse(CURLMcode code) {
  return code == CURLM_BAD_HANDLE || code == CURLM_BAD_EASY_HANDLE || code == CURLM_ADDED_ALREADY ||
         code == CURLM_RECURSIVE_API_CALL || code == CURLM_BAD_FUNCTION_ARGUMENT;
}

void check_use(CURLMcode code) {
  IVZ_CHECK(!is_misuse(code),
            std::string("libcurl refused a multi call: ") + curl_multi_strerror(code));
}

CURLM* make_multi() {
  CURLM* multi = curl_multi_init();
  IVZ_CHECK(multi != nullptr, "libcurl could not make a multi handle");
  // One connection per running transfer (see the header); idle ones are kept.
  const CURLMcode code = curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
  IVZ_CHECK(code == CURLM_OK, "libcurl refused to turn off multiplexing");
  return multi;
}

TransferState& state_of(CURL* easy) {
  char* state = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &state);
  IVZ_CHECK(state != nullptr, "a libcurl transfer without its state");
  return *reinterpret_cast<TransferState*>(state);
}

}  // namespace

void init_libcurl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    IVZ_CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK, "libcurl could not start");
  });
}

NetworkLoop::NetworkLoop() {
  init_libcurl_once();
  multi_ = make_multi();
  thread_ = std::thread([this] {
    set_current_thread_name("network");
    run();
  });
}

NetworkLoop::~NetworkLoop() {
  stop();
  curl_multi_cleanup(multi_);
}

void NetworkLoop::stop() {
  IVZ_CHECK(std::this_thread::get_id() != thread_.get_id(),
            "the network thread cannot stop itself");
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    wake_locked();
  }
  thread_.join();
}

void NetworkLoop::add(std::shared_ptr<TransferState> state) {
  post({Action::kAdd, std::move(state)});
}
void NetworkLoop::cancel(std::shared_ptr<TransferState> state) {
  post({Action::kCancel, std::move(state)});
}
void NetworkLoop::resume(std::shared_ptr<TransferState> state) {
  post({Action::kResume, std::move(state)});
}

void NetworkLoop::post(Command command) {
  std::lock_guard lock(mutex_);
  // Stopped: a cancel or resume has nothing left to act on (every transfer
  // has ended), and the client refuses new transfers.
  if (stopping_) return;
  commands_.push_back(std::move(command));
  wake_locked();
}

void NetworkLoop::wake_locked() {
  commands_posted_.notify_one();
  // When the wake-up fails, the thread sees the command once its poll times
  // out, and renews the handle whose wake-up is broken.
  if (curl_multi_wakeup(multi_) != CURLM_OK) wake_failed_ = true;
}

void NetworkLoop::run() {
  for (;;) {
    std::vector<Command> commands;
    bool stopping = false;
    bool wake_failed = false;
    {
      std::lock_guard lock(mutex_);
      commands.swap(commands_);
      stopping = stopping_;
      wake_failed = std::exchange(wake_failed_, false);
    }
    if (wake_failed) renew_multi(CURLM_WAKEUP_FAILURE);
    for (auto& command : commands) apply(command);
    if (stopping) break;
    drive();
  }
  // The client is going away: whatever still runs ends now.
  while (!running_.empty()) {
    auto state = detach(*running_.back());
    deliver_end(*state, CURLE_ABORTED_BY_CALLBACK);
  }
}

void NetworkLoop::drive() {
  int still_running = 0;
  if (const CURLMcode code = curl_multi_perform(multi_, &still_running); code != CURLM_OK) {
    renew_multi(code);
    return;
  }
  collect_finished();
  if (const CURLMcode code = curl_multi_poll(multi_, nullptr, 0, kLongestWaitMs, nullptr);
      code != CURLM_OK) {
    renew_multi(code);
    // A poll that keeps failing must not make the thread spin: the next
    // turn waits for a command, or for the longest poll.
    std::unique_lock lock(mutex_);
    commands_posted_.wait_for(lock, std::chrono::milliseconds(kLongestWaitMs),
                              [this] { return !commands_.empty() || stopping_; });
  }
}

void NetworkLoop::apply(Command& command) {
  TransferState& state = *command.state;
  switch (command.action) {
    case Action::kAdd:
      start(command.state);
      return;
    case Action::kCancel:
      if (state.loop_slot != kNotRunning) detach(state);
      return;
    case Action::kResume:
      if (state.loop_slot != kNotRunning) continue_paused(state);
      return;
  }
}

void NetworkLoop::start(const std::shared_ptr<TransferState>& state) {
  const CURLMcode code = curl_multi_add_handle(multi_, state->easy);
  check_use(code);
  if (code != CURLM_OK) {
    deliver_end(*state, CURLE_FAILED_INIT, curl_multi_strerror(code));
    return;
  }
  state->loop_slot = running_.size();
  running_.push_back(state);
}

void NetworkLoop::continue_paused(TransferState& state) {
  // Unpausing hands libcurl's held-back data to the transfer at once; if
  // that fails, the transfer cannot go on.
  const CURLcode code = curl_easy_pause(state.easy, CURLPAUSE_CONT);
  if (code == CURLE_OK) return;
  auto owner = detach(state);
  deliver_end(*owner, code);
}

void NetworkLoop::collect_finished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    // The message belongs to the handle: read it before the handle goes.
    const CURLcode code = message->data.result;
    auto owner = detach(state_of(message->easy_handle));
    deliver_end(*owner, code);
  }
}

std::shared_ptr<TransferState> NetworkLoop::detach(TransferState& state) {
  check_use(curl_multi_remove_handle(multi_, state.easy));
  return take_slot(state);
}

std::shared_ptr<TransferState> NetworkLoop::take_slot(TransferState& state) {
  const std::size_t slot = state.loop_slot;
  IVZ_CHECK(slot < running_.size() && running_[slot].get() == &state,
            "a transfer that is not in its slot");
  auto owner = std::move(running_[slot]);
  if (slot + 1 != running_.size()) {
    running_[slot] = std::move(running_.back());
    running_[slot]->loop_slot = slot;
  }
  running_.pop_back();
  state.loop_slot = kNotRunning;
  return owner;
}

void NetworkLoop::renew_multi(CURLMcode failure) {
  check_use(failure);
  // The old handle cannot drive its transfers any more: each fails with the
  // text for where it stopped, and a fresh handle serves what comes next.
  std::vector<std::shared_ptr<TransferState>> failed;
  failed.reserve(running_.size());
  while (!running_.empty()) {
    TransferState& state = *running_.back();
    // The handle is broken: what it answers no longer matters.
    curl_multi_remove_handle(multi_, state.easy);
    failed.push_back(take_slot(state));
  }
  CURLM* old = nullptr;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(multi_, make_multi());
  }
  curl_multi_cleanup(old);
  const std::string detail = std::string("libcurl failed: ") + curl_multi_strerror(failure);
  for (auto& state : failed) deliver_end(*state, CURLE_RECV_ERROR, detail);
}

}  // namespace ivz::net::detail
