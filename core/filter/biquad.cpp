/*
 * Computes normalised second-order filter coefficients from frequency, gain and q, and maintains a
 * record holding them with the settings they came from. Settings pass two clamps: the record's
 * functions first limit them to a narrow working range, then the designs apply a much wider one
 * that keeps the formulas well defined for direct callers. The sample rate is fixed when the
 * record is made, and later updates design against it. No audio is processed here; the state
 * values are only created as zeros and tested for rest.
 */
#include "core/filter/biquad.hpp"

#include <algorithm>
#include <cmath>

#include "core/filter/clamp.hpp"
#include "core/math/math.hpp"

namespace veltrane::filter {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Angular terms shared by the designs, after the design clamps.
struct DesignTerms {
  double alpha;
  double c;
  double a;  // 10^(gain / 40)
};

// Expects finite arguments: clamp_to lets a NaN through, because both its comparisons are then
// false, so the designs reject non-finite values first.
DesignTerms design_terms(double frequency, double gain, double q, double sample_rate) noexcept {
  const double fs = std::max(sample_rate, 1.0);
  // Keeps f0 strictly between 0 and half the sample rate, so sin(w0) and alpha stay positive. At
  // 48000 Hz the range is 0.048 to 23952 Hz.
  const double f0 = clamp_to(frequency, std::max(1e-6 * fs, 1e-4), 0.499 * fs);
  const double clamped_q = clamp_to(q, 1e-4, 1e4);
  // Limits a to the range 0.001 to 1000.
  const double clamped_gain = clamp_to(gain, -120.0, 120.0);
  const double w0 = f0 / fs * kTwoPi;
  return DesignTerms{math::sin(w0) / (2.0 * clamped_q), math::cos(w0),
                     math::pow(10.0, clamped_gain / 40.0)};
}

bool all_finite(double a, double b, double c) noexcept {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

// Needs a nonzero a0. The designs satisfy this, since alpha and a are positive and the cosine lies
// within -1 and 1.
BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1,
                              double a2) noexcept {
  return BiquadCoefficients{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace

std::string_view biquad_kind_text(BiquadKind kind) noexcept {
  switch (kind) {
    case BiquadKind::Peak:
      return "peak";
    case BiquadKind::LowShelf:
      return "low_shelf";
    case BiquadKind::HighShelf:
      return "high_shelf";
    case BiquadKind::Lowpass:
      return "lowpass";
    case BiquadKind::Highpass:
      return "highpass";
  }
  // Reached only by a value outside the enumerators, which biquad_design_by_kind likewise treats
  // as a peak.
  return "peak";
}

std::optional<BiquadKind> biquad_kind_from_text(std::string_view text) noexcept {
  // Searches through biquad_kind_text, so the spellings exist in one place and the two directions
  // agree. The match is exact: "Peak" yields nullopt.
  for (const BiquadKind kind : {BiquadKind::Peak, BiquadKind::LowShelf, BiquadKind::HighShelf,
                                BiquadKind::Lowpass, BiquadKind::Highpass}) {
    if (biquad_kind_text(kind) == text) return kind;
  }
  return std::nullopt;
}

BiquadCoefficients biquad_peak(double frequency, double gain, double q,
                               double sample_rate) noexcept {
  if (!all_finite(q, sample_rate, frequency) || !std::isfinite(gain)) return {};
  const auto [alpha, c, a] = design_terms(frequency, gain, q, sample_rate);
  // With 0 dB a is 1, numerator and denominator coincide and the filter is the identity. At the
  // centre frequency the amplitude is a * a, which is why a takes gain / 40 rather than gain / 20.
  return normalised(1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c,
                    1.0 - alpha / a);
}

BiquadCoefficients biquad_low_shelf(double frequency, double gain, double q,
                                    double sample_rate) noexcept {
  if (!all_finite(q, sample_rate, frequency) || !std::isfinite(gain)) return {};
  const auto [alpha, c, a] = design_terms(frequency, gain, q, sample_rate);
  const double root_term = 2.0 * std::sqrt(a) * alpha;
  // At zero frequency the response is a * a, the full gain; +12 dB gives a of about 1.995 and an
  // amplitude of about 3.98. At half the sample rate it is 1.
  return normalised(
      a * ((a + 1.0) - (a - 1.0) * c + root_term), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
      a * ((a + 1.0) - (a - 1.0) * c - root_term), (a + 1.0) + (a - 1.0) * c + root_term,
      -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - root_term);
}

BiquadCoefficients biquad_high_shelf(double frequency, double gain, double q,
                                     double sample_rate) noexcept {
  if (!all_finite(q, sample_rate, frequency) || !std::isfinite(gain)) return {};
  const auto [alpha, c, a] = design_terms(frequency, gain, q, sample_rate);
  const double root_term = 2.0 * std::sqrt(a) * alpha;
  // The low shelf mirrored in frequency: the sign of c flips throughout, and b1 and a1 change
  // sign. The full gain is therefore reached at half the sample rate.
  return normalised(
      a * ((a + 1.0) + (a - 1.0) * c + root_term), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
      a * ((a + 1.0) + (a - 1.0) * c - root_term), (a + 1.0) - (a - 1.0) * c + root_term,
      2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - root_term);
}

BiquadCoefficients biquad_lowpass(double frequency, double q, double sample_rate) noexcept {
  if (!all_finite(sample_rate, frequency, q)) return {};
  // This kind has no gain; 0 dB makes a equal to 1, and the formula leaves it out.
  const auto [alpha, c, a] = design_terms(frequency, 0.0, q, sample_rate);
  return normalised((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

BiquadCoefficients biquad_highpass(double frequency, double q, double sample_rate) noexcept {
  if (!all_finite(sample_rate, frequency, q)) return {};
  const auto [alpha, c, a] = design_terms(frequency, 0.0, q, sample_rate);
  // The numerator sums to zero, so a constant input is blocked, while the response at half the
  // sample rate is 1.
  return normalised((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c,
                    1.0 - alpha);
}

BiquadCoefficients biquad_design_by_kind(const BiquadSettings& settings,
                                         double sample_rate) noexcept {
  switch (settings.kind) {
    case BiquadKind::LowShelf:
      return biquad_low_shelf(settings.frequency, settings.gain, settings.q, sample_rate);
    case BiquadKind::HighShelf:
      return biquad_high_shelf(settings.frequency, settings.gain, settings.q, sample_rate);
    case BiquadKind::Lowpass:
      return biquad_lowpass(settings.frequency, settings.q, sample_rate);
    case BiquadKind::Highpass:
      return biquad_highpass(settings.frequency, settings.q, sample_rate);
    // Leaves the switch so that unknown kind values share the peak return below it.
    case BiquadKind::Peak:
      break;
  }
  return biquad_peak(settings.frequency, settings.gain, settings.q, sample_rate);
}

namespace {

// Non-finite settings take the defaults instead of a limit. The sample rate is at least 8000 by
// now, so the upper frequency bound, 21600 Hz at 48000, stays above 20.
BiquadSettings clamp_for_filter(const BiquadSettings& settings, double sample_rate) noexcept {
  return BiquadSettings{
      sanitize_setting(settings.frequency, 1000.0, 20.0, 0.45 * sample_rate),
      sanitize_setting(settings.gain, 0.0, -24.0, 24.0),
      sanitize_setting(settings.q, 0.707, 0.1, 24.0),
      settings.kind,
  };
}

}  // namespace

BiquadFilter biquad_new(float sample_rate, const BiquadSettings& settings) noexcept {
  BiquadFilter filter;
  // The finite test comes first because clamping would keep a NaN and turn infinity into 384000.
  filter.sample_rate =
      std::isfinite(sample_rate) ? clamp_to(double{sample_rate}, 8000.0, 384000.0) : 48000.0;
  filter.settings = clamp_for_filter(settings, filter.sample_rate);
  filter.coefficients = biquad_design_by_kind(filter.settings, filter.sample_rate);
  return filter;
}

void biquad_update(BiquadFilter& filter, const BiquadSettings& settings) noexcept {
  const BiquadSettings clamped = clamp_for_filter(settings, filter.sample_rate);
  const BiquadSettings& stored = filter.settings;
  // Compares clamped with clamped, so asking for 30 dB again and again redesigns at most once, as
  // both sides read 24. Sanitising also removes NaN, which would never compare equal.
  if (clamped.frequency == stored.frequency && clamped.gain == stored.gain &&
      clamped.q == stored.q && clamped.kind == stored.kind) {
    return;
  }
  filter.coefficients = biquad_design_by_kind(clamped, filter.sample_rate);
  filter.settings = clamped;
}

bool biquad_is_at_rest(const BiquadFilter& filter) noexcept {
  for (const double value : filter.state) {
    // A NaN state differs from zero and so counts as not at rest.
    if (value != 0.0) return false;
  }
  return true;
}

}  // namespace veltrane::filter
