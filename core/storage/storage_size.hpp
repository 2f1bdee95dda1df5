// Amounts of synthesis storage (bytes and separate allocations) and their
// overflow-checked sums, from which every structure's reservation is planned.
// Everything here is plain arithmetic and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <tl/expected.hpp>

namespace veltrane::storage {

// An amount of storage.
struct StorageSize {
  std::uint64_t bytes = 0;
  // The number of separate heap allocations the bytes come in.
  std::uint64_t allocations = 0;

  friend bool operator==(const StorageSize&, const StorageSize&) = default;
};

// The fixed limits of one budget.
struct ResourceLimits {
  std::uint64_t maximum_bytes = 0;
  std::uint64_t maximum_allocations = 0;

  friend bool operator==(const ResourceLimits&, const ResourceLimits&) = default;
};

// Why storage cannot be sized or carved; the values are stored numbers.
enum class StorageLayoutError : std::uint8_t {
  // The storage does not match the shape it is meant to have (wrong budget,
  // too little held).
  InvalidShape = 0,
  // A byte or allocation count overflowed 64 bits.
  CapacityOverflow = 1,
};

// The limits every budget creator in the system passes: 512 MiB in at most
// one million allocations.
inline constexpr ResourceLimits kSynthesisBudgetLimits{536870912, 1000000};

// Field-by-field sum, bytes first; either overflow is `CapacityOverflow`.
constexpr tl::expected<StorageSize, StorageLayoutError> checked_add(StorageSize total,
                                                                    StorageSize addend) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (addend.bytes > kMax - total.bytes)
    return tl::unexpected(StorageLayoutError::CapacityOverflow);
  if (addend.allocations > kMax - total.allocations) {
    return tl::unexpected(StorageLayoutError::CapacityOverflow);
  }
  return StorageSize{total.bytes + addend.bytes, total.allocations + addend.allocations};
}

// Sums in order; the first overflow ends the sum.
constexpr tl::expected<StorageSize, StorageLayoutError> checked_sum(
    std::span<const StorageSize> sizes) noexcept {
  StorageSize total;
  for (const StorageSize& size : sizes) {
    auto next = checked_add(total, size);
    if (!next) return next;
    total = *next;
  }
  return total;
}
constexpr tl::expected<StorageSize, StorageLayoutError> checked_sum(
    std::initializer_list<StorageSize> sizes) noexcept {
  return checked_sum(std::span<const StorageSize>(sizes.begin(), sizes.size()));
}

// The cost of an array of `count` elements of `element_bytes` each: the
// bytes in one allocation, and nothing at all for an empty array.
constexpr tl::expected<StorageSize, StorageLayoutError> array_storage_size(
    std::uint64_t count, std::uint64_t element_bytes) noexcept {
  if (count == 0 || element_bytes == 0) return StorageSize{};
  if (count > std::numeric_limits<std::uint64_t>::max() / element_bytes) {
    return tl::unexpected(StorageLayoutError::CapacityOverflow);
  }
  return StorageSize{count * element_bytes, 1};
}

// The cost of an array of `count` elements of type `Element`, exactly what
// `fill_exact` (exact_array.hpp) allocates for it.
template <class Element>
constexpr tl::expected<StorageSize, StorageLayoutError> array_storage_size(
    std::uint64_t count) noexcept {
  return array_storage_size(count, sizeof(Element));
}

}  // namespace veltrane::storage
