/*
 * Takes one more reference by adding first, then undoes the add and raises an error at the limit.
 */
#include "core/sync/shared_count.hpp"

#include "core/base/internal_error.hpp"

namespace veltrane::sync {

void SharedCount::retain() {
  const std::uint64_t before = count_.fetch_add(1, std::memory_order_relaxed);
  if (before >= kMaxReferences) {
    count_.fetch_sub(1, std::memory_order_relaxed);
    base::internal_error("shared reference count overflow");
  }
}

}  // namespace veltrane::sync
