/*
 * Runs the four-stage envelope as one-pole moves towards a target per stage, in a binary32 form
 * and a binary64 form held in one variant. The entry functions write the stage and leave the level
 * alone, and the next step then moves from wherever the level is. Each step moves first and tests
 * for the end of its stage afterwards, so a stage change takes effect in the following sample. The
 * binary64 form also carries a rounding compensation, which has to be zeroed whenever the level is
 * assigned rather than summed.
 */
#include "core/synth/nodes/envelope/envelope_law.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {
float adsr_envelope_step(AdsrEnvelope& e) noexcept {
  const float sustain = e.settings.sustain;
  switch (e.stage) {
    case EnvelopeStage::Attack:
      // The target lies above 1 because a one-pole move only approaches its target. Aiming at 1.3
      // crosses 1 after finitely many steps, when the remaining distance has shrunk from 1.3 to
      // 0.3.
      e.level += (1.3f - e.level) * e.attack;
      if (e.level >= 1.0f) {
        e.level = 1.0f;
        e.stage = EnvelopeStage::Decay;
        return 1.0f;
      }
      break;
    case EnvelopeStage::Decay:
      // Aiming 0.001 below the sustain level makes the move cross it, which is what ends the
      // stage. The level may stop slightly under sustain, and the Sustain stage then pulls it
      // back.
      e.level += ((sustain - 0.001f) - e.level) * e.decay;
      if (sustain >= e.level) e.stage = EnvelopeStage::Sustain;
      break;
    case EnvelopeStage::Sustain:
      e.level += (sustain - e.level) * e.decay;
      break;
    case EnvelopeStage::Release:
      e.level += (-0.0001f - e.level) * e.release;
      // The slightly negative target lets the level fall through this threshold, where it is set
      // to exactly 0 and the envelope goes Idle.
      if (e.level <= 0.0001f) {
        e.level = 0.0f;
        e.stage = EnvelopeStage::Idle;
        return 0.0f;
      }
      break;
    case EnvelopeStage::Idle:
      break;
  }
  return std::clamp(e.level, 0.0f, 1.0f);
}

namespace {

// A compensated one-pole step: the rounding error of each sum is carried into
// the next, so long stages do not drift from their exponential.
void step_towards(AccurateAdsrEnvelope& e, double target, double coefficient) noexcept {
  const double increment = (target - e.level) * coefficient - e.compensation;
  const double next = e.level + increment;
  // What the addition really added, less what was meant, is the error that the next increment
  // subtracts.
  e.compensation = (next - e.level) - increment;
  e.level = next;
}

float next_binary64(AccurateAdsrEnvelope& e) noexcept {
  const double sustain = e.settings.sustain;
  switch (e.stage) {
    case EnvelopeStage::Attack:
      step_towards(e, 1.3, e.attack);
      if (e.level >= 1.0) {
        e.level = 1.0;
        e.compensation = 0.0;
        e.stage = EnvelopeStage::Decay;
        return 1.0f;
      }
      break;
    case EnvelopeStage::Decay: {
      const double before = e.level;
      step_towards(e, sustain - 0.001, e.decay);
      if (sustain >= e.level) {
        // The level snaps to sustain only when it came from above. If sustain was raised from 0.4
        // to 0.8 while the level was 0.5, the stage changes but the level stays, and Sustain
        // glides up without a jump.
        if (before >= sustain) {
          e.level = sustain;
          e.compensation = 0.0;
        }
        e.stage = EnvelopeStage::Sustain;
      }
      break;
    }
    case EnvelopeStage::Sustain:
      step_towards(e, sustain, e.sustain);
      break;
    case EnvelopeStage::Release:
      step_towards(e, -0.0001, e.release);
      // This form runs on down to 0 itself, whereas the binary32 step stops at 0.0001.
      if (e.level <= 0.0) {
        e.level = 0.0;
        e.compensation = 0.0;
        e.stage = EnvelopeStage::Idle;
        return 0.0f;
      }
      break;
    case EnvelopeStage::Idle:
      break;
  }
  return static_cast<float>(std::clamp(e.level, 0.0, 1.0));
}

}  // namespace

VoiceEnvelopeLaw build_envelope_law(float sample_rate, const AdsrConfig& settings, bool binary64) {
  if (!binary64) return VoiceEnvelopeLaw{prepare_adsr_envelope_at_rate(sample_rate, settings)};
  AccurateAdsrEnvelope accurate;
  accurate.sample_rate =
      !std::isfinite(sample_rate) ? 48000.0 : std::max(static_cast<double>(sample_rate), 8000.0);
  adsr_set_config_ms(accurate, settings);
  return VoiceEnvelopeLaw{accurate};
}

void set_envelope_settings(VoiceEnvelopeLaw& law, const AdsrConfig& settings) noexcept {
  if (auto* binary32 = std::get_if<AdsrEnvelope>(&law.form)) {
    AdsrConfig sanitised = settings;
    prepare_adsr_envelope(*binary32, sanitised);
  } else {
    adsr_set_config_ms(std::get<AccurateAdsrEnvelope>(law.form), settings);
  }
}

void copy_envelope_law(VoiceEnvelopeLaw& destination, const VoiceEnvelopeLaw& source) {
  // Assigning a variant of the other form would silently switch the destination's precision, so
  // the forms are compared before anything is copied.
  base::ensure(destination.form.index() == source.form.index(),
               "internal error: entered unreachable code: checkpoint envelope law is bound by its "
               "Program");
  destination.form = source.form;
}

float envelope_next(VoiceEnvelopeLaw& law) noexcept {
  if (auto* binary32 = std::get_if<AdsrEnvelope>(&law.form)) return adsr_envelope_step(*binary32);
  return next_binary64(*std::get_if<AccurateAdsrEnvelope>(&law.form));
}

void envelope_enter_attack(VoiceEnvelopeLaw& law) noexcept {
  std::visit([](auto& e) { e.stage = EnvelopeStage::Attack; }, law.form);
}

void envelope_enter_release(VoiceEnvelopeLaw& law) noexcept {
  std::visit(
      [](auto& e) {
        // An Idle envelope stays Idle, so a gate falling after the release has finished does not
        // restart it.
        if (e.stage != EnvelopeStage::Idle) e.stage = EnvelopeStage::Release;
      },
      law.form);
}

void envelope_reset(VoiceEnvelopeLaw& law) noexcept {
  if (auto* binary32 = std::get_if<AdsrEnvelope>(&law.form)) {
    binary32->level = 0.0f;
    binary32->stage = EnvelopeStage::Idle;
  } else {
    auto& accurate = *std::get_if<AccurateAdsrEnvelope>(&law.form);
    accurate.level = 0.0;
    accurate.compensation = 0.0;
    accurate.stage = EnvelopeStage::Idle;
  }
}

EnvelopeStage envelope_stage(const VoiceEnvelopeLaw& law) noexcept {
  return std::visit([](const auto& e) { return e.stage; }, law.form);
}

double envelope_level(const VoiceEnvelopeLaw& law) noexcept {
  return std::visit([](const auto& e) { return static_cast<double>(e.level); }, law.form);
}

}  // namespace veltrane::synth
