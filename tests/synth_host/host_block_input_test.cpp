#include "core/synth_host/input/host_block_input.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "tests/synth_host/host_block_fixture.hpp"

namespace veltrane::synth_host {
namespace {

// Every boundary of the three id ranges, and the gaps between them.
TEST(HostParameterSlot, AddressesExposedChannelAndSustainSlots) {
  struct Case {
    std::uint32_t id;
    std::optional<std::uint32_t> slot;
  };
  const Case cases[] = {
      {0, 0},
      {1023, 1023},
      {1024, std::nullopt},
      {0xFFFF, std::nullopt},
      {0x10000, 1024},  // channel 0 pitch bend
      {0x10004, 1028},  // channel 0 bend range
      {0x10005, 1029},  // channel 1 pitch bend
      {0x1004F, 1103},  // channel 15 bend range
      {0x10050, std::nullopt},
      {0x10FFF, std::nullopt},
      {0x11000, 1104},  // channel 0 sustain
      {0x1100F, 1119},  // channel 15 sustain
      {0x11010, std::nullopt},
      {0xFFFFFFFF, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_parameter_slot(c.id), c.slot) << std::hex << c.id;
  }
  EXPECT_EQ(kControlSlots, 1120u);
}

TEST(HostNoteEvents, ExpressionKindTravelsAsBitsOfTheFirstValue) {
  const HostNoteEvent timbre =
      make_note_expression(7, 2, 60, 11, NoteExpressionKind::Timbre, 0.25f);
  EXPECT_EQ(timbre.kind, HostNoteKind::NoteExpression);
  EXPECT_EQ(note_expression_bits(timbre), 3u);
  EXPECT_EQ(timbre.b, 0.25f);
  // Kind 0 is the bit pattern of +0.0, not a value to be read as a float.
  EXPECT_EQ(
      note_expression_bits(make_note_expression(0, 0, 0, -1, NoteExpressionKind::Tuning, -120.0f)),
      0u);
}

TEST(HostBlockFixture, ReadsFailWithTheirStaticTexts) {
  test::FakeBlockInput block;
  block.queues.push_back({5, {{0, 0.5}, {63, 1.0}}});
  block.events = {test::note_on(0, 60), test::note_off(10, 60)};
  block.failing_event = 1;
  const HostBlockInput& input = block;
  EXPECT_EQ(*input.queue_count(), 1u);
  EXPECT_EQ(*input.queue_parameter_id(0), 5u);
  EXPECT_EQ(*input.queue_point(0, 1), (HostParameterPoint{63, 1.0}));
  EXPECT_EQ(input.queue_point(1, 0).error(), "queue index outside SDK block");
  EXPECT_EQ(input.event(0)->pitch, 60);
  EXPECT_EQ(input.event(1).error(), "SDK note event read failed");
}

}  // namespace
}  // namespace veltrane::synth_host
