#include "core/storage/shared_backing.hpp"

#include "core/storage/formatted_error.hpp"

namespace veltrane::storage::detail {

void check_exact_layout(const SynthesisReservation& reservation, StorageSize record) {
  if (!reservation.is_budgeted() || reservation.size() == record) return;
  raise_formatted("{}: reserved ({}, {}), record ({}, {})", kSharedBackingLayoutText,
                  reservation.bytes(), reservation.allocations(), record.bytes, record.allocations);
}

void strong_count_overflow(std::uint64_t count) {
  raise_formatted("{}: {}", kSharedBackingCountOverflowText, count);
}

}  // namespace veltrane::storage::detail
