// One client per user and data directory. The first start claims the data
// directory for the life of its process and listens for later starts; a
// later start asks the holder to present its window and ends. The claim is
// released by the system whatever way the process ends (a crash and SIGKILL
// included), so nothing left behind blocks the next start. Every wait of a
// start has a limit: a start always ends in a client, a hand-over or an
// error.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/result.h"

namespace ivz::platform {

class InstanceClaim {
 public:
  // How the holder answers later starts; both are called on the claim's own
  // thread.
  struct Presenter {
    // True once the holder is ending (its exit hooks run): a later start is
    // told so and waits for the claim, or for the holder after this one.
    std::function<bool()> ending;
    // Posts a present (raise and focus) of the holder's windows and calls
    // `done`, from any thread, once it has run. The claim posts one at a
    // time: later starts that ask meanwhile are served by the one on its
    // way, so a flood of them cannot stall the window.
    std::function<void(std::function<void()> done)> present;
  };

  // The claim's tunables, all in one place. The defaults suit a desktop; a
  // test may choose others so that its outcome does not hang on the speed of
  // the machine.
  struct Limits {
    // A later start's whole message, from its connection on: a peer that is
    // slower is cut off, so that it delays no other.
    std::chrono::milliseconds message{1500};
    // Connections the holder serves at once; more wait to be accepted until
    // one ends, at the latest after `message`.
    std::size_t connections = 64;
    // The holder's answer, from the later start's connection on.
    std::chrono::milliseconds answer{5000};
    // A holder that neither answers nor ends for this long is broken.
    std::chrono::milliseconds silent_holder{30000};
    // A holder that answers "ending" but keeps the claim this long has hung
    // in its exit hooks.
    std::chrono::milliseconds ending_holder{60000};
    // Between two tries at the claim.
    std::chrono::milliseconds retry{20};
  };

  // Takes the claim on `directory` (which must exist) and listens for later
  // starts, which `presenter` answers. When another process holds the claim,
  // asks it to present its window and returns nothing once it has agreed;
  // while the holder is ending, keeps trying until either the claim is free
  // (it is taken) or a new holder answers (the start is handed over to it).
  // An error when neither happens within `limits`.
  static Result<std::optional<InstanceClaim>> claim_or_hand_over(
      const std::filesystem::path& directory, Presenter presenter, Limits limits);
  // The same with the default limits.
  static Result<std::optional<InstanceClaim>> claim_or_hand_over(
      const std::filesystem::path& directory, Presenter presenter);

  InstanceClaim(InstanceClaim&&) noexcept;
  InstanceClaim& operator=(InstanceClaim&&) noexcept;
  ~InstanceClaim();  // releases

  // Stops listening and gives the claim up: a process started from here on
  // (the restart after an update) can take it.
  void release();

 private:
  struct State;
  explicit InstanceClaim(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ivz::platform
