/*
 * Turns refusals into the sentences shown to the user. A refusal travels as a small value and gets
 * its words only when text() is called; some are fixed here, while routing and clock range errors
 * borrow the wording of the modules that own those rules.
 */
#include "engine/service/engine_refusal.hpp"

#include "core/synth/musical_clock/musical_clock.hpp"
#include "engine/session/musical_time.hpp"

namespace veltrane::engine {

// Design 7 with the refusal "too large" gives "Design 7 refused: too large. Previous audio design
// remains active.", so the refusal should bring no full stop of its own.
std::string design_refused_text(std::uint64_t design, std::string_view refusal) {
  std::string text = "Design ";
  text += std::to_string(design);
  text += " refused: ";
  text += refusal;
  text += ". Previous audio design remains active.";
  return text;
}

std::string EngineRefusal::text() const {
  using enum EngineRefusalKind;
  switch (kind) {
    case RequestIdentitiesExhausted:
      return std::string(kRequestIdentitiesExhaustedText);
    case AudioInUse:
      return "Stop audio before changing MIDI routing";
    case SessionInTransition:
      return "Wait for the audio session to finish opening or closing";
    case ReplayActive:
      return "Stop performance replay before changing its clock";
    case ClockChangePending:
      return std::string(kClockChangePendingText);
    case MidiChannelOutOfRange:
      return midi_routing_error_text({MidiRoutingErrorKind::ChannelOutOfRange});
    case MpeMembersOutOfRange:
      return midi_routing_error_text({MidiRoutingErrorKind::MpeMembersOutOfRange, lower, upper});
    case PositionOutOfRange:
      return std::string(
          synth::musical_clock_error_text(synth::MusicalClockError::PositionOutOfRange));
    case TempoOutOfRange:
      return std::string(
          synth::musical_clock_error_text(synth::MusicalClockError::TempoOutOfRange));
  }
  // Reached only by a value outside the enumeration.
  return {};
}

}  // namespace veltrane::engine
