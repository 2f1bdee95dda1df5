/*
 * Turns each new note into a tuned frequency and a semitone offset, then delivers one frequency
 * per sample. A voice built for monophonic play also holds a follower that moves an offset,
 * counted from the pitch where the glide began, towards the new note. precise_pitch_for_note sets
 * that glide up and deliver_precise_pitch steps it, so the note must be taken before its samples
 * are asked for. The settled flag tells both whether the pitch comes from the glide or straight
 * from the note's own frequency and detune.
 */
#include "core/synth/performance/pitch_delivery.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/math/math.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "core/synth/performance/signal_smoother.hpp"

namespace veltrane::synth {
namespace {

constexpr double kDefaultReferenceHz = 440.0;
constexpr double kLowestHz = 0.000001;
constexpr double kHighestHz = 1000000.0;
constexpr double kTransposeLimit = 96.0;

struct FollowerTuning {
  SlewMode mode;
  float rise;
  float fall;
};

// A glide that is off still keeps the follower tuned to the default linear
// rates, so that switching it on later needs no special case.
FollowerTuning follower_tuning(const Glide& glide) {
  if (const auto* linear = std::get_if<Glide::Linear>(&glide.law)) {
    return {SlewMode::Linear, linear->rise_semitones_per_second, linear->fall_semitones_per_second};
  }
  if (const auto* exponential = std::get_if<Glide::Exponential>(&glide.law)) {
    return {SlewMode::Exponential, exponential->rise_ms, exponential->fall_ms};
  }
  return {SlewMode::Linear, 24.0f, 36.0f};
}

bool glide_is_off(const Glide& glide) { return std::holds_alternative<Glide::Off>(glide.law); }

// Whether the follower takes its target at once instead of gliding.
bool glide_jumps(const GlideTopology& glide) {
  return glide_is_off(glide.config.glide) ||
         (glide.config.glide_application == GlideApplication::OverlapOnly && !glide.overlapping);
}

// f * 2^(semitones / 12), exactly f for no offset.
double transposed(double hz, double semitones) {
  return semitones == 0.0 ? hz : hz * math::exp2(semitones / 12.0);
}

}  // namespace

PitchDelivery new_pitch_delivery(float sample_rate, const PlayMode& play_mode) noexcept {
  PitchDelivery delivery;
  const auto* mono = std::get_if<PlayMode::Monophonic>(&play_mode.mode);
  if (mono == nullptr) return delivery;
  GlideTopology glide;
  // An invalid glide discards the whole mono configuration, so the other choices fall back to the
  // defaults along with it.
  glide.config = glide_is_valid(mono->config.glide) ? mono->config : default_mono_config();
  const FollowerTuning tuning = follower_tuning(glide.config.glide);
  glide.follower = rise_fall_follower_new(sample_rate, tuning.mode, tuning.rise, tuning.fall, 0.0f);
  delivery.glide = glide;
  return delivery;
}

bool pitch_delivery_set_mono(PitchDelivery& delivery, const MonoConfig& config) noexcept {
  // Checked before anything is written, so a refused configuration leaves follower and config in
  // agreement. The retune keeps the follower's value: a glide under way goes on from its present
  // offset at the new rates, or lands on the next step if the new glide is off.
  if (!delivery.glide || !glide_is_valid(config.glide)) return false;
  const FollowerTuning tuning = follower_tuning(config.glide);
  rise_fall_follower_retune(delivery.glide->follower, tuning.mode, tuning.rise, tuning.fall, 0.0f);
  delivery.glide->config = config;
  return true;
}

std::uint8_t precise_pitch_for_note(PitchDelivery& delivery, std::uint8_t key, double reference_hz,
                                    double transpose, bool overlapping) noexcept {
  const double f =
      std::isfinite(reference_hz) && reference_hz >= kLowestHz && reference_hz <= kHighestHz
          ? reference_hz
          : kDefaultReferenceHz;
  const double t =
      std::isfinite(transpose) ? std::clamp(transpose, -kTransposeLimit, kTransposeLimit) : 0.0;
  if (delivery.glide) {
    GlideTopology& glide = *delivery.glide;
    // Must be read before the fields below are overwritten, since it is the pitch of the previous
    // note. A glide caught halfway from 440 to 880 Hz, at offset 6, gives about 622 Hz, and the
    // next glide starts there without a jump. Bend and master offset are left out because delivery
    // adds them afresh.
    const double sounding = glide.settled ? transposed(delivery.reference_hz, delivery.transpose)
                                          : transposed(glide.base_hz, glide.current_offset);
    glide.overlapping = overlapping;
    const double target_hz = transposed(f, t);
    const bool starts_glide =
        glide.has_note && !glide_is_off(glide.config.glide) &&
        (overlapping || glide.config.glide_application == GlideApplication::Always);
    if (starts_glide) {
      // The follower restarts at 0 because offsets count from the sounding pitch. From 440 to 880
      // Hz the target is 12 * log1p(1) / ln 2 = 12; to 110 Hz, beyond an octave, it is 12 *
      // log2(0.25) = -24.
      glide.base_hz = sounding;
      // Within an octave either way log1p keeps the small intervals exact.
      glide.target_offset =
          target_hz >= 0.5 * sounding && target_hz <= 2.0 * sounding
              ? 12.0 * math::log1p((target_hz - sounding) / sounding) / std::numbers::ln2
              : 12.0 * math::log2(target_hz / sounding);
      glide.settled = glide.target_offset == 0.0;
    } else {
      glide.base_hz = target_hz;
      glide.target_offset = 0.0;
      glide.settled = true;
    }
    glide.current_offset = 0.0;
    rise_fall_follower_set(glide.follower, 0.0);
    glide.has_note = true;
  }
  delivery.reference_hz = f;
  delivery.transpose = t;
  const std::uint8_t limited = std::min<std::uint8_t>(key, 127);
  delivery.note = static_cast<double>(limited) + t;
  return limited;
}

FollowerStep step_mono_glide(GlideTopology& glide) noexcept {
  return rise_fall_follower_next(glide.follower, glide.target_offset, false, false,
                                 glide_jumps(glide));
}

double deliver_precise_pitch(PitchDelivery& delivery, double bend, double master_offset) noexcept {
  if (!std::isfinite(bend)) bend = 0.0;
  if (!std::isfinite(master_offset)) master_offset = 0.0;
  bool gliding = false;
  if (delivery.glide) {
    GlideTopology& glide = *delivery.glide;
    // Stepped ahead of the cache test below, so the early return cannot hold the glide back.
    glide.current_offset = step_mono_glide(glide).value;
    if (glide_is_off(glide.config.glide)) {
      glide.settled = true;
    } else {
      glide.settled = base::bits_of(glide.target_offset) == base::bits_of(glide.current_offset) ||
                      glide_jumps(glide);
    }
    gliding = !glide.settled;
  }
  // A finished glide switches to the note's own frequency, which drops the rounding of the
  // logarithm and power: after gliding from 440 to 880 Hz without detune, the base is 880 itself,
  // not 440 raised by 12 semitones.
  const double from_hz = gliding ? delivery.glide->base_hz : delivery.reference_hz;
  const double first = gliding ? delivery.glide->current_offset : delivery.transpose;
  const double offset = precise_pitch_offset_sum(first, bend, master_offset);
  // Comparing bits lets the all-ones start value, a NaN, act as a plain marker: the frequency here
  // is finite, so the first call has to compute.
  if (base::bits_of(from_hz) == base::bits_of(delivery.cached_base) &&
      base::bits_of(offset) == base::bits_of(delivery.cached_offset)) {
    return delivery.last_hz;
  }
  delivery.cached_base = from_hz;
  delivery.cached_offset = offset;
  const double hz =
      offset == 0.0 || !std::isfinite(offset) ? from_hz : from_hz * math::exp2(offset / 12.0);
  delivery.last_hz = base::clamp_propagating_nan(hz, kLowestHz, kHighestHz);
  return delivery.last_hz;
}

void pitch_delivery_copy_from(PitchDelivery& destination, const PitchDelivery& source) {
  // Whether a glide is present is settled when the delivery is built, so a mismatch means the two
  // came from different play modes.
  if (destination.glide.has_value() != source.glide.has_value()) {
    base::internal_error(
        "internal error: entered unreachable code: one pitch topology owns the cold checkpoint "
        "shape");
  }
  destination = source;
}

}  // namespace veltrane::synth
