/*
 * Turns the detected pitch of a stereo input into up to three synthesized octave voices and adds
 * them equally to both channels. Each frame measures the level, steps the pitch detector, updates
 * the lock when an analysis arrives, then moves the glide, envelope and phase that drive the
 * voices. One phase serves all voices, which keeps them aligned. Updates cache coefficients
 * derived from the settings, so the frame code mostly adds and multiplies; the rate must be set
 * before the first update.
 */
#include "core/fx/units/octave/octave_synth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/internal_error.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

enum OctaveValue : std::size_t {
  kDry,
  kDownOne,
  kDownTwo,
  kUp,
  kSubColor,
  kUpperColor,
  kSubCutHz,
  kVoiceCutoffHz,
  kTrackingLow,
  kTrackingHigh,
  kConfidence,
  kFloorDb,
  kAttackMs,
  kReleaseMs,
  kGlideMs,
};

// Taken in place of a value that is not a finite number.
constexpr std::array<double, kOctaveValueCount> kOctaveFallbacks = {
    1, 0.55, 0.2, 0, 0.28, 0.38, 18, 2400, 27, 350, 0.88, -48, 8, 100, 14};

constexpr double kOctaveTwoPi = 6.283185307179586;
constexpr double kOctaveSemitone = 1.059463094359;

float octave_flush(float value) noexcept {
  return std::fpclassify(value) == FP_SUBNORMAL ? 0.0f : value;
}

// Gives the step of a one-pole follower that covers about 63 percent of a jump in ms milliseconds.
// 8 ms at 48000 gives about 0.0026 per frame. Zero, negative and NaN times give 1, which jumps at
// once.
double octave_time_coefficient(double ms, double rate) noexcept {
  if (!(ms > 0)) return 1.0;
  return 1.0 - math::exp(-1000.0 / (ms * rate));
}

// The polynomials in e are sin(3x) and sin(5x), so the third and fifth harmonics come from one
// sine call. At color 1 they have amplitudes 0.25 and 0.1.
double octave_waveform(double phase, double frequency, double color, double rate) noexcept {
  const double e = math::sin(kOctaveTwoPi * phase);
  const double e2 = e * e;
  const double e3 = e2 * e;
  // The fifth harmonic fades out as it nears half the sample rate, where it would alias. At 48000
  // it is whole up to a voice frequency of 3840 Hz and gone from 4416 Hz.
  const double fade = std::clamp((0.46 - 5 * frequency / rate) / 0.06, 0.0, 1.0);
  return e + color * (0.25 * (3 * e - 4 * e3) + 0.1 * fade * (16 * e3 * e2 - 20 * e3 + 5 * e));
}

}  // namespace

OctaveSynth octave_synth_new(float sample_rate, std::span<const double> values) {
  if (values.size() != kOctaveValueCount) base::internal_error("octave descriptor shape");
  OctaveSynth unit;
  unit.detector = pitch_detector_new(sample_rate);
  unit.rate = sample_rate;
  unit.power_coefficient = 1.0 - math::exp(-1000.0 / (22.0 * double{sample_rate}));
  // NaN equals nothing, so the update that follows sees all values as changed and computes each
  // coefficient once.
  unit.values.fill(std::numeric_limits<double>::quiet_NaN());
  octave_synth_update(unit, values);
  return unit;
}

void octave_synth_update(OctaveSynth& unit, std::span<const double> values) noexcept {
  if (values.size() != kOctaveValueCount) return;
  std::array<double, kOctaveValueCount> next;
  for (std::size_t i = 0; i < kOctaveValueCount; ++i) {
    next[i] = std::isfinite(values[i]) ? values[i] : kOctaveFallbacks[i];
  }
  // Exact comparison; the NaN of a fresh unit differs from everything.
  const auto changed = [&](std::size_t i) { return !(next[i] == unit.values[i]); };
  const double rate = unit.rate;
  // Two equal stages in series follow in process, each tuned to 0.644 of the cut. Each passes
  // about 0.707 of the power at the cut, so the pair passes about half. A cut of 0 gives the
  // coefficient 0, which turns the stage off.
  if (changed(kSubCutHz)) {
    unit.sub_cut_coefficient =
        static_cast<float>(1.0 - math::exp(-kOctaveTwoPi * 0.644 * next[kSubCutHz] / rate));
  }
  if (changed(kVoiceCutoffHz)) {
    const double cutoff = std::min(next[kVoiceCutoffHz], 0.45 * rate);
    // This solves for the one-pole coefficient whose digital response is 3 dB down at the cutoff.
    // For 2400 Hz at 48000, z is about 0.0489 and the coefficient about 0.268.
    const double s = math::sin(3.141592653589793 * cutoff / rate);
    const double z = 2 * s * s;
    unit.voice_coefficient = static_cast<float>(std::sqrt((2 + z) * z) - z);
  }
  if (changed(kFloorDb)) unit.note_floor = math::pow(10.0, next[kFloorDb] / 20.0);
  if (changed(kAttackMs)) unit.attack_coefficient = octave_time_coefficient(next[kAttackMs], rate);
  if (changed(kReleaseMs)) {
    unit.release_coefficient = octave_time_coefficient(next[kReleaseMs], rate);
  }
  if (changed(kGlideMs)) {
    unit.glide_coefficient =
        next[kGlideMs] == 0 ? 1.0 : octave_time_coefficient(next[kGlideMs], rate);
  }
  unit.values = next;
}

std::array<float, 2> octave_synth_process_frame(OctaveSynth& unit, float left,
                                                float right) noexcept {
  // One NaN or infinity would stay in the recursive filters and running sums, so such a sample is
  // taken as silence.
  const float a = std::isfinite(left) ? left : 0.0f;
  const float b = std::isfinite(right) ? right : 0.0f;
  const auto& v = unit.values;

  const double power = std::max(double{a} * a, double{b} * b);
  unit.power += unit.power_coefficient * (power - unit.power);
  if (unit.power < 1e-20) unit.power = 0;
  // The mean square of a steady sine is half its squared peak, so the factor sqrt 2 turns the
  // level back into a peak: a sine of peak 0.5 reads about 0.5.
  const double level = std::sqrt(unit.power) * 1.4142135623730951;

  // The detector filters this pair in place, so it works on a copy and a and b stay intact for the
  // dry path.
  std::array<double, 2> pair = {a, b};
  const PitchResult result = pitch_detector_step(unit.detector, pair, v[kTrackingHigh]);

  if (result.kind != PitchResultKind::NoAnalysis) {
    const double w = result.frequency;
    // The range stays at least a semitone wide even if the limits cross: low 400 with high 350
    // accepts from about 330 Hz.
    const double lowest = std::min(v[kTrackingLow], v[kTrackingHigh] / kOctaveSemitone);
    const bool accepted = result.kind == PitchResultKind::Pitch && level >= unit.note_floor &&
                          result.score >= v[kConfidence] && w <= v[kTrackingHigh] && w >= lowest;
    if (accepted) {
      const double current = unit.frequency;
      // A new pitch must be seen twice before the lock moves. From no lock, 100 Hz is only
      // remembered; 102 Hz at the next analysis lies within 4.5 percent of it and becomes the
      // lock. A rejected analysis clears both memory and lock.
      const bool near_current = std::abs(current - w) < 0.045 * std::max(w, current);
      const bool near_last = unit.last_valid && std::abs(unit.last_frequency - w) <
                                                    0.045 * std::max(w, unit.last_frequency);
      if (near_current || near_last) {
        unit.frequency = static_cast<float>(w);
        unit.confidence = static_cast<float>(result.score);
      }
      unit.last_valid = true;
      unit.last_frequency = w;
      unit.last_score = result.score;
    } else {
      unit.last_valid = false;
      unit.frequency = 0;
      unit.confidence = 0;
    }
  }

  double target = 0;
  if (unit.frequency > 0) {
    // A note that starts from silence takes its pitch at once; gliding applies only while voices
    // sound. After the lock is lost, glided holds, so the release fades at the last pitch.
    if (unit.amplitude == 0) {
      unit.glided = unit.frequency;
    } else {
      unit.glided += unit.glide_coefficient * (unit.frequency - unit.glided);
    }
    target = level >= unit.note_floor ? level : 0.0;
  }
  const double rise = target > unit.amplitude ? unit.attack_coefficient : unit.release_coefficient;
  unit.amplitude += rise * (target - unit.amplitude);
  // Ending the fade at exact zero silences the voices, lets the next note start without a glide
  // and lets the unit become quiescent.
  if (target == 0 && unit.amplitude < 1e-7) unit.amplitude = 0;

  const double p = unit.phase;
  // The phase turns at a quarter of the pitch, and the voices read it at whole multiples 1, 2 and
  // 8, so wrapping at 1 causes no jump. For 200 Hz they run at 50, 100 and 400 Hz.
  unit.phase += unit.glided * 0.25 / double{unit.rate};
  if (unit.phase >= 1) unit.phase -= std::floor(unit.phase);

  const double rate = unit.rate;
  const double f = unit.glided;
  const auto voice = [&](double gain, double q, double frequency, double color) -> float {
    if (gain == 0 || unit.amplitude == 0) return 0.0f;
    return static_cast<float>(gain * unit.amplitude * octave_waveform(q, frequency, color, rate));
  };
  const float down_one = voice(v[kDownOne], 2 * p, f / 2, v[kSubColor]);
  const float down_two = voice(v[kDownTwo], p, f / 4, v[kSubColor]);
  const float up = voice(v[kUp], 8 * p, 2 * f, v[kUpperColor]);

  float sub = down_one + down_two;
  const float k = unit.sub_cut_coefficient;
  if (k == 0) {
    // The states are emptied while the cut is off, so no old value returns when it is turned on or
    // holds up the quiescence test.
    unit.sub_cut = {0, 0};
  } else {
    unit.sub_cut[0] = octave_flush(unit.sub_cut[0] + k * (sub - unit.sub_cut[0]));
    sub -= unit.sub_cut[0];
    unit.sub_cut[1] = octave_flush(unit.sub_cut[1] + k * (sub - unit.sub_cut[1]));
    sub -= unit.sub_cut[1];
  }
  unit.voice_low_pass = octave_flush(unit.voice_low_pass +
                                     unit.voice_coefficient * ((up + sub) - unit.voice_low_pass));
  const float wet = unit.voice_low_pass;

  // This returns the input bits as they are; adding a wet zero would turn -0 into +0.
  if (v[kDry] == 1 && wet == 0) return {a, b};
  const float dry = static_cast<float>(v[kDry]);
  return {a * dry + wet, b * dry + wet};
}

// Clears signal state only. Settings and their coefficients stay, so no update is needed before
// the next frame.
void octave_synth_reset(OctaveSynth& unit) noexcept {
  pitch_detector_reset(unit.detector);
  unit.last_valid = false;
  unit.last_frequency = 0;
  unit.last_score = 0;
  unit.frequency = 0;
  unit.confidence = 0;
  unit.power = 0;
  unit.glided = 0;
  unit.amplitude = 0;
  unit.phase = 0;
  unit.sub_cut = {0, 0};
  unit.voice_low_pass = 0;
}

bool octave_synth_is_quiescent(const OctaveSynth& unit) noexcept {
  return unit.sub_cut[0] == 0 && unit.sub_cut[1] == 0 && unit.voice_low_pass == 0 &&
         unit.amplitude == 0;
}

}  // namespace veltrane::fx
