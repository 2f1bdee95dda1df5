/*
 * Checks the byte form of an MPE input spec, both that a written record reads back equal and that
 * the reader refuses bad ones. A record is five bytes: the first three fields in order, then the
 * lower and the upper member count.
 */
#include "core/synth/engine/mpe/mpe_input_spec.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veltrane::synth {
namespace {

TEST(MpeInputSpecRecord, RoundTripsFiveBytes) {
  const MpeInputSpec spec{3, 1, 2, MpeZones{9, 5}};
  binary::DocumentBuffer out;
  ASSERT_TRUE(write_mpe_input_spec(spec, out));
  EXPECT_EQ(out.bytes(), (std::vector<std::uint8_t>{3, 1, 2, 9, 5}));
  binary::DocumentCursor in(out.bytes());
  const auto read = read_mpe_input_spec(in);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, spec);
  EXPECT_TRUE(in.empty());
}

TEST(MpeInputSpecRecord, RefusesBadRecords) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool accepted;
  };
  // Each zone in use spends one of the 16 channels on its manager, so one zone alone may have 15
  // members and two together at most 14: 7 + 7 passes, 8 + 7 does not.
  const Case cases[] = {
      {"truncated", {0, 1, 2, 3}, false},         {"empty", {}, false},
      {"lower 15 alone", {0, 1, 2, 15, 0}, true}, {"upper 15 alone", {0, 1, 2, 0, 15}, true},
      {"lower 16", {0, 1, 2, 16, 0}, false},      {"sum 14", {0, 1, 2, 7, 7}, true},
      {"sum 15", {0, 1, 2, 8, 7}, false},         {"upper 16", {0, 1, 2, 0, 16}, false},
  };
  for (const Case& c : cases) {
    binary::DocumentCursor in(c.bytes);
    const auto read = read_mpe_input_spec(in);
    EXPECT_EQ(read.has_value(), c.accepted) << c.name;
    if (!read) {
      EXPECT_EQ(read.error(), binary::CodecError::Invalid) << c.name;
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
