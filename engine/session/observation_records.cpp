/*
 * Decides when two targets mean the same observation, comparing their documents through
 * same_sound_document, and turns a target's kind and data into the voice to probe.
 */
#include "engine/session/observation_records.hpp"

#include "core/sound/sealed_sound_document.hpp"

namespace veltrane::engine {

bool same_sound_document(const sound::SealedSoundDocument* a,
                         const sound::SealedSoundDocument* b) noexcept {
  if (a == b) return true;
  // Two absent documents already matched above, so a null here means only one side has a document.
  if (a == nullptr || b == nullptr) return false;
  return a->patch().get() == b->patch().get() && a->effects() == b->effects();
}

bool operator==(const ObservationTarget& a, const ObservationTarget& b) noexcept {
  return a.kind == b.kind && a.data == b.data && a.taps == b.taps && a.track == b.track &&
         a.key == b.key && same_sound_document(a.document.get(), b.document.get());
}

synth::VoiceProbe observation_voice(const ObservationTarget& target) noexcept {
  switch (target.kind) {
    case 1:
      // The cast keeps the low byte only: data 258 becomes slot 2.
      return synth::VoiceProbe{synth::VoiceProbe::Slot{static_cast<std::uint8_t>(target.data)}};
    case 2:
      return synth::VoiceProbe{synth::VoiceProbe::Identified{target.data}};
    default:
      return synth::VoiceProbe{};
  }
}

ObservationSnapshot idle_observation_snapshot() { return ObservationSnapshot{}; }

}  // namespace veltrane::engine
