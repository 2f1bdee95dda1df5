/*
 * Sweeps a stereo filter with the level of its own input. The input, trimmed by a pair of cut
 * filters, feeds one detector per channel; the envelopes are linked, bent into an exponent, and
 * turned into a cutoff between a base and a top frequency. Each main filter then runs at that
 * cutoff, and a second filter keeps the wet change out of the low end before the mix. The frame
 * form takes these steps for one frame; the block form takes them stage by stage over chunks, with
 * the same operations in lanes. Both keep their memory in EnvelopeFilter, while an update only
 * changes derived numbers and smoother targets between calls.
 */
#include "core/fx/units/envelope_filter/envelope_filter.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

// Positions in the span of values handed to envelope_filter_new and envelope_filter_update. The
// order is the layout callers must follow, so moving a name makes the code read another parameter
// without any error.
enum Slot : std::size_t {
  kBase,
  kSpan,
  kQ,
  kMix,
  kMorph,
  kDirection,
  kBody,
  kWetGain,
  kSensitivity,
  kAttack,
  kRelease,
  kContour,
  kLink,
  kLowCut,
  kHighCut,
  kBlend,
  kDetector,
  kListen,
};

// One over the square root of two: a second-order filter with this Q is maximally flat, so the
// body filter adds no peak at its corner.
constexpr double kBodyQ = 0.7071067811865476;

// The share of the remaining distance a one-pole follower covers per sample, for a time constant
// in milliseconds. At 48000 Hz, 10 ms is 480 samples and the result is 1 - exp(-1/480), about
// 0.00208.
double envelope_coefficient(double ms, double rate) noexcept {
  return 1.0 - math::exp(-1000.0 / (ms * rate));
}

// The compare is strict and false for NaN, so a NaN stays visible instead of turning into silence;
// -0 comes out as +0.
double flush_below(double x, double floor) noexcept { return std::fabs(x) < floor ? 0.0 : x; }

// The floor is the smallest normal double. Without it a decaying state would pass through
// subnormals, which are slow on many processors, and would take longer to reach the exact zero
// that envelope_filter_at_rest looks for.
void flush_state(filter::TptStateVariableFilterF64& f) noexcept {
  f.ic1eq = flush_below(f.ic1eq, 2.2250738585072014e-308);
  f.ic2eq = flush_below(f.ic2eq, 2.2250738585072014e-308);
}

// The right filter takes the left one's tuning instead of computing the
// same tangent again.
void copy_tuning(filter::TptStateVariableFilterF64& to,
                 const filter::TptStateVariableFilterF64& from) noexcept {
  // The states ic1eq and ic2eq are not copied: they hold each channel's own signal, and copying
  // them would put the left's memory into the right.
  to.cutoff = from.cutoff;
  to.k = from.k;
  to.g = from.g;
  to.a1 = from.a1;
  to.a2 = from.a2;
  to.a3 = from.a3;
}

// At its target, finite and not -0: the next step gives the same bits.
bool envelope_smoother_at_rest(const dsp::OnePoleSmoother& s) noexcept {
  // Bits are compared since == takes +0 and -0 as equal. When this holds, the block form reads
  // `current` for each frame and leaves out the step.
  return std::bit_cast<std::uint64_t>(s.current) == std::bit_cast<std::uint64_t>(s.target) &&
         std::isfinite(s.current) && !(s.current == 0.0 && std::signbit(s.current));
}

// An exact test: with both states zero and zero input the filter gives zero whatever its tuning,
// so the tuning needs no check.
bool envelope_filter_at_rest(const filter::TptStateVariableFilterF64& f) noexcept {
  return f.ic1eq == 0.0 && f.ic2eq == 0.0;
}

// The span counts octaves from the clamped base: base 200 and span 2 give a top of 800. Both ends
// stop at 0.45 of the rate, so at 48000 Hz base 400 with span 6 gives 21600 rather than 25600. The
// clamp needs that limit to be at least 20.
void set_sweep(EnvelopeFilter& unit, std::span<const double> v) noexcept {
  const double high = 0.45 * unit.rate;
  unit.base_cutoff = std::clamp(v[kBase], 20.0, high);
  unit.top_cutoff = std::min(high, math::exp2(v[kSpan]) * unit.base_cutoff);
}

// Derives everything that depends on the values and is not smoothed per frame here. The rate and
// the filters must already be set up. envelope_filter_update repeats these formulas slot by slot,
// so a change to one belongs in both.
void apply_all(EnvelopeFilter& unit, std::span<const double> v, bool running) {
  unit.attack_coefficient = envelope_coefficient(v[kAttack], unit.rate);
  unit.release_coefficient = envelope_coefficient(v[kRelease], unit.rate);
  unit.mean_square_coefficient = envelope_coefficient(v[kDetector], unit.rate);
  cut_filter_pair_set(unit.cut, v[kLowCut], v[kHighCut], running);
  for (auto& f : unit.body) filter::tpt_svf_f64_update(f, v[kBody], kBodyQ);
  set_sweep(unit, v);
  // Decibels to a linear factor: -40 gives 0.01 and 0 gives 1.
  unit.sensitivity = math::pow(10.0, v[kSensitivity] / 20.0);
  unit.wet_gain = math::pow(10.0, v[kWetGain] / 20.0);
}

// Both channels' detectors side by side, lane 0 the left and lane 1 the
// right, each lane the scalar chain's operations in order.
__m128d envelope_flush_lanes(__m128d x, __m128d floor) noexcept {
  // Clearing the sign bit gives the magnitude; the compare then masks out the lanes under the
  // floor. A NaN lane fails the compare and is kept, as in flush_below.
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
  return _mm_andnot_pd(_mm_cmplt_pd(magnitude, floor), x);
}

// One section of a resting cut filter pair in lanes, as the pair's own
// frames take it.
struct EnvelopeCutLanes {
  // The part that changes from frame to frame. The other two are loaded once and stay fixed, so
  // these lanes fit only a pair for which cut_filter_pair_rests_on holds.
  __m128d state;
  __m128d g;
  __m128d amount;
};

// A one-pole trapezoidal low pass whose result, or what it leaves over, is faded in by `amount`: 0
// returns x, 1 the filtered signal. From state 0 with g 0.25, an x of 1 gives v 0.25, lp 0.25 and
// a new state of 0.5; the high pass at amount 1 returns 0.75.
template <bool kHighPass>
__m128d envelope_cut_lanes(EnvelopeCutLanes& c, __m128d x) noexcept {
  const __m128d v = _mm_mul_pd(_mm_sub_pd(x, c.state), c.g);
  const __m128d lp = _mm_add_pd(c.state, v);
  c.state = envelope_flush_lanes(_mm_add_pd(lp, v), _mm_set1_pd(kCutFilterStateFloor));
  // (x - lp) - x looks reducible to -lp, but that could round differently and change the output
  // bits.
  if constexpr (kHighPass)
    return _mm_add_pd(x, _mm_mul_pd(c.amount, _mm_sub_pd(_mm_sub_pd(x, lp), x)));
  return _mm_add_pd(x, _mm_mul_pd(c.amount, _mm_sub_pd(lp, x)));
}

// _mm_set_pd takes the upper lane first, hence right before left: lane 0 is the left channel, as
// the store expects.
EnvelopeCutLanes envelope_cut_load(const CutFilterSection& section) noexcept {
  return {_mm_set_pd(section.state_right, section.state_left), _mm_set1_pd(section.coefficient),
          _mm_set1_pd(section.amount)};
}

// Only the states go back; the coefficient and amount did not move during the stretch.
void envelope_cut_store(const EnvelopeCutLanes& lanes, CutFilterSection& section) noexcept {
  _mm_storel_pd(&section.state_left, lanes.state);
  _mm_storeh_pd(&section.state_right, lanes.state);
}

// The detectors over a stretch; with kCut, the sidechain's resting cut
// filters first in the same pass (their chains run beside the detectors'),
// from the binary32 input, leaving the filtered sidechain in `left` and
// `right`.
template <bool kCut>
void envelope_detectors_lanes(std::array<EnvelopeDetector, 2>& detector, CutFilterPair& cut,
                              const float* input, double* left, double* right,
                              double* envelope_left, double* envelope_right, std::size_t count,
                              double peak_decay, double mean_square_coefficient, double blend,
                              double attack_coefficient, double release_coefficient) noexcept {
  // The state lives in registers for the whole stretch and reaches `detector` only after the loop.
  __m128d peak = _mm_set_pd(detector[1].peak, detector[0].peak);
  __m128d mean_square = _mm_set_pd(detector[1].mean_square, detector[0].mean_square);
  __m128d envelope = _mm_set_pd(detector[1].envelope, detector[0].envelope);
  const __m128d decay = _mm_set1_pd(peak_decay);
  const __m128d c = _mm_set1_pd(mean_square_coefficient);
  const __m128d b = _mm_set1_pd(blend);
  const __m128d attack = _mm_set1_pd(attack_coefficient);
  const __m128d release = _mm_set1_pd(release_coefficient);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d zero = _mm_setzero_pd();
  const __m128d floor_level = _mm_set1_pd(1e-15);
  const __m128d floor_square = _mm_set1_pd(1e-30);
  // Loaded in both forms, but advanced and stored only with kCut. Without it the caller has
  // already run the pair over `left` and `right`, and storing these copies would be a second owner
  // of the same state.
  EnvelopeCutLanes low = envelope_cut_load(cut.low_cut);
  EnvelopeCutLanes high = envelope_cut_load(cut.high_cut);
  for (std::size_t f = 0; f < count; ++f) {
    __m128d s;
    if constexpr (kCut) {
      // Loads exactly eight bytes, one stereo frame of floats, so the last frame reads nothing
      // past the buffer and no alignment is needed. Widening to double is exact.
      const __m128d x = _mm_cvtps_pd(
          _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(input + 2 * f))));
      // The low cut runs first, inside, and its output feeds the high cut.
      s = envelope_cut_lanes<false>(high, envelope_cut_lanes<true>(low, x));
      _mm_storel_pd(left + f, s);
      _mm_storeh_pd(right + f, s);
    } else {
      s = _mm_set_pd(right[f], left[f]);
    }
    // std::max(a, b) keeps a unless a < b: _mm_max_pd(b, a).
    peak = _mm_max_pd(_mm_mul_pd(peak, decay), _mm_andnot_pd(sign, s));
    // A running mean of the squared signal; its root is the RMS level blended in below.
    mean_square = _mm_add_pd(mean_square, _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(s, s), mean_square), c));
    // Rounding or odd coefficients must not hand a negative number to the root. With mean_square
    // as the second operand a NaN passes through, as std::max(mean_square, 0.0) lets it in the
    // frame form.
    const __m128d root = _mm_sqrt_pd(_mm_max_pd(zero, mean_square));
    // Blend 0 follows the peak and 1 the RMS: peak 0.8, root 0.5 and blend 0.5 give 0.65.
    const __m128d level = _mm_add_pd(peak, _mm_mul_pd(_mm_sub_pd(root, peak), b));
    // The mask picks attack while the level is above the envelope, else release. Equal values take
    // release, where the step is zero anyway; a NaN also takes release.
    const __m128d rising = _mm_cmplt_pd(envelope, level);
    const __m128d k = _mm_or_pd(_mm_and_pd(rising, attack), _mm_andnot_pd(rising, release));
    envelope = _mm_add_pd(envelope, _mm_mul_pd(_mm_sub_pd(level, envelope), k));
    // Flushing comes after the level has been used, as in the frame form; flushing the peak
    // earlier could change this frame's bits. The floor for squares is the square of the floor for
    // levels.
    envelope = envelope_flush_lanes(envelope, floor_level);
    peak = envelope_flush_lanes(peak, floor_level);
    mean_square = envelope_flush_lanes(mean_square, floor_square);
    _mm_storel_pd(envelope_left + f, envelope);
    _mm_storeh_pd(envelope_right + f, envelope);
  }
  // The filtered sidechain states carry over to the next stretch, so they are written back once,
  // after its last frame.
  if constexpr (kCut) {
    envelope_cut_store(low, cut.low_cut);
    envelope_cut_store(high, cut.high_cut);
  }
  _mm_storel_pd(&detector[0].peak, peak);
  _mm_storeh_pd(&detector[1].peak, peak);
  _mm_storel_pd(&detector[0].mean_square, mean_square);
  _mm_storeh_pd(&detector[1].mean_square, mean_square);
  _mm_storel_pd(&detector[0].envelope, envelope);
  _mm_storeh_pd(&detector[1].envelope, envelope);
}

// Each frame's sweep exponents from the envelopes in place, both channels
// side by side in lanes with the scalar operations in order. Tells whether
// any frame's channels differ.
bool envelope_exponents_lanes(double* left, double* right, const double* direction,
                              std::size_t count, double link, double sensitivity,
                              double contour) noexcept {
  const __m128d link_lanes = _mm_set1_pd(link);
  const __m128d sensitivity_lanes = _mm_set1_pd(sensitivity);
  const __m128d contour_lanes = _mm_set1_pd(contour);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d two = _mm_set1_pd(2.0);
  const __m128d three = _mm_set1_pd(3.0);
  // Tells the caller whether the right channel needs powers of its own. A NaN exponent differs
  // from everything, itself included, and so also sets it.
  bool split = false;
  for (std::size_t f = 0; f < count; ++f) {
    // Both envelopes are read before either array is written, which is what allows the exponents
    // to replace them in place.
    const __m128d e = _mm_set_pd(right[f], left[f]);
    const __m128d e_left = _mm_set1_pd(left[f]);
    const __m128d e_right = _mm_set1_pd(right[f]);
    // std::max(left, right), or the right where the left is NaN.
    const __m128d larger = _mm_max_pd(e_right, e_left);
    const __m128d left_nan = _mm_cmpunord_pd(e_left, e_left);
    const __m128d linked =
        _mm_or_pd(_mm_and_pd(left_nan, e_right), _mm_andnot_pd(left_nan, larger));
    // Link 0 keeps each channel's own envelope, 1 gives both the larger. Traced with envelope 0.2,
    // linked 0.6 and link 0.5: t is 0.4; sensitivity 0.1 makes it 0.4 / 0.5 = 0.8; the curve is
    // 0.896 and contour 0.5 gives 0.848; direction 0 leaves 0.848, direction 1 turns it into
    // 0.152.
    __m128d t = _mm_add_pd(e, _mm_mul_pd(_mm_sub_pd(linked, e), link_lanes));
    // Squeezes a level from zero upward into 0 to just under 1. A level equal to the sensitivity
    // lands on 0.5, so a larger sensitivity number means a louder input is needed for the same
    // sweep.
    t = _mm_div_pd(t, _mm_add_pd(sensitivity_lanes, t));
    // The S-curve 3t² - 2t³, which leaves 0, 0.5 and 1 where they are and steepens the middle.
    const __m128d curve = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(three, _mm_mul_pd(two, t)), t), t);
    t = _mm_add_pd(t, _mm_mul_pd(_mm_sub_pd(curve, t), contour_lanes));
    // Fades from t to 1 - t. At direction 0.5 the level drops out and the exponent is 0.5 for any
    // finite t.
    const __m128d exponent =
        _mm_add_pd(t, _mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(two, t)), _mm_set1_pd(direction[f])));
    _mm_storel_pd(left + f, exponent);
    _mm_storeh_pd(right + f, exponent);
    // Linked channels share one cutoff.
    split = split || right[f] != left[f];
  }
  return split;
}

// envelope_exponents_lanes where every frame's two envelopes have the same
// bits: both channels' exponents are the left one's, so the lanes take two
// frames a step, each the left lane's operations with the right envelope
// equal to the left.
void envelope_exponents_mirrored(double* left, const double* direction, std::size_t count,
                                 double link, double sensitivity, double contour) noexcept {
  // Only `left` is written. The right array still holds envelopes afterwards, so its contents must
  // not be taken for exponents.
  const __m128d link_lanes = _mm_set1_pd(link);
  const __m128d sensitivity_lanes = _mm_set1_pd(sensitivity);
  const __m128d contour_lanes = _mm_set1_pd(contour);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d two = _mm_set1_pd(2.0);
  const __m128d three = _mm_set1_pd(3.0);
  const auto exponents = [&](__m128d e, __m128d d) {
    // The larger of two equal envelopes is the envelope itself, so for finite values the link step
    // adds zero. The steps stay because an infinite envelope becomes NaN through them, just as it
    // does in the two-channel form.
    const __m128d larger = _mm_max_pd(e, e);
    const __m128d nan = _mm_cmpunord_pd(e, e);
    const __m128d linked = _mm_or_pd(_mm_and_pd(nan, e), _mm_andnot_pd(nan, larger));
    __m128d t = _mm_add_pd(e, _mm_mul_pd(_mm_sub_pd(linked, e), link_lanes));
    t = _mm_div_pd(t, _mm_add_pd(sensitivity_lanes, t));
    const __m128d curve = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(three, _mm_mul_pd(two, t)), t), t);
    t = _mm_add_pd(t, _mm_mul_pd(_mm_sub_pd(curve, t), contour_lanes));
    return _mm_add_pd(t, _mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(two, t)), d));
  };
  std::size_t f = 0;
  for (; f + 2 <= count; f += 2) {
    _mm_storeu_pd(left + f, exponents(_mm_loadu_pd(left + f), _mm_loadu_pd(direction + f)));
  }
  // An odd count leaves one frame; the single-lane store keeps the write inside the stretch.
  if (f < count) {
    _mm_store_sd(left + f, exponents(_mm_set1_pd(left[f]), _mm_set1_pd(direction[f])));
  }
}

// The numbers that hold for a whole chunk, gathered so the lane loop can spread them over
// registers once.
struct EnvelopeFilterLanes {
  double damping;
  // The sign picks the low pass (negative) or the high pass, the magnitude how far it replaces the
  // band.
  double morph;
  double wet_gain;
  // How much of the body filter's high pass applies to the wet change, capped at 1 by the caller.
  double protection;
  double mix;
};

// One filter's state in lanes, both channels side by side.
struct EnvelopeSvfLanes {
  __m128d ic1;
  __m128d ic2;
};

// Takes only the integrator states; tuning comes separately, since the main filter's changes each
// frame and the body filter's does not.
EnvelopeSvfLanes envelope_svf_load(const filter::TptStateVariableFilterF64& left,
                                   const filter::TptStateVariableFilterF64& right) noexcept {
  return {_mm_set_pd(right.ic1eq, left.ic1eq), _mm_set_pd(right.ic2eq, left.ic2eq)};
}

void envelope_svf_store(const EnvelopeSvfLanes& lanes, filter::TptStateVariableFilterF64& left,
                        filter::TptStateVariableFilterF64& right) noexcept {
  _mm_storel_pd(&left.ic1eq, lanes.ic1);
  _mm_storeh_pd(&right.ic1eq, lanes.ic1);
  _mm_storel_pd(&left.ic2eq, lanes.ic2);
  _mm_storeh_pd(&right.ic2eq, lanes.ic2);
}

// tpt_svf_tick and flush_state in lanes.
template <bool kLowPass>
__m128d envelope_svf_tick_lanes(EnvelopeSvfLanes& s, __m128d x, __m128d a1, __m128d a2, __m128d a3,
                                __m128d k, __m128d& bp) noexcept {
  const __m128d floor = _mm_set1_pd(2.2250738585072014e-308);
  // Band and low outputs both come from the old states, so they must be finished before either
  // state is overwritten below.
  const __m128d v3 = _mm_sub_pd(x, s.ic2);
  bp = _mm_add_pd(_mm_mul_pd(v3, a2), _mm_mul_pd(a1, s.ic1));
  const __m128d lp = _mm_add_pd(_mm_mul_pd(v3, a3), _mm_add_pd(_mm_mul_pd(a2, s.ic1), s.ic2));
  const __m128d two = _mm_set1_pd(2.0);
  s.ic1 = envelope_flush_lanes(_mm_sub_pd(_mm_mul_pd(two, bp), s.ic1), floor);
  s.ic2 = envelope_flush_lanes(_mm_sub_pd(_mm_mul_pd(two, lp), s.ic2), floor);
  // The band is returned through `bp` in both forms. The high pass is what remains of the input
  // after the damped band and the low pass.
  if constexpr (kLowPass) return lp;
  return _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(k, bp)), lp);
}

// The filters of a stretch whose two channels share the main filter's
// tuning frame by frame.
template <bool kLowPass>
void envelope_filter_lanes_with(EnvelopeFilter& unit, const EnvelopeFilterLanes& p, float* x,
                                const double* side_left, const double* side_right,
                                const double* listen, const double* a1s, const double* a2s,
                                const double* a3s, std::size_t count) noexcept {
  EnvelopeSvfLanes main = envelope_svf_load(unit.main[0], unit.main[1]);
  EnvelopeSvfLanes body = envelope_svf_load(unit.body[0], unit.body[1]);
  const auto& b0 = unit.body[0];
  const auto& b1 = unit.body[1];
  // Body tuning is fixed for the stretch but still loaded per channel, so nothing here relies on
  // the two body filters being equal.
  const __m128d body_a1 = _mm_set_pd(b1.a1, b0.a1);
  const __m128d body_a2 = _mm_set_pd(b1.a2, b0.a2);
  const __m128d body_a3 = _mm_set_pd(b1.a3, b0.a3);
  const __m128d body_k = _mm_set_pd(b1.k, b0.k);
  const __m128d k = _mm_set1_pd(p.damping);
  const __m128d amount = _mm_set1_pd(std::fabs(p.morph));
  const __m128d wet = _mm_set1_pd(p.wet_gain);
  const __m128d protection = _mm_set1_pd(p.protection);
  const __m128d mix = _mm_set1_pd(p.mix);
  for (std::size_t f = 0; f < count; ++f) {
    const __m128d in = _mm_cvtps_pd(
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + 2 * f))));
    __m128d bp;
    // One set of gains per frame goes to both lanes, which is why this path needs equal cutoffs in
    // every frame of the stretch.
    const __m128d response_side = envelope_svf_tick_lanes<kLowPass>(
        main, in, _mm_set1_pd(a1s[f]), _mm_set1_pd(a2s[f]), _mm_set1_pd(a3s[f]), k, bp);
    // Scaling by the damping brings the band to a gain of 1 at its center, whatever the Q.
    const __m128d band = _mm_mul_pd(k, bp);
    // Morph 0 is the band alone, -1 the low pass and 1 the high pass; -0.5 is halfway between band
    // and low pass.
    const __m128d response = _mm_add_pd(band, _mm_mul_pd(amount, _mm_sub_pd(response_side, band)));
    // From here on `d` is the change the effect makes, wet minus dry, so that mix and body
    // protection scale the change and never the dry signal.
    __m128d d = _mm_sub_pd(_mm_mul_pd(response, wet), in);
    __m128d body_bp;
    // High-passing the change removes it below the body frequency, which leaves the dry low end in
    // place. The filter runs even at protection 0, so its state stays current.
    const __m128d h =
        envelope_svf_tick_lanes<false>(body, d, body_a1, body_a2, body_a3, body_k, body_bp);
    d = _mm_add_pd(d, _mm_mul_pd(_mm_sub_pd(h, d), protection));
    __m128d y = in;
    const double q = listen[f];
    // With both at zero the input goes back bit for bit. Without the test, an infinite or NaN `d`
    // times zero would still reach the output as NaN.
    if (p.mix != 0.0 || q != 0.0) {
      y = _mm_add_pd(in, _mm_mul_pd(mix, d));
      // Listen fades the finished mix toward the filtered sidechain; 1 leaves only what the
      // detectors hear.
      y = _mm_add_pd(
          y, _mm_mul_pd(_mm_sub_pd(_mm_set_pd(side_right[f], side_left[f]), y), _mm_set1_pd(q)));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(x + 2 * f), _mm_castps_si128(_mm_cvtpd_ps(y)));
  }
  envelope_svf_store(main, unit.main[0], unit.main[1]);
  envelope_svf_store(body, unit.body[0], unit.body[1]);
}

void envelope_filter_shared_lanes(EnvelopeFilter& unit, const EnvelopeFilterLanes& p, float* x,
                                  const double* side_left, const double* side_right,
                                  const double* listen, const double* a1s, const double* a2s,
                                  const double* a3s, std::size_t count) noexcept {
  // Decided once per stretch, so the loop has no branch on morph. Zero, -0 and NaN take the high
  // pass, as the frame form's compare does.
  if (p.morph < 0.0) {
    envelope_filter_lanes_with<true>(unit, p, x, side_left, side_right, listen, a1s, a2s, a3s,
                                     count);
  } else {
    envelope_filter_lanes_with<false>(unit, p, x, side_left, side_right, listen, a1s, a2s, a3s,
                                      count);
  }
}

}  // namespace

EnvelopeFilter envelope_filter_new(float rate, std::span<const double> values) {
  // Checked before any slot is read, as the code below indexes the span without bounds checks.
  if (values.size() != kEnvelopeFilterValueCount) {
    base::internal_error("envelope filter descriptor shape");
  }
  EnvelopeFilter unit;
  unit.rate = rate;
  unit.cut = cut_filter_pair_new(rate);
  for (std::size_t ch = 0; ch < 2; ++ch) {
    unit.main[ch] = filter::tpt_svf_f64_new(rate);
    unit.body[ch] = filter::tpt_svf_f64_new(rate);
  }
  // A factor per sample for a time constant of 8 ms: at 48000 Hz it is exp(-1/384), about 0.9974.
  // It depends on the rate alone, so no update touches it.
  unit.peak_decay = math::exp(-1000.0 / (8.0 * unit.rate));
  apply_all(unit, values, false);
  unit.direction = dsp::one_pole_smoother_new(values[kDirection], 5.0, rate);
  unit.listen = dsp::one_pole_smoother_new(values[kListen], 4.0, rate);
  // These become the baseline envelope_filter_update compares against, and the process forms read
  // mix, morph, Q, link, contour and blend straight from them.
  std::copy(values.begin(), values.end(), unit.values.begin());
  return unit;
}

// A span of the wrong size is ignored here and the old settings stay. Only the numbers behind
// changed slots are derived again, which saves the powers and exponentials; filter states and
// envelopes are left running.
void envelope_filter_update(EnvelopeFilter& unit, std::span<const double> v) {
  if (v.size() != kEnvelopeFilterValueCount) return;
  // A NaN never equals itself, so a slot holding one counts as changed on every call.
  const auto changed = [&](Slot slot) { return !(v[slot] == unit.values[slot]); };
  bool any = false;
  for (std::size_t i = 0; i < kEnvelopeFilterValueCount; ++i) any = any || changed(Slot(i));
  if (!any) return;
  if (changed(kAttack)) unit.attack_coefficient = envelope_coefficient(v[kAttack], unit.rate);
  if (changed(kRelease)) unit.release_coefficient = envelope_coefficient(v[kRelease], unit.rate);
  if (changed(kDetector)) {
    unit.mean_square_coefficient = envelope_coefficient(v[kDetector], unit.rate);
  }
  // One call sets both cuts, so a change to either passes both.
  if (changed(kLowCut) || changed(kHighCut)) {
    cut_filter_pair_set(unit.cut, v[kLowCut], v[kHighCut], true);
  }
  if (changed(kBody)) {
    for (auto& f : unit.body) filter::tpt_svf_f64_update(f, v[kBody], kBodyQ);
  }
  // The top is derived from the base, so moving either end recomputes both.
  if (changed(kBase) || changed(kSpan)) set_sweep(unit, v);
  if (changed(kSensitivity)) unit.sensitivity = math::pow(10.0, v[kSensitivity] / 20.0);
  if (changed(kWetGain)) unit.wet_gain = math::pow(10.0, v[kWetGain] / 20.0);
  // Only the target moves, so the value glides frame by frame. A non-finite target is refused,
  // because a smoother's state would carry it on into later frames.
  if (std::isfinite(v[kDirection])) unit.direction.target = v[kDirection];
  if (std::isfinite(v[kListen])) unit.listen.target = v[kListen];
  std::copy(v.begin(), v.end(), unit.values.begin());
}

std::array<float, 2> envelope_filter_process(EnvelopeFilter& unit, float left,
                                             float right) noexcept {
  const std::array<double, 2> x = {left, right};
  const StereoPair side = cut_filter_pair_process(unit.cut, {x[0], x[1]});
  const auto& v = unit.values;
  const double blend = v[kBlend];
  for (std::size_t ch = 0; ch < 2; ++ch) {
    EnvelopeDetector& d = unit.detector[ch];
    const double s = side[ch];
    // The peak jumps up at once and falls by a fixed factor per sample.
    d.peak = std::max(std::fabs(s), d.peak * unit.peak_decay);
    d.mean_square += (s * s - d.mean_square) * unit.mean_square_coefficient;
    const double level = d.peak + (std::sqrt(std::max(d.mean_square, 0.0)) - d.peak) * blend;
    const double k = d.envelope < level ? unit.attack_coefficient : unit.release_coefficient;
    d.envelope += (level - d.envelope) * k;
    d.envelope = flush_below(d.envelope, 1e-15);
    d.peak = flush_below(d.peak, 1e-15);
    d.mean_square = flush_below(d.mean_square, 1e-30);
  }
  const double e_left = unit.detector[0].envelope;
  const double e_right = unit.detector[1].envelope;
  // std::max would return a NaN left as it is, while a NaN right loses to the left by itself. The
  // linked value is therefore NaN only when both envelopes are.
  const double linked = std::isnan(e_left) ? e_right : std::max(e_left, e_right);
  // Stepped once per frame, outside the channel loop; a step per channel would double the glide's
  // speed and give the channels different directions.
  const double direction = dsp::one_pole_smoother_step(unit.direction);
  // Raising the ratio to the exponent moves in equal octaves: with base 200 and top 3200 the ratio
  // is 16, and exponent 0.5 gives 800.
  const double ratio = unit.top_cutoff / unit.base_cutoff;
  double last_exponent = 0.0;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    const double e = unit.detector[ch].envelope;
    double t = e + (linked - e) * v[kLink];
    t = t / (unit.sensitivity + t);
    t = t + ((3.0 - 2.0 * t) * t * t - t) * v[kContour];
    const double exponent = t + (1.0 - 2.0 * t) * direction;
    // Linked channels share one cutoff.
    unit.cutoff[ch] = ch == 1 && exponent == last_exponent
                          ? unit.cutoff[0]
                          : unit.base_cutoff * math::pow(ratio, exponent);
    last_exponent = exponent;
  }
  // The body frequency doubles as a fade: 0 switches protection off, 10 gives half and 20 or more
  // gives all of it.
  const double protection = std::min(v[kBody] / 20.0, 1.0);
  const double q = dsp::one_pole_smoother_step(unit.listen);
  const double morph = v[kMorph];
  const double mix = v[kMix];
  std::array<float, 2> out;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    filter::TptStateVariableFilterF64& main = unit.main[ch];
    // The left filter was tuned in the previous pass of this loop, so equal cutoffs can reuse its
    // result. Q is common to both channels.
    if (ch == 1 && unit.cutoff[1] == unit.cutoff[0]) {
      copy_tuning(main, unit.main[0]);
    } else {
      filter::tpt_svf_f64_update(main, unit.cutoff[ch], v[kQ]);
    }
    const filter::SvfOutputs<double> o = filter::tpt_svf_tick(main, x[ch]);
    flush_state(main);
    const double band = main.k * o.bp;
    const double response = band + std::fabs(morph) * ((morph < 0.0 ? o.lp : o.hp) - band);
    double d = response * unit.wet_gain - x[ch];
    const double h = filter::tpt_svf_tick(unit.body[ch], d).hp;
    flush_state(unit.body[ch]);
    d += (h - d) * protection;
    double y = x[ch];
    if (mix != 0.0 || q != 0.0) {
      y = x[ch] + mix * d;
      y += (side[ch] - y) * q;
    }
    out[ch] = static_cast<float>(y);
  }
  return out;
}

void envelope_filter_process_block(EnvelopeFilter& unit, float* interleaved,
                                   std::size_t frames) noexcept {
  // Bounds the stack buffers; state carries across chunks, so the chunk size is no block size
  // limit.
  constexpr std::size_t kChunk = 128;
  const auto& v = unit.values;
  const double blend = v[kBlend];
  const double ratio = unit.top_cutoff / unit.base_cutoff;
  const double protection = std::min(v[kBody] / 20.0, 1.0);
  const double morph = v[kMorph];
  const double mix = v[kMix];
  const double damping = filter::tpt_svf_f64_damping(v[kQ]);
  const math::MathIsa isa = unit_math_isa();
  std::array<std::array<double, kChunk>, 2> side;
  // Used three times over in place: first the envelopes, then the exponents, then the cutoffs in
  // hertz.
  std::array<std::array<double, kChunk>, 2> cutoff;
  std::array<std::array<double, kChunk>, 2> tangent;
  std::array<std::array<double, kChunk>, 2> clamped;
  // Indexed by channel, then a1, a2, a3, then frame.
  std::array<std::array<std::array<double, kChunk>, 3>, 2> gains;
  // Judged once for the call, which holds because no target changes while a block is running.
  const bool direction_at_rest = envelope_smoother_at_rest(unit.direction);
  const bool listen_at_rest = envelope_smoother_at_rest(unit.listen);
  std::array<double, kChunk> listen;
  std::array<double, kChunk> direction;
  for (std::size_t at = 0; at < frames; at += kChunk) {
    const std::size_t count = std::min(kChunk, frames - at);
    float* x = interleaved + 2 * at;
    bool split = false;
    // The detectors' chains first, with their state held locally; the
    // exponents after, free of them.
    std::array<EnvelopeDetector, 2> detector = unit.detector;
    const double link = v[kLink];
    const double contour = v[kContour];
    const double sensitivity = unit.sensitivity;
    // At rest the cuts run inside the detector pass. Otherwise the pair processes the split
    // channels itself first; both ways leave the filtered sidechain in `side` for listen.
    if (cut_filter_pair_rests_on(unit.cut)) {
      envelope_detectors_lanes<true>(detector, unit.cut, x, side[0].data(), side[1].data(),
                                     cutoff[0].data(), cutoff[1].data(), count, unit.peak_decay,
                                     unit.mean_square_coefficient, blend, unit.attack_coefficient,
                                     unit.release_coefficient);
    } else {
      for (std::size_t f = 0; f < count; ++f) {
        side[0][f] = x[2 * f];
        side[1][f] = x[2 * f + 1];
      }
      cut_filter_pair_process_block(unit.cut, side[0].data(), side[1].data(), count);
      envelope_detectors_lanes<false>(detector, unit.cut, x, side[0].data(), side[1].data(),
                                      cutoff[0].data(), cutoff[1].data(), count, unit.peak_decay,
                                      unit.mean_square_coefficient, blend, unit.attack_coefficient,
                                      unit.release_coefficient);
    }
    // A moving smoother steps once for every frame, as in the frame form, so its glide does not
    // depend on how the frames are divided into blocks.
    for (std::size_t f = 0; f < count; ++f) {
      direction[f] =
          direction_at_rest ? unit.direction.current : dsp::one_pole_smoother_step(unit.direction);
      listen[f] = listen_at_rest ? unit.listen.current : dsp::one_pole_smoother_step(unit.listen);
    }
    unit.detector = detector;
    // Comparing bits lets equal NaNs match and keeps +0 apart from -0, which is what the mirrored
    // form asks for. `split` then stays false.
    if (std::memcmp(cutoff[0].data(), cutoff[1].data(), count * sizeof(double)) == 0) {
      envelope_exponents_mirrored(cutoff[0].data(), direction.data(), count, link, sensitivity,
                                  contour);
    } else {
      split = envelope_exponents_lanes(cutoff[0].data(), cutoff[1].data(), direction.data(), count,
                                       link, sensitivity, contour);
    }
    const std::span<double> exponents(cutoff[0].data(), count);
    if (split) {
      // Where the exponents agree the right channel takes the left cutoff.
      std::array<bool, kChunk> same{};
      // Recorded before the powers overwrite the exponents in place, after which the question
      // could not be answered.
      for (std::size_t f = 0; f < count; ++f) same[f] = cutoff[1][f] == cutoff[0][f];
      const std::span<double> right(cutoff[1].data(), count);
      math::pow_block(isa, ratio, right, right);
      math::pow_block(isa, ratio, exponents, exponents);
      for (std::size_t f = 0; f < count; ++f) {
        cutoff[0][f] = unit.base_cutoff * cutoff[0][f];
        cutoff[1][f] = same[f] ? cutoff[0][f] : unit.base_cutoff * cutoff[1][f];
      }
    } else {
      math::pow_block(isa, ratio, exponents, exponents);
      for (std::size_t f = 0; f < count; ++f) cutoff[0][f] = unit.base_cutoff * cutoff[0][f];
      // Only the right's last cutoff is read (for display).
      cutoff[1][count - 1] = cutoff[0][count - 1];
    }
    // The right filter retunes on its own only where its cutoff differs.
    bool own_right = false;
    for (std::size_t ch = 0; ch < 2; ++ch) {
      if (ch == 1) {
        if (!split) break;
        // Cutoffs are compared, not exponents, because different exponents can give one cutoff:
        // with a span of 0 the ratio is 1 and every finite exponent lands on the base.
        for (std::size_t f = 0; f < count && !own_right; ++f) {
          own_right = cutoff[1][f] != cutoff[0][f];
        }
        if (!own_right) break;
      }
      filter::tpt_svf_f64_clamp_cutoff_block(
          unit.main[ch], std::span<const double>(cutoff[ch].data(), count), clamped[ch].data());
      // The prewarp works in place, so it gets a copy; the clamped cutoffs are still needed for
      // the filter's `cutoff` field.
      std::copy_n(clamped[ch].data(), count, tangent[ch].data());
      filter::tpt_svf_f64_prewarp_block(isa, unit.main[ch],
                                        std::span<double>(tangent[ch].data(), count));
      filter::tpt_svf_f64_gains_block(damping, std::span<const double>(tangent[ch].data(), count),
                                      gains[ch][0].data(), gains[ch][1].data(),
                                      gains[ch][2].data());
    }
    if (!own_right) {
      EnvelopeFilterLanes lanes{damping, morph, unit.wet_gain, protection, mix};
      envelope_filter_shared_lanes(unit, lanes, x, side[0].data(), side[1].data(), listen.data(),
                                   gains[0][0].data(), gains[0][1].data(), gains[0][2].data(),
                                   count);
      // The lane pass updates only the filters' states. The last frame's tuning is stored here so
      // that the unit ends as it would after the frame form, and the two forms can follow each
      // other.
      unit.main[0].cutoff = clamped[0][count - 1];
      unit.main[0].g = tangent[0][count - 1];
      unit.main[0].k = damping;
      unit.main[0].a1 = gains[0][0][count - 1];
      unit.main[0].a2 = gains[0][1][count - 1];
      unit.main[0].a3 = gains[0][2][count - 1];
      copy_tuning(unit.main[1], unit.main[0]);
      unit.cutoff = {cutoff[0][count - 1], cutoff[1][count - 1]};
      continue;
    }
    // The channels need different tuning somewhere in this chunk, so each frame is taken channel
    // by channel with the frame form's operations.
    for (std::size_t f = 0; f < count; ++f) {
      for (std::size_t ch = 0; ch < 2; ++ch) {
        filter::TptStateVariableFilterF64& main = unit.main[ch];
        // The left filter already holds this frame's tuning, since channel 0 runs first.
        if (ch == 1 && cutoff[1][f] == cutoff[0][f]) {
          copy_tuning(main, unit.main[0]);
        } else {
          // As tpt_svf_f64_update leaves it.
          main.cutoff = clamped[ch][f];
          main.g = tangent[ch][f];
          main.k = damping;
          main.a1 = gains[ch][0][f];
          main.a2 = gains[ch][1][f];
          main.a3 = gains[ch][2][f];
        }
        const double in = x[2 * f + ch];
        const filter::SvfOutputs<double> o = filter::tpt_svf_tick(main, in);
        flush_state(main);
        const double band = main.k * o.bp;
        const double response = band + std::fabs(morph) * ((morph < 0.0 ? o.lp : o.hp) - band);
        double d = response * unit.wet_gain - in;
        const double h = filter::tpt_svf_tick(unit.body[ch], d).hp;
        flush_state(unit.body[ch]);
        d += (h - d) * protection;
        double y = in;
        const double q = listen[f];
        if (mix != 0.0 || q != 0.0) {
          y = in + mix * d;
          y += (side[ch][f] - y) * q;
        }
        x[2 * f + ch] = static_cast<float>(y);
      }
    }
    unit.cutoff = {cutoff[0][count - 1], cutoff[1][count - 1]};
  }
}

// Clears the signal memory and ends glides at once, while values, derived coefficients and filter
// tuning stay as set.
void envelope_filter_reset(EnvelopeFilter& unit) noexcept {
  for (std::size_t ch = 0; ch < 2; ++ch) {
    for (auto* f : {&unit.main[ch], &unit.body[ch]}) {
      f->ic1eq = 0.0;
      f->ic2eq = 0.0;
    }
    unit.detector[ch] = {};
  }
  for (CutFilterSection* section : {&unit.cut.low_cut, &unit.cut.high_cut}) {
    // Jumping to the targets keeps a glide begun before the reset from being heard after it.
    section->coefficient = section->coefficient_target;
    section->amount = section->amount_target;
    section->state_left = 0.0;
    section->state_right = 0.0;
  }
  unit.direction.current = unit.direction.target;
  unit.listen.current = unit.listen.target;
  // Zero until the next processed frame or block writes a real cutoff.
  unit.cutoff = {};
}

// Tells whether silent input would now give silent output. A filter's leftover state counts only
// when its setting lets it be heard, and the detectors are left out because they only move the
// cutoff: a filter with empty states stays silent at any cutoff.
bool envelope_filter_is_silent(const EnvelopeFilter& unit) noexcept {
  for (std::size_t ch = 0; ch < 2; ++ch) {
    if (unit.values[kMix] > 0.0 && !envelope_filter_at_rest(unit.main[ch])) return false;
    if (unit.values[kBody] > 0.0 && !envelope_filter_at_rest(unit.body[ch])) return false;
  }
  // The cut filters reach the output only through listen. The target counts too, since a fade
  // toward it may be about to begin.
  if (unit.listen.current != 0.0 || unit.listen.target != 0.0) {
    const CutFilterPair& cut = unit.cut;
    return cut.low_cut.state_left == 0.0 && cut.low_cut.state_right == 0.0 &&
           cut.high_cut.state_left == 0.0 && cut.high_cut.state_right == 0.0;
  }
  return true;
}

}  // namespace veltrane::fx
