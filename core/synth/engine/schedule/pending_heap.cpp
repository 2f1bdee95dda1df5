/*
 * Keeps the earliest entry at index 0 of an array-backed binary heap, where the children of i sit
 * at 2i+1 and 2i+2. push and remove_at change one slot and then restore the order along a single
 * path, without allocating.
 */
#include "core/synth/engine/schedule/pending_heap.hpp"

#include <utility>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {
namespace {

// Orders are unique, so no two keys are equal.
bool before(const ScheduledEntry& a, const ScheduledEntry& b) noexcept {
  return a.frame != b.frame ? a.frame < b.frame : a.order < b.order;
}

}  // namespace

PendingHeap::PendingHeap(std::uint64_t capacity)
    : capacity_(capacity), entries_(std::make_unique<ScheduledEntry[]>(capacity)) {}

void PendingHeap::push(const ScheduledEntry& entry) {
  base::ensure(size_ < capacity_, "pending command heap stays within the channel capacity");
  entries_[size_] = entry;
  move_up(size_++);
}

std::optional<ScheduledEntry> PendingHeap::remove_at(std::uint64_t position) noexcept {
  if (position >= size_) return std::nullopt;
  ScheduledEntry taken = entries_[position];
  --size_;
  if (position != size_) {
    entries_[position] = entries_[size_];
    // The last entry may come from another branch and be earlier than the hole's parent. With
    // frames 1, 10, 2, 11, 12, 3, removing index 3 puts 3 under 10, so it has to rise.
    if (position > 0 && before(entries_[position], entries_[(position - 1) / 2])) {
      move_up(position);
    } else {
      move_down(position);
    }
  }
  return taken;
}

void PendingHeap::move_up(std::uint64_t position) noexcept {
  while (position > 0) {
    const std::uint64_t parent = (position - 1) / 2;
    if (!before(entries_[position], entries_[parent])) break;
    std::swap(entries_[position], entries_[parent]);
    position = parent;
  }
}

void PendingHeap::move_down(std::uint64_t position) noexcept {
  for (;;) {
    const std::uint64_t left = 2 * position + 1;
    if (left >= size_) break;
    const std::uint64_t right = left + 1;
    // Taking the earlier child keeps its sibling correctly ordered below it after the swap.
    const std::uint64_t child =
        right < size_ && before(entries_[right], entries_[left]) ? right : left;
    if (!before(entries_[child], entries_[position])) break;
    std::swap(entries_[position], entries_[child]);
    position = child;
  }
}

}  // namespace veltrane::synth
