/*
 * Checks two nodes built on a shared bank of partials: an additive one, whose ratios and levels
 * come from the controls, and a spectral morph, which takes them from stored frames as well. Each
 * test lays out a flat control vector, builds a state from it and steps that state one sample at a
 * time with the same controls and an input vector. Results are held against pure sines, a direct
 * transform, a plain reference oscillator bank, or a twin state that must agree exactly. Control
 * vectors have to keep the length the state was built for, since construction and stepping both
 * check shapes.
 */
#include "core/synth/nodes/partials/partials.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "core/synth/sources/spectrum.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::RealTimeScope;
using veltrane::test::ThrowsInternalError;

constexpr long double kTwoPiLong = 6.283185307179586476925286766559L;

// Family offsets of one partial group.
enum Family : std::size_t {
  kRatioF = 0,
  kLevelF = 1,
  kPhaseF = 2,
  kAmountF = 3,
  kDelayF = 4,
  kAttackF = 5,
  kHoldF = 6,
  kDecayF = 7,
  kSustainF = 8,
  kReleaseF = 9,
  // Slots 10 to 12 have no name here; the cache test sets slot 10 by its number.
  kRetriggerF = 13,
};

// Catalogue defaults of a partial node with `partials` groups after `head`
// common controls.
std::vector<float> partial_node_controls(std::size_t head, std::size_t partials) {
  // Seven common values, and four more for the spectral node, come before the first group. The
  // head passed in has to equal that count, or partial_control would write into the wrong slots.
  std::vector<float> c = {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
  if (head == kSpectralGroupsStart) c.insert(c.end(), {0.0f, 1.0f, 0.0f, 1.0f});
  for (std::size_t i = 0; i < partials; ++i) {
    const bool spectral = head == kSpectralGroupsStart;
    // Additive partials default to the harmonics 1, 2, 3 and so on with only the first audible.
    // Spectral groups default to 1 for both because their ratio and level scale what the frame
    // holds.
    const float ratio = spectral ? 1.0f : static_cast<float>(i + 1);
    const float level = spectral || i == 0 ? 1.0f : 0.0f;
    // The amount, fourth in the group, is 0, so the envelope times that follow have no effect on
    // the output until a test raises it.
    c.insert(c.end(), {ratio, level, 0.0f, 0.0f, 0.0f, 5.0f, 0.0f, 150.0f, 0.7f, 250.0f, 0.0f, 0.0f,
                       0.0f, 0.0f});
  }
  return c;
}

float& partial_control(std::vector<float>& c, std::size_t head, std::size_t i, Family f) {
  // With a head of 7 and groups of 14, the level of partial 2 sits at 7 + 14 x 2 + 1 = 36. The
  // returned reference is lost if the vector is resized.
  return c[head + kPartialGroupSize * i + f];
}

// frequency, transpose, linear FM, phase modulation, gate, morph position.
std::vector<float> partial_inputs(float hz) { return {hz, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}; }

std::vector<float> render_additive(AdditivePartialsState& state, std::vector<float>& inputs,
                                   const std::vector<float>& controls, std::size_t samples) {
  // The buffer is allocated before the real-time scope opens, so that the scope covers the step
  // calls and not the test's own allocation.
  std::vector<float> out(samples);
  RealTimeScope real_time;
  for (float& value : out) value = additive_partials_step(state, inputs, controls, false);
  return out;
}

// Amplitude of the component at `bin` of `n` samples (a direct transform in
// long double).
double amplitude_at(const std::vector<float>& x, std::size_t bin) {
  std::complex<long double> sum = 0.0L;
  const std::size_t n = x.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Reducing bin x i modulo n in whole numbers keeps the angle within one turn, so no precision
    // goes to large arguments: bin 2000 at i = 4799 of 4800 becomes 2800.
    const long double angle = kTwoPiLong * static_cast<long double>((bin * i) % n) / n;
    sum += static_cast<long double>(x[i]) * std::complex<long double>(cosl(angle), -sinl(angle));
  }
  // A sine of amplitude A on a whole bin sums to a magnitude of A x n / 2, hence the factor 2 / n.
  // The sign of the level is lost, and bin 0 and bin n / 2 would read double.
  return static_cast<double>(2.0L * std::abs(sum) / static_cast<long double>(n));
}

TEST(PartialFade, FollowsItsSmoothStep) {
  struct Case {
    double increment;
    double fade;
  };
  // The increment is in cycles per sample and only its size matters. The fade is 1 up to 0.4 and 0
  // from 0.45, with a smooth step between: 20 / 48 leaves t = (0.45 - 0.41667) / 0.05 = 2/3, and
  // 3t² - 2t³ = 0.7407.
  const Case cases[] = {
      {0.0, 1.0},
      {0.4, 1.0},
      {-0.4, 1.0},
      {0.45, 0.0},
      {-0.5, 0.0},
      {0.425, 0.5},
      {20.0 / 48.0, 0.7407407407407},
      {22.0 / 48.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(partial_fade(c.increment), c.fade, 1e-12) << c.increment;
  }
}

TEST(AdditivePartials, OnePartialAtRatioOneIsASine) {
  std::vector<float> controls = partial_node_controls(kAdditiveGroupsStart, 1);
  AdditivePartialsState state = additive_partials_new(1, 48000.0, controls);
  std::vector<float> inputs = partial_inputs(440.0f);
  const std::vector<float> out = render_additive(state, inputs, controls, 4800);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Sample i is expected at phase 440 i / 48000, so a step must output its current phase before
    // advancing; the first sample is 0.
    const long double expected = sinl(kTwoPiLong * 440.0L * static_cast<long double>(i) / 48000.0L);
    ASSERT_NEAR(out[i], static_cast<double>(expected), 2e-7) << i;
  }
}

// Levels measured at bin-exact frequencies are the authored levels times the
// fade: 1 kHz at 48 kHz over 4800 samples puts ratio r at bin 100 r.
TEST(AdditivePartials, LevelsAreAuthoredLevelsTimesTheFade) {
  std::vector<float> controls = partial_node_controls(kAdditiveGroupsStart, 4);
  const float ratios[] = {1.0f, 3.0f, 20.0f, 22.0f};
  const float levels[] = {0.5f, -0.25f, 1.0f, 1.0f};
  // At 1 kHz, ratio 20 moves 20 / 48 = 0.4167 cycles per sample, partway down the fade, while
  // ratio 22 moves 0.4583 and is silent.
  const double fades[] = {1.0, 1.0, 0.7407407407407, 0.0};
  for (std::size_t i = 0; i < 4; ++i) {
    partial_control(controls, kAdditiveGroupsStart, i, kRatioF) = ratios[i];
    partial_control(controls, kAdditiveGroupsStart, i, kLevelF) = levels[i];
  }
  AdditivePartialsState state = additive_partials_new(4, 48000.0, controls);
  std::vector<float> inputs = partial_inputs(1000.0f);
  const std::vector<float> out = render_additive(state, inputs, controls, 4800);
  for (std::size_t i = 0; i < 4; ++i) {
    // The transform gives a magnitude, so the level of -0.25 is compared without its sign.
    EXPECT_NEAR(amplitude_at(out, static_cast<std::size_t>(100 * ratios[i])),
                std::fabs(levels[i]) * fades[i], 1e-5)
        << "ratio " << ratios[i];
  }
}

// An envelope that opens on the gate: attack 0 gives full level on the first
// sample; a fall releases; a note start with restart off keeps the phases
// but re-arms the envelopes.
TEST(AdditivePartials, ContoursFollowTheGateAndNoteStarts) {
  std::vector<float> controls = partial_node_controls(kAdditiveGroupsStart, 1);
  // A full amount hands the loudness entirely to the envelope, which is what lets the finished
  // release below give exact silence.
  partial_control(controls, kAdditiveGroupsStart, 0, kAmountF) = 1.0f;
  partial_control(controls, kAdditiveGroupsStart, 0, kAttackF) = 0.0f;
  partial_control(controls, kAdditiveGroupsStart, 0, kHoldF) = 10.0f;
  partial_control(controls, kAdditiveGroupsStart, 0, kReleaseF) = 1.0f;  // 48 samples
  AdditivePartialsState state = additive_partials_new(1, 48000.0, controls);
  std::vector<float> inputs = partial_inputs(440.0f);
  render_additive(state, inputs, controls, 1);
  EXPECT_EQ(state.bank.partials[0].envelope.stage, ContourStage::Hold);
  EXPECT_EQ(state.bank.partials[0].envelope.level, 1.0);

  inputs[kPartialsGateInput] = 0.0f;
  // The gate falls on the first of these 48 samples, and the release takes all 48, so the envelope
  // is idle just as the loop ends.
  render_additive(state, inputs, controls, 48);
  EXPECT_EQ(state.bank.partials[0].envelope.stage, ContourStage::Idle);
  EXPECT_EQ(render_additive(state, inputs, controls, 1)[0], 0.0f);

  const double phase = state.bank.partials[0].phase;
  inputs[kPartialsGateInput] = 1.0f;
  {
    RealTimeScope real_time;
    // With restart off, the start phase of 0 is ignored and the running phase stays. The last
    // argument marks the gate as already high, so the next sample sees no rising edge, and the
    // envelope waits in Delay until a step moves it on.
    additive_partials_start_note(state, controls, 0.0f, false, true);
  }
  EXPECT_EQ(state.bank.partials[0].phase, phase);
  EXPECT_TRUE(state.bank.partials[0].gate_high);
  EXPECT_EQ(state.bank.partials[0].envelope.stage, ContourStage::Delay);
  // The held gate is no new edge; the envelope runs on to its hold.
  render_additive(state, inputs, controls, 1);
  EXPECT_EQ(state.bank.partials[0].envelope.stage, ContourStage::Hold);
  EXPECT_EQ(state.bank.partials[0].envelope.level, 1.0);

  {
    RealTimeScope real_time;
    // With restart on, the phase changes in the call itself, without waiting for a sample: 0.25 x
    // ratio 1.
    additive_partials_start_note(state, controls, 0.25f, true, false);
  }
  EXPECT_EQ(state.bank.partials[0].phase, 0.25);
}

TEST(AdditivePartials, StartPhaseScalesByRatio) {
  std::vector<float> controls = partial_node_controls(kAdditiveGroupsStart, 3);
  controls[kPartialsStartPhase] = 0.75f;
  const AdditivePartialsState state = additive_partials_new(3, 48000.0, controls);
  // Default ratios are 1, 2 and 3 and only the fraction is kept: 0.75, then 1.5 becomes 0.5, then
  // 2.25 becomes 0.25.
  EXPECT_EQ(state.bank.partials[0].phase, 0.75);
  EXPECT_EQ(state.bank.partials[1].phase, 0.5);
  EXPECT_EQ(state.bank.partials[2].phase, 0.25);
}

// The cache block spares work only: a bank with it and the same bank without
// it render the same bits while settings move.
TEST(AdditivePartials, CacheBlockNeverChangesResults) {
  std::vector<float> controls = partial_node_controls(kAdditiveGroupsStart, 6);
  for (std::size_t i = 0; i < 6; ++i) {
    partial_control(controls, kAdditiveGroupsStart, i, kLevelF) = 0.3f;
    partial_control(controls, kAdditiveGroupsStart, i, kAmountF) = 1.0f;
    // Odd and even partials get different attacks, so the six envelopes do not all share one group
    // of settings.
    partial_control(controls, kAdditiveGroupsStart, i, kAttackF) = 1.0f + (i % 2);
    controls[kAdditiveGroupsStart + kPartialGroupSize * i + 10] = -2.0f;
  }
  AdditivePartialsState cached = additive_partials_new(6, 48000.0, controls);
  AdditivePartialsState plain = additive_partials_new(6, 48000.0, controls);
  ASSERT_NE(cached.bank.cache, nullptr);
  // Construction gives six partials a cache block, so the bank without one is made by dropping it
  // afterwards, before either state has stepped.
  plain.bank.cache.reset();
  std::vector<float> inputs = partial_inputs(300.0f);
  RealTimeScope real_time;
  for (int i = 0; i < 4000; ++i) {
    // Settings move every 500 samples and the gate flips every 1000, so changes arrive both while
    // the gate is held and during a release. At i = 500 the decay goes from 20 to 30 and the
    // sustain from 0.2 to 0.25; a cached value kept too long would show up as a differing bit.
    if (i % 500 == 0) {
      for (std::size_t p = 0; p < 6; ++p) {
        partial_control(controls, kAdditiveGroupsStart, p, kDecayF) = 20.0f + i / 50.0f;
        partial_control(controls, kAdditiveGroupsStart, p, kSustainF) = 0.2f + i / 10000.0f;
      }
    }
    inputs[kPartialsGateInput] = (i / 1000) % 2 == 0 ? 1.0f : 0.0f;
    const float a = additive_partials_step(cached, inputs, controls, true);
    const float b = additive_partials_step(plain, inputs, controls, true);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)) << i;
  }
}

TEST(PartialBank, CacheBlockFromFourPartials) {
  // The counts 3 and 4 sit on either side of the threshold from which a bank owns a cache block.
  for (std::size_t n : {1u, 3u, 4u, 64u}) {
    const std::vector<float> controls = partial_node_controls(kAdditiveGroupsStart, n);
    const AdditivePartialsState state = additive_partials_new(n, 48000.0, controls);
    EXPECT_EQ(state.bank.cache != nullptr, n >= 4) << n;
    EXPECT_EQ(state.bank.marker, -1);
    const storage::StorageSize owned = partial_bank_owned_storage(n);
    EXPECT_EQ(owned.allocations, n >= 4 ? 2u : 1u);
    // The records grow with the number of partials, while the cache block adds one fixed size and
    // one allocation. This figure has to change along with whatever the bank owns.
    EXPECT_EQ(owned.bytes, n * sizeof(PartialRecord) + (n >= 4 ? sizeof(PartialCacheBlock) : 0));
  }
}

TEST(PartialBank, CopiesContinueAsTheirSource) {
  std::vector<float> controls = partial_node_controls(kAdditiveGroupsStart, 8);
  for (std::size_t i = 0; i < 8; ++i) {
    partial_control(controls, kAdditiveGroupsStart, i, kLevelF) = 0.2f;
    partial_control(controls, kAdditiveGroupsStart, i, kAmountF) = 0.5f;
  }
  AdditivePartialsState source = additive_partials_new(8, 48000.0, controls);
  // The target is built with the same partial count first, since copying fills existing storage
  // and refuses a bank of another shape.
  AdditivePartialsState copy = additive_partials_new(8, 48000.0, controls);
  std::vector<float> inputs = partial_inputs(220.0f);
  // 777 samples at 220 Hz is about 3.56 cycles, so the copy has to carry phases and envelopes
  // caught midway and not just a fresh start.
  render_additive(source, inputs, controls, 777);
  {
    RealTimeScope real_time;
    additive_partials_copy(copy, source);
  }
  const std::vector<float> a = render_additive(source, inputs, controls, 2000);
  // The source has already run 2000 samples further by now; equal output therefore also shows that
  // the copy shares no moving state with it.
  const std::vector<float> b = render_additive(copy, inputs, controls, 2000);
  EXPECT_EQ(a, b);
}

TEST(PartialBank, CopyAndConstructionRefuseOtherShapes) {
  const std::vector<float> four = partial_node_controls(kAdditiveGroupsStart, 4);
  AdditivePartialsState a = additive_partials_new(4, 48000.0, four);
  // Three partials accept controls laid out for four, so only vectors that are too short are
  // refused, as the last check shows with a single value missing.
  AdditivePartialsState b = additive_partials_new(3, 48000.0, four);
  EXPECT_THAT([&] { additive_partials_copy(a, b); },
              ThrowsInternalError("checkpoint construction shape"));
  AdditivePartialsState c = additive_partials_new(4, 48000.0, four);
  // The partial count now matches but the cache block is gone, and that alone has to be enough to
  // refuse the copy.
  c.bank.cache.reset();
  EXPECT_THAT([&] { additive_partials_copy(a, c); },
              ThrowsInternalError(
                  "internal error: entered unreachable code: checkpoint construction shape"));
  std::vector<float> short_controls = four;
  short_controls.pop_back();
  EXPECT_THAT([&] { additive_partials_new(4, 48000.0, short_controls); },
              ThrowsInternalError("compiled partial controls match storage layout"));
}

// --- spectral morph ---

// Two frames of three partials whose ratios, levels and phases all differ.
std::shared_ptr<const PreparedSpectrum> two_frame_spectrum() {
  SpectrumSpec spec;
  spec.id = 1;
  // Each triple is ratio, level and phase in cycles. The negative level, the zero level and the
  // phases more than half a cycle apart are there to exercise the interpolation.
  spec.frames = {
      {{1.0f, 0.5f, 0.1f}, {2.0f, -0.25f, 0.9f}, {3.0f, 0.2f, 0.0f}},
      {{1.5f, 0.3f, 0.4f}, {2.5f, 0.5f, 0.2f}, {4.0f, 0.0f, 0.6f}},
  };
  auto built = build_prepared_spectra(std::vector<SpectrumSpec>{spec});
  EXPECT_TRUE(built.has_value());
  return built->front();
}

// The phase is a fixed offset added when the sine is read; the running phase is kept apart from it
// and starts at 0.
struct ReferencePartial {
  double ratio;
  double level;
  double phase;  // cycles
};

// The node's output recomputed from partials fixed for the render, with
// phases from 0 and nothing faded.
std::vector<double> reference_render(const std::vector<ReferencePartial>& partials, double hz,
                                     std::size_t samples) {
  std::vector<double> out(samples);
  std::vector<double> phases(partials.size(), 0.0);
  for (std::size_t n = 0; n < samples; ++n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < partials.size(); ++i) {
      sum +=
          std::sin((phases[i] + partials[i].phase) * 2.0 * 3.141592653589793) * partials[i].level;
      // The advance follows the read, so sample 0 depends on the offset alone, as in the node.
      // Taking off the floor keeps the running phase within one cycle.
      phases[i] += hz * partials[i].ratio / 48000.0;
      phases[i] -= std::floor(phases[i]);
    }
    out[n] = sum;
  }
  return out;
}

std::vector<float> render_morph(SpectralMorphState& state, std::vector<float>& inputs,
                                const std::vector<float>& controls, std::size_t samples) {
  std::vector<float> out(samples);
  RealTimeScope real_time;
  for (float& value : out) value = spectral_morph_step(state, inputs, controls, false);
  return out;
}

// The position, start and end go into the node's controls; w and reversed state by hand which
// frames that should select, so the reference does not repeat the node's own scan.
struct MorphCase {
  const char* name;
  SpectralInterpolation interpolation;
  float position;
  float start;
  float end;
  // Which frame is A and the fraction towards the other.
  double w;
  bool reversed;
};

TEST(SpectralMorph, ReadsFramesAndInterpolatesAsItsReferences) {
  const auto spectrum = two_frame_spectrum();
  // A position of 0 reads the start of the scan, so a scan from 1 to 0 begins at the last frame,
  // and 0.5 falls midway between the two in either mode.
  const MorphCase cases[] = {
      {"polar frame A only", SpectralInterpolation::Polar, 0.0f, 0.0f, 1.0f, 0.0, false},
      {"cartesian frame A only", SpectralInterpolation::Cartesian, 0.0f, 0.0f, 1.0f, 0.0, false},
      {"reversed scan reads the last frame", SpectralInterpolation::Polar, 0.0f, 1.0f, 0.0f, 0.0,
       true},
      {"polar halfway", SpectralInterpolation::Polar, 0.5f, 0.0f, 1.0f, 0.5, false},
      {"cartesian halfway", SpectralInterpolation::Cartesian, 0.5f, 0.0f, 1.0f, 0.5, false},
  };
  // These values repeat those in two_frame_spectrum and have to be changed together with them.
  const std::vector<std::vector<SpectralPartial>> frames = {
      {{1.0f, 0.5f, 0.1f}, {2.0f, -0.25f, 0.9f}, {3.0f, 0.2f, 0.0f}},
      {{1.5f, 0.3f, 0.4f}, {2.5f, 0.5f, 0.2f}, {4.0f, 0.0f, 0.6f}},
  };
  for (const MorphCase& c : cases) {
    std::vector<float> controls = partial_node_controls(kSpectralGroupsStart, 3);
    controls[kMorphPosition] = c.position;
    controls[kMorphStart] = c.start;
    controls[kMorphEnd] = c.end;
    SpectralMorphState state = spectral_morph_new(spectrum, 3, 48000.0, controls, c.interpolation);
    std::vector<float> inputs = partial_inputs(200.0f);
    const std::vector<float> out = render_morph(state, inputs, controls, 960);

    const auto& a = frames[c.reversed ? 1 : 0];
    // In the reversed case both references name the last frame, and w is 0, so b adds nothing.
    const auto& b = frames[1];
    std::vector<ReferencePartial> reference;
    for (std::size_t i = 0; i < 3; ++i) {
      const double w = c.w;
      // Ratios blend linearly in both modes: halfway, the first partial runs at 0.5 x 1 + 0.5 x
      // 1.5 = 1.25 times the base frequency.
      const double ratio = (1.0 - w) * a[i].ratio + w * b[i].ratio;
      if (c.interpolation == SpectralInterpolation::Polar) {
        // Phases move the shortest way round between frames.
        double step = static_cast<double>(b[i].phase) - a[i].phase;
        // Brings the step into -0.5 up to 0.5. The second partial goes from 0.9 to 0.2, a step of
        // -0.7 that becomes 0.3, so halfway it is at 1.05, the same as 0.05, and not at 0.55.
        step -= std::floor(step + 0.5);
        reference.push_back(
            {ratio, (1.0 - w) * a[i].level + w * b[i].level, a[i].phase + w * step});
      } else {
        const std::complex<double> za =
            std::polar<double>(a[i].level, 2.0 * std::numbers::pi * a[i].phase);
        const std::complex<double> zb =
            std::polar<double>(b[i].level, 2.0 * std::numbers::pi * b[i].phase);
        // Mixing the complex values blends level and phase together. The third partial fades
        // towards level 0, so halfway it has level 0.1 and keeps frame A's phase, where the polar
        // mode would turn it.
        const std::complex<double> z = (1.0 - w) * za + w * zb;
        reference.push_back({ratio, std::abs(z), std::arg(z) / (2.0 * std::numbers::pi)});
      }
    }
    const std::vector<double> expected = reference_render(reference, 200.0, out.size());
    for (std::size_t n = 0; n < out.size(); ++n) {
      ASSERT_NEAR(out[n], expected[n], 2e-6) << c.name << " at " << n;
    }
  }
}

TEST(SpectralMorph, RestartSetsPhasesFromTheStartPhaseOnTheNextSample) {
  const auto spectrum = two_frame_spectrum();
  std::vector<float> controls = partial_node_controls(kSpectralGroupsStart, 3);
  controls[kPartialsStartPhase] = 0.5f;
  partial_control(controls, kSpectralGroupsStart, 1, kRatioF) = 1.5f;
  SpectralMorphState state =
      spectral_morph_new(spectrum, 3, 48000.0, controls, SpectralInterpolation::Polar);
  // Start phases depend on the ratios of the frame being read, so construction only flags the
  // restart and the first step carries it out.
  EXPECT_EQ(state.restart_pending, 1u);
  // At 0 Hz the step does not move the phases after setting them, so the start values can be
  // compared exactly.
  std::vector<float> inputs = partial_inputs(0.0f);
  render_morph(state, inputs, controls, 1);
  EXPECT_EQ(state.restart_pending, 0u);
  EXPECT_EQ(state.bank.partials[0].phase, 0.5);
  EXPECT_EQ(state.bank.partials[1].phase, 0.5);  // frac(1.5 × 2 × 0.5)
  EXPECT_EQ(state.bank.partials[2].phase, 0.5);  // frac(3 × 0.5)
  {
    RealTimeScope real_time;
    // Unlike the additive note start, which sets phases at once, a reset stores the new start
    // phase and raises the flag again for the next sample.
    spectral_morph_reset(state, 0.25f);
  }
  EXPECT_EQ(state.restart_pending, 1u);
  EXPECT_EQ(state.start_phase, 0.25f);
}

TEST(SpectralMorph, AFrameShorterThanTheControlsStops) {
  const auto spectrum = two_frame_spectrum();
  // Four groups meet frames of three partials. Construction accepts this, and the mismatch is
  // caught only when a step reads the frame, so the expectation wraps the step.
  std::vector<float> controls = partial_node_controls(kSpectralGroupsStart, 4);
  SpectralMorphState state =
      spectral_morph_new(spectrum, 4, 48000.0, controls, SpectralInterpolation::Polar);
  std::vector<float> inputs = partial_inputs(100.0f);
  EXPECT_THAT([&] { spectral_morph_step(state, inputs, controls, false); },
              ThrowsInternalError("compiled spectral bank matches partial controls"));
}

}  // namespace
}  // namespace veltrane::synth
