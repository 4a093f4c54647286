// One client per user and data directory. The first start claims the data
// directory for the life of its process and listens for later starts; a
// later start asks the holder to present its window and ends. The claim is
// released by the system whatever way the process ends (a crash and SIGKILL
// included), so nothing left behind blocks the next start.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/result.h"

namespace ivz::platform {

class InstanceClaim {
 public:
  // Answers a later start: true when the holder's window will be presented;
  // false when the holder is ending, and the later start should wait for
  // the claim and run itself.
  using PresentRequest = std::function<bool()>;

  // Takes the claim on `directory` (which must exist) and listens for later
  // starts, which `present` answers on a thread of the claim's own. When
  // another process holds the claim, asks it to present its window and
  // returns nothing once it has agreed; when the holder is ending, waits for
  // its end and takes the claim. An error when neither can be done.
  static Result<std::optional<InstanceClaim>> claim_or_hand_over(
      const std::filesystem::path& directory, PresentRequest present);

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
