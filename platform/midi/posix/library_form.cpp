#include "platform/midi/library_form.hpp"

namespace veltrane::midi_port::form {

RtMidi::Api input_api() noexcept { return RtMidi::LINUX_ALSA; }

std::string_view unavailable_text() noexcept {
  return "MIDI input is unavailable because the ALSA sequencer could not be opened.";
}

// The sequencer is asked each time: making its client is how the listing
// learns that there is none.
bool lists_no_ports() noexcept { return false; }

// The sequencer's reports read as they are.
std::string open_failure_text(std::string readable, unsigned) { return readable; }

}  // namespace veltrane::midi_port::form
