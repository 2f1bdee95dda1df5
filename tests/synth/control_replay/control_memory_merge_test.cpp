// The remembered controls read control by control and merged three ways:
// part by part, field by field and rate by rate.
#include "core/synth/control_replay/control_memory_merge.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "core/synth/control_replay/global_rebase.hpp"

namespace veltrane::synth {
namespace {

using Id = GlobalControlId;

// Short forms for the two glide laws; the tests give rates as rise, then fall.
Glide linear(float rise, float fall) { return Glide{Glide::Linear{rise, fall}}; }
Glide exponential(float rise, float fall) { return Glide{Glide::Exponential{rise, fall}}; }

// A default mono config with only its glide replaced, so configs made here differ from each other
// in nothing else.
MonoConfig mono_with(Glide glide) {
  MonoConfig config = default_mono_config();
  config.glide = glide;
  return config;
}

// A control can be known in two ways: remembered in a slot of its own, or live in the remembered
// mono config. A glide rate is live only while the mono glide follows the same law, so with an
// exponential glide the linear 12 and 18 are remembered but not live, and 70 and 90 are live but
// not remembered.
TEST(ControlMemoryMerge, RememberedValues) {
  ControlMemory memory;
  memory.mono = mono_with(exponential(70.0f, 90.0f));
  memory.mono->priority = NotePriority::LowestKey;
  memory.linear_glide = LinearGlideControls{12.0f, 18.0f};
  memory.reference_hz = 432.0;
  const std::optional<ControlMemory> view = memory;
  struct Case {
    Id id;
    std::optional<double> remembered;
    bool live;
    double live_value;
  };
  // Choices are read as numbers: LowestKey gives 2, the exponential glide mode 2, and a true
  // legato 1. Attack and PlayMode have no place in this memory, so they are neither remembered nor
  // live.
  const Case cases[] = {
      // The linear fall is remembered but the remembered glide is exponential.
      {Id::LinearGlideFall, 18.0, false, 0.0},
      {Id::LinearGlideRise, 12.0, false, 0.0},
      {Id::ExponentialGlideRise, std::nullopt, true, 70.0},
      {Id::ExponentialGlideFall, std::nullopt, true, 90.0},
      {Id::ReferenceHz, 432.0, false, 0.0},
      {Id::Priority, std::nullopt, true, 2.0},
      {Id::Legato, std::nullopt, true, 1.0},
      {Id::LegatoVelocity, std::nullopt, true, 0.0},
      {Id::GlideApplication, std::nullopt, true, 1.0},
      {Id::GlideMode, std::nullopt, true, 2.0},
      {Id::Attack, std::nullopt, false, 0.0},
      {Id::PlayMode, std::nullopt, false, 0.0},
  };
  for (const Case& c : cases) {
    const RememberedControlValue value = remembered_control_value(c.id, view);
    EXPECT_EQ(value.remembered, c.remembered) << global_control_id_name(c.id);
    EXPECT_EQ(value.live, c.live) << global_control_id_name(c.id);
    // live_value is compared only when live is set; the 0.0 in the other rows is filler.
    if (c.live) {
      EXPECT_EQ(value.live_value, c.live_value) << global_control_id_name(c.id);
    }
  }
  // With no memory at all, even a control that has its own slot yields nothing.
  const RememberedControlValue none = remembered_control_value(Id::ReferenceHz, std::nullopt);
  EXPECT_FALSE(none.remembered);
  EXPECT_FALSE(none.live);
}

TEST(ControlMemoryMerge, MonoConfigsCompareFieldsAndRateBits) {
  const MonoConfig a = mono_with(linear(24.0f, 36.0f));
  MonoConfig other_choice = a;
  other_choice.velocity = LegatoVelocity::FollowNote;
  EXPECT_TRUE(mono_configs_equal(a, a));
  EXPECT_FALSE(mono_configs_equal(a, other_choice));
  EXPECT_FALSE(mono_configs_equal(a, mono_with(linear(24.0f, 36.5f))));
  EXPECT_FALSE(mono_configs_equal(a, mono_with(exponential(24.0f, 36.0f))));
  EXPECT_TRUE(mono_configs_equal(mono_with(Glide{}), mono_with(Glide{})));
  // 0.0f and -0.0f are equal under ==, but their bits differ, so these configs count as different.
  EXPECT_FALSE(mono_configs_equal(mono_with(linear(0.0f, 1.0f)), mono_with(linear(-0.0f, 1.0f))));
}

// The rows follow one order of choice. If theirs equals base, ours is kept whole; if all three
// share a law, each rate is merged by itself; otherwise theirs is taken whole. In the first row
// theirs left the rise at 24, so our 10 stays, and theirs moved the fall to 50, giving linear(10,
// 50).
TEST(ControlMemoryMerge, Glides) {
  struct Case {
    const char* name;
    Glide base, ours, theirs, expected;
  };
  const Case cases[] = {
      {"each side's own rate", linear(24, 36), linear(10, 36), linear(24, 50), linear(10, 50)},
      {"theirs changes the law", linear(24, 36), linear(10, 36), exponential(24, 50),
       exponential(24, 50)},
      {"theirs unchanged", linear(24, 36), exponential(1, 2), linear(24, 36), exponential(1, 2)},
      {"ours changed the law", linear(24, 36), exponential(1, 2), linear(24, 50), linear(24, 50)},
      {"base off, theirs off", Glide{}, linear(5, 6), Glide{}, linear(5, 6)},
      {"base off, theirs on", Glide{}, linear(5, 6), exponential(7, 8), exponential(7, 8)},
      {"exponential rates", exponential(80, 120), exponential(90, 120), exponential(80, 100),
       exponential(90, 100)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_glide(c.base, c.ours, c.theirs), c.expected) << c.name;
  }
}

// Whole memories follow the same rule as their parts: where theirs still equals base ours is kept,
// and a change in theirs wins. Only when all three have a part is it merged field by field.
TEST(ControlMemoryMerge, Memories) {
  ControlMemory base;
  base.mono = mono_with(linear(24, 36));
  base.linear_glide = LinearGlideControls{24, 36};
  base.reference_hz = 440.0;
  ControlMemory ours = base;
  ours.mono->priority = NotePriority::HighestKey;
  ours.linear_glide->rise_semitones_per_second = 10;
  ControlMemory theirs = base;
  theirs.mono->legato = false;
  theirs.linear_glide->fall_semitones_per_second = 50;
  theirs.exponential_glide = ExponentialGlideControls{1, 2};
  theirs.reference_hz = std::nullopt;

  EXPECT_EQ(merge_control_memory(std::nullopt, ours, std::nullopt), ours);
  EXPECT_EQ(merge_control_memory(std::nullopt, ours, theirs), theirs);
  // Theirs dropped the memory that base had. That counts as a change, so the result is empty
  // although ours had edits.
  EXPECT_EQ(merge_control_memory(base, ours, std::nullopt), std::nullopt);
  EXPECT_EQ(merge_control_memory(base, std::nullopt, theirs), theirs);
  EXPECT_EQ(merge_control_memory(base, ours, base), ours);

  // Each side's edits touch different fields, so both survive: priority and the rise of 10 from
  // ours, legato and the fall of 50 from theirs. The exponential slot is new in theirs, and the
  // 440 that theirs cleared stays cleared because ours never changed it.
  const std::optional<ControlMemory> merged = merge_control_memory(base, ours, theirs);
  ASSERT_TRUE(merged);
  ASSERT_TRUE(merged->mono);
  EXPECT_EQ(merged->mono->priority, NotePriority::HighestKey);
  EXPECT_FALSE(merged->mono->legato);
  EXPECT_EQ(merged->linear_glide, (LinearGlideControls{10, 50}));
  EXPECT_EQ(merged->exponential_glide, (ExponentialGlideControls{1, 2}));
  EXPECT_EQ(merged->reference_hz, std::nullopt);

  // Parts one side lacks.
  ControlMemory bare;
  ControlMemory no_mono = theirs;
  no_mono.mono = std::nullopt;
  // Theirs removed the mono part, and the removal wins over our new priority.
  EXPECT_FALSE(merge_control_memory(base, ours, no_mono)->mono);
  // Base has no mono part, so there is nothing to compare single fields with, and theirs is taken
  // whole; our HighestKey does not survive.
  EXPECT_EQ(merge_control_memory(bare, ours, theirs)->mono, theirs.mono);
  // Neither base nor theirs has a mono part, so theirs made no change and ours is kept.
  EXPECT_EQ(merge_control_memory(bare, ours, no_mono)->mono, ours.mono);
  EXPECT_EQ(merge_control_memory(base, bare, theirs)->mono, theirs.mono);
  EXPECT_EQ(merge_control_memory(base, bare, theirs)->linear_glide, theirs.linear_glide);
}

// A rebuilt state takes its voice and inherited reference from theirs, but its memory from the
// second argument alone. Slots that argument lacks get defaults instead of what theirs held:
// linear 1 and 2 become 24 and 36, and legato turns back to true.
TEST(ControlMemoryMerge, RebuildingFillsAbsentSlotsWithDefaults) {
  GlobalControlState theirs;
  theirs.voice.gain = 0.25f;
  theirs.memory.linear = LinearGlideControls{1, 2};
  theirs.memory.mono.legato = false;
  theirs.memory.flags = kMemoryExists | kMemoryLinear | kMemoryMono;
  theirs.inherited_reference = 415.0;
  const GlobalControlState none = rebuild_global_control_state(theirs, std::nullopt);
  EXPECT_EQ(none.voice, theirs.voice);
  EXPECT_EQ(none.inherited_reference, 415.0);
  EXPECT_EQ(none.memory.flags, 0);
  EXPECT_EQ(none.memory.linear, (LinearGlideControls{24, 36}));
  EXPECT_EQ(none.memory.exponential, (ExponentialGlideControls{80, 120}));
  EXPECT_TRUE(none.memory.mono.legato);
  EXPECT_EQ(none.memory.mono.glide_application, GlideApplication::OverlapOnly);
  EXPECT_EQ(none.memory.mono.priority, NotePriority::Last);

  ControlMemory reference_only;
  reference_only.reference_hz = 432.0;
  const GlobalControlState some = rebuild_global_control_state(theirs, reference_only);
  // The flags are built from the parts present: one bit for the memory itself and one for the
  // reference. Reading the state back gives the same memory, so the filled-in defaults are not
  // mistaken for remembered values.
  EXPECT_EQ(some.memory.flags, kMemoryExists | kMemoryReference);
  EXPECT_EQ(some.memory.reference, 432.0);
  EXPECT_EQ(some.memory.linear, (LinearGlideControls{24, 36}));
  EXPECT_EQ(global_controls_memory(some), reference_only);
}

TEST(ControlMemoryMerge, SplitRatesSurviveTheRebase) {
  // A polyphonic track remembers a linear glide; the player moved its rise,
  // the incoming sound its fall.
  GlobalControlState base;
  base.memory.mono = mono_with(linear(24, 36));
  base.memory.linear = LinearGlideControls{24, 36};
  base.memory.flags = kMemoryExists | kMemoryMono | kMemoryLinear;
  ASSERT_TRUE(global_controls_are_valid(base));
  GlobalControlState current = base;
  // The rate is held twice, in the mono glide and in the linear slot, and both copies are moved
  // together here and in the incoming state.
  current.memory.mono.glide = linear(10, 36);
  current.memory.linear.rise_semitones_per_second = 10;
  GlobalControlState incoming = base;
  incoming.memory.mono.glide = linear(24, 50);
  incoming.memory.linear.fall_semitones_per_second = 50;
  // The order here is base, incoming, current, whereas merge_control_memory takes base, ours,
  // theirs. Swapping the last two would change which side wins a conflict.
  const GlobalControlState merged = diff_global_control_states(base, incoming, current);
  EXPECT_EQ(merged.memory.mono.glide, linear(10, 50));
  EXPECT_EQ(merged.memory.linear, (LinearGlideControls{10, 50}));
  EXPECT_EQ(merged.memory.flags, kMemoryExists | kMemoryMono | kMemoryLinear);
  EXPECT_FALSE(merged.play_mode.is_monophonic());
}

}  // namespace
}  // namespace veltrane::synth
