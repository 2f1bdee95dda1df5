/*
 * Raises the internal errors of shared backings, putting the offending numbers after each fixed
 * text.
 */
#include "core/storage/shared_backing.hpp"

#include "core/base/internal_error_format.hpp"

namespace veltrane::storage::detail {

void check_exact_layout(const SynthesisReservation& reservation, StorageSize record) {
  // An unbudgeted reservation passes whatever its size; a budgeted one must match exactly, so (64,
  // 2) fails against a record of (64, 1).
  if (!reservation.is_budgeted() || reservation.size() == record) return;
  base::internal_error_format("{}: reserved ({}, {}), record ({}, {})", kSharedBackingLayoutText,
                              reservation.bytes(), reservation.allocations(), record.bytes,
                              record.allocations);
}

void strong_count_overflow(std::uint64_t count) {
  base::internal_error_format("{}: {}", kSharedBackingCountOverflowText, count);
}

}  // namespace veltrane::storage::detail
