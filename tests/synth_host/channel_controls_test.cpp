/*
 * Pins down how channel controls are numbered, stored and turned into semitones. A control has a
 * parameter id, a control slot and a cell in a table of 64-bit patterns indexed by channel and
 * then kind, and the tests check that these agree at the edges of their ranges. Values enter the
 * table as normalized doubles through one setter, and the bend in semitones is worked out from two
 * of the stored cells.
 */
#include "core/synth_host/host_state/channel_controls.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace veltrane::synth_host {
namespace {

using Kind = ChannelControlKind;

TEST(ChannelControls, NumberingAtTheRangeEdges) {
  struct Case {
    std::uint32_t id;
    std::optional<ChannelControlAddress> by_id;
    std::optional<std::uint32_t> slot;
  };
  // Five kinds for each of 16 channels give 80 ids, laid out as 65536 + 5 * channel + kind, so
  // channel 15 with kind 4 is 65615. Ids up to 1023 are their own slot, but id 1024 has none,
  // although slot 1024 exists. Ids from 0x11000 have a slot without being a channel control.
  const Case cases[] = {
      {65536, ChannelControlAddress{Kind::PitchBend, 0}, 1024},
      {65615, ChannelControlAddress{Kind::BendRange, 15}, 1103},
      {65616, std::nullopt, std::nullopt},
      {65535, std::nullopt, std::nullopt},
      {1024, std::nullopt, std::nullopt},
      {1023, std::nullopt, 1023},
      {0, std::nullopt, 0},
      {0x11000, std::nullopt, 1104},
      {0x1100F, std::nullopt, 1119},
      {0x11010, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(channel_control_from_parameter_id(c.id), c.by_id);
    EXPECT_EQ(control_slot_from_parameter_id(c.id), c.slot);
    if (c.by_id) {
      EXPECT_EQ(channel_control_parameter_id(c.by_id->kind, c.by_id->channel), c.id);
    }
  }
  struct SlotCase {
    std::uint32_t slot;
    std::optional<ChannelControlAddress> address;
  };
  const SlotCase slots[] = {
      {1024, ChannelControlAddress{Kind::PitchBend, 0}},
      {1103, ChannelControlAddress{Kind::BendRange, 15}},
      {1030, ChannelControlAddress{Kind::ChannelPressure, 1}},
      {1104, std::nullopt},
      {1023, std::nullopt},
  };
  for (const SlotCase& c : slots) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(channel_control_from_control_slot(c.slot), c.address);
  }
}

TEST(ChannelControls, BendInSemitones) {
  struct Case {
    double bend;
    double range;  // normalized; negative: the default
    float semitones;
  };
  // The result is (2 * bend - 1) * range * 120. The default range is 1/60, or 2 semitones, so a
  // bend of 0.0 gives -2.
  const Case cases[] = {{0.0, -1, -2.0f}, {1.0, -1, 2.0f}, {0.5, -1, 0.0f}, {1.0, 1.0, 120.0f}};
  for (const Case& c : cases) {
    ChannelControls table = channel_controls_default();
    ASSERT_TRUE(channel_control_set_normalized(table, Kind::PitchBend, 3, c.bend));
    if (c.range >= 0) {
      ASSERT_TRUE(channel_control_set_normalized(table, Kind::BendRange, 3, c.range));
    }
    EXPECT_EQ(channel_performance_controls(table, 3).bend_semitones, c.semitones);
  }
}

TEST(ChannelControls, SetAcceptsOnlyFiniteValuesInTheUnitRange) {
  const double above_one = std::nextafter(1.0, 2.0);
  struct Case {
    double value;
    bool accepted;
  };
  const Case cases[] = {{1.0, true},
                        {0.0, true},
                        {-0.0, true},
                        {above_one, false},
                        {-1e-300, false},
                        {std::numeric_limits<double>::quiet_NaN(), false},
                        {std::numeric_limits<double>::infinity(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ChannelControls table = channel_controls_default();
    const ChannelControls before = table;
    auto set = channel_control_set_normalized(table, Kind::Timbre, 9, c.value);
    EXPECT_EQ(static_cast<bool>(set), c.accepted);
    if (c.accepted) {
      // Comparing bits rather than doubles shows that an accepted -0.0 keeps its sign.
      EXPECT_EQ(table.bits[9][3], std::bit_cast<std::uint64_t>(c.value));
    } else {
      EXPECT_EQ(set.error().invalid_text(), "invalid normalized channel control");
      EXPECT_EQ(table, before);
    }
  }
}

TEST(ChannelControls, DefaultsAreExactBitPatterns) {
  const ChannelControls table = channel_controls_default();
  // These are the patterns of 0.5, a centred bend, and of the double nearest 1/60.
  EXPECT_EQ(table.bits[15][0], 4602678819172646912u);
  EXPECT_EQ(table.bits[15][4], 4580461061010952465u);
  EXPECT_EQ(std::bit_cast<double>(table.bits[0][4]) * 120.0, 2.0);
  ChannelControls changed = table;
  // Negative zero equals 0.0 as a number but has its sign bit set, so it is a different stored
  // pattern.
  changed.bits[4][1] = std::bit_cast<std::uint64_t>(-0.0);
  EXPECT_FALSE(channel_controls_are_default(changed));
  EXPECT_TRUE(channel_controls_are_default(table));
}

}  // namespace
}  // namespace veltrane::synth_host
