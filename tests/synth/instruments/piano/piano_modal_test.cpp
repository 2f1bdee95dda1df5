// The modal piano voice: its mode table against the formulas, the strike's
// amplitude caps and bass factor, the hammer burst, and the spectrum of a
// held note.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "core/fft/prepared_fft.hpp"
#include "core/synth/instruments/piano/modal.hpp"

namespace veltrane::synth {
namespace {

const PianoConfig kDefaults{0.62f, 0.52f, 0.68f, 0.72f, 650.0f, 0.0f, 0.9f};

// The state is filled in place: init sets the rate and the settings and must come before any
// strike.
std::unique_ptr<PianoModalState> modal_at(float rate, const PianoConfig& config = kDefaults) {
  auto state = std::make_unique<PianoModalState>();
  piano_modal_init(*state, rate, config);
  return state;
}

// Seconds to fall by 1e-5 from a per-sample factor.
double decay_seconds(float factor, float rate) {
  // -11.512925 is ln(1e-5). Dividing it by ln(factor) gives the samples needed for that fall, and
  // the rate turns them into seconds.
  return -11.512925 / (std::log(static_cast<double>(factor)) * rate);
}

TEST(PianoModal, ModeTableFollowsItsFormulas) {
  for (const float rate : {48000.0f, 22050.0f}) {
    for (const std::uint8_t key : {std::uint8_t{21}, std::uint8_t{60}, std::uint8_t{108}}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, key " << int{key});
      auto s = modal_at(rate);
      piano_modal_strike(*s, key, 0.0f, 0.7f);
      const double m = std::min(1.0, key / 127.0);
      // c stretches the partials: mode n lies at f * n * sqrt(1 + c * n * n), a little above the
      // plain multiple and more so for higher keys and modes.
      const double c = std::pow(m, 2.2) * 4.6e-4 + 4.2e-5;
      const double f = 440.0 * std::exp2((key - 69.0) / 12.0);
      std::uint64_t below = 0;
      for (int n = 1; n <= 20; ++n) {
        const double fn = f * n * std::sqrt(1 + c * n * n);
        // fn grows with n, so the first mode at or above the limit ends the list. Key 108 (4186
        // Hz) keeps 5 modes at 48000 Hz, where the limit is 21600 Hz, but only 2 at 22050 Hz.
        if (fn >= 0.45 * rate) break;
        ++below;
        // The first oscillator runs d_n cents flat.
        const double d = (0.032 * n + 0.24 + 0.28 * m) * 0.72;
        const double angle = 2 * std::numbers::pi * fn * std::exp2(-d / 1200) / rate;
        EXPECT_NEAR(s->sin1[n - 1], std::sin(angle), 1e-6) << n;
      }
      EXPECT_EQ(s->mode_count, below);
      // Slots past mode_count must be zero, so that they add nothing even if a loop runs over the
      // whole table.
      for (std::size_t i = below; i < kPianoModes; ++i) {
        EXPECT_EQ(s->struck[i], 0.0f);
        EXPECT_EQ(s->sin1[i], 0.0);
      }
    }
  }
}

TEST(PianoModal, DecayTimesAtKey60MatchTheFormula) {
  auto s = modal_at(48000.0f);
  piano_modal_strike(*s, 60, 0.0f, 0.8f);
  const double m = 60.0 / 127.0;
  // With a sustain setting of 0.68 r is 1.2524, and it lengthens t1 and t2 but not t3.
  const double r = 1.18 * 0.68 + 0.45;
  for (const int n : {1, 2, 10}) {
    SCOPED_TRACE(n);
    const double t1 = (0.45 * r + 0.65) * std::max(1.35 - 0.85 * m, 0.28) / std::pow(n, 0.68);
    const double t2 = std::max(9.2 - 6.3 * m, 1.4) * r / std::max(std::pow(n, 0.46), 1.0);
    const double t3 = 0.65 * (1.3 - 0.42 * m) / (1 + 0.06 * (n - 1));
    EXPECT_NEAR(decay_seconds(s->struck_factor[n - 1], 48000.0f), t1, 2e-3 * t1);
    EXPECT_NEAR(decay_seconds(s->second_factor[n - 1], 48000.0f), t2, 2e-3 * t2);
    EXPECT_NEAR(decay_seconds(s->damped_factor[n - 1], 48000.0f), t3, 2e-3 * t3);
  }
  // Fixed results guard against a mistake shared by the formulas above and the code. For mode 1,
  // 1.2136 * 0.9484 = 1.151 s; for mode 2 the slow part takes 6.2236 * 1.2524 / 2^0.46 = 5.67 s.
  EXPECT_NEAR(decay_seconds(s->struck_factor[0], 48000.0f), 1.151, 1e-3);
  EXPECT_NEAR(decay_seconds(s->second_factor[1], 48000.0f), 5.67, 1e-2);
}

TEST(PianoModal, RepeatedStrikesReachTheAmplitudeCaps) {
  auto s = modal_at(48000.0f);
  // No frame is rendered between the strikes, so nothing decays and the amplitudes can only build
  // up to their caps.
  for (int i = 0; i < 40; ++i) piano_modal_strike(*s, 60, 0.0f, 1.0f);
  EXPECT_EQ(s->struck[0], 0.884f);
  // The comparison is exact, so the expected value carries binary32 rounding and is not a plain
  // 0.676.
  EXPECT_EQ(s->second[0], 0.67599994f);
  EXPECT_EQ(s->strikes, 40u);
}

TEST(PianoModal, BassFundamentalIsScaled) {
  // Key 36 (65.4 Hz) against key 60, at the first strike: mode 1 carries
  // f / 135 * 0.44 + 0.56 of the unscaled amplitude.
  const auto first_mode = [](std::uint8_t key) {
    auto s = modal_at(48000.0f);
    piano_modal_strike(*s, key, 0.0f, 0.9f);
    // A mode's amplitude is split between a struck and a second part, so only their sum can be
    // held against the formula.
    return s->struck[0] + s->second[0];
  };
  const double f = 440.0 * std::exp2((36 - 69.0) / 12.0);
  const double v = 0.9;
  const double g = v * v;
  const double position = 0.13157895 - 0.026 * (36 / 127.0);
  const double unscaled = (std::abs(std::sin(std::numbers::pi * position)) * 0.76 + 0.24) * g;
  // With f = 65.4 the bass factor is 0.773, which brings the unscaled 0.4286 down to about 0.331.
  EXPECT_NEAR(first_mode(36), unscaled * (f / 135 * 0.44 + 0.56), 1e-5);
}

TEST(PianoModal, HammerBurstLengthAndSeed) {
  struct Case {
    float hardness;
    float rate;
    std::uint32_t length;
  };
  // The length runs in a straight line from 13 ms at hardness 0 to 8.5 ms at 1: 0.013 * 48000 =
  // 624, 0.0085 * 48000 = 408, and 0.01075 * 44100 = 474.07 gives 474. At 1 Hz the result would
  // round to 0, so the least length is 1.
  for (const Case c : {Case{1.0f, 48000.0f, 408}, Case{0.0f, 48000.0f, 624},
                       Case{0.5f, 44100.0f, 474}, Case{0.0f, 1.0f, 1}}) {
    EXPECT_EQ(piano_burst_length(c.hardness, c.rate), c.length) << c.hardness << " " << c.rate;
  }
  for (const std::uint8_t key : {std::uint8_t{0}, std::uint8_t{60}, std::uint8_t{127}}) {
    for (const std::uint32_t strikes : {1u, 2u, 77777u}) {
      // The product is formed in 64 bits and cut to its low 32, the same result as unsigned 32-bit
      // arithmetic that wraps.
      const std::uint64_t a = (std::uint64_t{key} * 0x85EBCA6Bull) & 0xFFFFFFFFull;
      const std::uint64_t b = (std::uint64_t{strikes} * 0xC2B2AE35ull) & 0xFFFFFFFFull;
      EXPECT_EQ(piano_burst_seed(key, strikes), static_cast<std::uint32_t>(a ^ b ^ 0x9E3779B9ull));
    }
  }
  auto s = modal_at(48000.0f);
  piano_modal_strike(*s, 60, 0.0f, 0.5f);
  piano_modal_strike(*s, 60, 0.0f, 0.5f);
  // The seed includes the strike count, here 2, so a repeated key gets a different burst. No frame
  // has been drawn yet, so the generator still holds the seed.
  EXPECT_EQ(s->generator, piano_burst_seed(60, 2));
  // Hardness blends the setting with the velocity: 0.2704 + 0.24 = 0.5104.
  const float r = std::clamp(0.52f * 0.52f + 0.48f * 0.5f, 0.0f, 1.0f);
  EXPECT_EQ(s->burst_length, piano_burst_length(r, 48000.0f));
}

TEST(PianoModal, HeldNoteSpectrumPeaksAtTheModesAndStopsAtTheLimit) {
  const float rate = 48000.0f;
  // Key 57 is 220 Hz with all 20 modes; key 100 keeps 8 below 0.45 x rate.
  for (const std::uint8_t key : {std::uint8_t{57}, std::uint8_t{100}}) {
    SCOPED_TRACE(int{key});
    auto s = modal_at(rate);
    piano_modal_strike(*s, key, 0.0f, 0.8f);
    constexpr std::size_t kSize = 16384;
    std::vector<double> real(kSize), imaginary(kSize, 0.0);
    for (int skip = 0; skip < 2400; ++skip) piano_modal_frame(*s);  // past the burst
    for (std::size_t i = 0; i < kSize; ++i) {
      // The Hann window keeps leakage from the strong partials low enough for the 1e-9 test at the
      // end to mean something.
      const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kSize);
      real[i] = piano_modal_frame(*s)[0] * window;
    }
    const auto plan = fft::prepared_fft_plan<double>(kSize);
    // The transform works in place, so from here real and imaginary hold the spectrum.
    fft::prepared_fft_forward(plan, real, imaginary);
    std::vector<double> power(kSize / 2);
    for (std::size_t k = 0; k < power.size(); ++k) {
      power[k] = real[k] * real[k] + imaginary[k] * imaginary[k];
    }
    const double bin = rate / kSize;
    const float f = 440.0f * std::exp2((key - 69.0f) / 12.0f);
    const float c = piano_modal_inharmonicity(key);
    const double strongest = *std::max_element(power.begin(), power.end());
    // Both keys have at least these four modes, since key 100 keeps 8.
    for (int n = 1; n <= 4; ++n) {
      const double fn = piano_modal_frequency(f, c, n);
      const auto at = static_cast<std::size_t>(std::lround(fn / bin));
      // The search covers three bins either side, as the end of the range is excluded. A bin is
      // 48000 / 16384 = 2.93 Hz wide.
      const auto peak = std::max_element(power.begin() + at - 3, power.begin() + at + 4);
      EXPECT_NEAR((peak - power.begin()) * bin, fn, 2 * bin) << n;
      EXPECT_GT(*peak, strongest * 1e-5) << n;
    }
    // The limit of 21600 Hz falls at bin 7372. Eight more bins leave room for the skirt of a
    // partial just below it.
    const auto limit = static_cast<std::size_t>(0.45 * rate / bin) + 8;
    const double above = *std::max_element(power.begin() + limit, power.end());
    EXPECT_LT(above, strongest * 1e-9);
  }
}

}  // namespace
}  // namespace veltrane::synth
