// Reaches behind the storage handles' invariants, to show what happens when
// they are broken.
#pragma once

#include <cstdint>
#include <memory>

#include "core/storage/shared_backing.hpp"
#include "core/storage/synthesis_budget.hpp"

namespace veltrane::storage {

struct SynthesisReservationTestAccess {
  // A reservation the budget never granted (a duplicate of one it did).
  static SynthesisReservation forge(std::shared_ptr<SynthesisBudget> budget, StorageSize size) {
    return SynthesisReservation(std::move(budget), size);
  }
};

struct SharedBackingTestAccess {
  template <class Payload>
  static void set_strong_count(const SharedBacking<Payload>& handle, std::uint64_t count) {
    handle.record_->strong.store(count);
  }
};

}  // namespace veltrane::storage
