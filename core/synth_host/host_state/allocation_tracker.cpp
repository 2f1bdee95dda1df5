/*
 * Converts between reservation counters, which hold the next identity to hand out, and stored
 * watermarks, which hold the last one handed out, so the two differ by one. A table of member
 * pointer pairs drives both directions for the kinds with plain counters; macros are handled apart
 * because the low ones live in a bit mask. Deriving a history cannot be refused, while building
 * reservations validates the history first.
 */
#include "core/synth_host/host_state/allocation_tracker.hpp"

#include <algorithm>
#include <optional>

#include "core/synth_host/host_state/allocations.hpp"

namespace veltrane::synth_host {
namespace {

using TrackedWatermark = std::optional<std::uint32_t> AllocationHistory::*;
using TrackedCounter = std::uint64_t sound::Reservations::*;

struct TrackedKind {
  TrackedWatermark watermark;
  TrackedCounter next;
};

constexpr TrackedKind kTrackedKinds[] = {
    {&AllocationHistory::maximum_node, &sound::Reservations::maximum_node},
    {&AllocationHistory::maximum_effect, &sound::Reservations::maximum_effect},
    {&AllocationHistory::maximum_sample, &sound::Reservations::maximum_sample},
    {&AllocationHistory::maximum_spectrum, &sound::Reservations::maximum_spectrum},
    {&AllocationHistory::maximum_wavetable, &sound::Reservations::maximum_wavetable},
};

// The last identity before `next`, when one at or above `first` was handed
// out; an exhausted counter (2^32) gives the largest identity.
std::optional<std::uint32_t> tracker_last_identity(std::uint64_t next, std::uint64_t first) {
  if (next <= first) return std::nullopt;
  // The cap comes before the subtraction so that the result fits 32 bits: a next of 42 gives 41.
  return static_cast<std::uint32_t>(std::min(next, sound::kIdentityLimit) - 1);
}

}  // namespace

AllocationHistory allocation_history_derive(const sound::Reservations& tracker) {
  AllocationHistory history;
  for (const TrackedKind& kind : kTrackedKinds) {
    // Counting from 1 leaves identity 0 out: a counter still at 1 gives an absent watermark, not a
    // 0 that validation would refuse.
    history.*kind.watermark = tracker_last_identity(tracker.*kind.next, 1);
  }
  history.maximum_macro = tracker_last_identity(tracker.maximum_macro, sound::kFirstCountedMacro);
  for (std::uint32_t macro = 0; macro < kTrackedMacroCount; ++macro) {
    // Walking the bits upwards yields the rising list that validation demands; mask 0b101 gives
    // macros 0 and 2.
    if ((tracker.legacy_macros & (1u << macro)) != 0) history.macros.push_back(macro);
  }
  return history;
}

HostResult<sound::Reservations> allocation_tracker_from_history(const AllocationHistory& history) {
  if (auto valid = allocation_history_validate(history); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  sound::Reservations tracker = sound::default_reservations();
  for (const TrackedKind& kind : kTrackedKinds) {
    if (const auto maximum = history.*kind.watermark) {
      // Widening before the addition turns watermark 4294967295 into 2^32 instead of wrapping to
      // 0. The maximum keeps a default counter that is already higher.
      tracker.*kind.next = std::max<std::uint64_t>(tracker.*kind.next, std::uint64_t{*maximum} + 1);
    }
  }
  for (const std::uint32_t macro : history.macros) {
    tracker.legacy_macros = static_cast<std::uint8_t>(tracker.legacy_macros | (1u << macro));
  }
  // Validation keeps `maximum_macro` above the tracked identities.
  if (history.maximum_macro) {
    tracker.maximum_macro =
        std::max<std::uint64_t>(tracker.maximum_macro, std::uint64_t{*history.maximum_macro} + 1);
  }
  return tracker;
}

}  // namespace veltrane::synth_host
