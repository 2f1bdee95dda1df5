/*
 * Turns each channel's band level into a gain reduction and takes it from the band, the whole
 * signal or a blend. Samples pass through the band filter into a mean-square follower, the two
 * followers are linked, and each channel's detector turns its level into decibels of reduction.
 * The unit carries filters, followers and detectors from call to call, so a stream must arrive in
 * order. The update derives coefficients only for values that changed, while both process forms
 * read link, split, mix and listen straight from the stored values.
 */
#include "core/fx/units/dynamics/de_esser.hpp"

#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

enum DeEsserSlot : std::size_t {
  kDeFrequency,
  kDeQ,
  kDeThreshold,
  kDeRatio,
  kDeRange,
  kDeAttack,
  kDeRelease,
  kDeKnee,
  kDeDetector,
  kDeLink,
  kDeSplit,
  kDeMix,
  kDeListen,
};

// Magnitudes below the smallest normal float become 0, so a fading follower does not linger in
// subnormals; NaN fails the comparison and passes through.
float de_esser_flush(float x) noexcept { return std::fabs(x) < 1.17549435e-38f ? 0.0f : x; }

}  // namespace

DeEsser de_esser_new(float rate, std::span<const double> values) {
  if (values.size() != kDeEsserValueCount) base::internal_error("de-esser descriptor shape");
  DeEsser unit;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    unit.band[ch] = filter::tpt_svf_f64_new(rate);
    unit.detector[ch] = prepare_compressor_detector(rate, CompressorSettings{});
  }
  unit.values.fill(std::numeric_limits<double>::quiet_NaN());
  de_esser_update(unit, values);
  return unit;
}

void de_esser_update(DeEsser& unit, std::span<const double> v) noexcept {
  if (v.size() != kDeEsserValueCount) return;
  const auto changed = [&](DeEsserSlot slot) { return !(v[slot] == unit.values[slot]); };
  if (changed(kDeFrequency) || changed(kDeQ)) {
    for (auto& band : unit.band) filter::tpt_svf_f64_update(band, v[kDeFrequency], v[kDeQ]);
  }
  if (changed(kDeThreshold) || changed(kDeRatio) || changed(kDeRange) || changed(kDeAttack) ||
      changed(kDeRelease) || changed(kDeKnee)) {
    const CompressorSettings settings{
        static_cast<float>(v[kDeThreshold]), static_cast<float>(v[kDeRatio]),
        static_cast<float>(v[kDeAttack]),    static_cast<float>(v[kDeRelease]),
        static_cast<float>(v[kDeKnee]),      0.0f};
    for (auto& detector : unit.detector) sanitize_compressor_settings(detector, settings);
    // The range is a positive number of dB: 12 gives a lowest gain of 10^(-0.6), about 0.251.
    unit.floor_gain = math::pow(10.0, -v[kDeRange] / 20.0);
  }
  if (changed(kDeDetector)) {
    // 10 ms at 48000 Hz gives 1 - exp(-1/480), so each frame covers about 0.0021 of the remaining
    // distance.
    unit.mean_square_coefficient =
        1.0 - math::exp(-1000.0 / (v[kDeDetector] * unit.band[0].sample_rate));
  }
  // Stored last, since the comparisons above need the former values.
  std::copy(v.begin(), v.end(), unit.values.begin());
}

std::array<float, 2> de_esser_process(DeEsser& unit, float left, float right) noexcept {
  const std::array<double, 2> x = {left, right};
  std::array<double, 2> band;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const double bp = filter::tpt_svf_tick(unit.band[ch], x[ch]).bp;
    band[ch] = unit.band[ch].k * bp;
    float& ms = unit.mean_square[ch];
    ms = de_esser_flush(
        static_cast<float>(ms + (band[ch] * band[ch] - ms) * unit.mean_square_coefficient));
  }
  // std::max drops a NaN on the right but would keep one on the left, hence the test; the result
  // is NaN only when both are.
  const float linked = std::isnan(unit.mean_square[0])
                           ? unit.mean_square[1]
                           : std::max(unit.mean_square[0], unit.mean_square[1]);
  const double link = unit.values[kDeLink];
  const double split = unit.values[kDeSplit];
  const double mix = unit.values[kDeMix];
  const double listen = unit.values[kDeListen];
  std::array<float, 2> out;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const double ms = unit.mean_square[ch];
    // Link 0 keeps the channel's own level, 1 takes the louder one: mean squares 0.04 and 0.01 at
    // link 0.5 give the quieter channel 0.025, about -16 dB.
    const double m = ms + (linked - ms) * link;
    const double level = std::sqrt(std::max(m, 0.0));
    const double reduction = compressor_gain_step(unit.detector[ch], compressor_level_db(level));
    double g = math::pow(10.0, reduction / 20.0);
    g = std::isnan(g) ? unit.floor_gain : std::max(unit.floor_gain, g);
    // With input 0.5, band 0.2, gain 0.5 and mix 1, split 1 lowers only the band and gives 0.4,
    // while split 0 lowers everything and gives 0.25.
    double y = x[ch] + (g - 1.0) * (x[ch] + split * (band[ch] - x[ch])) * mix;
    y += listen * (band[ch] - y);
    out[ch] = static_cast<float>(y);
  }
  return out;
}

void de_esser_process_block(DeEsser& unit, float* interleaved, std::size_t frames) noexcept {
  constexpr std::size_t kChunk = 64;
  const double link = unit.values[kDeLink];
  const double split = unit.values[kDeSplit];
  const double mix = unit.values[kDeMix];
  const double listen = unit.values[kDeListen];
  std::array<std::array<double, kChunk>, 2> band;
  std::array<std::array<double, kChunk>, 2> gain;
  for (std::size_t at = 0; at < frames; at += kChunk) {
    const std::size_t count = std::min(kChunk, frames - at);
    float* x = interleaved + 2 * at;
    // Both channels advance together because the link needs their mean squares of the same frame.
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t ch = 0; ch < 2; ++ch) {
        const double in = x[2 * f + ch];
        const double bp = filter::tpt_svf_tick(unit.band[ch], in).bp;
        band[ch][f] = unit.band[ch].k * bp;
        float& ms = unit.mean_square[ch];
        ms = de_esser_flush(static_cast<float>(ms + (band[ch][f] * band[ch][f] - ms) *
                                                        unit.mean_square_coefficient));
      }
      const float linked = std::isnan(unit.mean_square[0])
                               ? unit.mean_square[1]
                               : std::max(unit.mean_square[0], unit.mean_square[1]);
      for (std::size_t ch = 0; ch < 2; ++ch) {
        const double ms = unit.mean_square[ch];
        const double m = ms + (linked - ms) * link;
        gain[ch][f] = std::sqrt(std::max(m, 0.0));
      }
    }
    // Each detector depends only on its own channel's earlier frames, so the channels can run one
    // after the other. The buffer holds levels, then decibels, then reductions, then gains.
    for (std::size_t ch = 0; ch < 2; ++ch) {
      const std::span<double> g(gain[ch].data(), count);
      compressor_levels_db(g, compressor_quiet_level(unit.detector[ch].settings));
      for (double& r : g) r = compressor_gain_step(unit.detector[ch], r);
      // A product with 1 changes no bits.
      compressor_reduction_gains(g, 1.0);
    }
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t ch = 0; ch < 2; ++ch) {
        const double in = x[2 * f + ch];
        double g = gain[ch][f];
        g = std::isnan(g) ? unit.floor_gain : std::max(unit.floor_gain, g);
        double y = in + (g - 1.0) * (in + split * (band[ch][f] - in)) * mix;
        y += listen * (band[ch][f] - y);
        x[2 * f + ch] = static_cast<float>(y);
      }
    }
  }
}

// Settings, coefficients and stored values survive, so no update is needed afterwards.
void de_esser_reset(DeEsser& unit) noexcept {
  for (std::size_t ch = 0; ch < 2; ++ch) {
    unit.band[ch].ic1eq = 0.0;
    unit.band[ch].ic2eq = 0.0;
    compressor_detector_clear(unit.detector[ch]);
  }
  unit.mean_square = {};
}

// Followers and detectors are not asked: they only shape the gain, and a zero input with a zero
// band gives zero whatever the gain.
bool de_esser_is_silent(const DeEsser& unit) noexcept {
  for (const auto& band : unit.band) {
    if (band.ic1eq != 0.0 || band.ic2eq != 0.0) return false;
  }
  return true;
}

}  // namespace veltrane::fx
