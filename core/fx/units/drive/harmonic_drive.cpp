/*
 * Splits a stereo signal into three bands, drives each band through a nonlinear curve at four
 * times the sample rate, and mixes the result against a dry copy delayed to line up with it.
 * Construction and update turn the flat value list into gains, coefficients and smoother targets
 * held in one record, which the audio functions then advance. The frame function defines the
 * sound. The block function does the same arithmetic with the six band and channel chains side by
 * side, and takes the frame function instead when the chains' ring positions differ. Both leave
 * their state in the same record, so calls to them can alternate.
 */
#include "core/fx/units/drive/harmonic_drive.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/internal_error.hpp"
#include "core/fx/kernels/crossovers.hpp"
#include "core/fx/units/multiband/multiband_compressor.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

// The first six values are shared: two crossover requests, mix, output gain in dB, compensation
// and monitor choice. Five values per band follow, so band 2 starts at 6 + 2 * 5 = 16 and the last
// index read is 20.
constexpr std::size_t kFirstDriveRow = 6;
constexpr std::size_t kDriveBandRows = 5;
constexpr double kDriveWeightMs = 4.0;
constexpr std::uint64_t kLastCurve = 2;
constexpr std::uint64_t kLastMonitor = 4;

// Applied to states that feed back into themselves. Without it a decaying state could stall in the
// subnormal range, where its step rounds to nothing: it would never reach the exact zero that the
// quiescence test asks for. NaN and infinity pass through.
float drive_flush(float x) noexcept { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x; }

// Written as a negated equality so that a NaN on either side counts as a change; a NaN value is
// therefore applied again at each update.
bool drive_changed(const HarmonicDriveRecord& r, std::span<const double> values,
                   std::size_t i) noexcept {
  return !(r.values[i] == values[i]);
}

// Moves targets only, so the weights glide to the new choice as the audio functions step them. The
// choice must be below N, or every target becomes 0 and the weights fade to nothing; callers clamp
// it first.
template <std::size_t N>
void one_hot_targets(std::array<dsp::OnePoleSmoother, N>& smoothers,
                     std::uint64_t choice) noexcept {
  for (std::size_t i = 0; i < N; ++i) smoothers[i].target = i == choice ? 1.0 : 0.0;
}

// Ends any glide at once. A target that is not finite is passed over, leaving that smoother's
// current value as it was.
template <std::size_t N>
void jump_to_targets(std::array<dsp::OnePoleSmoother, N>& smoothers) noexcept {
  for (dsp::OnePoleSmoother& s : smoothers) {
    if (std::isfinite(s.target)) s.current = s.target;
  }
}

// The five rows are drive in dB, curve choice, mix, level in dB and protection. Compensation takes
// back a share of the drive after the curve: 12 dB of drive at compensation 0.5 gives a drive gain
// of about 3.98 and a compensation gain of about 0.50, so small signals still rise by 6 dB.
void apply_drive_band(DriveBand& band, std::span<const double> rows, double compensation) noexcept {
  const std::uint64_t curve = std::min(multiband_choice(rows[1], band.curve), kLastCurve);
  // An unchanged curve leaves the targets alone, so a fade already under way carries on.
  if (curve != band.curve) {
    band.curve = curve;
    one_hot_targets(band.curve_weights, curve);
  }
  const auto drive = static_cast<float>(rows[0]);
  if (drive != band.drive_db) {
    band.drive_gain = static_cast<float>(math::pow(10.0, drive / 20.0));
    band.drive_db = drive;
  }
  band.compensation_gain = static_cast<float>(math::pow(10.0, -compensation * drive / 20.0));
  band.drive_mix = static_cast<float>(rows[2]);
  band.level_gain = static_cast<float>(math::pow(10.0, rows[3] / 20.0));
  band.protection = static_cast<float>(rows[4]);
}

// Band 1's rows are values 11 to 15. The span must hold the full value count, which both callers
// check before they get here.
std::span<const double> band_rows(std::span<const double> values, std::size_t band) noexcept {
  return values.subspan(kFirstDriveRow + band * kDriveBandRows, kDriveBandRows);
}

// The negated comparisons make a NaN count as not clear, while a negative zero counts as clear.
bool dry_clear(const DriveBand& band) noexcept {
  for (const auto& pair : band.dry) {
    if (!(pair[0] == 0.0f) || !(pair[1] == 0.0f)) return false;
  }
  return true;
}

// The six chains' half-band stages side by side: lane 2b + ch holds band b's
// channel ch, the last two lanes are idle.
constexpr std::size_t kLanes = 8;
using Lane = std::array<float, kLanes>;

// A working copy for one block: entry i of a ring holds the sample that all the chains keep at
// position i. One index per ring serves every lane, which holds only while chains_in_step is true.
// Until chain_lanes_store runs, the rings and indices in the record are out of date.
struct ChainLanes {
  std::array<Lane, 32> up_a;
  std::array<Lane, 32> up_b;
  std::array<Lane, 64> down_b;
  std::uint64_t up_a_index = 0;
  std::uint64_t up_b_index = 0;
  std::uint64_t down_b_index = 0;
  HalfbandCoefficients h{};
};

const Oversampler& first_chain(const HarmonicDriveRecord& r) noexcept {
  return r.bands[0].oversamplers[0];
}

// Every chain has the Kaiser taps, the first chain's half-band and its
// indices, as chains built and reset together do.
bool chains_in_step(const HarmonicDriveRecord& r) noexcept {
  const Oversampler& first = first_chain(r);
  for (const DriveBand& band : r.bands) {
    for (const Oversampler& o : band.oversamplers) {
      // Stage a's decimation index is not compared because the block path never uses that ring: it
      // decimates from four to two times the rate in stage b, then leaves the last halving to the
      // low-pass.
      if (o.taps.size() != kKaiserLowpassTaps || o.index != first.index ||
          o.stage_a.interpolation_index != first.stage_a.interpolation_index ||
          o.stage_b.interpolation_index != first.stage_b.interpolation_index ||
          o.stage_b.decimation_index != first.stage_b.decimation_index ||
          std::memcmp(o.halfband.data(), first.halfband.data(), sizeof(HalfbandCoefficients)) !=
              0) {
        return false;
      }
    }
  }
  return true;
}

ChainLanes chain_lanes_load(const HarmonicDriveRecord& r) noexcept {
  // The zero fill covers lanes 6 and 7, which the loop below does not load; they then run through
  // the same sums on defined values.
  ChainLanes lanes{};
  const Oversampler& first = first_chain(r);
  lanes.up_a_index = first.stage_a.interpolation_index;
  lanes.up_b_index = first.stage_b.interpolation_index;
  lanes.down_b_index = first.stage_b.decimation_index;
  lanes.h = first.halfband;
  for (std::size_t l = 0; l < 6; ++l) {
    const Oversampler& o = r.bands[l / 2].oversamplers[l % 2];
    for (std::size_t i = 0; i < 32; ++i) lanes.up_a[i][l] = o.stage_a.interpolation[i];
    for (std::size_t i = 0; i < 32; ++i) lanes.up_b[i][l] = o.stage_b.interpolation[i];
    for (std::size_t i = 0; i < 64; ++i) lanes.down_b[i][l] = o.stage_b.decimation[i];
  }
  return lanes;
}

// Writes the shared indices back to all six chains, so they are still in step for the next block
// and each is complete for the frame function.
void chain_lanes_store(const ChainLanes& lanes, HarmonicDriveRecord& r) noexcept {
  for (std::size_t l = 0; l < 6; ++l) {
    Oversampler& o = r.bands[l / 2].oversamplers[l % 2];
    for (std::size_t i = 0; i < 32; ++i) o.stage_a.interpolation[i] = lanes.up_a[i][l];
    for (std::size_t i = 0; i < 32; ++i) o.stage_b.interpolation[i] = lanes.up_b[i][l];
    for (std::size_t i = 0; i < 64; ++i) o.stage_b.decimation[i] = lanes.down_b[i][l];
    o.stage_a.interpolation_index = lanes.up_a_index;
    o.stage_b.interpolation_index = lanes.up_b_index;
    o.stage_b.decimation_index = lanes.down_b_index;
  }
}

// `N` half-band interpolations of every lane, their sums side by side: per
// input the filtered phase, then the centre sample. Each window stays whole
// while the later inputs are stored (N at most 8).
template <std::size_t N>
void lanes_interpolate(std::array<Lane, 32>& ring, std::uint64_t& index,
                       const HalfbandCoefficients& h, const Lane* in, Lane* out_pairs) noexcept {
  // Storing 8 inputs fills slots up to base + 8, which replaces what was at base - 24. The first
  // input's window starts at base + 1 and can therefore reach back to base - 23 undisturbed.
  static_assert(N <= 8);
  const std::uint64_t base = index;
  for (std::size_t n = 0; n < N; ++n) ring[(base + 1 + n) & 31] = in[n];
  index = (base + N) & 31;
  std::array<Lane, N> sum{};
  // The coefficients are added in the order of k for each sum. Float addition depends on order, so
  // reordering this loop would change the last bits of the result.
  for (std::size_t k = 0; k < kHalfbandCoefficients; ++k) {
    for (std::size_t n = 0; n < N; ++n) {
      // The unsigned subtraction may wrap below zero, and the mask still gives the right slot
      // because 32 divides the integer range: base 0, n 0 and k 3 give slot 30.
      const Lane& past = ring[(base + 1 + n - k) & 31];
      for (std::size_t l = 0; l < kLanes; ++l) sum[n][l] += h[k] * past[l];
    }
  }
  // Interpolation spreads each input over two outputs, so the filter is scaled by 2. The
  // half-band's centre weight of 0.5 becomes 1, which is why the second output is a plain copy of
  // the input 11 back.
  for (std::size_t n = 0; n < N; ++n) {
    for (std::size_t l = 0; l < kLanes; ++l) out_pairs[2 * n][l] = 2.0f * sum[n][l];
    out_pairs[2 * n + 1] = ring[(base + 1 + n - 11) & 31];
  }
}

// SSE2 has no blend instruction, so the choice is made bitwise. Each mask lane must be all ones or
// all zeros, as the comparison intrinsics return.
__m128 select_ps(__m128 mask, __m128 yes, __m128 no) noexcept {
  return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// The drive curves of every lane, each as `harmonic_drive_curve` computes it,
// then the lane's mode: one curve alone (0..2) or the weighted sum of the
// three (3). Four lanes without a weighted sum evaluate one square root:
// the soft curve's, or the lifted curve's on its shifted value.
Lane lanes_shape(const Lane& z, const Lane& gain, const std::array<Lane, 3>& w,
                 const Lane& mode) noexcept {
  Lane out;
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 minus_one = _mm_set1_ps(-1.0f);
  // The first four lanes are bands 0 and 1, the next four band 2 and the idle pair. A curve fade
  // in band 2 thus leaves the other two bands on the cheaper path.
  for (std::size_t at = 0; at < kLanes; at += 4) {
    const __m128 u = _mm_mul_ps(_mm_loadu_ps(z.data() + at), _mm_loadu_ps(gain.data() + at));
    const __m128 m = _mm_loadu_ps(mode.data() + at);
    const __m128 is_cubic = _mm_cmpeq_ps(m, one);
    const __m128 is_lifted = _mm_cmpeq_ps(m, _mm_set1_ps(2.0f));
    // std::clamp(u, -1, 1): a NaN stays NaN.
    const __m128 q =
        select_ps(_mm_cmplt_ps(u, minus_one), minus_one, select_ps(_mm_cmplt_ps(one, u), one, u));
    const __m128 cubic =
        _mm_mul_ps(q, _mm_sub_ps(one, _mm_div_ps(_mm_mul_ps(q, q), _mm_set1_ps(3.0f))));
    const __m128 lift = _mm_set1_ps(0.42f);
    const auto lifted_of = [](__m128 soft) noexcept {
      return _mm_mul_ps(_mm_sub_ps(soft, _mm_set1_ps(0.38723248f)), _mm_set1_ps(1.2759466f));
    };
    __m128 y;
    if (_mm_movemask_ps(_mm_cmpeq_ps(m, _mm_set1_ps(3.0f))) == 0) {
      const __m128 v = select_ps(is_lifted, _mm_add_ps(u, lift), u);
      const __m128 soft = _mm_div_ps(v, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(v, v), one)));
      y = select_ps(is_cubic, cubic, select_ps(is_lifted, lifted_of(soft), soft));
    } else {
      const __m128 soft = _mm_div_ps(u, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(u, u), one)));
      const __m128 v = _mm_add_ps(u, lift);
      const __m128 lifted =
          lifted_of(_mm_div_ps(v, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(v, v), one))));
      const __m128 blend = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(w[0].data() + at), soft),
                                                 _mm_mul_ps(_mm_loadu_ps(w[1].data() + at), cubic)),
                                      _mm_mul_ps(_mm_loadu_ps(w[2].data() + at), lifted));
      // Lanes with a single curve still take that curve alone here. Adding the others at weight 0
      // could turn the result into NaN for an infinite input, and would part from what the frame
      // function does.
      y = select_ps(_mm_cmpeq_ps(m, _mm_setzero_ps()), soft,
                    select_ps(is_cubic, cubic, select_ps(is_lifted, lifted, blend)));
    }
    _mm_storeu_ps(out.data() + at, y);
  }
  return out;
}

// `G` frames of every lane's chain up to their half-band decimation
// outputs, the pairs the low-pass takes next (frame f's in decimated[2f] and
// [2f + 1]); the frames' sums run side by side (G at most 4, so that each
// decimation window stays whole while the later samples are stored).
template <std::size_t G>
void chain_lanes_frames(ChainLanes& lanes, const Lane* x, const Lane& gain,
                        const std::array<Lane, 3>* w, const Lane* mode, Lane* decimated) noexcept {
  // Four frames store 16 samples, replacing what was at base - 48, while the first output's window
  // starts at base + 1 and can reach back to base - 47. Four is also the limit set by the second
  // interpolation, which takes 2 * G inputs.
  static_assert(G <= 4);
  std::array<Lane, 2 * G> u;
  lanes_interpolate<G>(lanes.up_a, lanes.up_a_index, lanes.h, x, u.data());
  std::array<Lane, 4 * G> z;
  lanes_interpolate<2 * G>(lanes.up_b, lanes.up_b_index, lanes.h, u.data(), z.data());
  const std::uint64_t base = lanes.down_b_index;
  for (std::size_t f = 0; f < G; ++f) {
    for (std::size_t i = 0; i < 4; ++i) {
      // The weights and mode belong to the frame and stay fixed over its four samples; the gain
      // stays fixed for the whole block.
      lanes.down_b[(base + 1 + 4 * f + i) & 63] = lanes_shape(z[4 * f + i], gain, w[f], mode[f]);
    }
  }
  lanes.down_b_index = (base + 4 * G) & 63;
  // Outputs taken with each frame's first and third samples newest.
  std::array<Lane, 2 * G> sum{};
  for (std::size_t i = 0; i < kHalfbandCoefficients; ++i) {
    for (std::size_t o = 0; o < 2 * G; ++o) {
      // Output 3 is frame 1's second, so its newest sample is base + 1 + 4 + 2 = base + 7, the
      // third of that frame's four. The step of 2 skips the half-band's zero taps; the centre, at
      // the odd distance 23, is added afterwards.
      const Lane& past = lanes.down_b[(base + 1 + 4 * (o / 2) + 2 * (o % 2) - 2 * i) & 63];
      for (std::size_t l = 0; l < kLanes; ++l) sum[o][l] += lanes.h[i] * past[l];
    }
  }
  for (std::size_t o = 0; o < 2 * G; ++o) {
    const Lane& centre = lanes.down_b[(base + 1 + 4 * (o / 2) + 2 * (o % 2) - 23) & 63];
    for (std::size_t l = 0; l < kLanes; ++l) decimated[o][l] = sum[o][l] + 0.5f * centre[l];
  }
}

}  // namespace

storage::StorageSize harmonic_drive_storage() noexcept {
  return {sizeof(HarmonicDriveRecord) + 6 * kKaiserLowpassTaps * sizeof(float), 7};
}

// All three curves have slope 1 at zero, so for small signals only the drive gain sets the level.
// Any index above 1 takes the last curve; callers clamp to 2. lanes_shape repeats these formulas
// operation for operation, so a change here must be made there too.
float harmonic_drive_curve(std::uint64_t curve, float u) noexcept {
  switch (curve) {
    case 0:
      return u / std::sqrt(u * u + 1.0f);
    case 1: {
      // The cubic's slope, 1 - q * q, reaches 0 at the clamp, so the curve meets its flat part
      // without a corner: an input of 2 clamps to 1 and gives 2/3.
      const float q = std::clamp(u, -1.0f, 1.0f);
      return q * (1.0f - q * q / 3.0f);
    }
    default: {
      // The shift makes the curve asymmetric, running from about -1.77 to 0.78. The subtracted
      // constant is 0.42 / sqrt(0.42 * 0.42 + 1), which puts zero input back at zero, and the
      // factor is that root cubed, which restores slope 1. The offset that the asymmetry adds to a
      // signal is what the DC stage after the oversampler removes.
      const float v = u + 0.42f;
      return (v / std::sqrt(v * v + 1.0f) - 0.38723248f) * 1.2759466f;
    }
  }
}

HarmonicDrive harmonic_drive_new(float sample_rate, std::span<const double> values) {
  if (values.size() != kHarmonicDriveValueCount) {
    base::internal_error("harmonic drive descriptor shape");
  }
  HarmonicDrive unit{std::make_unique<HarmonicDriveRecord>()};
  HarmonicDriveRecord& r = *unit.record;
  r.rate = sample_rate;
  const auto [low, high] = multiband_resolve_crossovers(sample_rate, values[0], values[1]);
  r.crossovers = {low, high};
  for (ThreeBandCrossover& split : r.split) {
    split = three_band_crossover_new(sample_rate, r.crossovers);
  }
  const double rate = sample_rate;
  for (std::size_t b = 0; b < 3; ++b) {
    DriveBand& band = r.bands[b];
    for (Oversampler& oversampler : band.oversamplers) {
      oversampler = oversampler_new(OversamplingFactor::Four);
    }
    const std::span<const double> rows = band_rows(values, b);
    // The curve, its weights and the drive gain are set before apply_drive_band, which then finds
    // the curve unchanged and starts no fade: a new unit begins with its curve fully selected.
    band.curve = std::min(multiband_choice(rows[1], 0), kLastCurve);
    for (std::size_t i = 0; i < 3; ++i) {
      band.curve_weights[i] =
          dsp::one_pole_smoother_new(i == band.curve ? 1.0 : 0.0, kDriveWeightMs, rate);
    }
    band.drive_db = static_cast<float>(rows[0]);
    band.drive_gain = static_cast<float>(math::pow(10.0, band.drive_db / 20.0));
    apply_drive_band(band, rows, values[4]);
    // One-pole coefficients for time constants of 0.6 ms and 24 ms; at 48 kHz they are about 0.034
    // and 0.00087. The DC coefficient below comes from 2 * pi * 5, a corner of 5 Hz.
    band.fast_coefficient = static_cast<float>(1 - math::exp(-1000 / (0.6 * rate)));
    band.slow_coefficient = static_cast<float>(1 - math::exp(-1000 / (24 * rate)));
    band.dc_coefficient = static_cast<float>(1 - math::exp(-31.41592653589793 / rate));
  }
  const std::uint64_t monitor = std::min(multiband_choice(values[5], 0), kLastMonitor);
  for (std::size_t i = 0; i < r.monitor.size(); ++i) {
    r.monitor[i] = dsp::one_pole_smoother_new(i == monitor ? 1.0 : 0.0, kDriveWeightMs, rate);
  }
  r.output_gain = static_cast<float>(math::pow(10.0, values[3] / 20.0));
  r.mix = static_cast<float>(values[2]);
  std::copy(values.begin(), values.end(), r.values.begin());
  return unit;
}

// Applies only what differs from the stored values, which spares the power functions and the
// retune on repeated calls. A list of the wrong length is ignored and the unit keeps its settings.
void harmonic_drive_update(HarmonicDrive& unit, std::span<const double> values) noexcept {
  if (values.size() != kHarmonicDriveValueCount) return;
  HarmonicDriveRecord& r = *unit.record;
  if (std::equal(values.begin(), values.end(), r.values.begin())) return;
  if (drive_changed(r, values, 0) || drive_changed(r, values, 1)) {
    const auto [low, high] = multiband_resolve_crossovers(r.rate, values[0], values[1]);
    // Different requests can resolve to the same pair of frequencies, in which case the filters
    // are left alone.
    if (low != r.crossovers.low || high != r.crossovers.high) {
      r.crossovers = {low, high};
      for (ThreeBandCrossover& split : r.split) three_band_crossover_retune(split, r.crossovers);
    }
  }
  r.mix = static_cast<float>(values[2]);
  if (drive_changed(r, values, 3)) {
    r.output_gain = static_cast<float>(math::pow(10.0, values[3] / 20.0));
  }
  if (drive_changed(r, values, 5)) {
    one_hot_targets(r.monitor, std::min(multiband_choice(values[5], 0), kLastMonitor));
  }
  // Compensation is shared, so a change to it has to refresh the compensation gain of all three
  // bands.
  const bool compensation_changed = drive_changed(r, values, 4);
  for (std::size_t b = 0; b < 3; ++b) {
    bool changed = compensation_changed;
    for (std::size_t row = 0; row < kDriveBandRows && !changed; ++row) {
      changed = drive_changed(r, values, kFirstDriveRow + b * kDriveBandRows + row);
    }
    if (changed) apply_drive_band(r.bands[b], band_rows(values, b), values[4]);
  }
  // Must come last: every drive_changed call above compares against the previous values.
  std::copy(values.begin(), values.end(), r.values.begin());
}

std::array<float, 2> harmonic_drive_process_frame(HarmonicDrive& unit, float left,
                                                  float right) noexcept {
  HarmonicDriveRecord& r = *unit.record;
  const std::array<double, 3> left_bands = three_band_crossover_split(r.split[0], left);
  const std::array<double, 3> right_bands = three_band_crossover_split(r.split[1], right);
  std::array<double, 5> m{};
  // The monitor weights advance once per frame, and each band's curve weights once per frame for
  // both channels. The block function has to step them equally often to stay in line.
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = multiband_weight_step(r.monitor[i]);
  const std::uint64_t at = r.dry_index;
  std::array<float, 2> sums{};
  for (std::size_t b = 0; b < 3; ++b) {
    DriveBand& band = r.bands[b];
    const std::array<float, 2> x = {static_cast<float>(left_bands[b]),
                                    static_cast<float>(right_bands[b])};
    const float peak = std::max(std::fabs(x[0]), std::fabs(x[1]));
    band.fast = drive_flush(band.fast + (peak - band.fast) * band.fast_coefficient);
    band.slow = drive_flush(band.slow + (peak - band.slow) * band.slow_coefficient);
    // Measures how far the fast envelope stands above the slow one, from 0 on a steady level to
    // just below 1 on an attack. The 0.01 avoids dividing by zero and damps the ratio near
    // silence. With fast 0.5 and slow 0.1 it is 0.4 / 0.51 = 0.78; at protection 1 that leaves 22
    // percent of the band's drive mix.
    const float ratio = std::max(band.fast - band.slow, 0.0f) / (band.fast + 0.01f);
    // The dry index stays below 42: it wraps at the end of every frame.
    const float old_ratio = band.ratios[at];
    // The slot is read before it is overwritten, so the old ratio and the dry pair date from one
    // oversampler latency ago and belong to the same input as the shaped sample coming out now.
    band.ratios[at] = ratio;
    const float mix = (1.0f - old_ratio * band.protection) * band.drive_mix;
    const std::array<float, 2> dry = band.dry[at];
    band.dry[at] = x;
    std::array<float, 3> w{};
    for (std::size_t i = 0; i < 3; ++i) {
      w[i] = static_cast<float>(multiband_weight_step(band.curve_weights[i]));
    }
    const float gain = band.drive_gain;
    const auto shaped = [&](float z) noexcept {
      const float u = z * gain;
      // A fully selected curve skips the other two.
      for (std::uint64_t c = 0; c < 3; ++c) {
        if (w[c] == 1.0f && w[(c + 1) % 3] == 0.0f && w[(c + 2) % 3] == 0.0f) {
          return harmonic_drive_curve(c, u);
        }
      }
      return w[0] * harmonic_drive_curve(0, u) + w[1] * harmonic_drive_curve(1, u) +
             w[2] * harmonic_drive_curve(2, u);
    };
    // Monitor weight 0 passes all bands, weight 1 passes only what the drive changed, and weights
    // 2 to 4 pass a single band. During a switch these contributions crossfade.
    const auto solo = static_cast<float>(m[b + 2] + m[0]);
    const auto added = static_cast<float>(m[1]);
    for (std::size_t ch = 0; ch < 2; ++ch) {
      float s = oversampler_process(band.oversamplers[ch], x[ch], shaped);
      if (band.dc_coefficient != 0.0f) {
        band.dc[ch] = drive_flush(band.dc[ch] + band.dc_coefficient * (s - band.dc[ch]));
        s -= band.dc[ch];
      } else {
        band.dc[ch] = 0.0f;
      }
      const float d = dry[ch];
      // The band's change from its dry signal, so the overall mix can scale it alone. With dry
      // 0.5, a compensated wet of 0.7, band mix 1 and level gain 1, delta is 0.2; an overall mix
      // of 0.5 gives 0.6 in full monitoring and 0.1 when only the change is heard.
      const float delta = ((s * band.compensation_gain - d) * mix + d) * band.level_gain - d;
      sums[ch] += (delta * r.mix + d) * solo + added * delta * r.mix;
    }
  }
  r.dry_index = at + 1 == kOversamplerLatencyFrames ? 0 : at + 1;
  return {sums[0] * r.output_gain, sums[1] * r.output_gain};
}

void harmonic_drive_process_block(HarmonicDrive& unit, float* interleaved,
                                  std::size_t frames) noexcept {
  HarmonicDriveRecord& r = *unit.record;
  if (!chains_in_step(r)) {
    for (std::size_t f = 0; f < frames; ++f) {
      const std::array<float, 2> y =
          harmonic_drive_process_frame(unit, interleaved[2 * f], interleaved[2 * f + 1]);
      interleaved[2 * f] = y[0];
      interleaved[2 * f + 1] = y[1];
    }
    return;
  }
  // The six chains (band b, channel ch in lane 2b + ch) run side by side,
  // each lane summing in its own chain's order. A stretch of frames:
  // everything up to each chain's half-band decimation frame by frame,
  // keeping what the frame's mix needs; then the six chains' low-pass four
  // frames a step; then the mix frame by frame, as the frame function's.
  ChainLanes lanes = chain_lanes_load(r);
  constexpr std::size_t kStretch = 64;
  // With the two samples that each frame adds, this much history gives a stretch's first frame one
  // full set of taps.
  constexpr std::size_t kHistory = kKaiserLowpassTaps - 2;
  struct BandFrames {
    std::array<std::array<float, kHistory + 2 * kStretch>, 2> line;
    std::array<std::array<float, kStretch>, 2> shaped;
    std::array<std::array<float, 2>, kStretch> dry;
    std::array<float, kStretch> mix;
    std::array<float, kStretch> solo;
    std::array<float, kStretch> added;
  };
  std::array<BandFrames, 3> kept;
  // Each frame's lane inputs, curve weights and curve modes, then the
  // chains' decimated pairs.
  std::array<Lane, kStretch> xs{};
  std::array<std::array<Lane, 3>, kStretch> ws{};
  // Idle lanes stay at mode 0, so they never force the weighted path on band 2's group.
  std::array<Lane, kStretch> modes{};
  std::array<Lane, 2 * kStretch> decimated;
  Lane gain{};
  for (std::size_t l = 0; l < 6; ++l) gain[l] = r.bands[l / 2].drive_gain;
  // A block of 150 frames runs as stretches of 64, 64 and 22, the last one as five groups of four
  // frames and two single frames.
  for (std::size_t at = 0; at < frames; at += kStretch) {
    const std::size_t count = std::min(kStretch, frames - at);
    float* io = interleaved + 2 * at;
    for (std::size_t b = 0; b < 3; ++b) {
      for (std::size_t ch = 0; ch < 2; ++ch) {
        // Read anew for each stretch, because the previous stretch has since pushed its own
        // samples into the low-pass history.
        oversampler_history_tail(r.bands[b].oversamplers[ch],
                                 std::span<float>(kept[b].line[ch].data(), kHistory));
      }
    }
    for (std::size_t f = 0; f < count; ++f) {
      const std::array<double, 3> left_bands = three_band_crossover_split(r.split[0], io[2 * f]);
      const std::array<double, 3> right_bands =
          three_band_crossover_split(r.split[1], io[2 * f + 1]);
      std::array<double, 5> m{};
      for (std::size_t i = 0; i < m.size(); ++i) m[i] = multiband_weight_step(r.monitor[i]);
      const std::uint64_t dry_at = r.dry_index;
      Lane& x = xs[f];
      std::array<Lane, 3>& weights = ws[f];
      Lane& mode = modes[f];
      for (std::size_t b = 0; b < 3; ++b) {
        DriveBand& band = r.bands[b];
        x[2 * b] = static_cast<float>(left_bands[b]);
        x[2 * b + 1] = static_cast<float>(right_bands[b]);
        const float peak = std::max(std::fabs(x[2 * b]), std::fabs(x[2 * b + 1]));
        band.fast = drive_flush(band.fast + (peak - band.fast) * band.fast_coefficient);
        band.slow = drive_flush(band.slow + (peak - band.slow) * band.slow_coefficient);
        const float ratio = std::max(band.fast - band.slow, 0.0f) / (band.fast + 0.01f);
        const float old_ratio = band.ratios[dry_at];
        band.ratios[dry_at] = ratio;
        kept[b].mix[f] = (1.0f - old_ratio * band.protection) * band.drive_mix;
        // Copied out now because the dry ring is shorter than a full stretch: by the time of the
        // mixing pass, later frames would have overwritten this slot.
        kept[b].dry[f] = band.dry[dry_at];
        band.dry[dry_at] = {x[2 * b], x[2 * b + 1]};
        std::array<float, 3> w{};
        for (std::size_t i = 0; i < 3; ++i) {
          w[i] = static_cast<float>(multiband_weight_step(band.curve_weights[i]));
        }
        // A fully selected curve is that curve alone (mode 0..2), else the
        // weighted sum of all three (mode 3).
        float selected = 3.0f;
        for (std::uint64_t c = 0; c < 3; ++c) {
          if (w[c] == 1.0f && w[(c + 1) % 3] == 0.0f && w[(c + 2) % 3] == 0.0f) {
            selected = static_cast<float>(c);
            break;
          }
        }
        for (std::size_t ch = 0; ch < 2; ++ch) {
          const std::size_t l = 2 * b + ch;
          mode[l] = selected;
          for (std::size_t i = 0; i < 3; ++i) weights[i][l] = w[i];
        }
        kept[b].solo[f] = static_cast<float>(m[b + 2] + m[0]);
        kept[b].added[f] = static_cast<float>(m[1]);
      }
      r.dry_index = dry_at + 1 == kOversamplerLatencyFrames ? 0 : dry_at + 1;
    }
    std::size_t f = 0;
    for (; f + 4 <= count; f += 4) {
      chain_lanes_frames<4>(lanes, &xs[f], gain, &ws[f], &modes[f], &decimated[2 * f]);
    }
    for (; f < count; ++f) {
      chain_lanes_frames<1>(lanes, &xs[f], gain, &ws[f], &modes[f], &decimated[2 * f]);
    }
    for (std::size_t b = 0; b < 3; ++b) {
      for (std::size_t ch = 0; ch < 2; ++ch) {
        float* line = kept[b].line[ch].data() + kHistory;
        for (std::size_t k = 0; k < 2 * count; ++k) line[k] = decimated[k][2 * b + ch];
      }
    }
    for (std::size_t b = 0; b < 3; ++b) {
      for (std::size_t ch = 0; ch < 2; ++ch) {
        Oversampler& oversampler = r.bands[b].oversamplers[ch];
        const std::span<const float> line(kept[b].line[ch].data(), kHistory + 2 * count);
        oversampler_lowpass_block(oversampler.taps, line,
                                  std::span<float>(kept[b].shaped[ch].data(), count));
        // Pushes the stretch's samples into each chain's own history, for the next stretch's tail
        // and for the frame function. The mask needs the history size to be a power of two.
        for (std::size_t k = kHistory; k < line.size(); ++k) {
          oversampler.index = (oversampler.index + 1) & (oversampler.history.size() - 1);
          oversampler.history[oversampler.index] = line[k];
        }
      }
    }
    // The DC state depends only on the shaped samples, so it can advance in this later pass and
    // still see them in frame order. Writing in place works because the first pass has already
    // read the whole stretch.
    for (std::size_t f = 0; f < count; ++f) {
      std::array<float, 2> sums{};
      for (std::size_t b = 0; b < 3; ++b) {
        DriveBand& band = r.bands[b];
        const float mix = kept[b].mix[f];
        for (std::size_t ch = 0; ch < 2; ++ch) {
          float s = kept[b].shaped[ch][f];
          if (band.dc_coefficient != 0.0f) {
            band.dc[ch] = drive_flush(band.dc[ch] + band.dc_coefficient * (s - band.dc[ch]));
            s -= band.dc[ch];
          } else {
            band.dc[ch] = 0.0f;
          }
          const float d = kept[b].dry[f][ch];
          const float delta = ((s * band.compensation_gain - d) * mix + d) * band.level_gain - d;
          sums[ch] += (delta * r.mix + d) * kept[b].solo[f] + kept[b].added[f] * delta * r.mix;
        }
      }
      io[2 * f] = sums[0] * r.output_gain;
      io[2 * f + 1] = sums[1] * r.output_gain;
    }
  }
  // The crossovers, envelopes, dry rings and low-pass histories were advanced in the record
  // itself; without this store the half-band rings would lag behind them.
  chain_lanes_store(lanes, r);
}

// Clears signal memory but keeps the parameters, and completes any curve or monitor fade at once,
// so playback resumes with the chosen settings in full effect.
void harmonic_drive_reset(HarmonicDrive& unit) noexcept {
  HarmonicDriveRecord& r = *unit.record;
  for (ThreeBandCrossover& split : r.split) three_band_crossover_clear(split);
  for (DriveBand& band : r.bands) {
    band.fast = 0;
    band.slow = 0;
    band.dc = {};
    for (Oversampler& oversampler : band.oversamplers) oversampler_reset(oversampler);
    for (auto& pair : band.dry) pair = {0.0f, 0.0f};
    band.ratios.fill(0.0f);
    jump_to_targets(band.curve_weights);
  }
  jump_to_targets(r.monitor);
  r.dry_index = 0;
}

// True once the crossovers, dry rings, DC states and oversamplers have all emptied. The envelopes
// and ratios are not examined, since they reach the output only as a factor on the mix. A NaN in a
// dry ring or DC state gives false.
bool harmonic_drive_is_quiescent(const HarmonicDrive& unit) noexcept {
  const HarmonicDriveRecord& r = *unit.record;
  for (const ThreeBandCrossover& split : r.split) {
    if (!three_band_crossover_is_clear(split)) return false;
  }
  for (const DriveBand& band : r.bands) {
    if (!dry_clear(band) || !(band.dc[0] == 0.0f) || !(band.dc[1] == 0.0f)) return false;
    for (const Oversampler& oversampler : band.oversamplers) {
      if (!oversampler_is_quiescent(oversampler)) return false;
    }
  }
  return true;
}

}  // namespace veltrane::fx
