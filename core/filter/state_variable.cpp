/*
 * Turns cutoff, damping and bell gain settings into the coefficients of a float and a double state
 * variable filter. Constructors settle the sample rate and leave a usable set of gains; the update
 * functions then clamp their settings and end in `apply`, which recomputes only what a change
 * touches. The block functions split the same work into stages, run in the order clamp, prewarp,
 * gains, and write to the caller's arrays instead of the filter. The bell response is worked out
 * from settings alone, with no filter needed.
 */
#include "core/filter/state_variable.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/filter/clamp.hpp"
#include "core/math/math.hpp"

namespace veltrane::filter {
namespace {

constexpr float kPiF32 = 3.1415927f;
constexpr double kPi = 3.141592653589793;

template <class Filter>
void set_gains(Filter& filter) noexcept {
  using Real = decltype(filter.g);
  filter.a1 = Real(1) / ((filter.k + filter.g) * filter.g + Real(1));
  filter.a2 = filter.a1 * filter.g;
  filter.a3 = filter.a2 * filter.g;
}

// The cutoff must stay below half the rate, where the tangent has its pole; the 0.45 limit used by
// the updates keeps g under about 6.32. A quarter of the rate gives g = 1.
float prewarp(float cutoff, float sample_rate) noexcept {
  return math::tan(kPiF32 * cutoff / sample_rate);
}
double prewarp(double cutoff, double sample_rate) noexcept {
  return math::tan(kPi * cutoff / sample_rate);
}

// Shared tail of every update: `cutoff` and `k` are already clamped.
template <class Filter, class Real>
void apply(Filter& filter, Real cutoff, Real k) noexcept {
  // Repeated settings cost two comparisons, and a change of `k` alone skips the tangent. The
  // sample rate is not compared, so `g` relies on it staying as constructed.
  if (cutoff == filter.cutoff && k == filter.k) return;
  if (cutoff != filter.cutoff) {
    filter.cutoff = cutoff;
    filter.g = prewarp(cutoff, filter.sample_rate);
  }
  filter.k = k;
  set_gains(filter);
}

// The finite test comes first because std::max would pass a NaN through. The 8000 Hz floor keeps
// the upper cutoff limit at 3600 Hz or more, well above the 20 Hz lower one.
float constructed_rate(float sample_rate) noexcept {
  return std::isfinite(sample_rate) ? std::max(sample_rate, 8000.0f) : 48000.0f;
}

double clamp_cutoff_f64(const TptStateVariableFilterF64& filter, double cutoff) noexcept {
  return sanitize_setting(cutoff, 1000.0, 20.0, 0.45 * filter.sample_rate);
}

}  // namespace

TptStateVariableFilter tpt_svf_f32_new(float sample_rate) noexcept {
  TptStateVariableFilter filter;
  filter.sample_rate = constructed_rate(sample_rate);
  filter.cutoff = std::min(0.45f * filter.sample_rate, 1000.0f);
  filter.g = prewarp(filter.cutoff, filter.sample_rate);
  filter.k = 2.0f;
  set_gains(filter);
  return filter;
}

void tpt_svf_f32_update(TptStateVariableFilter& filter, float cutoff, float resonance) noexcept {
  const float r = sanitize_setting(resonance, 0.0f, 0.0f, 1.0f);
  // Resonance 0 gives k = 2, the constructor's value, and resonance 1 gives k = 0.1, so damping
  // never reaches zero.
  const float k = 2.0f - 1.9f * r;
  apply(filter, sanitize_setting(cutoff, 1000.0f, 20.0f, 0.45f * filter.sample_rate), k);
}

void tpt_svf_f32_update_q(TptStateVariableFilter& filter, float cutoff, float q) noexcept {
  // Writes the same `k` as the resonance update, so the later of the two calls wins. The q range
  // 0.25 to 32 maps to k from 4 down to 0.03125.
  const float k = 1.0f / sanitize_setting(q, 1.0f, 0.25f, 32.0f);
  apply(filter, sanitize_setting(cutoff, 1000.0f, 20.0f, 0.45f * filter.sample_rate), k);
}

TptStateVariableFilterF64 tpt_svf_f64_new(float sample_rate) noexcept {
  TptStateVariableFilterF64 filter;
  filter.sample_rate = constructed_rate(sample_rate);
  filter.cutoff = std::min(0.45 * filter.sample_rate, 1000.0);
  filter.g = prewarp(filter.cutoff, filter.sample_rate);
  filter.k = 1.0;
  set_gains(filter);
  return filter;
}

void tpt_svf_f64_update(TptStateVariableFilterF64& filter, double cutoff, double q) noexcept {
  const double k = 1.0 / sanitize_setting(q, 1.0, 0.25, 32.0);
  apply(filter, clamp_cutoff_f64(filter, cutoff), k);
}

void tpt_svf_f64_update_single(TptStateVariableFilterF64& filter, float cutoff, float q) noexcept {
  const float clamped_q = sanitize_setting(q, 1.0f, 0.25f, 32.0f);
  // Widened before dividing, so the quotient is rounded in double rather than float.
  const double k = 1.0 / double{clamped_q};
  apply(filter, clamp_cutoff_f64(filter, double{cutoff}), k);
}

void tpt_svf_f64_clamp_cutoff_block(const TptStateVariableFilterF64& filter,
                                    std::span<const double> cutoffs, double* clamped) noexcept {
  for (std::size_t i = 0; i < cutoffs.size(); ++i)
    clamped[i] = clamp_cutoff_f64(filter, cutoffs[i]);
}

double tpt_svf_f64_damping(double q) noexcept { return 1.0 / sanitize_setting(q, 1.0, 0.25, 32.0); }

// Works in place: the span comes in as cutoffs in Hz and leaves as g values. Nothing is clamped
// here, so the cutoffs must already be in range.
void tpt_svf_f64_prewarp_block(math::MathIsa isa, const TptStateVariableFilterF64& filter,
                               std::span<double> cutoffs) noexcept {
  // The rate held apart from the cutoffs it could alias, so the loop runs
  // in lanes.
  const double rate = filter.sample_rate;
  for (double& c : cutoffs) c = kPi * c / rate;
  math::tan_block(isa, cutoffs, cutoffs);
}

void tpt_svf_f64_gains_block(double k, std::span<const double> g, double* a1, double* a2,
                             double* a3) noexcept {
  // set_gains' steps on separate arrays, so the loop runs in lanes.
  const double* __restrict in = g.data();
  // The restrict qualifiers promise that the outputs overlap neither `g` nor each other; each must
  // hold g.size() values.
  double* __restrict first = a1;
  double* __restrict second = a2;
  double* __restrict third = a3;
  for (std::size_t i = 0; i < g.size(); ++i) {
    const double gain = 1.0 / ((k + in[i]) * in[i] + 1.0);
    first[i] = gain;
    second[i] = gain * in[i];
    third[i] = second[i] * in[i];
  }
}

// The factor is 1/40, not 1/20, because the bell uses the square root of its linear gain. A gain
// of 12 dB gives 0.3, an amplitude of 1.995 and a squared amplitude of 3.98.
double tpt_bell_amplitude_exponent(double gain_db) noexcept {
  return 0.025 * sanitize_setting(gain_db, 0.0, -48.0, 48.0);
}

double tpt_svf_f64_update_bell_amplitude(TptStateVariableFilterF64& filter, double cutoff, double q,
                                         double amplitude) noexcept {
  const double clamped_q = sanitize_setting(q, 1.0, 0.25, 32.0);
  // The amplitude divides here unclamped, so it must be positive; boosts lower the damping and
  // cuts raise it. An amplitude of 1 leaves k = 1 / q and returns 0.
  apply(filter, clamp_cutoff_f64(filter, cutoff), 1.0 / (clamped_q * amplitude));
  return amplitude * amplitude - 1.0;
}

double tpt_svf_f64_update_bell(TptStateVariableFilterF64& filter, double cutoff, double q,
                               double gain_db) noexcept {
  return tpt_svf_f64_update_bell_amplitude(filter, cutoff, q,
                                           math::pow(10.0, tpt_bell_amplitude_exponent(gain_db)));
}

double tpt_bell_response_db(float sample_rate, double cutoff, double q, double gain_db,
                            double frequency) noexcept {
  const double fs = constructed_rate(sample_rate);
  if (!std::isfinite(frequency) || !(frequency > 0.0) || frequency >= 0.5 * fs) return 0.0;
  const double clamped_cutoff = sanitize_setting(cutoff, 1000.0, 20.0, 0.45 * fs);
  const double clamped_q = sanitize_setting(q, 1.0, 0.25, 32.0);
  const double a = math::pow(10.0, 0.025 * sanitize_setting(gain_db, 0.0, -48.0, 48.0));
  const double g = prewarp(clamped_cutoff, fs);
  const double w = prewarp(frequency, fs);
  const double u = g * w / clamped_q;
  // Factored rather than a difference of squares, which would lose digits near the centre. At the
  // centre v is 0 and the ratio becomes a * a, which is exactly the requested gain in dB.
  const double v = (g + w) * (g - w);
  return 20.0 * math::log10(math::hypot(v, a * u) / math::hypot(v, u / a));
}

}  // namespace veltrane::filter
