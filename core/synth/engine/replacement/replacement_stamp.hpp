// What the engine sees of a recorded replacement: the recording that holds
// it, its number there, and whether the audio thread has committed it. The
// recording stamps identity and sequence once, before the replacement is
// shared; afterwards only the committed flag changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace veltrane::synth {

class ReplacementStamp {
 public:
  // A new replacement is committed until a recording stores it.
  ReplacementStamp() = default;
  ReplacementStamp(const ReplacementStamp&) = delete;
  ReplacementStamp& operator=(const ReplacementStamp&) = delete;

  std::uint64_t recording_identity() const noexcept {
    return identity_.load(std::memory_order_acquire);
  }
  std::uint64_t sequence() const noexcept { return sequence_.load(std::memory_order_acquire); }
  bool committed() const noexcept { return committed_.load(std::memory_order_acquire); }

  // The recording, under its lock, before anyone else holds the replacement.
  void stamp_recorded(std::uint64_t identity, std::uint64_t sequence) noexcept {
    identity_.store(identity, std::memory_order_release);
    sequence_.store(sequence, std::memory_order_release);
    committed_.store(false, std::memory_order_release);
  }
  // The audio thread, when it installs the replacement.
  void mark_committed() noexcept { committed_.store(true, std::memory_order_release); }

 private:
  std::atomic<std::uint64_t> identity_{0};
  std::atomic<std::uint64_t> sequence_{0};
  std::atomic<bool> committed_{true};
};

// The snapshot a replacement was recorded as, held whole (it is built above
// the engine) so that it lives as long as the replacement, and its stamp,
// which the commit marks.
struct ReplacementSnapshot;
struct StampedSnapshot {
  std::shared_ptr<const ReplacementSnapshot> snapshot;
  ReplacementStamp* stamp = nullptr;

  explicit operator bool() const noexcept { return stamp != nullptr; }
};

}  // namespace veltrane::synth
