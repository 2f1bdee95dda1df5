// The unison stack: bank set-up, sanitizers, restart, the per-oscillator
// render against standalone PolyBLEP oscillators, and the node as the runtime
// builds, steps, restarts and copies it.
#include "core/synth/nodes/unison/unison.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

// Tests the unison stack first as plain functions on a bank, then as a node driven through the
// dispatch. One flat control list feeds everything: 11 shared values, then 6 for each oscillator.
// A bank is built from a rate, a waveform and a count, its settings are read from that list, and a
// render advances the oscillators and updates their detune ratios and pan gains. The later tests
// compare this with oscillators run on their own and with node states that were copied, restarted
// or reset.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The controls of n oscillators at their defaults, then `changes`.
std::vector<float> controls_for(std::size_t n,
                                std::initializer_list<std::pair<std::size_t, float>> changes = {}) {
  // Shared indices: 0 to 2 go to the tuning, 3 is level, 4 pulse width, 5 start phase, 6 restart
  // on note, 7 detune in cents, 8 spread, 9 restart span, 10 gain exponent. Oscillator i starts at
  // 11 + 6i with ratio, fine, level, pan, restart offset and width offset. Changes are written
  // last and directly, so an index must be below 11 + 6n.
  std::vector<float> c{1, 0, 0, 1, 0.5f, 0, 0, 15, 0.6f, 0, 1};
  for (std::size_t i = 0; i < n; ++i) c.insert(c.end(), {1, 0, 1, 0, 0, 0});
  for (const auto& [index, value] : changes) c[index] = value;
  return c;
}

// One sample of a bank at `hz`, returning each oscillator's output.
struct Rendered {
  std::vector<float> values;
  UnisonStereo stereo;
};
// Takes the frequency directly, so the tuning controls play no part, and holds the modulation
// arguments at 0. The values are sized before the call because the render writes into them.
Rendered render(UnisonBank& bank, std::span<const float> controls, float hz) {
  Rendered out;
  out.values.resize(bank.voices.size());
  const UnisonBankSettings common = unison_bank_settings(controls, 0.0f, 0.0f);
  out.stereo = unison_voice_render(bank, hz, 0.0f, 0.0f, common, controls, out.values);
  return out;
}

TEST(UnisonTest, BankEdgeCases) {
  // Spread positions and the oscillators' rate.
  EXPECT_EQ(unison_bank_new(48000.0, Waveform::Saw, 1).voices[0].spread_position, 0.0);
  const UnisonBank five = unison_bank_new(48000.0, Waveform::Saw, 5);
  // Oscillator i of n sits at 2i / (n - 1) - 1, so the second of five is at -0.5. A single
  // oscillator has no such span and sits at 0.
  const double positions[] = {-1.0, -0.5, 0.0, 0.5, 1.0};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(five.voices[i].spread_position, positions[i]);
  const UnisonBank slow = unison_bank_new(4000.0, Waveform::Saw, 2);
  // A rate of 4000 is raised to 8000, and the frequency limit follows the raised rate: 0.45 x 8000
  // = 3600.
  EXPECT_EQ(slow.voices[1].oscillator.sample_rate, 8000.0f);
  EXPECT_EQ(slow.frequency_limit, 3600.0f);
  EXPECT_EQ(unison_bank_new(std::nan(""), Waveform::Saw, 1).sample_rate, 48000.0f);
  const UnisonVoice fresh = unison_voice_new(48000.0f, Waveform::Pulse, 0, 1);
  // A new voice is already tuned to 440 Hz, which also sets its leak, about 0.9977 here. The
  // expected values repeat the float arithmetic, as the comparison is exact.
  EXPECT_EQ(fresh.oscillator.increment, 440.0f / 48000.0f);
  EXPECT_EQ(fresh.oscillator.integrator, -1.0f);
  EXPECT_EQ(fresh.oscillator.leak, 1.0f - (440.0f / 48000.0f) * 0.25f);

  // The middle of seven is undetuned and centred; the outer ones sit at
  // ±15 cents and pan ±0.6.
  UnisonBank seven = unison_bank_new(48000.0, Waveform::Saw, 7);
  // unison_bank_new is not given the controls, so a render has to run before the detune ratios and
  // gains can be checked.
  render(seven, controls_for(7), 440.0f);
  EXPECT_EQ(seven.voices[3].detune_ratio, 1.0);
  EXPECT_EQ(seven.voices[3].left_gain, seven.voices[3].right_gain);
  EXPECT_DOUBLE_EQ(seven.voices[6].detune_ratio, std::exp2(15.0 / 1200.0));
  EXPECT_DOUBLE_EQ(seven.voices[0].detune_ratio, std::exp2(-15.0 / 1200.0));
  // The outermost position times the spread gives a pan of 0.6 and a right gain of sqrt(1 + 0.6).
  // The 0.6f matters: the control is a float, and the double 0.6 differs by more than
  // EXPECT_DOUBLE_EQ allows.
  EXPECT_DOUBLE_EQ(seven.voices[6].right_gain, std::sqrt(1.0 + 0.6f));
  EXPECT_DOUBLE_EQ(seven.voices[0].left_gain, std::sqrt(1.0 + 0.6f));
}

TEST(UnisonTest, CountGainAndPan) {
  struct Case {
    std::size_t n;
    float exponent;
    float level;
    double gain;
  };
  // The gain is level x n^-exponent: 4^-0.5 = 0.5, and 3 x 4^-1 = 0.75. A NaN exponent reads as 1
  // and an exponent of 2 is clamped to 1, so both give 0.25. With one oscillator the exponent has
  // no effect.
  const Case cases[] = {{1, 0.7f, 2.0f, 2.0}, {4, 0.5f, 1.0f, 0.5},  {4, 1.0f, 3.0f, 0.75},
                        {4, 0.0f, 1.0f, 1.0}, {4, kNaN, 1.0f, 0.25}, {4, 2.0f, 1.0f, 0.25}};
  for (const Case& c : cases) {
    UnisonBank bank = unison_bank_new(48000.0, Waveform::Sine, c.n);
    // A quarter cycle in: the sine is 1 for every oscillator without detune.
    const auto controls = controls_for(c.n, {{3, c.level}, {7, 0.0f}, {8, 0.0f}, {10, c.exponent}});
    for (UnisonVoice& voice : bank.voices) voice.oscillator.phase = 0.25f;
    const Rendered out = render(bank, controls, 440.0f);
    for (float v : out.values) EXPECT_NEAR(v, c.gain, 1e-6) << c.n << " " << c.exponent;
  }
  // A pan of -1 sends sqrt(2) x the value to the left only.
  UnisonBank bank = unison_bank_new(48000.0, Waveform::Sine, 1);
  bank.voices[0].oscillator.phase = 0.25f;
  // Index 14 is the first oscillator's pan (11 + 3). Detune and spread can keep their defaults
  // because a lone oscillator sits at position 0.
  const Rendered out = render(bank, controls_for(1, {{14, -1.0f}}), 440.0f);
  EXPECT_DOUBLE_EQ(out.stereo.left, std::sqrt(2.0) * out.values[0]);
  EXPECT_EQ(out.stereo.right, 0.0);
}

TEST(UnisonTest, Sanitizers) {
  // Members run detune, spread, exponent, level, pulse width, start phase, restart span.
  // Non-finite members take defaults, so the infinite span becomes 0, while finite ones are
  // clamped, such as a width of 0.99 to 0.95.
  const UnisonBankSettings bank = sanitize_unison_bank_settings(
      {kNaN, 2.0f, 2.0f, kNaN, 0.99f, -1.0f, std::numeric_limits<float>::infinity()});
  EXPECT_EQ(bank.detune, 15.0f);
  EXPECT_EQ(bank.spread, 1.0f);
  EXPECT_EQ(bank.exponent, 1.0f);
  EXPECT_EQ(bank.level, 1.0f);
  EXPECT_EQ(bank.pulse_width, 0.95f);
  EXPECT_EQ(bank.start_phase, 0.0f);
  EXPECT_EQ(bank.restart_span, 0.0f);
  // A finite negative detune is clamped to 0; only a non-finite one gets the default of 15.
  EXPECT_EQ(sanitize_unison_bank_settings({-3.0f}).detune, 0.0f);
  EXPECT_EQ(sanitize_unison_bank_settings({15, 0.6f, kNaN}).exponent, 1.0f);
  const UnisonVoiceSettings voice =
      sanitize_unison_voice_settings({kNaN, -3000.0f, kNaN, 2.0f, kNaN, 0.6f});
  EXPECT_EQ(voice.ratio, 1.0f);
  EXPECT_EQ(voice.fine, -2400.0f);
  EXPECT_EQ(voice.level, 1.0f);
  EXPECT_EQ(voice.pan, 1.0f);
  EXPECT_EQ(voice.restart_offset, 0.0f);
  EXPECT_EQ(voice.width_offset, 0.45f);
  // A short slice reads the defaults.
  const std::vector<float> short_controls = controls_for(0);
  // The list ends after the 11 shared values, but oscillator 3 would start at index 29, so each of
  // its settings has to fall back.
  const UnisonVoiceSettings defaults = unison_voice_settings(short_controls, 3);
  EXPECT_EQ(defaults.ratio, 1.0f);
  EXPECT_EQ(defaults.level, 1.0f);
}

TEST(UnisonTest, RestartPhases) {
  UnisonVoice voice = unison_voice_new(48000.0f, Waveform::Triangle, 0, 1);
  UnisonBankSettings bank;
  bank.start_phase = 0.5f;
  UnisonVoiceSettings settings;
  settings.restart_offset = 0.75f;
  // 0.5 + 0.75 = 1.25 wraps to 0.25. The voice is at position 0, so the restart span adds nothing.
  EXPECT_EQ(unison_voice_restart_phase(voice, bank, settings), 0.25f);
  EXPECT_EQ(voice.oscillator.integrator, 0.0f);
  // Span 1 spreads the phases over -0.5..0.5 cycles, wrapped, the middle at 0.
  UnisonBank five = unison_bank_new(48000.0, Waveform::Saw, 5);
  unison_restart_on_note(five, controls_for(5, {{9, 1.0f}}));
  // Each phase is position x span / 2, wrapped into one cycle: -0.5 becomes 0.5 and -0.25 becomes
  // 0.75. The two outer oscillators therefore share a phase.
  const float phases[] = {0.5f, 0.75f, 0.0f, 0.25f, 0.5f};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(five.voices[i].oscillator.phase, phases[i]) << i;
  EXPECT_EQ(five.voices[2].oscillator.integrator, -1.0f);
  // A non-finite restart phase reads as 0.
  UnisonBankSettings broken;
  broken.start_phase = kNaN;
  // The whole sum is replaced by 0; the valid offset of 0.75 does not survive on its own.
  EXPECT_EQ(unison_voice_restart_phase(voice, broken, settings), 0.0f);
}

// Each oscillator output is a standalone PolyBLEP oscillator fed the
// frequency and width the stack computes, bit for bit, while pitch, detune,
// spread, width and linear FM move.
TEST(UnisonTest, OscillatorsEqualStandaloneOscillators) {
  constexpr std::size_t kCount = 5;
  for (Waveform waveform : {Waveform::Saw, Waveform::Pulse, Waveform::Triangle, Waveform::Sine}) {
    // Index 11 onwards belongs to the first oscillator: ratio 2, fine -7 cents and a negative
    // level, which inverts it. Index 34 is the fourth oscillator's width offset.
    auto controls = controls_for(kCount, {{0, 1.5f},
                                          {1, 2.0f},
                                          {3, 0.8f},
                                          {4, 0.3f},
                                          {7, 40.0f},
                                          {10, 0.5f},
                                          {11, 2.0f},
                                          {12, -7.0f},
                                          {13, -0.5f},
                                          {22, 30.0f},
                                          {27, 0.2f},
                                          {34, -0.1f}});
    UnisonBank bank = unison_new(48000.0, waveform, kCount, controls);
    std::vector<PolyBlepOscillator> reference;
    // The references are copied before the first step, so phase and integrator start equal. After
    // that they run on their own, and any difference in one sample's frequency or width would
    // carry on into later ones.
    for (const UnisonVoice& voice : bank.voices) reference.push_back(voice.oscillator);
    TuningCacheF32 tuning;
    std::vector<float> outputs(kCount + 2);
    for (int n = 0; n < 2000; ++n) {
      const float t = static_cast<float>(n);
      // The first two inputs go to the tuning, the third is an offset in Hz, the fourth moves the
      // pulse width, and the last two go into the bank settings.
      const std::array<float, 6> inputs{
          220.0f + t * 0.1f,           0.5f,      30.0f * std::sin(0.01f * t),
          0.2f * std::sin(0.003f * t), 0.01f * t, -0.0003f * t};
      unison_step(bank, inputs, controls, outputs);
      const float pitch[3] = {inputs[0], inputs[1], 0.0f};
      const double base = oscillator_tuning_f32(tuning, pitch, controls);
      const UnisonBankSettings common = unison_bank_settings(controls, inputs[4], inputs[5]);
      const double gain = std::pow(static_cast<double>(kCount), -common.exponent) * common.level;
      for (std::size_t i = 0; i < kCount; ++i) {
        const UnisonVoiceSettings s = unison_voice_settings(controls, i);
        const double cents = s.fine + bank.voices[i].spread_position * common.detune;
        // The Hz input is added after ratio and detune, so it shifts all oscillators by the same
        // amount. The result is held between 0 and 0.45 x 48000 = 21600.
        const double hz = std::min(
            21600.0, std::max(0.0, s.ratio * base * std::exp2(cents / 1200.0) + inputs[2]));
        // Frequency and width are set before the sample is taken, so that sample already uses
        // them.
        oscillator_set_frequency_f32(reference[i], static_cast<float>(hz));
        reference[i].pulse_width =
            std::clamp(s.width_offset + common.pulse_width + inputs[3], 0.05f, 0.95f);
        const float v = polyblep_oscillator_sample(reference[i]);
        // The product stays in double and is rounded to float once at the end. Rounding earlier
        // could change the last bit and fail the exact comparison.
        ASSERT_EQ(outputs[2 + i], static_cast<float>(s.level * static_cast<double>(v) * gain))
            << static_cast<int>(waveform) << " oscillator " << i << " sample " << n;
      }
    }
  }
}

// Holds what the runtime needs for one node: descriptor, controls, inputs, outputs and the built
// state. The outputs have two slots ahead of the oscillators, so oscillator i is at 2 + i.
struct Node {
  ProcessorDescriptor descriptor;
  std::vector<float> controls;
  std::array<float, kUnisonInputs> inputs{440.0f, 0, 0, 0, 0, 0};
  std::vector<float> outputs;
  ExecutableNode node;
  ProcessorState state;

  Node(std::uint8_t count, std::vector<float> c) : controls(std::move(c)), outputs(count + 2u) {
    descriptor.kind = ProcessorKind::Unison;
    descriptor.count = count;
    descriptor.mode = static_cast<std::uint8_t>(Waveform::Saw);
    StateBuildContext context;
    context.descriptor = &descriptor;
    context.node = &node;
    context.controls = controls;
    // The descriptor must be filled in and the controls in place by now, because the build reads
    // both through the context.
    state = build_processor_state(context);
  }
  // The arguments are set up again for each step, so an edited control counts from the next one.
  // The returned reference is to the node's own buffer, which its next step overwrites.
  const std::vector<float>& step() {
    KernelArgs args;
    args.inputs = inputs;
    args.controls = controls;
    args.outputs = outputs;
    dispatch_processor_f32(state, args);
    return outputs;
  }
  // Passes the current controls, so a switch changed in the test is seen by the next note or
  // reset.
  NodeEventContext event() const {
    NodeEventContext context;
    context.values = controls;
    return context;
  }
};

TEST(UnisonDispatchTest, StepsRestartsAndCopies) {
  EXPECT_TRUE(processor_kind_exists(ProcessorKind::Unison));
  ProcessorDescriptor sixteen;
  sixteen.kind = ProcessorKind::Unison;
  sixteen.count = 16;
  const auto storage = processor_state_storage(StateShape{&sixteen});
  ASSERT_TRUE(storage.has_value());
  EXPECT_GE(storage->bytes, 16 * sizeof(UnisonVoice));

  // A start phase of 0.25 and a span of 0.5 put the three restart phases at 0, 0.25 and 0.5.
  const auto controls = controls_for(3, {{5, 0.25f}, {9, 0.5f}});
  Node source(3, controls);
  Node copy(3, controls);
  Node other(2, controls_for(2));
  Node fresh(3, controls);
  // Held in an optional so that it can be ended by hand before the copy that is expected to throw.
  std::optional<veltrane::test::RealTimeScope> real_time(std::in_place);
  for (int n = 0; n < 100; ++n) source.step();
  // Copied after 100 samples, when the source has moved on from its starting state, so a copy that
  // left out running state would soon differ.
  copy_processor_state(copy.state, source.state);
  for (int n = 0; n < 100; ++n) ASSERT_EQ(copy.step(), source.step()) << n;
  // A note restarts only with "Restart phase on note"; a reset always.
  const auto first_after = [](Node& node) { return node.step()[2]; };
  // The first sample after a build is the mark of a restart. The note must miss it while control 6
  // is 0, and the reset must hit it.
  const float expected = first_after(fresh);
  start_note_processor_state(source.state, source.event());
  EXPECT_NE(first_after(source), expected);
  reset_processor_state(source.state, source.event());
  EXPECT_EQ(first_after(source), expected);
  source.controls[6] = 1.0f;
  fresh.controls[6] = 1.0f;
  // Moves the source away from its start again, so that the match below can only come from the
  // note restarting it.
  source.step();
  start_note_processor_state(source.state, source.event());
  reset_processor_state(fresh.state, fresh.event());
  EXPECT_EQ(first_after(source), first_after(fresh));
  real_time.reset();
  EXPECT_THAT([&] { copy_processor_state(other.state, source.state); },
              veltrane::test::ThrowsInternalError(
                  "source slice length (3) does not match destination slice length (2)"));
}

}  // namespace
}  // namespace veltrane::synth
