// How far the audio thread has come with the sessions the owner admitted,
// readable from any thread without a lock. The audio thread writes the
// installed and last rendered numbers under a sequence counter; the control
// side stores the latest admitted number on its own, so readers check it
// separately.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/synth_host/host_state/transport.hpp"

namespace veltrane::synth_host {

class SessionStatusCell {
 public:
  // A new cell has its first session admitted and installed, none rendered.
  explicit SessionStatusCell(std::uint64_t identity, std::uint64_t first_session = 1) noexcept
      : identity_(identity), latest_admitted_(first_session), installed_(first_session) {}
  SessionStatusCell(const SessionStatusCell&) = delete;
  SessionStatusCell& operator=(const SessionStatusCell&) = delete;

  std::uint64_t identity() const noexcept { return identity_; }

  // Control side only.
  void admit(std::uint64_t number) noexcept {
    latest_admitted_.store(number, std::memory_order_release);
  }

 private:
  friend void session_status_publish_rendered(SessionStatusCell& cell, std::uint64_t number,
                                              bool rendered) noexcept;
  friend SessionStatus session_status_snapshot(const SessionStatusCell& cell) noexcept;

  const std::uint64_t identity_;
  std::atomic<std::uint64_t> latest_admitted_;
  std::atomic<std::uint64_t> sequence_{0};  // odd while the audio thread writes
  std::atomic<std::uint64_t> installed_;
  std::atomic<std::uint64_t> last_rendered_{0};  // 0: none
};

// Audio thread, at the end of every processed block; `rendered` when the
// block rendered at least one frame.
void session_status_publish_rendered(SessionStatusCell& cell, std::uint64_t number,
                                     bool rendered) noexcept;

// Any thread; spins only while a publication is in progress.
SessionStatus session_status_snapshot(const SessionStatusCell& cell) noexcept;

enum class RevisionProgress : std::uint8_t {
  Pending = 0,
  Installed = 1,
  Rendered = 2,
  Superseded = 3,
  Ahead = 4,
  Foreign = 5,
};

RevisionProgress session_status_classify(const SessionStatus& status, std::uint64_t identity,
                                         std::uint64_t number) noexcept;

}  // namespace veltrane::synth_host
