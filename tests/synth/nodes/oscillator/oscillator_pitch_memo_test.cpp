// The oscillator keeps its frequency while its tuning operands keep their
// bits: a held pitch must sound exactly as one retuned every sample, and any
// operand that moves (including to -0, NaN or back) must retune.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"

namespace veltrane::synth {
namespace {

// Inputs 0 to 3 (frequency, transpose, linear FM, width offset), then
// controls 0 to 4 (ratio, transpose, fine, level, width).
using PitchOperands = std::array<float, 9>;

// Splits the nine operands at index 4: the first four become the inputs, the other five the first
// controls, and the last two controls stay 0. Operand 6, for example, arrives as control 2, the
// fine tune.
float step_with(OscillatorState& state, const PitchOperands& operands) {
  const std::array<float, 4> inputs{operands[0], operands[1], operands[2], operands[3]};
  const std::array<float, 7> controls{operands[4], operands[5], operands[6], operands[7],
                                      operands[8], 0.0f,        0.0f};
  return oscillator_step(state, inputs, controls);
}

// Two states start as equal copies and take the same sequence. One has its memo flag cleared
// before each step, so a difference between them can only come from a pitch that was wrongly kept
// or wrongly retuned.
TEST(OscillatorPitchMemo, HeldAndMovingOperandsMatchARetuneEverySample) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const PitchOperands held{220.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 7.0f, 0.5f, 0.5f};
  // Forty held steps come first, so the kept pitch is in use before the first move. The nine moves
  // then add eight steps each, 112 in all.
  std::vector<PitchOperands> sequence(40, held);
  // Each tuning operand moves once and comes back; -0 and NaN have other
  // bits than 0 and move too.
  const std::array<std::pair<std::size_t, float>, 9> moves{{{0, 330.0f},
                                                            {1, 2.0f},
                                                            {2, 15.0f},
                                                            {4, 1.5f},
                                                            {5, -12.0f},
                                                            {6, -7.0f},
                                                            {2, -0.0f},
                                                            {1, nan},
                                                            {0, 20000.0f}}};
  // Three moved steps test both the retune on the change and the holding of the new value; five
  // held steps test the way back. Comparing operands by value would miss the move from 0 to -0,
  // because the two compare equal.
  for (const auto& [operand, value] : moves) {
    for (int n = 0; n < 3; ++n) {
      PitchOperands moved = held;
      moved[operand] = value;
      sequence.push_back(moved);
    }
    for (int n = 0; n < 5; ++n) sequence.push_back(held);
  }
  for (const Waveform waveform : {Waveform::Saw, Waveform::Pulse, Waveform::Triangle}) {
    OscillatorState memo =
        oscillator_construct(48000.0, waveform, OscillatorVariant::Original, 0.1);
    // Copied before any step, so both states share the same start phase and integrator.
    OscillatorState fresh = memo;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
      // The reference forgets its operands, so it retunes every sample.
      fresh.single_pitch_known = false;
      const float expected = step_with(fresh, sequence[i]);
      const float got = step_with(memo, sequence[i]);
      // Compared as bits because NaN never equals itself and -0 equals 0, so a plain comparison
      // could fail on equal results or pass on different ones.
      ASSERT_EQ(base::bits_of(got), base::bits_of(expected)) << "sample " << i;
      // The increment and leak are checked next to the output, so a stale tuning shows at the step
      // where it arises, even if the sample itself still agrees.
      ASSERT_EQ(base::bits_of(memo.single.increment), base::bits_of(fresh.single.increment));
      ASSERT_EQ(base::bits_of(memo.single.leak), base::bits_of(fresh.single.leak));
    }
  }
}

// The binary64 tuning of a wide graph, with binary64 and with binary32
// controls, against a step that retunes every sample.
TEST(OscillatorPitchMemo, WideStepsMatchARetuneEverySample) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::array<double, 9> held{220.0, 0.0, 0.0, 0.0, 1.0, 0.0, 7.0, 0.5, 0.5};
  std::vector<std::array<double, 9>> sequence(30, held);
  const std::array<std::pair<std::size_t, double>, 8> moves{
      {{0, 330.25}, {1, 2.0}, {2, 15.0}, {4, 1.5}, {5, -12.0}, {6, -7.0}, {2, -0.0}, {1, nan}}};
  // Each move adds three moved and four held steps, so the eight moves bring the sequence to 86
  // steps.
  for (const auto& [operand, value] : moves) {
    for (int n = 0; n < 3; ++n) {
      auto moved = held;
      moved[operand] = value;
      sequence.push_back(moved);
    }
    for (int n = 0; n < 4; ++n) sequence.push_back(held);
  }
  // Only the controls change width here; the inputs stay binary64 on both paths. The control
  // values used, such as 1.5 and -12, are exact in binary32, so narrowing does not alter them.
  const auto step = [](OscillatorState& state, const std::array<double, 9>& operands,
                       bool binary32_controls) {
    const std::array<double, 4> inputs{operands[0], operands[1], operands[2], operands[3]};
    if (binary32_controls) {
      const std::array<float, 7> controls{static_cast<float>(operands[4]),
                                          static_cast<float>(operands[5]),
                                          static_cast<float>(operands[6]),
                                          static_cast<float>(operands[7]),
                                          static_cast<float>(operands[8]),
                                          0.0f,
                                          0.0f};
      // The explicit span type selects the overload for binary32 controls; the return below
      // selects the binary64 one.
      return oscillator_step_wide(state, inputs, std::span<const float>(controls));
    }
    const std::array<double, 7> controls{operands[4], operands[5], operands[6], operands[7],
                                         operands[8], 0.0,         0.0};
    return oscillator_step_wide(state, inputs, std::span<const double>(controls));
  };
  for (const OscillatorVariant variant :
       {OscillatorVariant::PrecisePitch, OscillatorVariant::Native64}) {
    for (const bool binary32_controls : {false, true}) {
      for (const Waveform waveform : {Waveform::Saw, Waveform::Triangle}) {
        OscillatorState memo = oscillator_construct(48000.0, waveform, variant, 0.1);
        OscillatorState fresh = memo;
        for (std::size_t i = 0; i < sequence.size(); ++i) {
          // The wide step has a memo flag of its own, separate from the single_pitch_known used
          // above.
          fresh.precise_pitch_known = false;
          const double expected = step(fresh, sequence[i], binary32_controls);
          const double got = step(memo, sequence[i], binary32_controls);
          ASSERT_EQ(base::bits_of(got), base::bits_of(expected)) << "sample " << i;
          ASSERT_EQ(base::bits_of(memo.precise.frequency), base::bits_of(fresh.precise.frequency));
          ASSERT_EQ(base::bits_of(memo.precise.increment), base::bits_of(fresh.precise.increment));
          ASSERT_EQ(base::bits_of(memo.precise.leak), base::bits_of(fresh.precise.leak));
        }
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
