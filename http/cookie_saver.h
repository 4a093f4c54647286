// Saving the jar to its file in the background: one save slot, in which a new
// save request cancels an earlier one that has not begun writing, so a burst
// of responses writes the file once or twice rather than once per response.
// The snapshot, the JSON text and the write all run on the blocking pool,
// never on the thread that stored the cookies.
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>

#include "http/cookie_jar.h"

namespace ivz::http {

class CookieSaver {
 public:
  // Runs a task on the blocking pool (TaskRuntime::spawn_blocking).
  using Spawner = std::function<void(std::function<void()>)>;

  CookieSaver(std::shared_ptr<const CookieJar> jar, std::filesystem::path file, Spawner spawner);

  // Starts a save of the jar's persistent cookies as they are when the write
  // begins (creating the file's directory, mode 0700, if it has gone). The signal is true once the
  // file has been replaced; false when the save was superseded by a later request before it began,
  // or failed (a failed write is otherwise silent: the next save tries again).
  std::future<bool> request_save();

  // The exit path: starts a save and blocks until its signal.
  bool save_and_wait();

  // From now on no save writes the file (each signal is false at once): the
  // file holds what the jar could not load, which stays the user's until
  // this client ends. The jar goes on in memory.
  void leave_file_untouched();

  const std::filesystem::path& file() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ivz::http
