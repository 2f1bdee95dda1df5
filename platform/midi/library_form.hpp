// What the MIDI input differs in from one system to the other: the library's
// input API, the sentence for a system without MIDI input, and the user's
// sentences for the library's reports when a port does not open.
#pragma once

#include <RtMidi.h>

#include <string>
#include <string_view>

namespace veltrane::midi_port::form {

// The library's input API on this system.
RtMidi::Api input_api() noexcept;

// Said when the library cannot make a client at all.
std::string_view unavailable_text() noexcept;

// True when the system lists no input port now, so that no client is made:
// the library would print a warning of its own for that.
bool lists_no_ports() noexcept;

// The sentence the user reads for the library's report `readable` (already
// stripped of the library's function name) when port `index` did not open.
std::string open_failure_text(std::string readable, unsigned index);

}  // namespace veltrane::midi_port::form
