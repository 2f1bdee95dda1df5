// Topology-preserving (trapezoidal, zero-delay-feedback) state-variable filters in
// single and double precision, with a bell form and its analytic magnitude response.
#pragma once

#include <cstdint>
#include <span>

#include "core/math/math.hpp"

namespace veltrane::filter {

// Which output a filter's user takes.
enum class SvfMode : std::uint8_t { Lowpass = 0, Bandpass = 1, Highpass = 2 };

struct TptStateVariableFilter {
  float sample_rate = 48000.0f;
  float g = 0.0f;  // tan(pi cutoff / fs)
  float cutoff = 1000.0f;
  float k = 2.0f;  // damping, 1 / Q
  float a1 = 0.0f;
  float a2 = 0.0f;
  float a3 = 0.0f;
  float ic1eq = 0.0f;
  float ic2eq = 0.0f;
  SvfMode mode = SvfMode::Lowpass;
};

struct TptStateVariableFilterF64 {
  double sample_rate = 48000.0;
  double cutoff = 1000.0;
  double k = 1.0;
  double g = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double a3 = 0.0;
  double ic1eq = 0.0;
  double ic2eq = 0.0;
};

template <class Real>
struct SvfOutputs {
  Real lp;
  Real bp;
  Real hp;
};

// Construction and updates neither allocate nor lock: everything here may run
// on the audio thread. Updates keep the state and recompute the tangent only
// when the cutoff changed.

TptStateVariableFilter tpt_svf_f32_new(float sample_rate) noexcept;
// Resonance 0 .. 1 maps to damping 2 .. 0.1.
void tpt_svf_f32_update(TptStateVariableFilter& filter, float cutoff, float resonance) noexcept;
void tpt_svf_f32_update_q(TptStateVariableFilter& filter, float cutoff, float q) noexcept;

TptStateVariableFilterF64 tpt_svf_f64_new(float sample_rate) noexcept;
void tpt_svf_f64_update(TptStateVariableFilterF64& filter, double cutoff, double q) noexcept;
void tpt_svf_f64_update_single(TptStateVariableFilterF64& filter, float cutoff, float q) noexcept;
// Sets the damping of a bell of `gain_db` and returns the band gain A^2 - 1;
// the bell is x + (A^2 - 1) k bp.
double tpt_svf_f64_update_bell(TptStateVariableFilterF64& filter, double cutoff, double q,
                               double gain_db) noexcept;
// A retune over a block, each filter ending as tpt_svf_f64_update leaves it
// once given the cutoff, damping, tangent and gains: the cutoff clamped and
// the damping of a Q as the update takes them, their tangents in one pass of
// the engine's tan (in place), and the gains a1, a2, a3 of each tangent with
// damping `k`, each into its own array of g's length. (Every update keeps g
// the tangent of the cutoff and the gains a function of g and k, so these
// are the bits of an update that found nothing changed.)
// Each cutoff clamped as an update clamps it, into `clamped` (of equal length).
void tpt_svf_f64_clamp_cutoff_block(const TptStateVariableFilterF64& filter,
                                    std::span<const double> cutoffs, double* clamped) noexcept;
double tpt_svf_f64_damping(double q) noexcept;
void tpt_svf_f64_prewarp_block(math::MathIsa isa, const TptStateVariableFilterF64& filter,
                               std::span<double> cutoffs) noexcept;
void tpt_svf_f64_gains_block(double k, std::span<const double> g, double* a1, double* a2,
                             double* a3) noexcept;
// The bell's amplitude A of `gain_db` is 10 to this power.
double tpt_bell_amplitude_exponent(double gain_db) noexcept;
// tpt_svf_f64_update_bell with A already raised (for many bells at once).
double tpt_svf_f64_update_bell_amplitude(TptStateVariableFilterF64& filter, double cutoff, double q,
                                         double amplitude) noexcept;

// Magnitude in dB of that bell at `frequency`; 0 outside (0, fs / 2).
double tpt_bell_response_db(float sample_rate, double cutoff, double q, double gain_db,
                            double frequency) noexcept;

namespace detail {
template <class Filter, class Real>
inline SvfOutputs<Real> tpt_svf_tick(Filter& filter, Real x) noexcept {
  const Real bp = (x - filter.ic2eq) * filter.a2 + filter.a1 * filter.ic1eq;
  const Real lp = (x - filter.ic2eq) * filter.a3 + (filter.a2 * filter.ic1eq + filter.ic2eq);
  filter.ic1eq = Real(2) * bp - filter.ic1eq;
  filter.ic2eq = Real(2) * lp - filter.ic2eq;
  return SvfOutputs<Real>{lp, bp, x - filter.k * bp - lp};
}
}  // namespace detail

// One sample: low-pass, band-pass and high-pass, with the state advanced. The
// filter bank and every user apply exactly this order of operations.
inline SvfOutputs<float> tpt_svf_tick(TptStateVariableFilter& filter, float x) noexcept {
  return detail::tpt_svf_tick(filter, x);
}
inline SvfOutputs<double> tpt_svf_tick(TptStateVariableFilterF64& filter, double x) noexcept {
  return detail::tpt_svf_tick(filter, x);
}

}  // namespace veltrane::filter
