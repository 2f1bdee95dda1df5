/*
 * Splits left and right into three bands, scales each band by a gain from its own compressor, and
 * sums them back to stereo. Settings arrive as one flat list of 32 values: crossovers, mix, stereo
 * link and solo first, then nine rows for each band. An update compares the list with the stored
 * copy and recomputes only what changed, so running filters and detectors keep their state. The
 * frame and block paths work on the same record and do the same arithmetic, so one stream may
 * switch between them.
 */
#include "core/fx/units/multiband/multiband_compressor.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/fx/kernels/crossovers.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

constexpr std::size_t kFirstBandRow = 5;
constexpr double kWeightMs = 4.0;

// The negated equality makes NaN count as changed, even against a stored NaN. A plain inequality
// does the same; equal values, including 0 and -0, count as unchanged.
bool multiband_row_changed(const MultibandRecord& r, std::span<const double> values,
                           std::size_t i) noexcept {
  return !(r.values[i] == values[i]);
}

void apply_band(MultibandRecord& r, std::size_t band, std::span<const double> values) noexcept {
  const std::span<const double> rows =
      values.subspan(kFirstBandRow + band * kMultibandBandRows, kMultibandBandRows);
  MultibandBand& b = r.bands[band];
  const auto cap = static_cast<float>(rows[5]);
  const auto makeup = static_cast<float>(rows[6]);
  CompressorSettings settings;
  settings.threshold_db = static_cast<float>(rows[0]);
  // A cap of 0 means no reduction at all; the detector's range 0 would mean
  // no limit.
  settings.ratio = cap == 0.0f ? 1.0f : static_cast<float>(rows[1]);
  settings.attack_ms = static_cast<float>(rows[2]);
  settings.release_ms = static_cast<float>(rows[3]);
  settings.knee_db = static_cast<float>(rows[4]);
  settings.makeup_db = makeup;
  compressor_core_set_settings(b.core, settings);
  SidechainSettings sidechain;
  sidechain.low_cut_hz = 0;
  sidechain.high_cut_hz = 0;
  sidechain.detector_ms = static_cast<float>(rows[8]);
  sidechain.rms_blend = static_cast<float>(rows[7]);
  // The same cap goes to the detector as its range and into the floor below, which bounds the
  // final gain once more.
  sidechain.range_db = cap;
  sidechain.hold_ms = 0;
  sidechain.program_release = 0;
  sidechain.stereo_link = static_cast<float>(values[3]);
  sidechain.listen = false;
  compressor_core_set_sidechain(b.core, sidechain);
  // The power is computed only when cap or makeup moves. The starting fields, cap 0, makeup 0 and
  // floor 1, already agree with each other. A makeup of 6 dB with a cap of 12 dB gives 10^(-6/20),
  // about 0.501, as the lowest gain.
  if (cap != b.cap_db || makeup != b.makeup_db) {
    b.floor = math::pow(10.0f, (makeup - cap) / 20.0f);
    b.cap_db = cap;
    b.makeup_db = makeup;
  }
}

// Only the targets move here; the current weights stay where they are, so process fades from the
// old solo choice to the new one.
void set_solo_targets(MultibandRecord& r) noexcept {
  const std::array<double, 3> targets = multiband_solo_targets(static_cast<double>(r.solo));
  for (std::size_t i = 0; i < 3; ++i) r.solo_weights[i].target = targets[i];
}

void retune(MultibandRecord& r, std::span<const double> values) noexcept {
  const auto [low, high] = multiband_resolve_crossovers(r.rate, values[0], values[1]);
  // The comparison uses the resolved pair, not the raw values, so a change that resolves to the
  // same crossovers costs no filter update.
  if (low == r.crossovers.low && high == r.crossovers.high) return;
  r.crossovers = {low, high};
  for (ThreeBandCrossover& split : r.split) three_band_crossover_retune(split, r.crossovers);
}

}  // namespace

double multiband_weight_step(dsp::OnePoleSmoother& smoother) noexcept {
  dsp::one_pole_smoother_step(smoother);
  // A one-pole glide only approaches its target. The snap ends it at exactly 0 or 1, so a muted
  // band contributes nothing and a full one is not scaled by a near-one weight. A target that is
  // not finite is left to the smoother.
  if (std::isfinite(smoother.target) && std::fabs(smoother.target - smoother.current) < 1e-7) {
    smoother.current = smoother.target;
  }
  return smoother.current;
}

std::uint64_t multiband_choice(double value, std::uint64_t last) noexcept {
  // NaN fails both comparisons and returns last, so a caller can keep its present choice. Zero and
  // negative values give 0.
  if (!(value > 0)) return value <= 0 ? 0 : last;
  // Converting a double too large for the integer type is undefined, so the value is limited
  // first. 2.9 becomes 2 and infinity becomes 1000000.
  return static_cast<std::uint64_t>(std::min(value, 1e6));
}

std::array<double, 3> multiband_solo_targets(double choice) noexcept {
  const std::uint64_t solo = multiband_choice(choice, 0);
  // Choices above 3 name no band and play all three, as 0 does. Choice 2 gives {0, 1, 0}.
  if (solo == 0 || solo > 3) return {1, 1, 1};
  std::array<double, 3> targets{};
  targets[solo - 1] = 1;
  return targets;
}

MultibandCompressor multiband_compressor_new(float sample_rate, std::span<const double> values) {
  // The count is checked before any row is read, since the code below indexes the span without
  // further tests.
  if (values.size() != kMultibandValueCount) base::internal_error("multiband descriptor shape");
  MultibandCompressor unit{std::make_unique<MultibandRecord>()};
  MultibandRecord& r = *unit.record;
  r.rate = sample_rate;
  const auto [low, high] = multiband_resolve_crossovers(sample_rate, values[0], values[1]);
  r.crossovers = {low, high};
  for (ThreeBandCrossover& split : r.split) {
    split = three_band_crossover_new(sample_rate, r.crossovers);
  }
  // Each core is made with default settings first, because apply_band changes an existing core and
  // also fills in the floor.
  for (std::size_t band = 0; band < 3; ++band) {
    r.bands[band].core = compressor_core_new(sample_rate, CompressorSettings{});
    apply_band(r, band, values);
  }
  r.mix = values[2];
  r.solo = multiband_choice(values[4], 0);
  const std::array<double, 3> targets = multiband_solo_targets(values[4]);
  for (std::size_t i = 0; i < 3; ++i) {
    r.solo_weights[i] = dsp::one_pole_smoother_new(targets[i], kWeightMs, sample_rate);
  }
  std::copy(values.begin(), values.end(), r.values.begin());
  return unit;
}

void multiband_compressor_update(MultibandCompressor& unit,
                                 std::span<const double> values) noexcept {
  if (values.size() != kMultibandValueCount) return;
  MultibandRecord& r = *unit.record;
  // A list holding NaN does not compare equal, so it goes through the finer tests below. The
  // stored copy is replaced only at the end, since those tests need the old values.
  if (std::equal(values.begin(), values.end(), r.values.begin())) return;
  if (multiband_row_changed(r, values, 0) || multiband_row_changed(r, values, 1)) {
    retune(r, values);
  }
  r.mix = values[2];
  // Passing the present choice as last makes a NaN row keep the current solo, whereas creation
  // falls back to 0.
  const std::uint64_t solo = multiband_choice(values[4], r.solo);
  if (solo != r.solo) {
    r.solo = solo;
    set_solo_targets(r);
  }
  // The stereo link is one shared row, but it is handed to each band's detector, so a change there
  // reapplies all three bands.
  const bool link_changed = multiband_row_changed(r, values, 3);
  for (std::size_t band = 0; band < 3; ++band) {
    bool changed = link_changed;
    for (std::size_t row = 0; row < kMultibandBandRows && !changed; ++row) {
      changed = multiband_row_changed(r, values, kFirstBandRow + band * kMultibandBandRows + row);
    }
    if (changed) apply_band(r, band, values);
  }
  std::copy(values.begin(), values.end(), r.values.begin());
}

std::array<float, 2> multiband_compressor_process_frame(MultibandCompressor& unit, float left,
                                                        float right) noexcept {
  MultibandRecord& r = *unit.record;
  const std::array<double, 3> left_bands = three_band_crossover_split(r.split[0], left);
  const std::array<double, 3> right_bands = three_band_crossover_split(r.split[1], right);
  double sum_left = 0;
  double sum_right = 0;
  // The mix blends each gain with unity: a gain of 0.5 at mix 0.5 scales the band by 0.75, and at
  // mix 0 the band passes unchanged. Wet and dry are the same band samples, so the blend adds no
  // phase cancellation.
  for (std::size_t band = 0; band < 3; ++band) {
    MultibandBand& b = r.bands[band];
    const auto band_left = static_cast<float>(left_bands[band]);
    const auto band_right = static_cast<float>(right_bands[band]);
    const CompressorCoreFrame frame = compressor_core_frame(b.core, band_left, band_right);
    const double solo = multiband_weight_step(r.solo_weights[band]);
    const double floor = b.floor;
    // A NaN gain counts as the floor.
    const double gain_left = frame.gain_left >= floor ? frame.gain_left : floor;
    const double gain_right = frame.gain_right >= floor ? frame.gain_right : floor;
    // The bands' own values are summed: the compressors see them in binary32.
    sum_left += left_bands[band] * ((gain_left - 1) * r.mix + 1) * solo;
    sum_right += right_bands[band] * ((gain_right - 1) * r.mix + 1) * solo;
  }
  return {static_cast<float>(sum_left), static_cast<float>(sum_right)};
}

void multiband_compressor_process_block(MultibandCompressor& unit, float* interleaved,
                                        std::size_t frames) noexcept {
  MultibandRecord& r = *unit.record;
  constexpr std::size_t kChunk = kCompressorCoreBlock;
  std::array<std::array<double, kChunk>, 3> band_left;
  std::array<std::array<double, kChunk>, 3> band_right;
  std::array<std::array<float, kChunk>, 2> detected;
  std::array<double, kChunk> sum_left;
  std::array<double, kChunk> sum_right;
  CompressorCoreBlock core;
  // Work goes in chunks that fit the stack buffers, and the last one may be shorter. A whole chunk
  // is read and split before its output is written, which makes the in-place operation possible.
  for (std::size_t at = 0; at < frames; at += kChunk) {
    const std::size_t count = std::min(kChunk, frames - at);
    float* x = interleaved + 2 * at;
    for (std::size_t f = 0; f < count; ++f) {
      const std::array<double, 3> left_bands = three_band_crossover_split(r.split[0], x[2 * f]);
      const std::array<double, 3> right_bands =
          three_band_crossover_split(r.split[1], x[2 * f + 1]);
      for (std::size_t band = 0; band < 3; ++band) {
        band_left[band][f] = left_bands[band];
        band_right[band][f] = right_bands[band];
      }
      sum_left[f] = 0;
      sum_right[f] = 0;
    }
    // Going band by band gives the frame path's results because the bands share no state. Each
    // solo weight still takes one step per frame, and the bands are added in the same order.
    for (std::size_t band = 0; band < 3; ++band) {
      MultibandBand& b = r.bands[band];
      for (std::size_t f = 0; f < count; ++f) {
        detected[0][f] = static_cast<float>(band_left[band][f]);
        detected[1][f] = static_cast<float>(band_right[band][f]);
      }
      compressor_core_block(b.core, detected[0].data(), detected[1].data(), count, core);
      const double floor = b.floor;
      for (std::size_t f = 0; f < count; ++f) {
        const double solo = multiband_weight_step(r.solo_weights[band]);
        const double gain_left = core.gain_left[f] >= floor ? core.gain_left[f] : floor;
        const double gain_right = core.gain_right[f] >= floor ? core.gain_right[f] : floor;
        sum_left[f] += band_left[band][f] * ((gain_left - 1) * r.mix + 1) * solo;
        sum_right[f] += band_right[band][f] * ((gain_right - 1) * r.mix + 1) * solo;
      }
    }
    for (std::size_t f = 0; f < count; ++f) {
      x[2 * f] = static_cast<float>(sum_left[f]);
      x[2 * f + 1] = static_cast<float>(sum_right[f]);
    }
  }
}

void multiband_compressor_reset(MultibandCompressor& unit) noexcept {
  MultibandRecord& r = *unit.record;
  for (ThreeBandCrossover& split : r.split) three_band_crossover_clear(split);
  for (MultibandBand& band : r.bands) compressor_core_reset(band.core);
  // Weights jump to their targets, so a solo fade that was under way does not continue after the
  // reset. Settings, tuning and the stored values stay.
  for (dsp::OnePoleSmoother& weight : r.solo_weights) {
    if (std::isfinite(weight.target)) weight.current = weight.target;
  }
}

// Only the crossover filters are tested. Once they are clear, silent input gives bands of zero,
// and a finite compressor gain or solo weight cannot turn those into sound.
bool multiband_compressor_is_quiescent(const MultibandCompressor& unit) noexcept {
  for (const ThreeBandCrossover& split : unit.record->split) {
    if (!three_band_crossover_is_clear(split)) return false;
  }
  return true;
}

}  // namespace veltrane::fx
