/*
 * Pins the wording of the storage errors in two forms, a plain sentence for display and a
 * structured one for debugging. Both the wide SynthesisStorageError and the narrower
 * SynthesisReservationError are covered, together with the conversion from the second to the
 * first. The texts are compared literally, so changing a message means changing it here as well.
 */
#include "core/storage/storage_error.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane::storage {
namespace {

struct TextCase {
  // Can hold any of the alternatives in the table, so each row is written with the plain
  // alternative and converts on its own.
  SynthesisStorageError error;
  std::string display;
  std::string debug;
};

TEST(StorageErrorTest, DisplayAndDebugForms) {
  // Six different numbers, so two swapped fields would change the debug text.
  const LimitExceeded limit{{1, 2}, {3, 4}, {5, 6}};
  const std::vector<TextCase> cases = {
      {StorageLayoutError::InvalidShape,
       "synthesis storage does not match a valid construction shape", "Layout(InvalidShape)"},
      {StorageLayoutError::CapacityOverflow,
       "synthesis storage exceeds an addressable allocation layout", "Layout(CapacityOverflow)"},
      {limit, "synthesis memory budget exceeded",
       "LimitExceeded { required: StorageSize { bytes: 1, allocations: 2 }, retained: "
       "StorageSize { bytes: 3, allocations: 4 }, limits: ResourceLimits { maximum_bytes: 5, "
       "maximum_allocations: 6 } }"},
      {UnsupportedInstrument{}, "this instrument has no admitted synthesis storage layout",
       "UnsupportedInstrument"},
      {UnadmittedAssets{}, "prepared source payloads have not been admitted to this resource pool",
       "UnadmittedAssets"},
      {UnadmittedPreparation{},
       "compiled patch and document have not been admitted to this resource pool",
       "UnadmittedPreparation"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(error_text(c.error), c.display);
    // Formatting with fmt must give the same text as `error_text`, so the two routes cannot drift
    // apart.
    EXPECT_EQ(fmt::format("{}", c.error), c.display);
    EXPECT_EQ(debug_text(c.error), c.debug);
  }
}

TEST(StorageErrorTest, ReservationErrorsKeepTheirTextsAndConvertUnchanged) {
  const SynthesisReservationError layout{StorageLayoutError::CapacityOverflow};
  // 7 bytes required against a limit of 6, with nothing retained yet.
  const SynthesisReservationError limit{LimitExceeded{{7, 0}, {0, 0}, {6, 9}}};
  EXPECT_EQ(fmt::format("{}", layout),
            "synthesis storage exceeds an addressable allocation layout");
  EXPECT_EQ(fmt::format("{}", limit), "synthesis memory budget exceeded");
  EXPECT_EQ(debug_text(layout), "Layout(CapacityOverflow)");
  // Converting must keep both the alternative and its values: the result equals an error built
  // directly from the same contents. The limit case below checks this for all six numbers.
  EXPECT_EQ(SynthesisStorageError(layout),
            SynthesisStorageError(StorageLayoutError::CapacityOverflow));
  EXPECT_EQ(SynthesisStorageError(limit),
            SynthesisStorageError(LimitExceeded{{7, 0}, {0, 0}, {6, 9}}));
  EXPECT_EQ(fmt::format("{}", StorageLayoutError::InvalidShape),
            "synthesis storage does not match a valid construction shape");
  // The largest 64-bit value must print in full as an unsigned number; read as signed it would
  // appear as -1.
  EXPECT_EQ(debug_text(StorageSize{0, 18446744073709551615u}),
            "StorageSize { bytes: 0, allocations: 18446744073709551615 }");
}

}  // namespace
}  // namespace veltrane::storage
