// Band splitting shared by the multiband units and the rotary speaker: the
// two-filter split whose bands sum to an all-pass, the three-band crossover
// built from two of them, and the display weights of the three bands.
#pragma once

#include <array>
#include <utility>

#include "core/filter/state_variable.hpp"

namespace veltrane::fx {

inline constexpr double kCrossoverQ = 0.7071067811865476;

// Two filters at one frequency: low = B(A's low-pass), high = A's all-pass
// minus low.
struct TwoBandSplit {
  filter::TptStateVariableFilterF64 a;
  filter::TptStateVariableFilterF64 b;
};

struct BandPair {
  double low = 0;
  double high = 0;
};

TwoBandSplit two_band_split_new(float sample_rate, double frequency) noexcept;
// Retunes both filters (Q 1/sqrt 2), keeping their state.
void two_band_split_tune(TwoBandSplit& split, double frequency) noexcept;
BandPair two_band_split_process(TwoBandSplit& split, double x) noexcept;
void two_band_split_clear(TwoBandSplit& split) noexcept;
bool two_band_split_is_clear(const TwoBandSplit& split) noexcept;

struct Crossovers {
  double low = 180;
  double high = 2800;
};

struct ThreeBandCrossover {
  TwoBandSplit low_split;
  TwoBandSplit high_split;
  // The all-pass at the high crossover that keeps the low band in phase.
  filter::TptStateVariableFilterF64 low_allpass;
};

ThreeBandCrossover three_band_crossover_new(float sample_rate, Crossovers crossovers) noexcept;
void three_band_crossover_retune(ThreeBandCrossover& crossover, Crossovers crossovers) noexcept;
// Low, mid, high; their sum is x through two all-passes.
std::array<double, 3> three_band_crossover_split(ThreeBandCrossover& crossover, double x) noexcept;
void three_band_crossover_clear(ThreeBandCrossover& crossover) noexcept;
bool three_band_crossover_is_clear(const ThreeBandCrossover& crossover) noexcept;

// The magnitudes of the three bands at `frequency` for the response plot:
// fourth-order Linkwitz-Riley laws 1 / (1 + h^4) at both crossovers.
std::array<double, 3> multiband_band_weights(float sample_rate, Crossovers crossovers,
                                             double frequency) noexcept;

}  // namespace veltrane::fx
