// The synthesis memory budget and the reservations held from it: every byte
// and allocation that programs, assets and voices keep while audio runs is
// reserved here in advance and given back exactly once.
//
// Threads: reserving, releasing and destroying a live budgeted reservation
// take the budget's lock (and may free the budget), so they run off the audio
// thread; releasing inside an `AudioThreadScope` is an internal error. Moving
// and reading reservations, `transfer_synthesis_reservation` and
// `split_synthesis_reservation` take no lock and allocate nothing, so they may
// run on the audio thread. Audio code hands a reservation it no longer needs
// back through a `RetireSlot` (retire_slot.hpp).
#pragma once

#include <memory>
#include <string_view>
#include <tl/expected.hpp>

#include "core/storage/storage_error.hpp"
#include "core/storage/storage_size.hpp"

namespace veltrane::storage {

inline constexpr std::string_view kReleasedExactlyOnceText =
    "each synthesis reservation is released exactly once";
inline constexpr std::string_view kReservationOnAudioThreadText =
    "a synthesis reservation cannot be released on the audio thread";

class SynthesisReservation;

// One budget, always shared: it lives until the last budget handle and the
// last reservation taken from it are gone. Its lock guards only the
// check-and-update of the two totals and is never held while taking another.
// The lock and the totals live in the source file, so that this header (which
// much of the synthesis code includes) stays free of <mutex>.
class SynthesisBudget {
 public:
  SynthesisBudget(const SynthesisBudget&) = delete;
  SynthesisBudget& operator=(const SynthesisBudget&) = delete;

  ResourceLimits limits() const noexcept { return limits_; }
  // The totals held by all live reservations (takes the lock).
  StorageSize retained() const;

 private:
  // Only `new_synthesis_budget` makes budgets, as part of a larger record.
  friend struct SynthesisBudgetRecord;
  explicit SynthesisBudget(ResourceLimits limits) noexcept : limits_(limits) {}
  ~SynthesisBudget() = default;

  const ResourceLimits limits_;
};

// A new budget with retained totals zero.
std::shared_ptr<SynthesisBudget> new_synthesis_budget(ResourceLimits limits);

// An amount held from a budget (or an unbudgeted amount that accounts for
// nothing). Move-only; its destructor gives a budgeted amount back. A moved-
// from reservation is unbudgeted and empty.
class SynthesisReservation {
 public:
  // Unbudgeted and empty.
  SynthesisReservation() noexcept = default;
  // An unbudgeted reservation of `size`, for building without a budget.
  static SynthesisReservation unbudgeted(StorageSize size) noexcept;

  SynthesisReservation(SynthesisReservation&& other) noexcept;
  // Gives back what this held, then takes over `other`.
  SynthesisReservation& operator=(SynthesisReservation&& other) noexcept;
  SynthesisReservation(const SynthesisReservation&) = delete;
  SynthesisReservation& operator=(const SynthesisReservation&) = delete;
  // Gives a budgeted amount back; a broken invariant here (given back twice,
  // or on the audio thread) cannot unwind out of a destructor, so it ends the
  // program with the internal error's text.
  ~SynthesisReservation();

  StorageSize size() const noexcept { return size_; }
  std::uint64_t bytes() const noexcept { return size_.bytes; }
  std::uint64_t allocations() const noexcept { return size_.allocations; }
  bool is_budgeted() const noexcept { return budget_ != nullptr; }
  const std::shared_ptr<SynthesisBudget>& budget() const noexcept { return budget_; }
  // Both reservations come from the same budget object (or neither has one).
  bool same_budget(const SynthesisReservation& other) const noexcept {
    return budget_ == other.budget_;
  }

 private:
  friend tl::expected<SynthesisReservation, SynthesisReservationError>
  try_reserve_synthesis_resources(const std::shared_ptr<SynthesisBudget>& budget, StorageSize size);
  friend void release_synthesis_reservation(SynthesisReservation&& reservation);
  friend tl::expected<void, StorageLayoutError> transfer_synthesis_reservation(
      SynthesisReservation& source, SynthesisReservation& target, StorageSize amount) noexcept;
  friend tl::expected<SynthesisReservation, StorageLayoutError> split_synthesis_reservation(
      SynthesisReservation& source, StorageSize part);
  // Tests forge reservations the budget never granted, to reach the
  // exactly-once check.
  friend struct SynthesisReservationTestAccess;

  SynthesisReservation(std::shared_ptr<SynthesisBudget> budget, StorageSize size) noexcept
      : budget_(std::move(budget)), size_(size) {}

  // Gives the amount back and leaves this unbudgeted and empty. Refused
  // (leaving this untouched) on the audio thread.
  void release();

  std::shared_ptr<SynthesisBudget> budget_;
  StorageSize size_;
};

// Reserves `size` from `budget` in one step: an overflowing total is
// `Layout(CapacityOverflow)` (bytes checked before allocations, both before
// the limits), a total above either limit (inclusive) is `LimitExceeded` with
// the totals before the request. A failure holds nothing.
tl::expected<SynthesisReservation, SynthesisReservationError> try_reserve_synthesis_resources(
    const std::shared_ptr<SynthesisBudget>& budget, StorageSize size);

// Gives the reservation's amount back now rather than at destruction. Giving
// back more than the budget holds raises "each synthesis reservation is
// released exactly once" with the totals unchanged.
void release_synthesis_reservation(SynthesisReservation&& reservation);

// Moves `amount` from `source` to `target`, which must share one budget
// (`InvalidShape` otherwise, or when the source holds too little;
// `CapacityOverflow` when the target would overflow). Nothing changes on
// failure; the budget's totals never change. Takes no lock.
tl::expected<void, StorageLayoutError> transfer_synthesis_reservation(SynthesisReservation& source,
                                                                      SynthesisReservation& target,
                                                                      StorageSize amount) noexcept;

// Moves `part` off `source` into a new reservation on the same budget
// (`InvalidShape` when the source holds too little). Takes no lock.
tl::expected<SynthesisReservation, StorageLayoutError> split_synthesis_reservation(
    SynthesisReservation& source, StorageSize part);

}  // namespace veltrane::storage
