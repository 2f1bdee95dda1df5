// The scheduler's pending entries: a min-heap keyed by (frame, submission
// order) in storage allocated once for the channel's capacity.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/synth/engine/schedule/schedule_channel.hpp"

namespace veltrane::synth {

class PendingHeap {
 public:
  explicit PendingHeap(std::uint64_t capacity);

  std::uint64_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::uint64_t capacity() const noexcept { return capacity_; }
  const ScheduledEntry& at(std::uint64_t position) const noexcept { return entries_[position]; }
  const ScheduledEntry& root() const noexcept { return entries_[0]; }

  // The channel's in-flight count keeps the heap within its capacity; passing
  // it is an internal error.
  void push(const ScheduledEntry& entry);
  // Nothing when `position` is not below the size.
  std::optional<ScheduledEntry> remove_at(std::uint64_t position) noexcept;
  void clear() noexcept { size_ = 0; }

  // Whether the root is visited next by the heap sweep.
  bool root_toggle = true;

 private:
  void move_up(std::uint64_t position) noexcept;
  void move_down(std::uint64_t position) noexcept;

  std::uint64_t capacity_;
  std::uint64_t size_ = 0;
  std::unique_ptr<ScheduledEntry[]> entries_;
};

}  // namespace veltrane::synth
