#include "http/cookie_saver.h"

#include <cstdint>
#include <mutex>
#include <system_error>

#include "http/cookie_file.h"
#include "http/cookie_file_io.h"
#include "platform/files.h"

namespace ivz::http {

// Shared with the tasks, which may outlive the saver on the pool.
struct CookieSaver::State {
  std::shared_ptr<const CookieJar> jar;
  std::filesystem::path file;
  Spawner spawner;

  std::mutex slot_mutex;
  std::uint64_t latest_request = 0;  // the task in the slot
  bool file_untouchable = false;

  // Held for the whole write, so that writes never overlap and the file ends
  // with the newest snapshot.
  std::mutex write_mutex;

  bool superseded(std::uint64_t request) {
    std::lock_guard lock(slot_mutex);
    return request != latest_request;
  }

  bool run(std::uint64_t request) {
    std::lock_guard write_lock(write_mutex);
    // Cancelled: a later request took the slot before this one began.
    if (superseded(request)) return false;
    // The jar's lock is held only while it copies its cookies.
    const auto text = serialize_cookie_file(jar->persistent_cookies());
    if (!text) return false;
    // The directory made at start may have been removed since; one that is
    // there keeps its mode (it may be any directory the tool was given).
    std::error_code ignored;
    if (file.has_parent_path() && !std::filesystem::is_directory(file.parent_path(), ignored) &&
        !create_private_directories(file.parent_path())) {
      return false;
    }
    return platform::replace_file_atomically(file, *text, platform::kOwnerReadWrite).ok();
  }
};

CookieSaver::CookieSaver(std::shared_ptr<const CookieJar> jar, std::filesystem::path file,
                         Spawner spawner)
    : state_(std::make_shared<State>()) {
  state_->jar = std::move(jar);
  state_->file = std::move(file);
  state_->spawner = std::move(spawner);
}

std::future<bool> CookieSaver::request_save() {
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> signal = done->get_future();
  std::uint64_t request = 0;
  {
    std::lock_guard lock(state_->slot_mutex);
    if (state_->file_untouchable) {
      done->set_value(false);
      return signal;
    }
    request = ++state_->latest_request;
  }
  state_->spawner([state = state_, request, done] { done->set_value(state->run(request)); });
  return signal;
}

void CookieSaver::leave_file_untouched() {
  std::lock_guard lock(state_->slot_mutex);
  state_->file_untouchable = true;
  // A save already in the slot no longer runs either.
  ++state_->latest_request;
}

bool CookieSaver::save_and_wait() { return request_save().get(); }

const std::filesystem::path& CookieSaver::file() const { return state_->file; }

}  // namespace ivz::http
