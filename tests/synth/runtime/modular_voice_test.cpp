/*
 * Builds voices from compiled patches, starts notes on them and steps them one frame or one block
 * at a time, comparing node outputs, envelope state and audio with values worked out by hand. A
 * fixture supplies the program and the storage plan a voice is built from. Starting a note sets
 * pitch, velocity and envelope, but node outputs change only when a frame is rendered, so tests
 * step before they probe. Later cases cover release, fade and reset, checkpoint copies between
 * voices and pools, and running without allocation.
 */
#include "core/synth/runtime/modular_voice.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/voice/voice_pool.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/runtime/voice_test_programs.hpp"

namespace veltrane::synth {
namespace {

using test::step_frame;
using test::VoiceFixture;
using veltrane::test::ThrowsInternalError;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Translates a patch node id into the compiled index before probing, so expectations can be
// written with the ids used in the patch. The value is the one left by the last rendered frame.
double slot_of(const VoiceFixture& f, const ModularVoice& voice, NodeId id, std::size_t output) {
  return probe_node_output(voice, f.index_of(id), output).value;
}

// --- Building --------------------------------------------------------------------

TEST(ModularVoiceBuild, ConsumesExactlyItsPlanAndDroppingFreesIt) {
  for (const Patch& patch :
       {test::constant_patch(0.5f), test::counter_patch(1.0f), test::performance_patch()}) {
    // The fixture is built before counting starts, so the counter sees only the voice.
    VoiceFixture f(patch);
    std::size_t allocations = 0;
    {
      veltrane::test::AllocationCounter counter;
      {
        ModularVoice voice = f.voice();
        // Saved so that the inner block can end and destroy the voice before the frees are
        // compared with it.
        allocations = counter.allocations();
        EXPECT_EQ(allocations, f.plan.total.allocations) << patch.name;
        // Bytes and allocations must both match the plan exactly, since a reservation made from
        // the plan would otherwise be too small or too large.
        EXPECT_EQ(counter.bytes_allocated(), f.plan.total.bytes) << patch.name;
      }
      EXPECT_EQ(counter.frees(), allocations) << patch.name;
    }
  }
}

// The output rate is clamped first and multiplied afterwards: 4000 at X2 becomes 8000 x 2 = 16000,
// and NaN at X4 becomes 48000 x 4 = 192000. Multiplying first would give 8000 for the former.
TEST(ModularVoiceBuild, ClockRateFollowsTheClampedOutputRateTimesTheFactor) {
  struct Case {
    float rate;
    RenderQuality quality;
    double clock_rate;
  };
  const Case cases[] = {
      {48000.0f, RenderQuality::X1, 48000.0},   {kNaN, RenderQuality::X1, 48000.0},
      {kNaN, RenderQuality::X4, 192000.0},      {4000.0f, RenderQuality::X2, 16000.0},
      {500000.0f, RenderQuality::X1, 384000.0}, {44100.0f, RenderQuality::X4, 176400.0},
  };
  for (const Case& c : cases) {
    Patch patch = test::constant_patch(1.0f);
    patch.quality = c.quality;
    // The fixture gets a finite rate in place of NaN. The raw rate goes to build_modular_voice
    // below, whose clamping is under test.
    VoiceFixture f(patch, std::isfinite(c.rate) ? c.rate : 48000.0f);
    ModularVoice voice =
        build_modular_voice(f.program, c.rate, f.prepared, f.plans.span(), f.plan, 0);
    EXPECT_EQ(voice.clock.rate, c.clock_rate) << c.rate;
    EXPECT_EQ(voice.clock.frames, 0u);
  }
}

TEST(ModularVoiceBuild, AFreshVoiceIsSilentAndRendersNothing) {
  VoiceFixture f(test::constant_patch(0.5f));
  ModularVoice voice = f.voice();
  EXPECT_FALSE(voice.is_sounding());
  EXPECT_FALSE(voice.sounding);
  EXPECT_FALSE(voice.history.has_value());
  EXPECT_EQ(voice.glide, nullptr);
  // Before any note the voice stands at key 69 and its frequency, 440 Hz.
  EXPECT_EQ(voice.note, 69.0f);
  EXPECT_EQ(voice.key_frequency, 440.0);
  // The fill value shows whether a buffer is touched: a silent voice reports 0 frames and leaves
  // all sixteen 7s in place, both when overwriting and when mixing.
  std::vector<float> left(16, 7.0f), right(16, 7.0f);
  EXPECT_EQ(render_voice_block(voice, left, right), 0u);
  EXPECT_EQ(mix_voice_block(voice, left, right), 0u);
  EXPECT_THAT(left, ::testing::Each(7.0f));
  float l = 3.0f, r = 3.0f;
  const VoiceStepResult result = modular_graph_render_step(voice, l, r, nullptr);
  // A single step reports silence through the rendered flag and leaves the two output references
  // as they were, so a caller must look at the flag before using them.
  EXPECT_FALSE(std::get<VoiceStepResult::Rendered>(result.outcome).rendered);
  EXPECT_EQ(l, 3.0f);
}

// With binary64 signals the values live in a separate carrier with one slot per signal of the
// program. The binary32 history ring and the glide are then not built.
TEST(ModularVoiceBuild, ProgramsWithWideSignalsGetACarrierAndNoBinary32Ring) {
  Patch patch = test::constant_patch(1.0f);
  patch.schema_version = 41;
  test::make_fully_binary64(patch);
  VoiceFixture f(patch);
  const ModularVoice voice = f.voice();
  ASSERT_NE(voice.wide, nullptr);
  EXPECT_EQ(voice.wide->slots.size(), f.program->totals.signal_count);
  EXPECT_FALSE(voice.history.has_value());
  EXPECT_EQ(voice.glide, nullptr);
  EXPECT_TRUE(voice.performance.wide_delivery);
}

// --- Note start ----------------------------------------------------------------

TEST(ModularVoiceNotes, KeysDetunesAndVelocitiesAreClamped) {
  // Keys stop at 127, detune at 9600 cents either way and velocity at 0 to 1. So key 60 with 12000
  // cents gives 60 + 96 = 156, and with -12000 it gives -36. A detune that is not finite counts as
  // 0, and a NaN velocity as 0.
  struct Case {
    std::uint8_t key;
    float detune;
    float velocity;
    float note;
    double key_offset;
    float stored_velocity;
  };
  const Case cases[] = {
      {60, 0.0f, 0.5f, 60.0f, 0.0, 0.5f},          {200, 0.0f, 1.0f, 127.0f, 0.0, 1.0f},
      {60, 12000.0f, 1.5f, 156.0f, 96.0, 1.0f},    {60, 12345.0f, kNaN, 156.0f, 96.0, 0.0f},
      {60, -12000.0f, -1.0f, -36.0f, -96.0, 0.0f}, {60, kNaN, 1.7f, 60.0f, 0.0, 1.0f},
      {60, kInf, 0.25f, 60.0f, 0.0, 0.25f},        {64, 50.0f, 0.75f, 64.5f, 0.5, 0.75f},
  };
  VoiceFixture f(test::performance_patch());
  for (const Case& c : cases) {
    ModularVoice voice = f.voice();
    start_voice_note(voice, c.key, c.detune, c.velocity);
    EXPECT_EQ(voice.note, c.note) << int(c.key) << " " << c.detune;
    EXPECT_EQ(voice.key_offset, c.key_offset) << c.detune;
    EXPECT_EQ(voice.velocity, c.stored_velocity) << c.velocity;
    EXPECT_TRUE(voice.gate);
    EXPECT_EQ(envelope_stage(voice.envelope), EnvelopeStage::Attack);
    // The start itself does not run the graph; the performance node's outputs hold the new note
    // only after a frame.
    step_frame(voice);
    // The performance node reads the same note and velocity.
    EXPECT_EQ(slot_of(f, voice, 1, 1), c.note);
    EXPECT_EQ(slot_of(f, voice, 1, 3), c.stored_velocity);
  }
}

// A key table of absolute frequencies: key 60 at 300 Hz, key 61 unmapped.
// The pitch comes from the table (the tuning is not plain, so it is
// smoothed through the key frequency), and an unmapped key breaks the
// host's promise.
TEST(ModularVoiceNotes, KeyTablesGiveThePitchAndUnmappedKeysStop) {
  Patch patch = test::performance_patch();
  TuningSpec::KeyFrequencies table;
  table.name = "Table";
  // All 128 keys start out unmapped, then 60 and 69 get a frequency. Key 61 stays empty for the
  // check at the end.
  table.frequencies_hz.assign(128, std::nullopt);
  table.frequencies_hz[60] = 300.0;
  table.frequencies_hz[69] = 440.0;
  patch.tuning.payload = table;
  VoiceFixture f(patch);
  ModularVoice voice = f.voice();
  EXPECT_TRUE(voice.pitch_smoothing);
  start_voice_note(voice, 60, 100.0f, 1.0f);
  EXPECT_EQ(voice.key_frequency, 300.0);
  step_frame(voice);
  // key_frequency keeps the table's 300 Hz, and the detune is applied on top: 100 cents is one
  // semitone, so about 317.8 Hz.
  const double expected = 300.0 * std::pow(2.0, 1.0 / 12.0);
  EXPECT_NEAR(slot_of(f, voice, 1, 0), expected, expected * 1e-6);
  EXPECT_THAT([&] { start_voice_note(voice, 61, 0.0f, 1.0f); },
              ThrowsInternalError(std::string(kMappedKeysText)));
}

// A legato retune changes pitch (and velocity, unless asked to keep it)
// and leaves gate, envelope and node states alone; without the retune bit
// the event is a full start.
TEST(ModularVoiceNotes, LegatoRetunesKeepGateEnvelopeAndMaybeVelocity) {
  // Each row gives the event's flags and what the voice shows afterwards. Without the keep bit the
  // velocity becomes the event's 0.25; with it the first note's 0.75 stays.
  struct Case {
    std::uint32_t flags;
    float velocity;
    EnvelopeStage stage;
  };
  const Case cases[] = {
      {kNoteLegatoRetune, 0.25f, EnvelopeStage::Release},
      {kNoteLegatoRetune | kNoteKeepVelocity, 0.75f, EnvelopeStage::Release},
      {kNoteLegatoRetune | kNoteLegato | kNoteKeepVelocity, 0.75f, EnvelopeStage::Release},
      {0, 0.25f, EnvelopeStage::Attack},
  };
  VoiceFixture f(test::counter_patch(1.0f));
  for (const Case& c : cases) {
    ModularVoice voice = f.voice();
    voice.start_key(60, 0.0f, 0.75f);
    for (int i = 0; i < 3; ++i) step_frame(voice);
    // Released first so that the two paths can be told apart: a retune leaves the envelope in
    // Release, while a full start returns it to Attack and opens the gate.
    voice.release();
    retune_voice_note(voice, VoiceNoteEvent{67, 0.0f, 0.25f, std::nullopt, c.flags});
    EXPECT_EQ(voice.note, 67.0f) << c.flags;
    EXPECT_EQ(voice.velocity, c.velocity) << c.flags;
    EXPECT_EQ(envelope_stage(voice.envelope), c.stage) << c.flags;
    EXPECT_EQ(voice.gate, c.stage == EnvelopeStage::Attack) << c.flags;
    // Retunes count as notes too, so the serial is 2 on either path.
    EXPECT_EQ(voice.note_serial, 2u) << c.flags;
    // The counter keeps counting from where it was.
    step_frame(voice);
    // The delay showed 0, 1 and 2 in the first three frames, so the fourth shows 3. This holds for
    // the full start as well: a voice that is still sounding keeps its node states.
    EXPECT_EQ(slot_of(f, voice, 2, 0), 3.0) << c.flags;
  }
}

// Past the largest 64-bit value the serial becomes empty and stays empty. Wrapping to 0 would give
// new notes serials that earlier ones already had.
TEST(ModularVoiceNotes, NoteSerialCountsAndEmptiesOnOverflow) {
  VoiceFixture f(test::constant_patch(1.0f));
  ModularVoice voice = f.voice();
  EXPECT_EQ(voice.note_serial, 0u);
  voice.start_key(60, 0.0f, 1.0f);
  voice.start_key(61, 0.0f, 1.0f);
  EXPECT_EQ(voice.note_serial, 2u);
  voice.note_serial = std::numeric_limits<std::uint64_t>::max();
  voice.start_key(62, 0.0f, 1.0f);
  EXPECT_FALSE(voice.note_serial.has_value());
  voice.start_key(63, 0.0f, 1.0f);
  EXPECT_FALSE(voice.note_serial.has_value());
}

// Equal temperament at 440 Hz with no pitch offset: the frequency is
// 440 * 2^((note - 69) / 12), the note held within -150..=150.
TEST(ModularVoicePitch, PlainTuningFollowsTheNoteWithinItsRange) {
  struct Case {
    float note;
    double reference_note;
  };
  const Case cases[] = {{69.0f, 69.0},   {60.0f, 60.0},     {60.5f, 60.5},
                        {200.0f, 150.0}, {-200.0f, -150.0}, {150.0f, 150.0}};
  VoiceFixture f(test::performance_patch());
  for (const Case& c : cases) {
    ModularVoice voice = f.voice();
    start_voice_note(voice, 69, 0.0f, 1.0f);
    EXPECT_FALSE(voice.pitch_smoothing);
    // Written directly, because a started note is limited by the key and detune clamps and cannot
    // reach 200. The range of 150 either way is applied when the frame is rendered.
    voice.note = c.note;
    step_frame(voice);
    const double expected = 440.0 * std::pow(2.0, (c.reference_note - 69.0) / 12.0);
    EXPECT_NEAR(slot_of(f, voice, 1, 0), expected, expected * 1e-6) << c.note;
  }
}

// Twelve semitones double the frequency, 440 to 880. The very first frame is already there,
// because a note on a silent voice sets the smoothed offset to its target at once.
TEST(ModularVoicePitch, ATransposedProgramSmoothsItsOffset) {
  Patch patch = test::performance_patch();
  patch.tuning_controls.transpose_semitones = 12.0f;
  VoiceFixture f(patch);
  ModularVoice voice = f.voice();
  EXPECT_EQ(voice.pitch_offset_base, 12.0);
  EXPECT_TRUE(voice.pitch_smoothing);
  start_voice_note(voice, 69, 0.0f, 1.0f);
  step_frame(voice);
  EXPECT_NEAR(slot_of(f, voice, 1, 0), 880.0, 880.0 * 1e-6);
}

// --- Render step -------------------------------------------------------------------

TEST(ModularVoiceRender, UnitDelayFeedbackOutputsThePreviousInput) {
  VoiceFixture f(test::counter_patch(1.0f));
  ModularVoice voice = f.voice();
  start_voice_note(voice, 60, 0.0f, 1.0f);
  for (int frame = 0; frame < 5; ++frame) {
    step_frame(voice);
    // The delay gives out what it stored in the frame before, which is what makes the loop
    // computable: frame 0 reads 0 and the sum is 1, frame 1 reads 1 and the sum is 2.
    EXPECT_EQ(slot_of(f, voice, 2, 0), frame) << frame;
    EXPECT_EQ(slot_of(f, voice, 3, 0), frame + 1) << frame;
  }
}

// The counter adds 1 per graph step, so two output frames leave it at 2, 4 or 8 for X1, X2 and X4.
TEST(ModularVoiceRender, OversamplingRunsOneGraphStepPerSubSample) {
  for (const auto& [quality, steps] :
       {std::pair{RenderQuality::X1, 1}, std::pair{RenderQuality::X2, 2},
        std::pair{RenderQuality::X4, 4}}) {
    Patch patch = test::counter_patch(1.0f);
    patch.quality = quality;
    VoiceFixture f(patch);
    ModularVoice voice = f.voice();
    EXPECT_EQ(voice.internal_rate, 48000.0f * static_cast<float>(steps));
    start_voice_note(voice, 60, 0.0f, 1.0f);
    step_frame(voice);
    step_frame(voice);
    EXPECT_EQ(slot_of(f, voice, 3, 0), 2 * steps);
  }
}

// A voice whose program holds a musical clock counts every sub-sample;
// at the end of its 128-bit count the beats so far move into the base.
TEST(ModularVoiceRender, TheClockCountsSubSamplesAndCarriesItsOverflow) {
  Patch patch = test::constant_patch(1.0f);
  patch.quality = RenderQuality::X4;
  VoiceFixture f(patch);
  ModularVoice voice = f.voice();
  // A constant patch holds no musical clock, so the frame count stays at 0 until the flag is set
  // by hand below.
  EXPECT_FALSE(voice.uses_clock);
  voice.start_key(60, 0.0f, 1.0f);
  step_frame(voice);
  EXPECT_EQ(voice.clock.frames, 0u);
  voice.uses_clock = true;
  step_frame(voice);
  EXPECT_EQ(voice.clock.frames, 4u);
  // Two below 2^128, with four sub-samples to come. The count reaches its maximum after one and
  // starts again from 0 for the other three, so it reads 3; a plain wrap would read 2.
  voice.clock.frames = ~static_cast<unsigned __int128>(0) - 1;
  step_frame(voice);
  EXPECT_EQ(voice.clock.frames, 3u);
  // The beats of the full count at 120 beats a minute and 192000 sub-samples a second. As a
  // double, 2^128 - 1 rounds to 2^128, so the comparison can be exact.
  EXPECT_EQ(voice.clock.beat_base, 120.0 * std::ldexp(1.0, 128) / (192000.0 * 60.0));
  // A stopped clock holds its count even though the voice goes on rendering.
  voice.clock.running = false;
  step_frame(voice);
  EXPECT_EQ(voice.clock.frames, 3u);
}

// What the unit delay stores of its input, through a cable of scale
// `scale` from a constant of `value`: cable sums beyond the range are held
// at 1e6, and a sum that overflows to infinity reads as 0.
TEST(ModularVoiceRender, CableSumsAndHeldValuesAreSanitised) {
  // Of the three rows only the first passes unchanged. 1e6 x 3 = 3e6 is held at 1e6, and the
  // negative row is held at -1e6.
  struct Case {
    float value;
    float scale;
    float stored;
  };
  const Case cases[] = {
      {0.25f, 1.0f, 0.25f},
      {1.0e6f, 3.0f, 1.0e6f},
      {-1.0e6f, 3.0f, -1.0e6f},
  };
  for (const Case& c : cases) {
    Patch patch = test::minimal_patch();
    patch.nodes.push_back(
        test::with_value(test::node_of(1, NodeKindTag::Constant), ParameterKind::Value, c.value));
    patch.nodes.push_back(test::node_of(2, NodeKindTag::UnitDelay));
    patch.cables = {test::cable(1, 0, 2, 0, c.scale), test::cable(2, 0, 0, 0)};
    VoiceFixture f(patch);
    ModularVoice voice = f.voice();
    start_voice_note(voice, 60, 0.0f, 1.0f);
    step_frame(voice);
    // The first frame gives out the delay's empty state. What it stored of its input can be seen
    // only in the second.
    EXPECT_EQ(slot_of(f, voice, 2, 0), 0.0);
    step_frame(voice);
    EXPECT_EQ(slot_of(f, voice, 2, 0), c.stored) << c.value << " x " << c.scale;
  }
}

// The input rule on its own, with slot values no sanitised node output
// would hold: a sum that overflows to infinity, or is not a number, reads
// as 0.
TEST(ModularVoiceRender, CableSumsThatOverflowReadAsZero) {
  Patch patch = test::minimal_patch();
  patch.nodes.push_back(test::node_of(1, NodeKindTag::Constant));
  patch.nodes.push_back(test::node_of(2, NodeKindTag::UnitDelay));
  // Two parallel cables into one input, so the sum itself is exercised: 1e-7 x 1e6 twice gives
  // 0.2, and 1 x 1e6 twice gives 2e6, which is held at 1e6. With 3e38 the product overflows
  // binary32, and the input reads 0.
  patch.cables = {test::cable(1, 0, 2, 0, 1.0e6f), test::cable(1, 0, 2, 0, 1.0e6f),
                  test::cable(2, 0, 0, 0)};
  VoiceFixture f(patch);
  const ExecutableNode& delay = f.program->nodes()[f.index_of(2)];
  const std::size_t source = f.program->nodes()[f.index_of(1)].first_output_signal;
  struct Case {
    float value;
    float input;
  };
  const Case cases[] = {{1.0f, 1.0e6f},   {1.0e-7f, 0.2f}, {3.0e38f, 0.0f},
                        {-3.0e38f, 0.0f}, {kNaN, 0.0f},    {kInf, 0.0f}};
  for (const Case& c : cases) {
    // The slots are filled by hand and passed straight to gather_inputs, so no node has a chance
    // to limit the value first.
    std::vector<float> slots(f.program->totals.signal_count, 0.0f);
    slots[source] = c.value;
    std::array<float, 1> inputs{};
    gather_inputs(delay.inputs.span(), slots, VoiceFrameInputs{}, inputs);
    EXPECT_FLOAT_EQ(inputs[0], c.input) << c.value;
  }
}

// A block renders its voices through the pass resolved for the block, which
// reads a lone cable of scale 1 and offset 0 without its term; each frame
// keeps the bits of the frame-by-frame rule, -0 + (1 * x + 0), down to the
// sign of a zero. The right input reads a VCA of gain 0, whose output is a zero of
// the constant's sign.
TEST(ModularVoiceRender, BlockRendersKeepTheBitsOfEachCableSum) {
  // For x = -0 the product is -0, adding 0 makes it +0, and -0 + +0 stays +0. Copying x unchanged
  // would keep the minus sign, so the shorter path has to allow for it. 1e-40 is a subnormal,
  // which must come through unflushed.
  struct Case {
    float value;
    float scale;
  };
  const Case cases[] = {{-0.25f, 1.0f}, {0.25f, 1.0f},  {1.0e-40f, 1.0f},
                        {-0.25f, 3.0f}, {0.25f, -1.0f}, {-0.0f, 1.0f}};
  for (const Case& c : cases) {
    Patch patch = test::minimal_patch();
    patch.nodes.push_back(
        test::with_value(test::node_of(1, NodeKindTag::Constant), ParameterKind::Value, c.value));
    patch.nodes.push_back(
        test::with_value(test::node_of(2, NodeKindTag::Vca), ParameterKind::Gain, 0.0f));
    patch.cables = {test::cable(1, 0, 0, 0, c.scale), test::cable(1, 0, 2, 0),
                    test::cable(2, 0, 0, 1, c.scale)};
    VoiceFixture f(patch);
    // Two voices from the same fixture play the same note, one frame by frame and one as a block,
    // so any difference comes from the way they are rendered.
    ModularVoice stepped = f.voice();
    ModularVoice block = f.voice();
    start_voice_note(stepped, 60, 0.0f, 1.0f);
    start_voice_note(block, 60, 0.0f, 1.0f);
    std::vector<float> left(16, 9.0f), right(16, 9.0f);
    ASSERT_EQ(render_voice_block(block, left, right), left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
      const VoiceStepResult::Rendered frame = step_frame(stepped);
      // Compared as bits, because == treats -0 and +0 as equal.
      EXPECT_EQ(base::bits_of(left[i]), base::bits_of(frame.left))
          << c.value << " x " << c.scale << ", frame " << i;
      EXPECT_EQ(base::bits_of(right[i]), base::bits_of(frame.right))
          << c.value << " x " << c.scale << ", frame " << i;
    }
  }
}

// The patch feeds only the first input of node 0, and the second repeats it. A mono patch
// therefore reaches both channels with the same value.
TEST(ModularVoiceRender, AnUnwiredInputCanCopyAnEarlierInputOfItsNode) {
  VoiceFixture f(test::constant_patch(0.375f));
  ModularVoice voice = f.voice();
  start_voice_note(voice, 60, 0.0f, 1.0f);
  const VoiceStepResult::Rendered frame = step_frame(voice);
  EXPECT_TRUE(frame.rendered);
  EXPECT_EQ(slot_of(f, voice, 0, 0), 0.375);
  EXPECT_EQ(slot_of(f, voice, 0, 1), 0.375);
  EXPECT_EQ(frame.left, frame.right);
}

// The amplitude: gain x envelope x (amount x (v^2 - 1) + 1); with the
// program's gain and velocity amount at 1 and velocity 0.5 the scale is
// 0.25, so each frame is the envelope's level times a quarter.
TEST(ModularVoiceRender, OutputIsTheGraphTimesVelocityEnvelopeAndGain) {
  VoiceFixture f(test::constant_patch(0.5f));
  ModularVoice voice = f.voice();
  start_voice_note(voice, 60, 0.0f, 0.5f);
  // A second envelope with the voice's own rate, settings and accuracy. It enters attack once and
  // advances once per rendered frame, which keeps it in step with the voice.
  VoiceEnvelopeLaw reference =
      build_envelope_law(48000.0f, f.program->voice.envelope, f.program->accurate_envelope());
  envelope_enter_attack(reference);
  for (int i = 0; i < 300; ++i) {
    const VoiceStepResult::Rendered frame = step_frame(voice);
    const float e = envelope_next(reference);
    // The products are grouped so that the result is equal to the last bit; another grouping could
    // round differently and fail the exact comparison.
    EXPECT_EQ(frame.left, 0.5f * (1.0f * e * 0.25f)) << i;
    EXPECT_EQ(frame.right, frame.left);
  }
}

TEST(ModularVoiceRender, QuickFadeEndsOnItsHundredAndFortyFifthFrame) {
  VoiceFixture f(test::counter_patch(1.0f));
  ModularVoice voice = f.voice();
  start_voice_note(voice, 60, 0.0f, 1.0f);
  // Ten frames of counting leave a value other than 0 in the delay, so the reset after the fade
  // can be seen.
  for (int i = 0; i < 10; ++i) step_frame(voice);
  fade_voice(voice);
  EXPECT_FALSE(voice.gate);
  EXPECT_TRUE(voice.fading);
  // After 144 frames the fade gain is still above 0.001 and the voice sounds. The next frame ends
  // it, and the voice resets itself: the gain is back at 1 and the fading flag is cleared.
  for (int frame = 1; frame <= 144; ++frame) {
    step_frame(voice);
    ASSERT_TRUE(voice.is_sounding()) << frame;
  }
  EXPECT_GT(voice.fade_gain, 0.001f);
  step_frame(voice);
  EXPECT_FALSE(voice.is_sounding());
  EXPECT_FALSE(voice.sounding);
  EXPECT_FALSE(voice.fading);
  EXPECT_EQ(voice.fade_gain, 1.0f);
  // Reset: every slot 0, the delay's held value too.
  EXPECT_THAT(std::vector<float>(voice.slots.begin(), voice.slots.end()), ::testing::Each(0.0f));
  // Starting again shows that the delay's held value was cleared too: its first output is 0 and
  // not a count left from the first note.
  start_voice_note(voice, 60, 0.0f, 1.0f);
  step_frame(voice);
  EXPECT_EQ(slot_of(f, voice, 2, 0), 0.0);
}

TEST(ModularVoiceRender, BlockRendersStopAtTheFirstSilentFrameAndMarkSounding) {
  Patch patch = test::constant_patch(1.0f);
  patch.voice.envelope = AdsrConfig{0.5f, 1.0f, 0.0f, 2.0f};
  VoiceFixture f(patch);
  ModularVoice voice = f.voice();
  voice.start_key(60, 0.0f, 1.0f);
  // The note is released before its first frame, so it fades out within the 4096 frames of the
  // buffer.
  release_voice(voice);
  EXPECT_FALSE(voice.gate);
  std::vector<float> left(4096, 9.0f), right(4096, 9.0f);
  const std::size_t produced = render_voice_block(voice, left, right);
  EXPECT_GT(produced, 0u);
  EXPECT_LT(produced, left.size());
  // The frame after the last one produced still has the fill value: a block render does not clear
  // the rest of the buffer, and the caller must go by the returned count.
  EXPECT_EQ(left[produced], 9.0f);
  EXPECT_FALSE(voice.is_sounding());
  // Adding: a sounding voice adds into what is there.
  ModularVoice other = f.voice();
  other.start_key(60, 0.0f, 1.0f);
  std::vector<float> ones(8, 1.0f), ones_right(8, 1.0f);
  EXPECT_EQ(mix_voice_block(other, ones, ones_right), 8u);
  EXPECT_TRUE(other.sounding);
  EXPECT_GT(ones[7], 1.0f);
  // The pool's render adds too, over the frames asked for.
  std::vector<float> pool_left(8, 0.0f), pool_right(8, 0.0f);
  // Only 4 of the 8 frames are asked for, so index 3 is written and index 4 is not.
  other.render(pool_left, pool_right, 4);
  EXPECT_EQ(pool_left[4], 0.0f);
  EXPECT_NE(pool_left[3], 0.0f);
}

// These loops are called directly on a voice that does not have what they need: no glide for the
// mono one, and nullptr as the last argument of the timed one. Both stop with an internal error
// instead of rendering.
TEST(ModularVoiceRender, MissingShapesStopWithTheirMessages) {
  VoiceFixture f(test::constant_patch(1.0f));
  ModularVoice voice = f.voice();
  voice.start_key(60, 0.0f, 1.0f);
  float l = 0.0f, r = 0.0f;
  EXPECT_THAT([&] { dispatch_node_processors_f32_mono(voice, l, r, nullptr); },
              ThrowsInternalError(std::string(kMonoTopologyGlideText)));
  EXPECT_THAT([&] { dispatch_node_processors_f32_timed(voice, l, r, nullptr); },
              ThrowsInternalError(std::string(kTimedLoopTransportText)));
}

// Mono play on binary32 signals: the glide sets the pitch. The first note
// jumps; a legato note glides linearly (1200 semitones a second: one
// semitone every 40 frames at 48 kHz).
TEST(ModularVoiceRender, AMonoGlideMovesThePitchBetweenNotes) {
  VoiceFixture f(test::mono_performance_patch());
  ASSERT_TRUE(f.plan.glide);
  ModularVoice voice = f.voice();
  ASSERT_NE(voice.glide, nullptr);
  // Flags of 0 make this a full start, so the pitch is at 440 Hz after one frame with no glide
  // into it.
  retune_voice_note(voice, VoiceNoteEvent{69, 0.0f, 1.0f, std::nullopt, 0});
  std::array<float, 1> left{}, right{};
  EXPECT_EQ(render_overwrite_glide_untimed(voice, left, right), 1u);
  EXPECT_NEAR(slot_of(f, voice, 1, 0), 440.0, 440.0 * 1e-6);
  retune_voice_note(voice,
                    VoiceNoteEvent{81, 0.0f, 1.0f, std::nullopt, kNoteLegatoRetune | kNoteLegato});
  // The note is the target and changes at once, while the sounding pitch follows in the frames
  // rendered afterwards.
  EXPECT_EQ(voice.note, 81.0f);
  std::array<float, 200> block_left{}, block_right{};
  EXPECT_EQ(
      render_voice_block(voice, std::span(block_left).first(40), std::span(block_right).first(40)),
      40u);
  // One semitone after 40 frames is a factor of about 1.0595, and the bounds of 1.03 and 1.09
  // leave room for a few frames either way.
  const double after_40 = slot_of(f, voice, 1, 0);
  EXPECT_GT(after_40, 440.0 * 1.03);
  EXPECT_LT(after_40, 440.0 * 1.09);
  // The octave takes 12 x 40 = 480 frames. Three blocks of 200 after the first 40 make 640, so the
  // glide has arrived at 880 Hz.
  render_voice_block(voice, block_left, block_right);
  render_voice_block(voice, block_left, block_right);
  render_voice_block(voice, block_left, block_right);
  EXPECT_NEAR(slot_of(f, voice, 1, 0), 880.0, 880.0 * 1e-6);
  float l = 0.0f;
  float r = 0.0f;
  EXPECT_THAT([&] { dispatch_node_processors_f32_mono_timed(voice, l, r, nullptr); },
              ThrowsInternalError(std::string(kTimedLoopTransportText)));
}

// --- Lifecycle -------------------------------------------------------------------

TEST(ModularVoiceLifecycle, ReleaseAndFadeActOnlyOnSoundingVoices) {
  VoiceFixture f(test::constant_patch(1.0f));
  ModularVoice voice = f.voice();
  // On a voice that is not sounding both calls do nothing. A fade begun here would leave the
  // fading flag set for the next note.
  release_voice(voice);
  fade_voice(voice);
  EXPECT_FALSE(voice.fading);
  // Released before its first frame, a note still ends.
  voice.start_key(60, 0.0f, 1.0f);
  EXPECT_TRUE(voice.is_gated());
  voice.release();
  EXPECT_FALSE(voice.gate);
  EXPECT_EQ(envelope_stage(voice.envelope), EnvelopeStage::Release);
  voice.start_key(60, 0.0f, 1.0f);
  voice.stop();
  EXPECT_TRUE(voice.fading);
  EXPECT_FALSE(voice.is_gated());
  // A fading voice ignores a release.
  release_voice(voice);
  // The envelope is still in Attack from the last start, which shows that the release was ignored:
  // the fade alone ends the voice.
  EXPECT_EQ(envelope_stage(voice.envelope), EnvelopeStage::Attack);
}

// The new attack starts from the level already reached. Dropping to 0 first would put a jump into
// the output.
TEST(ModularVoiceLifecycle, ARetriggerRisesFromTheCurrentLevel) {
  VoiceFixture f(test::constant_patch(1.0f));
  ModularVoice voice = f.voice();
  voice.start_key(60, 0.0f, 1.0f);
  for (int i = 0; i < 100; ++i) step_frame(voice);
  const double level = envelope_level(voice.envelope);
  EXPECT_GT(level, 0.0);
  voice.start_key(62, 0.0f, 1.0f);
  EXPECT_EQ(envelope_level(voice.envelope), level);
  EXPECT_EQ(envelope_stage(voice.envelope), EnvelopeStage::Attack);
}

// Only the gain is held back when it is NaN; the velocity amount and the sustain in the same
// config are still taken. A NaN target would otherwise spread into the output samples.
TEST(ModularVoiceLifecycle, SetVoiceConfigKeepsTheGainTargetWhenNotFinite) {
  VoiceFixture f(test::constant_patch(1.0f));
  ModularVoice voice = f.voice();
  VoiceConfig config = f.program->voice;
  config.gain = kNaN;
  config.velocity_amount = 0.25f;
  config.envelope.sustain = 0.5f;
  set_voice_config(voice, config);
  EXPECT_EQ(voice.gain.target, f.program->voice.gain);
  EXPECT_EQ(voice.velocity_amount.target, 0.25f);
  EXPECT_EQ(voice.voice_config.envelope.sustain, 0.5f);
  // Reset snaps only finite values.
  reset_voice(voice);
  EXPECT_EQ(voice.gain.value, f.program->voice.gain);
  EXPECT_EQ(voice.velocity_amount.value, 0.25f);
}

// The value comes from the binary32 controls, so from_wide is false and single is empty. Indices
// are checked: a node, control or output beyond the end raises an internal error that names the
// length and the index, here 7 for a program of 2 nodes.
TEST(ModularVoiceLifecycle, ReadNodeControlReadsBinary32Controls) {
  VoiceFixture f(test::constant_patch(0.625f));
  ModularVoice voice = f.voice();
  const NodeControlReading reading = read_node_control(voice, f.index_of(1), 0);
  EXPECT_EQ(reading.value, 0.625);
  EXPECT_FALSE(reading.from_wide);
  EXPECT_FALSE(reading.single.has_value());
  EXPECT_THAT([&] { read_node_control(voice, 7, 0); },
              ThrowsInternalError("index out of bounds: the len is 2 but the index is 7"));
  EXPECT_THAT([&] { read_node_control(voice, f.index_of(1), 1); },
              ThrowsInternalError("index out of bounds: the len is 1 but the index is 1"));
  EXPECT_THAT([&] { probe_node_output(voice, 0, 2); },
              ThrowsInternalError("index out of bounds: the len is 2 but the index is 2"));
}

TEST(ModularVoiceLifecycle, NodeControlsReachTheGraph) {
  VoiceFixture f(test::constant_patch(0.5f));
  ModularVoice voice = f.voice();
  voice.start_key(60, 0.0f, 1.0f);
  set_node_control(voice, f.index_of(1), 0, ParameterValue::binary32(0.25f));
  // A control moves towards its new value over time. 4800 frames are a tenth of a second at 48
  // kHz, after which it is within 1e-4 of 0.25.
  for (int i = 0; i < 4800; ++i) step_frame(voice);
  EXPECT_NEAR(slot_of(f, voice, 1, 0), 0.25, 1e-4);
}

// A note on a voice still sounding (here: releasing) keeps its smoothed
// gain and pitch offset; a note on a silent voice snaps them.
TEST(ModularVoiceLifecycle, OnlyASilentVoiceSnapsItsSmoothersOnANote) {
  for (const bool sounding : {true, false}) {
    VoiceFixture f(test::constant_patch(1.0f));
    ModularVoice voice = f.voice();
    voice.start_key(60, 0.0f, 1.0f);
    step_frame(voice);
    voice.release();
    // The reset comes before the new gain is set, so the snap seen below is the work of the note
    // start and not of the reset.
    if (!sounding) reset_voice(voice);
    VoiceConfig config = voice.voice_config;
    config.gain = 0.5f;
    set_voice_config(voice, config);
    // A marker written by hand. The program has no pitch offset, so a snap puts it back to 0,
    // while a sounding voice keeps the 3.
    voice.pitch_offset.value = 3.0;
    voice.start_key(62, 0.0f, 1.0f);
    EXPECT_EQ(voice.gain.value, sounding ? 1.0f : 0.5f) << sounding;
    EXPECT_EQ(voice.pitch_offset.value, sounding ? 3.0 : 0.0) << sounding;
  }
}

// Per-node note starts: an envelope node without a gate cable starts on
// the note; one whose gate is cabled (to a constant 0) ignores it.
TEST(ModularVoiceLifecycle, EnvelopeNodesStartOnNotesUnlessTheirGateIsCabled) {
  for (const bool cabled : {false, true}) {
    Patch patch = test::minimal_patch();
    patch.nodes.push_back(test::node_of(1, NodeKindTag::Constant));
    patch.nodes.push_back(test::node_of(2, NodeKindTag::Envelope));
    patch.cables = {test::cable(2, 0, 0, 0)};
    if (cabled) patch.cables.push_back(test::cable(1, 0, 2, 0));
    VoiceFixture f(patch);
    ModularVoice voice = f.voice();
    voice.start_key(60, 0.0f, 1.0f);
    for (int i = 0; i < 64; ++i) step_frame(voice);
    if (cabled) {
      EXPECT_EQ(slot_of(f, voice, 2, 0), 0.0);
    } else {
      EXPECT_GT(slot_of(f, voice, 2, 0), 0.0);
    }
  }
}

// After a reset the noise generators restart their sequences from their
// seeds; voices at other positions draw other sequences.
TEST(ModularVoiceLifecycle, ResetRestartsNoiseFromItsSeed) {
  Patch patch = test::minimal_patch();
  patch.nodes.push_back(
      test::with_value(test::node_of(1, NodeKindTag::Noise), ParameterKind::Level, 1.0f));
  patch.cables = {test::cable(1, 0, 0, 0)};
  VoiceFixture f(patch);
  // Starts a note and collects sixteen noise values. It does not reset the voice, so the caller
  // decides whether the sequence starts over.
  const auto draw = [&](ModularVoice& voice) {
    std::vector<double> values;
    voice.start_key(60, 0.0f, 1.0f);
    for (int i = 0; i < 16; ++i) {
      step_frame(voice);
      values.push_back(slot_of(f, voice, 1, 0));
    }
    return values;
  };
  ModularVoice voice = f.voice(0);
  const std::vector<double> first = draw(voice);
  reset_voice(voice);
  EXPECT_THAT(std::vector<float>(voice.slots.begin(), voice.slots.end()), ::testing::Each(0.0f));
  EXPECT_EQ(voice.fade_gain, 1.0f);
  // The same voice draws the same sixteen values again after the reset; a position of 1 instead of
  // 0 gives another sequence.
  EXPECT_EQ(draw(voice), first);
  ModularVoice other = f.voice(1);
  EXPECT_NE(draw(other), first);
}

// --- Checkpoints --------------------------------------------------------------------

TEST(ModularVoiceCheckpoint, ACopyContinuesAsTheSource) {
  VoiceFixture f(test::counter_patch(0.5f));
  ModularVoice source = f.voice(0);
  // Built at another position and not started, so the note, envelope and node states that make it
  // match the source all come from the copy.
  ModularVoice destination = f.voice(1);
  source.start_key(64, 10.0f, 0.8f);
  for (int i = 0; i < 50; ++i) step_frame(source);
  EXPECT_TRUE(copy_checkpoint_node_states(destination, source));
  for (int i = 0; i < 50; ++i) {
    const auto a = step_frame(source);
    const auto b = step_frame(destination);
    ASSERT_EQ(a.left, b.left) << i;
    ASSERT_EQ(a.right, b.right) << i;
  }
  EXPECT_EQ(destination.note_serial, source.note_serial);
}

// Admission goes by the program itself and not by its content: an equal patch compiled a second
// time is refused, and so is another sample rate. A refusal returns false and leaves the
// destination silent with its serial at 0.
TEST(ModularVoiceCheckpoint, CopiesAcrossProgramsOrRatesAreRefused) {
  VoiceFixture f(test::counter_patch(0.5f));
  VoiceFixture same_patch(test::counter_patch(0.5f));
  VoiceFixture other_rate(test::counter_patch(0.5f), 44100.0f);
  ModularVoice source = f.voice();
  source.start_key(64, 0.0f, 1.0f);
  for (int i = 0; i < 5; ++i) step_frame(source);
  struct Case {
    const char* name;
    const VoiceFixture* fixture;
  };
  for (const Case& c : {Case{"separately compiled", &same_patch}, Case{"44100 Hz", &other_rate}}) {
    ModularVoice destination = c.fixture->voice();
    // The free function and the member are both tried, since the pool relies on the member.
    EXPECT_FALSE(copy_checkpoint_node_states(destination, source)) << c.name;
    EXPECT_FALSE(destination.copy_checkpoint_node_states(source)) << c.name;
    EXPECT_FALSE(destination.is_sounding()) << c.name;
    EXPECT_EQ(destination.note_serial, 0u) << c.name;
  }
}

// The pool copies through the voice's own answer, so the two must agree on
// what a refusal looks like.
TEST(ModularVoiceCheckpoint, APoolOfVoicesCopiesAndRendersAsTheSource) {
  VoiceFixture f(test::counter_patch(0.5f));
  // Makes three voices at consecutive positions beginning at first. The destination begins at 3,
  // so source and destination positions need not match for a copy.
  const auto pool_of = [](const VoiceFixture& fixture, std::uint64_t first) {
    std::vector<ModularVoice> voices;
    for (std::uint64_t i = 0; i < 3; ++i) voices.push_back(fixture.voice(first + i));
    return VoicePool<ModularVoice>(std::move(voices), false);
  };
  VoicePool<ModularVoice> source = pool_of(f, 0);
  source.pool_note_on(60, 0.0f, 0.8f);
  source.pool_note_on(67, 12.0f, 0.5f);
  std::array<float, 64> left{}, right{};
  source.render_voices(left, right);
  // Leaves one voice releasing, one held and one unused, so the copy has to carry all three
  // situations.
  source.pool_note_off(60);

  VoicePool<ModularVoice> destination = pool_of(f, 3);
  destination.checkpoint_copy(source);
  EXPECT_EQ(destination.active_voice_count(), source.active_voice_count());
  // Two silent pools would also compare equal, so at least one sample has to differ from 0.
  bool heard = false;
  for (int block = 0; block < 4; ++block) {
    std::array<float, 64> a_left{}, a_right{}, b_left{}, b_right{};
    source.render_voices(a_left, a_right);
    destination.render_voices(b_left, b_right);
    ASSERT_EQ(a_left, b_left) << block;
    ASSERT_EQ(a_right, b_right) << block;
    for (const float sample : a_left) heard = heard || sample != 0.0f;
  }
  EXPECT_TRUE(heard);
  EXPECT_TRUE(destination.key_is_sounding(67));

  VoiceFixture same_patch(test::counter_patch(0.5f));
  VoiceFixture other_rate(test::counter_patch(0.5f), 44100.0f);
  for (const VoiceFixture* other : {&same_patch, &other_rate}) {
    // Where a voice answers false, the pool raises an internal error: its callers must make sure
    // beforehand that all voices can be copied.
    VoicePool<ModularVoice> refused = pool_of(*other, 0);
    EXPECT_THAT([&] { refused.checkpoint_copy(source); },
                ThrowsInternalError("all voices admitted before copying any state"));
  }
}

// --- Real time ------------------------------------------------------------------------

TEST(ModularVoiceRealTime, NotesRenderingAndControlsAllocateNothing) {
  for (const Patch& patch :
       {test::counter_patch(0.5f), test::modulated_noise_patch(), test::mono_performance_patch()}) {
    VoiceFixture f(patch);
    ModularVoice voice = f.voice();
    ModularVoice twin = f.voice(1);
    // Voices and buffers are made before the counted scope, which then covers a whole note: start,
    // control change, expression, retune, checkpoint, release, fade and reset.
    std::array<float, 256> left{}, right{};
    {
      veltrane::test::RealTimeScope real_time;
      veltrane::test::AllocationCounter counter;
      voice.start_key(60, 0.0f, 1.0f);
      render_voice_block(voice, left, right);
      // Node 1 has no controls in some patches, and writing control 0 there would be out of range.
      if (!voice.nodes[1].controls.values.empty()) {
        set_node_control(voice, 1, 0, ParameterValue::binary32(0.75f));
      }
      voice.set_expression_targets(ExpressionValues{1.0f, 0.5f, 0.5f, 0.5f});
      voice.apply_channel_expression(ExpressionValues{0.0f, 0.0f, 0.0f, 0.0f}, true);
      mix_voice_block(voice, left, right);
      retune_voice_note(voice, VoiceNoteEvent{62, 0.0f, 0.5f, std::nullopt, kNoteLegatoRetune});
      copy_checkpoint_node_states(twin, voice);
      voice.release();
      mix_voice_block(voice, left, right);
      voice.stop();
      mix_voice_block(voice, left, right);
      reset_voice(voice);
      EXPECT_TRUE(counter.untouched()) << patch.name;
    }
  }
}

// A musical clock whose sine and cosine no cable reads leaves their slots at
// 0; the probe still reads them from the clock's phase. With a cable on the
// sine the probe reads the slots the kernel wrote.
TEST(ModularVoiceProbe, MusicalClockQuadratureWithAndWithoutReaders) {
  for (const bool read : {false, true}) {
    Patch patch = test::minimal_patch();
    patch.nodes.push_back(
        test::with_value(test::node_of(1, NodeKindTag::MusicalClock), ParameterKind::Ratio, 3.0f));
    patch.cables = {test::cable(1, 0, 0, 0)};
    // Only the sine, output 2, gets a cable. That is enough for the clock to write both slots, so
    // the cosine is expected in its slot as well.
    if (read) patch.cables.push_back(test::cable(1, 2, 0, 1));
    VoiceFixture f(patch);
    ModularVoice voice = f.voice();
    voice.start_key(60, 0.0f, 1.0f);
    for (int i = 0; i < 1000; ++i) step_frame(voice);
    const std::size_t node = f.index_of(1);
    const auto& clock =
        ProcessorStateAccess::get<ProcessorKind::MusicalClock>(voice.nodes[node].state);
    EXPECT_EQ(clock.quadrature_used, read);
    // At phase 0 the sine is 0, the same as a slot nobody wrote, and the comparison would prove
    // nothing.
    ASSERT_GT(clock.phase, 0.0);
    const std::size_t first = voice.program->nodes()[node].first_output_signal;
    for (const std::size_t output : {2u, 3u}) {
      const double turn = 2.0 * M_PI * clock.phase;
      const double expected = output == 2 ? std::sin(turn) : std::cos(turn);
      const NodeOutputProbe probe = probe_node_output(voice, node, output);
      // The probe's value is rounded to binary32 even when it is worked out from the phase, so it
      // is the same whether or not the slot is in use.
      EXPECT_EQ(probe.value, static_cast<double>(static_cast<float>(expected))) << read << output;
      EXPECT_FALSE(probe.from_wide);
      EXPECT_EQ(voice.slots[first + output], read ? static_cast<float>(expected) : 0.0f);
    }
    EXPECT_EQ(probe_node_output(voice, node, 0).value, static_cast<float>(clock.phase));
  }
}

}  // namespace
}  // namespace veltrane::synth
