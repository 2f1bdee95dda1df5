// The voice envelope law: one four-stage amplitude envelope in the binary32
// or the binary64 form that a program chooses. Voices, the envelope node and
// the instrument models all step it here.
#pragma once

#include <variant>

#include "core/synth/nodes/envelope/adsr.hpp"

namespace veltrane::synth {

struct VoiceEnvelopeLaw {
  std::variant<AdsrEnvelope, AccurateAdsrEnvelope> form;

  bool is_binary64() const noexcept { return form.index() == 1; }
};

// One frame of the binary32 law, the one step voices, the envelope node and
// the instrument models share: advances the stage machine and returns the
// level clamped to 0..=1.
float adsr_envelope_step(AdsrEnvelope& envelope) noexcept;

// A law at `sample_rate` (not finite: 48000; 8000 at least), Idle at level 0.
VoiceEnvelopeLaw build_envelope_law(float sample_rate, const AdsrConfig& settings, bool binary64);

// New coefficients for the law's own form and rate; level and stage stay.
void set_envelope_settings(VoiceEnvelopeLaw& law, const AdsrConfig& settings) noexcept;

// Everything of `source` into `destination`, which must have the same form:
// a program fixes the form of every voice it builds.
void copy_envelope_law(VoiceEnvelopeLaw& destination, const VoiceEnvelopeLaw& source);

// One output frame: advances the stage machine and returns the level clamped
// to 0..=1.
float envelope_next(VoiceEnvelopeLaw& law) noexcept;

// A note start: Attack from the current level, so a retrigger rises from
// wherever the envelope is.
void envelope_enter_attack(VoiceEnvelopeLaw& law) noexcept;
// A gate release: Release unless the envelope is Idle.
void envelope_enter_release(VoiceEnvelopeLaw& law) noexcept;
// Idle at level 0 at once.
void envelope_reset(VoiceEnvelopeLaw& law) noexcept;

EnvelopeStage envelope_stage(const VoiceEnvelopeLaw& law) noexcept;
// The running level in the law's own precision, widened.
double envelope_level(const VoiceEnvelopeLaw& law) noexcept;

}  // namespace veltrane::synth
