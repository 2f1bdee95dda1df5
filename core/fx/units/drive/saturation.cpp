/*
 * Drives a stereo signal through a biased waveshaping curve at four times the sample rate, then
 * filters the wet result and mixes it with an equally delayed copy of the input. Settings arrive
 * through the update, which turns them into gains and filter coefficients in the record; the frame
 * and block paths read these and advance the same oversampler, filter and delay state, so they can
 * be interleaved freely. Both channels share one delay index, which must move once per frame after
 * both have used it. Reset clears the signal state but keeps the settings.
 */
#include "core/fx/units/drive/saturation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

enum SaturationValue : std::size_t {
  kDrive,
  kBias,
  kShape,
  kLowCut,
  kHighCut,
  kCompensation,
  kGain,
  kMix,
};

// Zeroes subnormal filter states so that a decaying tail can end at exact zero, which the
// quiescence test requires; NaN passes through unchanged.
float saturation_flush(float x) noexcept { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x; }

bool saturation_changed(const SaturationRecord& r, std::span<const double> values,
                        std::size_t i) noexcept {
  // Exact comparison; a NaN on either side counts as a change.
  return !(r.last[i] == values[i]);
}

}  // namespace

storage::StorageSize saturation_storage() noexcept {
  return {sizeof(SaturationRecord) + 2 * kKaiserLowpassTaps * sizeof(float), 3};
}

// The soft part approaches +-1, while the cubic part holds at +-2/3 once |t| reaches 1, where its
// slope is zero. For t = 1 they give about 0.707 and 0.667, so a shape of 0.5 returns about 0.687.
float saturation_curve(float z, float drive, float bias, float shape) noexcept {
  const float t = z * drive + bias;
  const float a = t / std::sqrt(t * t + 1.0f);
  const float q = std::clamp(t, -1.0f, 1.0f);
  const float c = q * (1.0f - q * q / 3.0f);
  return a + shape * (c - a);
}

SaturationUnit saturation_new(float sample_rate, std::span<const double> values) {
  if (values.size() != kSaturationValueCount) base::internal_error("saturation descriptor shape");
  SaturationUnit unit{std::make_unique<SaturationRecord>()};
  SaturationRecord& r = *unit.record;
  for (Oversampler& oversampler : r.oversamplers) {
    oversampler = oversampler_new(OversamplingFactor::Four);
  }
  // NaN equals nothing, so the first update sees every value as changed and computes every gain
  // and coefficient. The sample rate must be set before that call, which divides by it.
  r.last.fill(std::numeric_limits<double>::quiet_NaN());
  r.sample_rate = sample_rate;
  saturation_update(unit, values);
  return unit;
}

// A span of the wrong length leaves the previous settings in force, unlike construction, which
// stops the program.
void saturation_update(SaturationUnit& unit, std::span<const double> values) noexcept {
  if (values.size() != kSaturationValueCount) return;
  SaturationRecord& r = *unit.record;
  const double rate = r.sample_rate;
  if (saturation_changed(r, values, kDrive)) {
    r.drive_gain = static_cast<float>(math::pow(10.0, values[kDrive] / 20.0));
  }
  if (saturation_changed(r, values, kBias) || saturation_changed(r, values, kShape)) {
    const float bias = static_cast<float>(values[kBias]);
    // At z = 0 the drive drops out of the curve, so a gain of 1 serves here and a drive change
    // needs no new offset.
    r.bias_offset = saturation_curve(0.0f, 1.0f, bias, static_cast<float>(values[kShape]));
  }
  if (saturation_changed(r, values, kLowCut)) {
    // A cut at 0 gives a coefficient of exactly 0, which the processing paths treat as the filter
    // being off.
    r.low_cut_coefficient =
        static_cast<float>(-math::expm1(-2.0 * std::numbers::pi * values[kLowCut] / rate));
  }
  if (saturation_changed(r, values, kHighCut)) {
    // Solves for the one-pole coefficient whose response is 3 dB down at the cut; z equals 1 -
    // cos(w), written with a sine to keep precision at low frequencies. A cut at a quarter of the
    // rate gives z = 1 and a coefficient of about 0.732.
    const double s = math::sin(std::numbers::pi * values[kHighCut] / rate);
    const double z = 2.0 * s * s;
    r.high_cut_coefficient = static_cast<float>(std::sqrt((2.0 + z) * z) - z);
  }
  if (saturation_changed(r, values, kDrive) || saturation_changed(r, values, kCompensation) ||
      saturation_changed(r, values, kGain)) {
    // Negative drive gives nothing back. With 12 dB of drive, compensation 0.5 and gain 0 dB, the
    // output gain is -6 dB, about 0.5.
    const double given_back = std::max(values[kDrive], 0.0) * values[kCompensation];
    r.output_gain = static_cast<float>(math::pow(10.0, (values[kGain] - given_back) / 20.0));
  }
  // Must come last: the tests above compare against the previous values. Bias, shape and mix are
  // also read from here during processing.
  std::copy(values.begin(), values.end(), r.last.begin());
}

std::array<float, 2> saturation_process_frame(SaturationUnit& unit, float left,
                                              float right) noexcept {
  SaturationRecord& r = *unit.record;
  const float drive = r.drive_gain;
  const float bias = static_cast<float>(r.last[kBias]);
  const float shape = static_cast<float>(r.last[kShape]);
  const float offset = r.bias_offset;
  const float mix = static_cast<float>(r.last[kMix]);
  const auto curve = [&](float z) noexcept {
    return saturation_curve(z, drive, bias, shape) - offset;
  };
  const std::array<float, 2> in = {left, right};
  std::array<float, 2> out{};
  for (std::size_t ch = 0; ch < 2; ++ch) {
    float y = oversampler_process(r.oversamplers[ch], in[ch], curve);
    // Clearing the state while the cut is off means it starts from zero when switched on, not from
    // an old level. Otherwise the state is a low-pass whose output is subtracted from the signal.
    if (r.low_cut_coefficient == 0.0f) {
      r.low_cut_state[ch] = 0.0f;
    } else {
      r.low_cut_state[ch] =
          saturation_flush(r.low_cut_state[ch] + r.low_cut_coefficient * (y - r.low_cut_state[ch]));
      y -= r.low_cut_state[ch];
    }
    r.high_cut_state[ch] = saturation_flush(r.high_cut_state[ch] +
                                            r.high_cut_coefficient * (y - r.high_cut_state[ch]));
    const float wet = r.high_cut_state[ch];
    // The index stays below 42: it wraps at the end of every frame.
    float& slot = r.dry[ch][r.dry_index];
    // Reading the slot before overwriting it makes the delay exactly the length of the ring.
    const float dry = slot;
    slot = in[ch];
    // The end points bypass the blend, so they are free of its rounding. The wet chain has still
    // run, which keeps its state current at a mix of 0.
    if (mix == 0.0f) {
      out[ch] = dry;
    } else if (mix == 1.0f) {
      out[ch] = wet * r.output_gain;
    } else {
      out[ch] = dry + mix * (wet * r.output_gain - dry);
    }
  }
  r.dry_index = r.dry_index + 1 == kOversamplerLatencyFrames ? 0 : r.dry_index + 1;
  return out;
}

void saturation_process_block(SaturationUnit& unit, float* interleaved,
                              std::size_t frames) noexcept {
  SaturationRecord& r = *unit.record;
  // The block path sizes its scratch line for this tap count, so any other length goes frame by
  // frame.
  if (r.oversamplers[0].taps.size() != kKaiserLowpassTaps ||
      r.oversamplers[1].taps.size() != kKaiserLowpassTaps) {
    for (std::size_t f = 0; f < frames; ++f) {
      const std::array<float, 2> y =
          saturation_process_frame(unit, interleaved[2 * f], interleaved[2 * f + 1]);
      interleaved[2 * f] = y[0];
      interleaved[2 * f + 1] = y[1];
    }
    return;
  }
  const float drive = r.drive_gain;
  const float bias = static_cast<float>(r.last[kBias]);
  const float shape = static_cast<float>(r.last[kShape]);
  const float offset = r.bias_offset;
  const float mix = static_cast<float>(r.last[kMix]);
  const auto curve = [&](float z) noexcept {
    return saturation_curve(z, drive, bias, shape) - offset;
  };
  // A stretch of frames per channel: the chain up to the decimation frame by
  // frame, then its low-pass over the stretch four frames a step, then the
  // cuts and the mix frame by frame. The channels share nothing but the dry
  // index, which moves once per frame.
  constexpr std::size_t kStretch = 64;
  // The carried history is two samples short of a full window, and each frame adds two, so frame f
  // filters the samples from 2f up to 2f + kKaiserLowpassTaps.
  constexpr std::size_t kHistory = kKaiserLowpassTaps - 2;
  std::array<float, kHistory + 2 * kStretch> line;
  std::array<float, kStretch> wet;
  for (std::size_t at = 0; at < frames; at += kStretch) {
    const std::size_t count = std::min(kStretch, frames - at);
    float* x = interleaved + 2 * at;
    for (std::size_t ch = 0; ch < 2; ++ch) {
      Oversampler& oversampler = r.oversamplers[ch];
      // Taken before the loop, since decimating moves the oversampler's history on.
      oversampler_history_tail(oversampler, std::span<float>(line.data(), kHistory));
      for (std::size_t f = 0; f < count; ++f) {
        std::array<float, 4> z = oversampler_up(oversampler, x[2 * f + ch]);
        for (float& sample : z) sample = curve(sample);
        oversampler_decimate(oversampler, z);
        oversampler_history_tail(oversampler, std::span<float>(line.data() + kHistory + 2 * f, 2));
      }
      oversampler_lowpass_block(oversampler.taps,
                                std::span<const float>(line.data(), kHistory + 2 * count),
                                std::span<float>(wet.data(), count));
      // A local copy lets each channel walk the ring from the same starting slot.
      std::uint64_t dry_index = r.dry_index;
      for (std::size_t f = 0; f < count; ++f) {
        float y = wet[f];
        if (r.low_cut_coefficient == 0.0f) {
          r.low_cut_state[ch] = 0.0f;
        } else {
          r.low_cut_state[ch] = saturation_flush(r.low_cut_state[ch] +
                                                 r.low_cut_coefficient * (y - r.low_cut_state[ch]));
          y -= r.low_cut_state[ch];
        }
        r.high_cut_state[ch] = saturation_flush(
            r.high_cut_state[ch] + r.high_cut_coefficient * (y - r.high_cut_state[ch]));
        const float shaped = r.high_cut_state[ch];
        float& slot = r.dry[ch][dry_index];
        const float dry = slot;
        // The samples in x are still the raw input here, because the output is written in place
        // only after this store.
        slot = x[2 * f + ch];
        float out;
        if (mix == 0.0f) {
          out = dry;
        } else if (mix == 1.0f) {
          out = shaped * r.output_gain;
        } else {
          out = dry + mix * (shaped * r.output_gain - dry);
        }
        x[2 * f + ch] = out;
        dry_index = dry_index + 1 == kOversamplerLatencyFrames ? 0 : dry_index + 1;
      }
    }
    // Brings the shared index to where both local copies ended. A full stretch can pass the end of
    // the ring more than once, so it wraps step by step: 64 frames from slot 0 end at slot 22.
    for (std::size_t f = 0; f < count; ++f) {
      r.dry_index = r.dry_index + 1 == kOversamplerLatencyFrames ? 0 : r.dry_index + 1;
    }
  }
}

void saturation_reset(SaturationUnit& unit) noexcept {
  SaturationRecord& r = *unit.record;
  for (Oversampler& oversampler : r.oversamplers) oversampler_reset(oversampler);
  for (auto& dry : r.dry) dry.fill(0.0f);
  r.low_cut_state = {};
  r.high_cut_state = {};
  r.dry_index = 0;
}

// True only when every stored sample is zero, including the whole dry ring, so input still in the
// delay keeps the unit active. The negated comparisons make NaN count as active.
bool saturation_is_quiescent(const SaturationUnit& unit) noexcept {
  const SaturationRecord& r = *unit.record;
  for (std::size_t ch = 0; ch < 2; ++ch) {
    if (!oversampler_is_quiescent(r.oversamplers[ch])) return false;
    for (const float x : r.dry[ch]) {
      if (!(x == 0.0f)) return false;
    }
    if (!(r.low_cut_state[ch] == 0.0f) || !(r.high_cut_state[ch] == 0.0f)) return false;
  }
  return true;
}

}  // namespace veltrane::fx
