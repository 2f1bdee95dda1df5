/*
 * Turns a stereo input into per-channel gains by way of a filtered sidechain, a peak/RMS level and
 * up to three gain computers, then applies those gains with a dry/wet mix and an optional
 * sidechain listen. The linked detector runs on each frame; the left and right ones run only while
 * the link is below 1 and are seeded from the linked one when it relaxes. A new core needs its
 * sidechain settings before its first frame, since until then they jump into place instead of
 * gliding. The frame and block paths share their state and must be changed together.
 */
#include "core/fx/units/dynamics/compressor_core.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/base/internal_error.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

// Below this (1e-8 as binary32) a fading listen is finished.
constexpr double kListenFloor = 9.999999495136082e-9;
// Just below 1 as binary32: the link counts as relaxed.
constexpr double kLinkRelaxed = 0.9999999701976776;

double core_rate(double rate) noexcept {
  if (!std::isfinite(rate)) return 48000.0;
  return std::clamp(rate, 8000.0, 384000.0);
}

// Non-finite input takes the fallback, which is then clamped like any other value.
double sidechain_value(float value, double fallback, double low, double high) noexcept {
  const double v = std::isfinite(value) ? double{value} : fallback;
  return std::clamp(v, low, high);
}

// Per-frame coefficient for a time in milliseconds: 12 ms at 48000 gives 1 - exp(-1000/576000),
// about 0.00173.
double core_mean_square_coefficient(double ms, double rate) noexcept {
  return 1.0 - math::exp(-1000.0 / (ms * rate));
}

void jump_smoother(dsp::OnePoleSmoother& smoother) noexcept { smoother.current = smoother.target; }

// At its target, finite and not -0: the next step gives the same bits
// (target - current is +0, and adding +0 changes nothing but -0).
bool core_smoother_at_rest(const dsp::OnePoleSmoother& s) noexcept {
  return std::bit_cast<std::uint64_t>(s.current) == std::bit_cast<std::uint64_t>(s.target) &&
         std::isfinite(s.current) && !(s.current == 0.0 && std::signbit(s.current));
}

// Cleans only the sidechain feed, whose filters and mean squares would hold on to a NaN; the audio
// path uses the raw input.
double core_sample(float x) noexcept { return std::isfinite(x) ? double{x} : 0.0; }

// Slots 0 to 5; slot 6 is the mix, which the unit keeps itself.
CompressorSettings core_settings_of(std::span<const double> values) noexcept {
  return {static_cast<float>(values[0]), static_cast<float>(values[1]),
          static_cast<float>(values[2]), static_cast<float>(values[3]),
          static_cast<float>(values[4]), static_cast<float>(values[5])};
}

SidechainSettings core_sidechain_of(std::span<const double> values) noexcept {
  return {static_cast<float>(values[7]),  static_cast<float>(values[8]),
          static_cast<float>(values[9]),  static_cast<float>(values[10]),
          static_cast<float>(values[11]), static_cast<float>(values[12]),
          static_cast<float>(values[13]), static_cast<float>(values[14]),
          effect_boolean_on(values[15])};
}

// Both ends are inclusive. A NaN value differs from everything, itself included, so it counts as a
// change on each call.
bool slice_differs(const std::array<float, kCompressorValueCount>& cache,
                   std::span<const double> values, std::size_t first, std::size_t last) noexcept {
  for (std::size_t i = first; i <= last; ++i) {
    if (cache[i] != static_cast<float>(values[i])) return true;
  }
  return false;
}

}  // namespace

// The three detectors start as copies and must keep the same settings: the block form uses one
// quiet level and one makeup gain for all of them.
CompressorCore compressor_core_new(double rate, const CompressorSettings& settings) noexcept {
  CompressorCore core;
  core.rate = core_rate(rate);
  core.cut = cut_filter_pair_new(core.rate);
  core.detector_time =
      dsp::one_pole_smoother_new(core_mean_square_coefficient(12.0, core.rate), 12.0, core.rate);
  core.blend = dsp::one_pole_smoother_new(0.0, 12.0, core.rate);
  core.linked = prepare_compressor_detector(core.rate, settings);
  core.left = core.linked;
  core.right = core.linked;
  core.link = dsp::one_pole_smoother_new(1.0, 16.0, core.rate);
  core.listen = dsp::one_pole_smoother_new(0.0, 8.0, core.rate);
  return core;
}

void compressor_core_set_settings(CompressorCore& core,
                                  const CompressorSettings& settings) noexcept {
  // The detectors hold clamped settings, so a request outside the ranges does not match here and
  // is applied again, with the same result.
  if (settings == core.linked.settings) return;
  // The detectors' reductions are kept, so a change during playback moves on from the present
  // gain.
  for (CompressorDetector* d : {&core.linked, &core.left, &core.right}) {
    sanitize_compressor_settings(*d, settings);
  }
}

void compressor_core_set_sidechain(CompressorCore& core, const SidechainSettings& s) {
  // The flag makes the first call go through even when the settings equal the defaults, as the
  // filters have not been set yet.
  if (core.sidechain_set && s == core.sidechain) return;
  core.sidechain = s;
  core.sidechain_set = true;
  cut_filter_pair_set(core.cut, s.low_cut_hz, s.high_cut_hz, core.started);
  core.detector_time.target =
      core_mean_square_coefficient(sidechain_value(s.detector_ms, 12.0, 1.0, 80.0), core.rate);
  core.blend.target = sidechain_value(s.rms_blend, 0.0, 0.0, 1.0);
  core.link.target = sidechain_value(s.stereo_link, 1.0, 0.0, 1.0);
  core.listen.target = s.listen ? 1.0 : 0.0;
  // Nothing has been heard yet, so gliding from the constructor's values would only colour the
  // first frames.
  if (!core.started) {
    for (dsp::OnePoleSmoother* smoother :
         {&core.detector_time, &core.blend, &core.link, &core.listen}) {
      jump_smoother(*smoother);
    }
  }
  const auto range = static_cast<float>(sidechain_value(s.range_db, 0.0, 0.0, 72.0));
  // Milliseconds to whole frames: 10 ms at 48000 gives 480.
  const auto hold = static_cast<std::uint64_t>(
      std::llround(sidechain_value(s.hold_ms, 0.0, 0.0, 500.0) * 0.001 * core.rate));
  const double program = sidechain_value(s.program_release, 0.0, 0.0, 1.0);
  for (CompressorDetector* d : {&core.linked, &core.left, &core.right}) {
    d->range_db = range;
    d->hold_frames = hold;
    // Shortening the hold also cuts a countdown already under way, so the new limit applies at
    // once.
    d->hold_remaining = std::min(d->hold_remaining, hold);
    d->program_amount = program;
  }
}

// Advances the filters, smoothers and detectors by one frame and returns gains without applying
// them. The steps run in a fixed order: filter, level, link, detectors, gains.
CompressorCoreFrame compressor_core_frame(CompressorCore& core, float left, float right) noexcept {
  core.started = true;
  const StereoPair side =
      cut_filter_pair_process(core.cut, {core_sample(left), core_sample(right)});
  const double a = dsp::one_pole_smoother_step(core.detector_time);
  const double c = dsp::one_pole_smoother_step(core.blend);
  std::array<double, 2> level;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    double& ms = core.mean_square[ch];
    ms += (side[ch] * side[ch] - ms) * a;
    // Stops a decaying mean square from shrinking through ever smaller values; it ends at exactly
    // 0.
    if (ms < 1e-24) ms = 0.0;
    const double peak = std::fabs(side[ch]);
    // Blends from peak to RMS: a peak of 0.8, an RMS of 0.4 and c = 0.5 give 0.6. With c at 0 the
    // square root is skipped.
    level[ch] = c == 0.0 ? peak : peak + (std::sqrt(ms) - peak) * c;
  }
  const double before = core.link.current;
  const double g = dsp::one_pole_smoother_step(core.link);
  // True on the one frame where the link leaves 1. kLinkRelaxed is 1 - 2^-25, and anything below
  // it rounds to less than 1.0f, so this agrees with the test that starts the channel detectors
  // further down. They have stood still while linked, so their own state is stale.
  if (static_cast<float>(before) == 1.0f && g < kLinkRelaxed) {
    // Relaxing the link starts the channels from the linked state, so the
    // gain does not jump_smoother.
    for (CompressorDetector* d : {&core.left, &core.right}) {
      d->reduction_db = core.linked.reduction_db;
      d->program = core.linked.program;
      d->hold_remaining = core.linked.hold_remaining;
    }
  }
  // std::max returns its first argument when the second is NaN, so only a NaN on the left needs
  // this check. Either way the other channel's level is used.
  const double linked_level = std::isnan(level[0]) ? level[1] : std::max(level[0], level[1]);
  const double r = compressor_detector_step(core.linked, linked_level);
  double reduction_left = r;
  double reduction_right = r;
  if (static_cast<float>(g) != 1.0f) {
    const double rl = compressor_detector_step(core.left, level[0]);
    const double rr = compressor_detector_step(core.right, level[1]);
    // Interpolates in decibels from the channel's own reduction to the linked one. With g = 0.5, a
    // channel at 0 dB against a linked -8 dB gets -4 dB.
    reduction_left = rl + (r - rl) * g;
    reduction_right = rr + (r - rr) * g;
  }
  CompressorCoreFrame out;
  out.gain_left = math::pow(10.0, reduction_left / 20.0) * core.linked.makeup_gain;
  // Equal reductions, the usual case when fully linked, save a second power and give both channels
  // identical gains.
  out.gain_right = reduction_right == reduction_left
                       ? out.gain_left
                       : math::pow(10.0, reduction_right / 20.0) * core.linked.makeup_gain;
  out.sidechain_left = static_cast<float>(side[0]);
  out.sidechain_right = static_cast<float>(side[1]);
  out.listen = dsp::one_pole_smoother_step(core.listen);
  // The fade would otherwise approach 0 without arriving, and compressor_unit_process and
  // compressor_unit_is_silent test for exactly 0.
  if (core.listen.target == 0.0 && core.listen.current < kListenFloor) {
    core.listen.current = 0.0;
    out.listen = 0.0;
  }
  return out;
}

// Handles at most kCompressorCoreBlock frames and ignores the rest, so the caller must split
// longer runs. Entries of `out` past the frame count are not written. An empty call returns before
// marking the core as started, so settings still jump.
void compressor_core_block(CompressorCore& core, const float* left, const float* right,
                           std::size_t frames, CompressorCoreBlock& out) noexcept {
  frames = std::min(frames, kCompressorCoreBlock);
  if (frames == 0) return;
  // The sidechain and its smoothers do not depend on the gain computers, so
  // they run first over the whole block.
  std::array<std::array<double, kCompressorCoreBlock>, 3> level;
  // Link values and the relaxing flag are kept per frame, because the detectors run in a later
  // loop, when the smoother has already reached the end of the block.
  std::array<double, kCompressorCoreBlock> link;
  std::array<bool, kCompressorCoreBlock> relaxing;
  std::array<bool, kCompressorCoreBlock> shared;
  bool unlinked = false;
  core.started = true;
  std::array<double, kCompressorCoreBlock> side_left;
  std::array<double, kCompressorCoreBlock> side_right;
  for (std::size_t f = 0; f < frames; ++f) {
    side_left[f] = core_sample(left[f]);
    side_right[f] = core_sample(right[f]);
  }
  cut_filter_pair_process_block(core.cut, side_left.data(), side_right.data(), frames);
  // A smoother at rest keeps its bits through every step.
  const bool time_at_rest = core_smoother_at_rest(core.detector_time);
  const bool blend_at_rest = core_smoother_at_rest(core.blend);
  const bool link_at_rest = core_smoother_at_rest(core.link);
  const bool listen_at_rest = core_smoother_at_rest(core.listen);
  for (std::size_t f = 0; f < frames; ++f) {
    const StereoPair side = {side_left[f], side_right[f]};
    const double a =
        time_at_rest ? core.detector_time.current : dsp::one_pole_smoother_step(core.detector_time);
    const double c = blend_at_rest ? core.blend.current : dsp::one_pole_smoother_step(core.blend);
    for (std::size_t ch = 0; ch < 2; ++ch) {
      double& ms = core.mean_square[ch];
      ms += (side[ch] * side[ch] - ms) * a;
      if (ms < 1e-24) ms = 0.0;
      const double peak = std::fabs(side[ch]);
      level[ch + 1][f] = c == 0.0 ? peak : peak + (std::sqrt(ms) - peak) * c;
    }
    level[0][f] = std::isnan(level[1][f]) ? level[2][f] : std::max(level[1][f], level[2][f]);
    const double before = core.link.current;
    const double g = link_at_rest ? before : dsp::one_pole_smoother_step(core.link);
    link[f] = g;
    relaxing[f] = static_cast<float>(before) == 1.0f && g < kLinkRelaxed;
    // One frame below full link is enough to need the channel levels in decibels for the whole
    // block.
    unlinked = unlinked || static_cast<float>(g) != 1.0f;
    out.sidechain_left[f] = static_cast<float>(side[0]);
    out.sidechain_right[f] = static_cast<float>(side[1]);
    double listen = listen_at_rest ? core.listen.current : dsp::one_pole_smoother_step(core.listen);
    if (core.listen.target == 0.0 && core.listen.current < kListenFloor) {
      core.listen.current = 0.0;
      listen = 0.0;
    }
    out.listen[f] = listen;
  }
  // Row 0 is the linked level, rows 1 and 2 the channels. While fully linked the channel rows stay
  // linear and are not read.
  const std::size_t detectors = unlinked ? 3 : 1;
  // The three detectors share their settings.
  const double quiet = compressor_quiet_level(core.linked.settings);
  for (std::size_t d = 0; d < detectors; ++d) {
    compressor_levels_db(std::span<double>(level[d].data(), frames), quiet);
  }
  bool split = false;
  for (std::size_t f = 0; f < frames; ++f) {
    // Seeding has to wait for this loop and come before the linked step, so that the channels copy
    // the linked state as it stood after the previous frame.
    if (relaxing[f]) {
      for (CompressorDetector* d : {&core.left, &core.right}) {
        d->reduction_db = core.linked.reduction_db;
        d->program = core.linked.program;
        d->hold_remaining = core.linked.hold_remaining;
      }
    }
    const double r = compressor_gain_step(core.linked, level[0][f]);
    double reduction_left = r;
    double reduction_right = r;
    if (static_cast<float>(link[f]) != 1.0f) {
      const double rl = compressor_gain_step(core.left, level[1][f]);
      const double rr = compressor_gain_step(core.right, level[2][f]);
      reduction_left = rl + (r - rl) * link[f];
      reduction_right = rr + (r - rr) * link[f];
    }
    // Equal reductions share the left gain, as in the frame form; a NaN
    // pair differs and takes its own.
    shared[f] = reduction_right == reduction_left;
    split = split || !shared[f];
    out.gain_left[f] = reduction_left;
    out.gain_right[f] = reduction_right;
  }
  const double makeup = core.linked.makeup_gain;
  compressor_reduction_gains(std::span<double>(out.gain_left.data(), frames), makeup);
  // Runs over the whole block if any frame differs; the loop below then restores the shared frames
  // from the left.
  if (split) compressor_reduction_gains(std::span<double>(out.gain_right.data(), frames), makeup);
  for (std::size_t f = 0; f < frames; ++f) {
    if (shared[f]) out.gain_right[f] = out.gain_left[f];
  }
}

// Clears the signal history but keeps the settings: smoothers and filter coefficients land on
// their targets, and with `started` false the next sidechain change jumps too.
void compressor_core_reset(CompressorCore& core) noexcept {
  core.started = false;
  for (CompressorDetector* d : {&core.linked, &core.left, &core.right}) {
    compressor_detector_clear(*d);
  }
  for (dsp::OnePoleSmoother* smoother :
       {&core.detector_time, &core.blend, &core.link, &core.listen}) {
    jump_smoother(*smoother);
  }
  for (CutFilterSection* section : {&core.cut.low_cut, &core.cut.high_cut}) {
    section->coefficient = section->coefficient_target;
    section->amount = section->amount_target;
    section->state_left = 0.0;
    section->state_right = 0.0;
  }
  core.mean_square = {};
}

// The sidechain call must follow construction, since range, hold and program release reach the
// detectors only through it.
CompressorUnit compressor_unit_new(double rate, std::span<const double> values) {
  if (values.size() < kCompressorValueCount) base::internal_error("compressor parameter slice");
  CompressorUnit unit;
  unit.core = compressor_core_new(rate, core_settings_of(values));
  compressor_core_set_sidechain(unit.core, core_sidechain_of(values));
  unit.mix = values[6];
  for (std::size_t i = 0; i < kCompressorValueCount; ++i) {
    unit.values[i] = static_cast<float>(values[i]);
  }
  return unit;
}

void compressor_unit_update(CompressorUnit& unit, std::span<const double> values) noexcept {
  if (values.size() < kCompressorValueCount) return;
  // Settings and sidechain are checked apart, so moving one control does not recompute the other
  // group's coefficients. The mix is simply stored and takes effect on the next frame, without a
  // glide.
  if (slice_differs(unit.values, values, 0, 5)) {
    compressor_core_set_settings(unit.core, core_settings_of(values));
  }
  if (slice_differs(unit.values, values, 7, 15)) {
    compressor_core_set_sidechain(unit.core, core_sidechain_of(values));
  }
  unit.mix = values[6];
  for (std::size_t i = 0; i < kCompressorValueCount; ++i) {
    unit.values[i] = static_cast<float>(values[i]);
  }
}

std::array<float, 2> compressor_unit_process(CompressorUnit& unit, float left,
                                             float right) noexcept {
  const CompressorCoreFrame f = compressor_core_frame(unit.core, left, right);
  const double m = unit.mix;
  double out_left = left;
  double out_right = right;
  // Mix values of exactly 0 and 1 skip the blend, so the dry or wet signal passes without rounding
  // from it. At 0.5, an input of 0.8 with gain 0.5 gives 0.4 + 0.2 = 0.6.
  if (m != 0.0) {
    const double wet_left = left * f.gain_left;
    const double wet_right = right * f.gain_right;
    if (m == 1.0) {
      out_left = wet_left;
      out_right = wet_right;
    } else {
      out_left = left * (1.0 - m) + wet_left * m;
      out_right = right * (1.0 - m) + wet_right * m;
    }
  }
  // Listen comes after the mix and replaces it, so the sidechain is heard in full even when the
  // mix is 0.
  if (f.listen == 1.0) {
    out_left = f.sidechain_left;
    out_right = f.sidechain_right;
  } else if (f.listen != 0.0) {
    out_left += (f.sidechain_left - out_left) * f.listen;
    out_right += (f.sidechain_right - out_right) * f.listen;
  }
  return {static_cast<float>(out_left), static_cast<float>(out_right)};
}

namespace {

// The block form's copy of the mix in compressor_unit_process; the two must stay in step.
double compressor_mix(const CompressorUnit& unit, double x, double gain) noexcept {
  const double m = unit.mix;
  if (m == 0.0) return x;
  const double wet = x * gain;
  return m == 1.0 ? wet : x * (1.0 - m) + wet * m;
}

}  // namespace

void compressor_unit_process_block(CompressorUnit& unit, float* interleaved,
                                   std::size_t frames) noexcept {
  CompressorCoreBlock core;
  std::array<float, kCompressorCoreBlock> left;
  std::array<float, kCompressorCoreBlock> right;
  for (std::size_t at = 0; at < frames; at += kCompressorCoreBlock) {
    const std::size_t count = std::min(kCompressorCoreBlock, frames - at);
    float* x = interleaved + 2 * at;
    for (std::size_t f = 0; f < count; ++f) {
      // The input is copied out first, because the results overwrite the same interleaved buffer.
      left[f] = x[2 * f];
      right[f] = x[2 * f + 1];
    }
    compressor_core_block(unit.core, left.data(), right.data(), count, core);
    for (std::size_t f = 0; f < count; ++f) {
      double out_left = compressor_mix(unit, left[f], core.gain_left[f]);
      double out_right = compressor_mix(unit, right[f], core.gain_right[f]);
      const double listen = core.listen[f];
      if (listen == 1.0) {
        out_left = core.sidechain_left[f];
        out_right = core.sidechain_right[f];
      } else if (listen != 0.0) {
        out_left += (core.sidechain_left[f] - out_left) * listen;
        out_right += (core.sidechain_right[f] - out_right) * listen;
      }
      x[2 * f] = static_cast<float>(out_left);
      x[2 * f + 1] = static_cast<float>(out_right);
    }
  }
}

void compressor_unit_reset(CompressorUnit& unit) noexcept { compressor_core_reset(unit.core); }

// With listen fully off, the output is the input scaled by gains, so filter memory cannot be
// heard. Once listen is on or fading, the filters' remaining state can reach the output and has to
// be 0.
bool compressor_unit_is_silent(const CompressorUnit& unit) noexcept {
  const CompressorCore& core = unit.core;
  if (core.listen.current == 0.0 && core.listen.target == 0.0) return true;
  return core.cut.low_cut.state_left == 0.0 && core.cut.low_cut.state_right == 0.0 &&
         core.cut.high_cut.state_left == 0.0 && core.cut.high_cut.state_right == 0.0;
}

}  // namespace veltrane::fx
