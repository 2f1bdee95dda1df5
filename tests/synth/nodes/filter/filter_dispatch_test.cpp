// The filter kinds as the node runtime holds them: built from a descriptor,
// stepped through the binary32 dispatch (with its checks, refusals and output
// sanitation), reset, copied for checkpoints and sized for storage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a state as the runtime would, from a descriptor that carries the mode as a raw number.
// The context only points to the local descriptor, so it must not be kept after the build.
ProcessorState build(ProcessorKind kind, std::uint8_t mode = 0, double rate = 48000.0) {
  ProcessorDescriptor descriptor;
  descriptor.kind = kind;
  descriptor.mode = mode;
  StateBuildContext context;
  context.descriptor = &descriptor;
  context.rate = rate;
  return build_processor_state(context);
}

// The buffers behind one dispatch. Their lengths must suit the kind, since the dispatch checks the
// number of controls.
struct Slots {
  std::vector<float> controls;
  std::vector<float> inputs;
  std::vector<float> outputs;
};

// Puts x into input 0, leaves the other inputs as they are and overwrites the outputs in place.
// The arguments refer to the slots and to the local frame, so they are good for this one call
// only.
void dispatch(ProcessorState& state, Slots& slots, float note, float x) {
  slots.inputs[0] = x;
  VoiceFrameInputs frame;
  frame.note = note;
  KernelArgs args;
  args.controls = slots.controls;
  args.inputs = slots.inputs;
  args.outputs = slots.outputs;
  args.frame = &frame;
  dispatch_processor_f32(state, args);
}

std::vector<float> bank_controls() {
  std::vector<float> c{0, 7, 1, 100, 7500, 0, 1, 0};
  // Everything after the first eight values starts at 1, then the centres replace entries 22 to
  // 33. The bank therefore needs at least 34 controls.
  c.resize(kFilterBankControls, 1.0f);
  // Neighbours are about half an octave apart, a ratio of 1.4 or 1.43.
  const std::array<float, 12> centres{125,  175,  250,  350,  500,  700,
                                      1000, 1400, 2000, 2800, 4000, 5600};
  for (std::size_t j = 0; j < 12; ++j) c[22 + j] = centres[j];
  return c;
}

// The binary32 kinds with working slots: controls at audible settings.
struct WiredKind {
  ProcessorKind kind;
  std::uint8_t mode;
  Slots slots;
};

// Leaves out the two precise kinds, which the binary32 dispatch refuses. The list is returned by
// value, so a test may change the slots freely.
std::vector<WiredKind> wired_kinds() {
  return {
      {ProcessorKind::Filter, 2, {{900, 0.8f, 0.5f}, std::vector<float>(3), std::vector<float>(1)}},
      {ProcessorKind::StateVariableFilter,
       0,
       {{900, 4, 0.5f, 1, 0.5f, 0.25f, 0, 0}, std::vector<float>(4), std::vector<float>(7)}},
      {ProcessorKind::LadderFilter,
       1,
       {{900, 0.9f, 0.5f, 6, 1, 0.5f, 15, 0}, std::vector<float>(4), std::vector<float>(8)}},
      {ProcessorKind::FilterBank,
       0,
       {bank_controls(), std::vector<float>(kFilterBankInputs),
        std::vector<float>(kFilterBankOutputs)}},
  };
}

// A linear congruential generator that relies on unsigned wraparound. The top 24 bits fit a float
// exactly, and dividing by 2^23 and subtracting 1 gives values from -1 up to, but not including,
// 1. From state 0 the first result is about -0.528. Equal seeds give equal sequences, which the
// exact comparisons below need.
float noise(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
}

TEST(FilterWiring, EveryFilterKindIsPartOfThisBuild) {
  for (const ProcessorKind kind :
       {ProcessorKind::Filter, ProcessorKind::StateVariableFilter, ProcessorKind::LadderFilter,
        ProcessorKind::PreciseLadderFilter, ProcessorKind::PreciseStateVariableFilter,
        ProcessorKind::FilterBank}) {
    // The precise kinds are included here: they can be built and hold state, even though the
    // binary32 dispatch will not run them.
    EXPECT_TRUE(processor_kind_exists(kind)) << processor_kind_name(kind);
    EXPECT_TRUE(build(kind).holds_state()) << processor_kind_name(kind);
  }
}

// The dispatch runs the kernel of the kind and mode the descriptor names.
TEST(FilterWiring, DispatchRunsTheKernelOfTheDescriptor) {
  // Mode 1 is used rather than the default 0, and the ladder also runs at 44100, so a mode or rate
  // lost on the way would change the output.
  ProcessorState filter = build(ProcessorKind::Filter, 1);
  FilterNodeState direct_filter = filter_node_new(48000.0f, FilterMode::Bandpass);
  ProcessorState ladder = build(ProcessorKind::LadderFilter, 1, 44100.0);
  LadderFilterState direct_ladder = ladder_filter_new(44100.0f, LadderMode::Highpass);
  Slots filter_slots{{900, 0.8f, 0.5f}, std::vector<float>(3), std::vector<float>(1)};
  Slots ladder_slots{
      {900, 0.9f, 0.5f, 6, 1, 0.5f, 24, 0}, std::vector<float>(4), std::vector<float>(8)};
  std::array<float, 8> direct_out{};
  std::uint32_t seed = 3;
  for (int n = 0; n < 300; ++n) {
    const float x = noise(seed);
    dispatch(filter, filter_slots, 67, x);
    // Exact equality is intended: the same kernel with the same input must give the same bits, and
    // the dispatch's output checks must leave ordinary samples alone.
    ASSERT_EQ(filter_slots.outputs[0], filter_node_step(direct_filter, filter_slots.controls,
                                                        std::array<float, 3>{x, 0, 0}, 67));
    dispatch(ladder, ladder_slots, 67, x);
    ladder_filter_step(direct_ladder, ladder_slots.controls, std::array<float, 4>{x, 0, 0, 0}, 67,
                       direct_out);
    ASSERT_EQ(ladder_slots.outputs, std::vector<float>(direct_out.begin(), direct_out.end()));
  }
}

// What the single-precision ladder lets through (a NaN output gain) the
// dispatch turns into silence.
TEST(FilterWiring, DispatchSanitisesTheKernelsOutputs) {
  ProcessorState ladder = build(ProcessorKind::LadderFilter);
  Slots slots{{900, 0.9f, 0, 6, 1, 0, 24, kNaN}, std::vector<float>(4), std::vector<float>(8)};
  dispatch(ladder, slots, 60, 0.5f);
  // Each of the eight outputs must be 0, not merely the first.
  EXPECT_THAT(slots.outputs, ::testing::Each(0.0f));
  ProcessorState bank = build(ProcessorKind::FilterBank);
  Slots bank_slots{bank_controls(), std::vector<float>(kFilterBankInputs),
                   std::vector<float>(kFilterBankOutputs)};
  // 300 dB is a gain of 10^15, so the output goes far beyond the dispatch's ceiling of 1e6 and
  // must come back as exactly that value.
  bank_slots.controls[5] = 300;  // dB, unclamped in the kernel
  bank_slots.controls[6] = 0;    // dry
  dispatch(bank, bank_slots, 60, 1.0f);
  EXPECT_EQ(bank_slots.outputs[0], 1.0e6f);
}

TEST(FilterWiring, ControlCountsAreCheckedAndPreciseKindsRefused) {
  ProcessorState svf = build(ProcessorKind::StateVariableFilter);
  // One control fewer than the eight this kind takes; inputs and outputs have their usual sizes,
  // so only the controls can cause the error.
  Slots seven{std::vector<float>(7, 1.0f), std::vector<float>(4), std::vector<float>(7)};
  EXPECT_THAT([&] { dispatch(svf, seven, 60, 0); },
              ThrowsInternalError(std::string(kControlStorageCatalogText)));
  ProcessorState bank = build(ProcessorKind::FilterBank);
  // 33 controls stop just short of index 33, the last centre that bank_controls fills.
  Slots short_bank{std::vector<float>(33, 1.0f), std::vector<float>(kFilterBankInputs),
                   std::vector<float>(kFilterBankOutputs)};
  EXPECT_THAT([&] { dispatch(bank, short_bank, 60, 0); },
              ThrowsInternalError(std::string(kControlStorageCatalogText)));
  for (const ProcessorKind kind :
       {ProcessorKind::PreciseLadderFilter, ProcessorKind::PreciseStateVariableFilter}) {
    ProcessorState precise = build(kind);
    // These sizes match the binary32 ladder, so the refusal comes from the kind and not from a
    // wrong control count.
    Slots slots{std::vector<float>(8, 1.0f), std::vector<float>(4), std::vector<float>(8)};
    EXPECT_THAT([&] { dispatch(precise, slots, 60, 0); },
                ThrowsInternalError(std::string(kNativeFilterRefusedText)))
        << processor_kind_name(kind);
  }
}

// Copy, reset and note start through the runtime's tables: a copy continues
// like its source, a note start changes nothing, a reset then silence gives 0;
// none of it, nor the dispatch, allocates.
TEST(FilterWiring, CopyResetAndNoteStartThroughTheTables) {
  for (WiredKind& wired : wired_kinds()) {
    SCOPED_TRACE(processor_kind_name(wired.kind));
    ProcessorState source = build(wired.kind, wired.mode);
    ProcessorState copy = build(wired.kind, wired.mode);
    // The copy gets buffers of its own, so neither dispatch can overwrite the outputs of the other
    // before they are recorded.
    Slots copy_slots = wired.slots;
    Slots& slots = wired.slots;
    const NodeEventContext context;
    std::uint32_t seed = 41;
    std::uint32_t copy_seed = 0;
    constexpr int kSamples = 200;
    constexpr int kSilent = 16;
    const std::size_t width = slots.outputs.size();
    // Filled outside the real-time scope, compared after it.
    std::vector<float> source_run(kSamples * width);
    std::vector<float> copy_run(kSamples * width);
    // Filled with -1 so that an entry never written fails the check for silence.
    std::vector<float> after_reset(kSilent * width, -1.0f);
    {
      // The inner block ends the scope before the comparisons, whose failure messages may
      // allocate.
      veltrane::test::RealTimeScope real_time;
      // Runs noise first, so that the copy has to carry a filter with signal in it.
      for (int n = 0; n < kSamples; ++n) dispatch(source, slots, 63, noise(seed));
      copy_processor_state(copy, source);
      // Only the source gets the note start. If it changed any state, the two runs would drift
      // apart.
      start_note_processor_state(source, context);
      // Both generators go on from the same point, so source and copy hear the same noise.
      copy_seed = seed;
      for (int n = 0; n < kSamples; ++n) {
        dispatch(source, slots, 63, noise(seed));
        dispatch(copy, copy_slots, 63, noise(copy_seed));
        std::copy(slots.outputs.begin(), slots.outputs.end(), source_run.begin() + n * width);
        std::copy(copy_slots.outputs.begin(), copy_slots.outputs.end(),
                  copy_run.begin() + n * width);
      }
      // The filter is still ringing from the noise here. Anything the reset left behind would show
      // up in the outputs for silent input.
      reset_processor_state(source, context);
      for (int n = 0; n < kSilent; ++n) {
        dispatch(source, slots, 63, 0.0f);
        std::copy(slots.outputs.begin(), slots.outputs.end(), after_reset.begin() + n * width);
      }
    }
    EXPECT_EQ(source_run, copy_run);
    EXPECT_THAT(after_reset, ::testing::Each(0.0f));
  }
}

// Small states sit in the node record; the others take one allocation of
// their own, which the storage rows count.
TEST(FilterWiring, StorageFollowsTheStateSizes) {
  // Pairs a kind with the size of its state struct, so the expectation follows when a state grows
  // or shrinks.
  struct Case {
    ProcessorKind kind;
    std::size_t bytes;
  };
  for (const Case c :
       {Case{ProcessorKind::Filter, sizeof(FilterNodeState)},
        Case{ProcessorKind::StateVariableFilter, sizeof(StateVariableFilterState)},
        Case{ProcessorKind::LadderFilter, sizeof(LadderFilterState)},
        Case{ProcessorKind::PreciseLadderFilter, sizeof(PreciseLadderFilterState)},
        Case{ProcessorKind::PreciseStateVariableFilter, sizeof(PreciseStateVariableFilterState)},
        Case{ProcessorKind::FilterBank, sizeof(FilterBankNodeState)}}) {
    ProcessorDescriptor descriptor;
    descriptor.kind = c.kind;
    StateShape shape;
    shape.descriptor = &descriptor;
    const auto storage = processor_state_storage(shape);
    ASSERT_TRUE(storage.has_value());
    // A state of exactly kInlineStateBytes still fits in the record and so adds no storage.
    if (c.bytes <= kInlineStateBytes) {
      EXPECT_EQ(*storage, storage::StorageSize{}) << processor_kind_name(c.kind);
    } else {
      // Only a lower bound, as the separate block may be larger than the state itself; the number
      // of allocations must be exactly one.
      EXPECT_GE(storage->bytes, c.bytes) << processor_kind_name(c.kind);
      EXPECT_EQ(storage->allocations, 1u) << processor_kind_name(c.kind);
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
