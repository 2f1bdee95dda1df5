// The comb resonator's loop design, its response and the node as the runtime
// builds, steps, clears and copies it.
#include "core/synth/nodes/comb/comb_resonator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/fft/prepared_fft.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kSize = 8192;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The delay line has to hold the longest loop, the one for the lowest frequency, so the minimum
// also acts as the lower clamp on tuning. The result is dereferenced directly, so callers must
// pass a rate and minimum that yield a layout.
CombLayout layout(double rate = kRate, std::uint16_t minimum = 20) {
  return *comb_resonator_delay_capacity(rate, minimum);
}

// A bin is 48000 / 8192 = 5.859375 Hz wide. Tuning to a whole bin puts the resonance on one FFT
// line: bin 64 is exactly 375 Hz.
double bin_hz(double bin) { return bin * kRate / kSize; }

// Controls: ratio, transpose, fine, feedback or decay, damping, excitation,
// output gain, mix, clear on note.
using Controls = std::array<float, 9>;
// Inputs: audio, frequency, transpose, linear_fm, feedback, damping, decay,
// mix, reset.
using Inputs = std::array<float, 9>;
using Outputs = std::array<float, 10>;

// Among the outputs, 0 is the mix, 1 the delayed signal, 2 the dry signal, 6 the feedback in use,
// 7 the whole-sample delay, 8 the flag for a limited gain and 9 the clamped frequency.
Outputs step(CombResonatorState& state, const Inputs& inputs, const Controls& controls) {
  Outputs outputs{};
  comb_resonator_step(state, inputs, controls, outputs);
  return outputs;
}

// The node's response to a unit impulse: output `port` for kSize samples.
std::vector<double> impulse_response(CombMode mode, double hz, const Controls& controls,
                                     std::size_t port = 0) {
  CombResonatorState state = build_comb_resonator_state(layout(), mode);
  std::vector<double> out(kSize);
  for (std::size_t n = 0; n < kSize; ++n) {
    Inputs inputs{n == 0 ? 1.0f : 0.0f, static_cast<float>(hz)};
    out[n] = step(state, inputs, controls)[port];
  }
  return out;
}

// The signal is taken by value because the transform writes the real part back into it.
std::vector<double> magnitudes(std::vector<double> signal) {
  static const auto plan = fft::prepared_fft_plan<double>(kSize);
  std::vector<double> im(kSize);
  fft::prepared_fft_forward(plan, signal, im);
  std::vector<double> m(kSize / 2);
  for (std::size_t k = 0; k < m.size(); ++k) m[k] = std::hypot(signal[k], im[k]);
  return m;
}

TEST(CombLoopTest, ImpulseResponsePeaksAtTheTunedFrequencyAndMatchesTheTransfer) {
  for (double damping : {0.0, 0.25, 0.6}) {
    // Bin 100 has a period of 81.92 samples, so kSize holds 100 trips around the loop. At feedback
    // 0.9 about 0.9^100 = 2.7e-5 of the ring is left at the end, little enough for the finite
    // response to match the computed transfer within the tolerance below.
    const double hz = bin_hz(100);
    const Controls controls{1, 0, 0, 0.9f, static_cast<float>(damping), 1, 1, 0.5f, 0};
    const std::vector<double> m = magnitudes(impulse_response(CombMode::Feedback, hz, controls));
    // The window of bins 80 to 119 leaves out the comb's other peaks, such as the one at 200.
    // Subtracting begin() turns the result into a bin number.
    const auto peak = std::max_element(m.begin() + 80, m.begin() + 120) - m.begin();
    EXPECT_EQ(peak, 100) << damping;
    CombParameters settings;
    settings.frequency = static_cast<float>(hz);
    settings.feedback = 0.9f;
    settings.damping = static_cast<float>(damping);
    settings.mix = 0.5;
    const CombLoopDesign design =
        comb_resonator_loop_response(layout(), CombMode::Feedback, settings);
    for (std::size_t k : {1, 37, 99, 100, 101, 200, 1000, 4000}) {
      const double expected = comb_output_magnitude(design, settings, bin_hz(k));
      EXPECT_NEAR(m[k], expected, 1e-4 * std::max(1.0, expected)) << damping << " bin " << k;
    }
  }
}

// Each trip inverts the signal, so the loop is half a period long and two trips make a full cycle.
// At gain 0.5 the odd harmonics reach 1 / (1 - 0.5) = 2 and the even ones drop to 1 / (1 + 0.5) =
// 0.67. That ratio of 3 leaves some room above the 2.5 asked for.
TEST(CombLoopTest, NegativeFeedbackKeepsOddHarmonics) {
  const Controls controls{1, 0, 0, -0.5f, 0, 1, 1, 1, 0};
  const std::vector<double> m =
      magnitudes(impulse_response(CombMode::Feedback, bin_hz(64), controls));
  EXPECT_GT(m[64], 2.5 * m[128]);
  EXPECT_GT(m[192], 2.5 * m[128]);
  EXPECT_GT(m[192], 2.5 * m[256]);
  CombParameters settings;
  settings.frequency = bin_hz(64);
  settings.feedback = -0.5;
  settings.damping = 0;
  const CombLoopDesign design =
      comb_resonator_loop_response(layout(), CombMode::Feedback, settings);
  EXPECT_EQ(design.feedback, -0.5);
  EXPECT_FALSE(design.limited);
  // Half the period: 64 samples at 375 Hz without damping.
  EXPECT_NEAR(static_cast<double>(design.delay) + design.interpolation, 64.0, 1e-9);
}

// The fundamental decays by 60 dB over the requested time, so 30 dB over
// half of it.
TEST(CombLoopTest, DecayModeReachesItsSixtyDecibelTime) {
  for (CombMode mode : {CombMode::DecayPositive, CombMode::DecayNegative}) {
    // In the decay modes the fourth control is a time in milliseconds, here 300, and the loop gain
    // is derived from it.
    const Controls controls{1, 0, 0, 300, 0.25f, 1, 1, 1, 0};

    std::vector<double> longer(20000);
    CombResonatorState state = build_comb_resonator_state(layout(), mode);
    for (std::size_t n = 0; n < longer.size(); ++n) {
      longer[n] = step(state, Inputs{n == 0 ? 1.0f : 0.0f, 500.0f}, controls)[1];
    }
    // The fundamental's energy over 10 periods at 40 and 190 ms (150 ms
    // apart), by one DFT bin so the faster-decaying partials drop out.
    const auto power_at = [&](std::size_t start) {
      double re = 0.0, im = 0.0;
      for (std::size_t n = start; n < start + 960; ++n) {
        const double angle = 2.0 * std::numbers::pi * 500.0 * static_cast<double>(n) / kRate;
        re += longer[n] * std::cos(angle);
        im += longer[n] * std::sin(angle);
      }
      return re * re + im * im;
    };
    // The values are squared amplitudes, hence the factor 10 and not 20. A 60 dB decay over 300 ms
    // gives 30 dB over the 150 ms between the windows.
    const double drop_db = 10.0 * std::log10(power_at(1920) / power_at(9120));
    EXPECT_NEAR(drop_db, 60.0 * 150.0 / 300.0, 1.0) << static_cast<int>(mode);
  }
}

TEST(CombLoopTest, DesignEdgeCases) {
  CombParameters s;
  // A very long decay with heavy damping needs more than a stable gain.
  s.decay_ms = 60000;
  s.damping = 0.95;
  // Here the damping takes out more per trip than a gain up to the limit can restore. The design
  // then uses the limit, sets limited, and keeps the unclamped gain in required_feedback.
  CombLoopDesign d = comb_resonator_loop_response(layout(), CombMode::DecayPositive, s);
  EXPECT_TRUE(d.limited);
  EXPECT_GT(d.required_feedback, kCombFeedbackLimit);
  EXPECT_EQ(d.feedback, kCombFeedbackLimit);
  // Low damping: 60 s needs a gain just under 1; 50 ms much less.
  s.damping = 0.0;
  d = comb_resonator_loop_response(layout(), CombMode::DecayPositive, s);
  EXPECT_FALSE(d.limited);
  EXPECT_LT(d.required_feedback, 1.0);
  EXPECT_GT(d.required_feedback, 0.999);
  s.decay_ms = 50;
  d = comb_resonator_loop_response(layout(), CombMode::DecayNegative, s);
  EXPECT_LT(d.required_feedback, -0.5);
  EXPECT_GT(d.required_feedback, -0.9);
  // The constant is ln(0.001), the natural logarithm of a 60 dB drop. 50 ms are 2400 samples, so
  // the factor per sample is exp(-6.9078 / 2400), about 0.99713.
  EXPECT_DOUBLE_EQ(d.decay_per_sample, std::exp(-6.907755278982137 / (50 * kRate * 0.001)));
  // Frequency clamps and the requested value kept before clamping.
  s.frequency = 5;
  d = comb_resonator_loop_response(layout(kRate, 100), CombMode::Feedback, s);
  EXPECT_EQ(d.frequency, 100);
  EXPECT_EQ(d.requested_frequency, 5);
  s.frequency = 20000;
  EXPECT_EQ(comb_resonator_loop_response(layout(), CombMode::Feedback, s).frequency, 6000);
  // NaN is replaced before the requested value is stored, so both fields read 440, unlike the
  // finite 5 Hz above, which is kept as requested.
  s.frequency = kNaN;
  d = comb_resonator_loop_response(layout(), CombMode::Feedback, s);
  EXPECT_EQ(d.frequency, 440);
  EXPECT_EQ(d.requested_frequency, 440);
  // The transfer reads non-finite as 0 Hz and clamps to half the rate.
  EXPECT_EQ(comb_loop_transfer(d, kNaN), comb_loop_transfer(d, 0));
  EXPECT_EQ(comb_loop_transfer(d, 90000), comb_loop_transfer(d, kRate / 2));
  // Mix 0: the dry path alone.
  CombParameters dry;
  dry.mix = 0;
  dry.output_gain = -2;
  dry.excitation_gain = 1.5;
  for (double hz : {0.0, 440.0, 1234.5, 24000.0}) {
    EXPECT_DOUBLE_EQ(comb_output_magnitude(d, dry, hz), 3.0);
  }
}

TEST(CombLoopTest, SanitizesEachParameter) {
  const CombLayout l = layout(kRate, 50);
  // Non-finite fields take a default, not a clamp limit: a NaN decay becomes 1000 ms, inside the
  // 50 to 60000 ms range that the two finite rows below mark out.
  const CombParameters nan{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  EXPECT_EQ(sanitize_comb_parameters(nan, l), (CombParameters{440, 0.8, 0.25, 1000, 1, 1, 1}));
  EXPECT_EQ(sanitize_comb_parameters({1, -2, -1, 1, -1, -5, -1}, l),
            (CombParameters{50, -kCombFeedbackLimit, 0, 50, 0, -4, 0}));
  EXPECT_EQ(sanitize_comb_parameters({1e6, 2, 1, 1e6, 5, 5, 2}, l),
            (CombParameters{6000, kCombFeedbackLimit, 0.95, 60000, 4, 4, 1}));
}

TEST(CombResonatorTest, RecomputesTheLoopOnlyWhenLoopSettingsChange) {
  CombResonatorState state = build_comb_resonator_state(layout(), CombMode::Feedback);
  CombParameters raw;
  raw.frequency = 300;
  refresh_comb_resonator_state(state, raw);
  const std::uint64_t delay = state.loop.delay;
  // At 300 Hz the period is 160 samples, so 7 stands apart from any delay computed here. It
  // survives a refresh only if the design was not recomputed: the two gains and the mix lie
  // outside the loop, while damping is part of it.
  state.loop.delay = 7;  // marks the cached design
  raw.excitation_gain = 2;
  raw.output_gain = -1;
  raw.mix = 0.5;
  refresh_comb_resonator_state(state, raw);
  EXPECT_EQ(state.loop.delay, 7u);
  EXPECT_EQ(state.parameters.mix, 0.5);
  raw.damping = 0.5;
  refresh_comb_resonator_state(state, raw);
  EXPECT_NE(state.loop.delay, 7u);
  // A raw frequency clamped to the same value still recomputes.
  state.loop.delay = 7;
  raw.damping = 0.25;
  raw.frequency = 300;
  refresh_comb_resonator_state(state, raw);
  EXPECT_EQ(state.loop.delay, delay);
}

TEST(CombResonatorTest, StepOutputsAndEdges) {
  // Feedback mode, 1 kHz, target outside the range raised and lowered.
  const Controls controls{1, 0, 0, 0.5f, 0, 1, 1, 1, 1};
  CombResonatorState state = build_comb_resonator_state(layout(kRate, 100), CombMode::Feedback);
  Outputs out = step(state, Inputs{0, 10}, controls);
  EXPECT_EQ(out[9], 100);
  out = step(state, Inputs{0, 1e5f}, controls);
  EXPECT_EQ(out[9], 6000);
  out = step(state, Inputs{0, std::numeric_limits<float>::quiet_NaN()}, controls);
  EXPECT_EQ(out[9], 440);
  // A cleared history reads 0 for the first N samples, then the impulse.
  state = build_comb_resonator_state(layout(), CombMode::Feedback);
  out = step(state, Inputs{1, 1000}, controls);
  const auto delay = static_cast<std::uint64_t>(out[7]);
  EXPECT_EQ(out[2], 1);  // dry
  EXPECT_EQ(out[3], 1);  // loop
  EXPECT_EQ(out[6], 0.5f);
  double energy = 0.0;
  // The impulse step made the first read, so the next delay - 1 reads must be silent too.
  for (std::uint64_t n = 1; n < delay; ++n)
    energy += std::fabs(step(state, Inputs{0, 1000}, controls)[1]);
  EXPECT_EQ(energy, 0.0);
  // A fractional delay can split the impulse over two samples, so both reads are summed. The sum
  // is the same whichever call runs first.
  EXPECT_GT(std::fabs(step(state, Inputs{0, 1000}, controls)[1]) +
                std::fabs(step(state, Inputs{0, 1000}, controls)[1]),
            0.5);
  // A reset input above 0 clears: what follows reads 0 again.
  step(state, Inputs{0, 1000, 0, 0, 0, 0, 0, 0, 0.1f}, controls);
  // With silent input, three loop lengths are enough for anything left in the history to come
  // round.
  for (std::uint64_t n = 0; n < 3 * delay; ++n) {
    ASSERT_EQ(step(state, Inputs{0, 1000, 0, 0, 0, 0, 0, 0, 0.1f}, controls)[1], 0.0f);
  }
  // Decay limited through the node: 60 s, damping 0.95.
  CombResonatorState decay = build_comb_resonator_state(layout(), CombMode::DecayPositive);
  out = step(decay, Inputs{0, 200}, Controls{1, 0, 0, 60000, 0.95f, 1, 1, 1, 1});
  EXPECT_EQ(out[8], 1);
  EXPECT_EQ(out[6], static_cast<float>(kCombFeedbackLimit));
}

// Runs the resonator through the runtime's build and dispatch calls instead of
// comb_resonator_step. The build context points at the descriptor, node and resources held here,
// so the kind and the layouts are filled in before build_processor_state is called.
struct Node {
  ProcessorDescriptor descriptor;
  std::vector<float> controls;
  std::vector<float> inputs = std::vector<float>(9);
  std::vector<float> outputs = std::vector<float>(10);
  std::array<bool, 9> connected{};
  ExecutableNode node;
  PreparedNodeResources resources;
  ProcessorState state;

  explicit Node(std::vector<float> c) : controls(std::move(c)) {
    descriptor.kind = ProcessorKind::CombResonator;
    descriptor.comb = layout();
    resources.comb_layouts[0] = layout();
    StateBuildContext context;
    context.descriptor = &descriptor;
    context.node = &node;
    context.controls = controls;
    context.connected = connected;
    context.resources = &resources;
    state = build_processor_state(context);
  }
  // Reuses the buffers sized at construction, so that stepping can run inside the real-time scope.
  // The ports other than audio and frequency stay 0.
  float step(float x) {
    inputs[0] = x;
    inputs[1] = 1000;
    KernelArgs args;
    args.inputs = inputs;
    args.controls = controls;
    args.outputs = outputs;
    dispatch_processor_f32(state, args);
    return outputs[1];
  }
  NodeEventContext event() const {
    NodeEventContext context;
    context.values = controls;
    return context;
  }
};

TEST(CombDispatchTest, StepsClearsAndCopiesWithoutAllocating) {
  EXPECT_TRUE(processor_kind_exists(ProcessorKind::CombResonator));
  Node a({1, 0, 0, 0.9f, 0.25f, 1, 1, 1, 1});
  Node b({1, 0, 0, 0.9f, 0.25f, 1, 1, 1, 0});
  Node copy({1, 0, 0, 0.9f, 0.25f, 1, 1, 1, 0});
  // These are sized before the scope opens and compared after it closes, so that only element
  // writes happen inside it.
  std::vector<float> from_a(200), from_copy(200);
  {
    veltrane::test::RealTimeScope real_time;
    a.step(1);
    b.step(1);
    for (int n = 0; n < 100; ++n) {
      a.step(0);
      b.step(0);
    }
    // The copy has control 8 low where a has it high. That control matters only at note start, so
    // the two outputs must still agree exactly.
    copy_processor_state(copy.state, a.state);
    for (int n = 0; n < 200; ++n) {
      from_a[n] = a.step(0);
      from_copy[n] = copy.step(0);
    }
    // Note start clears only with control 8 high; reset always.
    start_note_processor_state(a.state, a.event());
    start_note_processor_state(b.state, b.event());
    float a_sum = 0.0f, b_sum = 0.0f;
    // At 1 kHz a trip takes about 48 samples, so 100 silent steps cover two trips and would bring
    // back anything left in a.
    for (int n = 0; n < 100; ++n) {
      a_sum += std::fabs(a.step(0));
      b_sum += std::fabs(b.step(0));
    }
    EXPECT_EQ(a_sum, 0.0f);
    EXPECT_GT(b_sum, 0.0f);
    reset_processor_state(b.state, b.event());
    EXPECT_EQ(b.step(0), 0.0f);
  }
  EXPECT_EQ(from_a, from_copy);
  // Rules out the equality above passing on two silent signals.
  EXPECT_GT(std::fabs(from_a[10]) + std::fabs(from_a[50]), 0.0f);
}

}  // namespace
}  // namespace veltrane::synth
