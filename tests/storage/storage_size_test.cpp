/*
 * Checks the arithmetic on a storage size, a pair of bytes and allocations: sums and array costs
 * must come out exact up to the top of the 64-bit range, and fail with CapacityOverflow beyond it.
 */
#include "core/storage/storage_size.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace veltrane::storage {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

struct SumCase {
  std::string name;
  std::vector<StorageSize> addends;
  tl::expected<StorageSize, StorageLayoutError> expected;
};

TEST(StorageSizeTest, SumsCheckEachFieldForOverflow) {
  const std::vector<SumCase> cases = {
      {"empty", {}, StorageSize{0, 0}},
      {"plain", {{3, 1}, {5, 2}, {0, 0}}, StorageSize{8, 3}},
      {"exactly at the top", {{kMax - 1, kMax}, {1, 0}}, StorageSize{kMax, kMax}},
      {"bytes overflow", {{kMax, 0}, {1, 0}}, tl::unexpected(StorageLayoutError::CapacityOverflow)},
      {"allocations overflow",
       {{0, kMax}, {0, 1}},
       tl::unexpected(StorageLayoutError::CapacityOverflow)},
      // The first overflow ends the sum, even if a later addend would "wrap back".
      {"overflow is final",
       {{kMax, 0}, {1, 0}, {0, 0}},
       tl::unexpected(StorageLayoutError::CapacityOverflow)},
  };
  for (const SumCase& c : cases) {
    EXPECT_EQ(checked_sum(c.addends), c.expected) << c.name;
    // Rows with two addends also go through checked_add, so the pairwise form has to agree with
    // the list form, errors included.
    if (c.addends.size() == 2) {
      EXPECT_EQ(checked_add(c.addends[0], c.addends[1]), c.expected) << c.name;
    }
  }
}

TEST(StorageSizeTest, ArrayCostsItsBytesInOneAllocationAndEmptyCostsNothing) {
  EXPECT_EQ(array_storage_size<double>(0), StorageSize{});
  EXPECT_EQ(array_storage_size<double>(5), (StorageSize{40, 1}));
  EXPECT_EQ(array_storage_size<char>(kMax), (StorageSize{kMax, 1}));
  // kMax / 8 is 2^61 - 1, so one element more asks for 2^61 * 8 = 2^64 bytes, one past the largest
  // value. The line below takes the largest count that still fits.
  EXPECT_EQ(array_storage_size(kMax / 8 + 1, 8),
            tl::unexpected(StorageLayoutError::CapacityOverflow));
  EXPECT_EQ(array_storage_size(kMax / 8, 8), (StorageSize{kMax / 8 * 8, 1}));
}

}  // namespace
}  // namespace veltrane::storage
