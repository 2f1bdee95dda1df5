/*
 * Splits a signal into bands that add up to the input with only its phase changed, and computes
 * the bands' gains for display. The three-band path runs the input through the low split and
 * splits the resulting high band again, while the low band passes a matching all-pass. All signal
 * history lives in the two integrator states of each filter, so each channel needs a crossover of
 * its own, and a retune leaves that history running. The clear tests compare these states with
 * exact zero.
 */
#include "core/fx/units/multiband/band_split.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

// A decaying filter would otherwise linger in subnormal numbers, which are slow on many
// processors, and reach the exact zero that filter_clear tests much later.
double flush_subnormal_f64(double x) noexcept {
  return std::fpclassify(x) == FP_SUBNORMAL ? 0.0 : x;
}

filter::SvfOutputs<double> split_tick(filter::TptStateVariableFilterF64& f, double x) noexcept {
  const filter::SvfOutputs<double> out = filter::tpt_svf_tick(f, x);
  f.ic1eq = flush_subnormal_f64(f.ic1eq);
  f.ic2eq = flush_subnormal_f64(f.ic2eq);
  return out;
}

filter::TptStateVariableFilterF64 crossover_filter(float sample_rate, double frequency) noexcept {
  filter::TptStateVariableFilterF64 f = filter::tpt_svf_f64_new(sample_rate);
  filter::tpt_svf_f64_update(f, frequency, kCrossoverQ);
  return f;
}

void clear_filter(filter::TptStateVariableFilterF64& f) noexcept {
  f.ic1eq = 0;
  f.ic2eq = 0;
}

bool filter_clear(const filter::TptStateVariableFilterF64& f) noexcept {
  return f.ic1eq == 0 && f.ic2eq == 0;
}

}  // namespace

TwoBandSplit two_band_split_new(float sample_rate, double frequency) noexcept {
  return {crossover_filter(sample_rate, frequency), crossover_filter(sample_rate, frequency)};
}

void two_band_split_tune(TwoBandSplit& split, double frequency) noexcept {
  filter::tpt_svf_f64_update(split.a, frequency, kCrossoverQ);
  filter::tpt_svf_f64_update(split.b, frequency, kCrossoverQ);
}

BandPair two_band_split_process(TwoBandSplit& split, double x) noexcept {
  const filter::SvfOutputs<double> first = split_tick(split.a, x);
  const double low = split_tick(split.b, first.lp).lp;
  // The term x - 2k * band-pass is the all-pass of the first filter. With k = sqrt 2, subtracting
  // the twice low-passed band leaves a fourth-order high-pass, so both bands stand at half
  // amplitude at the crossover.
  return {low, x - 2 * split.a.k * first.bp - low};
}

void two_band_split_clear(TwoBandSplit& split) noexcept {
  clear_filter(split.a);
  clear_filter(split.b);
}

bool two_band_split_is_clear(const TwoBandSplit& split) noexcept {
  return filter_clear(split.a) && filter_clear(split.b);
}

ThreeBandCrossover three_band_crossover_new(float sample_rate, Crossovers crossovers) noexcept {
  return {two_band_split_new(sample_rate, crossovers.low),
          two_band_split_new(sample_rate, crossovers.high),
          crossover_filter(sample_rate, crossovers.high)};
}

void three_band_crossover_retune(ThreeBandCrossover& crossover, Crossovers crossovers) noexcept {
  two_band_split_tune(crossover.low_split, crossovers.low);
  two_band_split_tune(crossover.high_split, crossovers.high);
  filter::tpt_svf_f64_update(crossover.low_allpass, crossovers.high, kCrossoverQ);
}

std::array<double, 3> three_band_crossover_split(ThreeBandCrossover& crossover, double x) noexcept {
  const BandPair first = two_band_split_process(crossover.low_split, x);
  const BandPair rest = two_band_split_process(crossover.high_split, first.high);
  const double band = split_tick(crossover.low_allpass, first.low).bp;
  // Mid and high add up to first.high turned by the all-pass at the high crossover. The low band
  // needs the same turn, or the three would partly cancel where they overlap.
  return {first.low - 2 * crossover.low_allpass.k * band, rest.low, rest.high};
}

void three_band_crossover_clear(ThreeBandCrossover& crossover) noexcept {
  two_band_split_clear(crossover.low_split);
  two_band_split_clear(crossover.high_split);
  clear_filter(crossover.low_allpass);
}

bool three_band_crossover_is_clear(const ThreeBandCrossover& crossover) noexcept {
  return two_band_split_is_clear(crossover.low_split) &&
         two_band_split_is_clear(crossover.high_split) && filter_clear(crossover.low_allpass);
}

std::array<double, 3> multiband_band_weights(float sample_rate, Crossovers crossovers,
                                             double frequency) noexcept {
  const double rate = std::isfinite(sample_rate)
                          ? std::clamp(static_cast<double>(sample_rate), 8000.0, 384000.0)
                          : 48000.0;
  const double f = std::isfinite(frequency) ? std::clamp(frequency, 0.0, rate / 2) : 0.0;
  const double t = math::tan(std::numbers::pi * f / rate);
  // Ratios of tangents follow the frequency warping of the digital filters. With crossovers 180
  // and 2800 at a rate of 48000, f = 180 gives h = 1 and low = 0.5, while v is about 0.99998, so
  // the weights are near 0.5, 0.49999 and 0.00001. The three add up to 1.
  const double h = t / math::tan(std::numbers::pi * crossovers.low / rate);
  const double u = t / math::tan(std::numbers::pi * crossovers.high / rate);
  const double low = 1 / (1 + h * h * h * h);
  const double v = 1 / (1 + u * u * u * u);
  return {low, v * (1 - low), (1 - low) * (1 - v)};
}

}  // namespace veltrane::fx
