// Voices of a program that holds every processor kind its signal domain
// allows, in both domains, poly and mono, untimed and timed: a copy taken
// mid-note continues as its source, a reset voice is a fresh one, and
// copies between voices of other programs or rates change nothing.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/synth/runtime/modular_voice.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/runtime/every_kind_patches.hpp"
#include "tests/synth/runtime/voice_test_programs.hpp"

namespace veltrane::synth {
namespace {

using test::VoiceFixture;

struct EveryKindShape {
  bool wide;
  bool mono;
  bool timed;
  std::string name() const {
    return std::string(wide ? "binary64" : "binary32") + (mono ? " mono" : " poly") +
           (timed ? " timed" : " untimed");
  }
};

std::vector<EveryKindShape> every_kind_shapes() {
  std::vector<EveryKindShape> shapes;
  for (const bool wide : {false, true}) {
    for (const bool mono : {false, true}) {
      for (const bool timed : {false, true}) shapes.push_back({wide, mono, timed});
    }
  }
  return shapes;
}

Patch every_kind_patch(const EveryKindShape& shape) {
  return test::every_kind_program(shape.wide, shape.mono, shape.timed);
}

// `frames` rounded up to 256-frame blocks: each block's output, then every
// output of every node at the block's end, as bit patterns; rendered inside
// a real-time scope.
std::vector<std::uint64_t> every_kind_trace(ModularVoice& voice, std::size_t frames) {
  std::vector<std::uint64_t> trace;
  std::vector<float> left(256), right(256);
  for (std::size_t done = 0; done < frames; done += left.size()) {
    std::size_t produced = 0;
    {
      veltrane::test::RealTimeScope real_time;
      produced = render_voice_block(voice, left, right);
    }
    trace.push_back(produced);
    for (std::size_t i = 0; i < produced; ++i) {
      trace.push_back(std::bit_cast<std::uint32_t>(left[i]));
      trace.push_back(std::bit_cast<std::uint32_t>(right[i]));
    }
    for (std::size_t node = 0; node < voice.nodes.size(); ++node) {
      const std::size_t outputs = voice.program->nodes()[node].output_count;
      for (std::size_t port = 0; port < outputs; ++port) {
        trace.push_back(std::bit_cast<std::uint64_t>(probe_node_output(voice, node, port).value));
      }
    }
  }
  return trace;
}

// A note started and held, then a second note: in mono play through the
// mono slot's path, the second a legato glide; in poly play a retrigger.
void play_every_kind(ModularVoice& voice, std::uint8_t key, std::size_t frames) {
  const bool mono = voice.program->play_mode.is_monophonic();
  const auto second = static_cast<std::uint8_t>(key + 7);
  if (mono) {
    retune_voice_note(voice, VoiceNoteEvent{key, 0.0f, 0.8f, std::nullopt, 0});
  } else {
    start_voice_note(voice, key, 0.0f, 0.8f);
  }
  every_kind_trace(voice, frames / 2);
  if (mono) {
    retune_voice_note(
        voice, VoiceNoteEvent{second, 0.0f, 0.6f, std::nullopt, kNoteLegato | kNoteLegatoRetune});
  } else {
    start_voice_note(voice, second, 0.0f, 0.6f);
  }
  every_kind_trace(voice, frames - frames / 2);
}

TEST(EveryKindVoice, TheProgramHoldsEveryProcessorKindItsDomainAllows) {
  using enum ProcessorKind;
  const std::set<ProcessorKind> narrow_only{SampleHold, SampleHoldBank, SequentialSwitch,
                                            UnitDelay};
  const std::set<ProcessorKind> wide_only{WideValue, NativeFmOperator, PreciseLadderFilter,
                                          PreciseStateVariableFilter, NativeFunctionGenerator};
  for (const EveryKindShape& shape : every_kind_shapes()) {
    SCOPED_TRACE(shape.name());
    VoiceFixture f(every_kind_patch(shape));
    ASSERT_TRUE(f.program);
    const ModularVoice voice = f.voice();
    std::set<ProcessorKind> held;
    for (const NodeRuntimeRecord& record : voice.nodes) held.insert(record.state.kind());
    std::set<ProcessorKind> expected;
    for (std::size_t k = 0; k < kProcessorKindCount; ++k) {
      const auto kind = static_cast<ProcessorKind>(k);
      if (!(shape.wide ? narrow_only : wide_only).contains(kind)) expected.insert(kind);
    }
    EXPECT_EQ(held, expected);
    EXPECT_EQ(voice.wide != nullptr, shape.wide);
    const bool ring = shape.wide ? voice.wide->history.has_value() : voice.history.has_value();
    EXPECT_EQ(ring, shape.timed);
  }
}

TEST(EveryKindVoice, AVoiceCopiedMidNoteRendersBitForBitAsItsSource) {
  for (const EveryKindShape& shape : every_kind_shapes()) {
    SCOPED_TRACE(shape.name());
    VoiceFixture f(every_kind_patch(shape));
    ASSERT_TRUE(f.program);
    ModularVoice a = f.voice(0);
    ModularVoice b = f.voice(1);
    play_every_kind(a, 57, 1000);
    play_every_kind(b, 70, 333);
    {
      veltrane::test::RealTimeScope real_time;
      ASSERT_TRUE(copy_checkpoint_node_states(b, a));
    }
    const std::vector<std::uint64_t> expected = every_kind_trace(a, 2048);
    ASSERT_EQ(expected.front(), 256u) << "the source sounds";
    EXPECT_EQ(every_kind_trace(b, 2048), expected);
  }
}

TEST(EveryKindVoice, AResetVoiceRendersAsAFreshOne) {
  for (const EveryKindShape& shape : every_kind_shapes()) {
    SCOPED_TRACE(shape.name());
    VoiceFixture f(every_kind_patch(shape));
    ASSERT_TRUE(f.program);
    ModularVoice used = f.voice(2);
    ModularVoice fresh = f.voice(2);
    play_every_kind(used, 45, 1500);
    {
      veltrane::test::RealTimeScope real_time;
      reset_voice(used);
    }
    EXPECT_FALSE(used.is_sounding());
    // The transport position is the host's, set on every block, not the
    // voice's own state.
    used.clock = fresh.clock;
    play_every_kind(fresh, 62, 2048);
    play_every_kind(used, 62, 2048);
    EXPECT_EQ(every_kind_trace(used, 2048), every_kind_trace(fresh, 2048));
  }
}

// A refused copy leaves both voices as their untouched twins.
TEST(EveryKindVoice, CopiesAcrossProgramsOrRatesAreRefusedAndChangeNothing) {
  for (const EveryKindShape& shape : every_kind_shapes()) {
    SCOPED_TRACE(shape.name());
    VoiceFixture f(every_kind_patch(shape));
    VoiceFixture recompiled(every_kind_patch(shape));
    ASSERT_TRUE(f.program && recompiled.program);
    // The same program at another rate, with resources prepared for it.
    const float slower_rate = 44100.0f;
    const VoiceStoragePlan slower_plan = *plan_voice_storage(*f.program, slower_rate);
    NodeResources slower_resources =
        reserve_node_resources(*plan_node_resources(*f.program, slower_rate),
                               program_asset_counts(*f.program), std::nullopt);
    const PreparedNodeResources slower_prepared =
        prepare_node_resources(slower_resources, *f.program);
    const auto slower = [&] {
      return build_modular_voice(f.program, slower_rate, slower_prepared, f.plans.span(),
                                 slower_plan, 1);
    };
    struct Case {
      const char* name;
      std::function<ModularVoice()> other;
    };
    const Case cases[] = {{"another program", [&] { return recompiled.voice(1); }},
                          {"another rate", slower}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ModularVoice source = f.voice(0);
      ModularVoice source_twin = f.voice(0);
      ModularVoice other = c.other();
      ModularVoice other_twin = c.other();
      for (ModularVoice* voice : {&source, &source_twin}) play_every_kind(*voice, 57, 700);
      for (ModularVoice* voice : {&other, &other_twin}) play_every_kind(*voice, 64, 300);
      {
        veltrane::test::RealTimeScope real_time;
        EXPECT_FALSE(other.checkpoint_admits(source));
        EXPECT_FALSE(copy_checkpoint_node_states(other, source));
        EXPECT_FALSE(copy_checkpoint_node_states(source, other));
      }
      EXPECT_EQ(every_kind_trace(source, 1024), every_kind_trace(source_twin, 1024));
      EXPECT_EQ(every_kind_trace(other, 1024), every_kind_trace(other_twin, 1024));
    }
  }
}

// Every binary32 voice built from a sound program steps its main pass
// without the per-sample checks; the checked pass, forced on a twin, must
// give the same bits at every frame and in every node output, through note
// starts, a retrigger or legato glide, and in the timed shapes.
TEST(EveryKindVoice, TheUncheckedMainPassRendersTheBitsOfTheCheckedOne) {
  for (const EveryKindShape& shape : every_kind_shapes()) {
    if (shape.wide) continue;
    SCOPED_TRACE(shape.name());
    VoiceFixture f(every_kind_patch(shape));
    ASSERT_TRUE(f.program);
    ModularVoice unchecked = f.voice(3);
    ModularVoice checked = f.voice(3);
    EXPECT_TRUE(unchecked.graph_admitted);
    checked.graph_admitted = false;
    for (ModularVoice* voice : {&unchecked, &checked}) play_every_kind(*voice, 52, 1500);
    const std::vector<std::uint64_t> expected = every_kind_trace(checked, 2048);
    ASSERT_EQ(expected.front(), 256u) << "the voice sounds";
    EXPECT_EQ(every_kind_trace(unchecked, 2048), expected);
  }
}

// The unchecked pass is resolved at the start of each block: blocks of one
// frame, of odd lengths and of a full buffer, with a note started between
// them, give the bits of the checked pass frame by frame.
TEST(EveryKindVoice, TheUncheckedPassKeepsItsBitsAcrossBlocksOfAnyLength) {
  for (const EveryKindShape& shape : every_kind_shapes()) {
    if (shape.wide) continue;
    SCOPED_TRACE(shape.name());
    VoiceFixture f(every_kind_patch(shape));
    ASSERT_TRUE(f.program);
    ModularVoice unchecked = f.voice(5);
    ModularVoice checked = f.voice(5);
    checked.graph_admitted = false;
    const auto start = [&](ModularVoice& voice, std::uint8_t key, float velocity) {
      if (shape.mono) {
        retune_voice_note(voice, VoiceNoteEvent{key, 0.0f, velocity, std::nullopt, 0});
      } else {
        start_voice_note(voice, key, 0.0f, velocity);
      }
    };
    const auto render = [&](ModularVoice& voice) {
      std::vector<std::uint32_t> frames;
      std::vector<float> left(300), right(300);
      std::size_t at = 0;
      for (const std::size_t length : {1u, 1u, 7u, 300u, 64u, 1u, 129u, 3u, 256u}) {
        if (at == 4) start(voice, 64, 0.5f);
        ++at;
        std::size_t produced = 0;
        {
          veltrane::test::RealTimeScope real_time;
          produced = render_voice_block(voice, std::span(left).first(length),
                                        std::span(right).first(length));
        }
        frames.push_back(static_cast<std::uint32_t>(produced));
        for (std::size_t i = 0; i < produced; ++i) {
          frames.push_back(std::bit_cast<std::uint32_t>(left[i]));
          frames.push_back(std::bit_cast<std::uint32_t>(right[i]));
        }
      }
      return frames;
    };
    start(unchecked, 55, 0.9f);
    start(checked, 55, 0.9f);
    const std::vector<std::uint32_t> expected = render(checked);
    ASSERT_EQ(expected.front(), 1u) << "the voice sounds";
    EXPECT_EQ(render(unchecked), expected);
    EXPECT_EQ(every_kind_trace(unchecked, 512), every_kind_trace(checked, 512));
  }
}

}  // namespace
}  // namespace veltrane::synth
