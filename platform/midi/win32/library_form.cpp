#include "platform/midi/library_form.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

namespace veltrane::midi_port::form {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The library reports a failed midiInOpen without its result; asking the
// system again tells a device that another program holds from other faults.
bool device_in_use(unsigned index) noexcept {
  HMIDIIN probe = nullptr;
  const MMRESULT result = midiInOpen(&probe, index, 0, 0, CALLBACK_NULL);
  if (result == MMSYSERR_NOERROR) {
    midiInClose(probe);
    return false;
  }
  return result == MMSYSERR_ALLOCATED;
}

}  // namespace

RtMidi::Api input_api() noexcept { return RtMidi::WINDOWS_MM; }

// Making a WinMM client needs no service; this is said only when the library
// itself refuses.
std::string_view unavailable_text() noexcept {
  return "MIDI input is unavailable because Windows MM MIDI input could not be opened.";
}

bool lists_no_ports() noexcept { return midiInGetNumDevs() == 0; }

// The library's reports name its own steps ("error creating ...", "error
// starting ... (PrepareHeader)"); the user reads what could not be done.
std::string open_failure_text(std::string readable, unsigned index) {
  if (contains(readable, "rror creating Windows MM MIDI input port")) {
    return device_in_use(index) ? "could not create Windows MM MIDI input port (MMSYSERR_ALLOCATED)"
                                : "could not create Windows MM MIDI input port";
  }
  if (contains(readable, "(PrepareHeader)")) {
    return "could not initialize Windows MM MIDI input port (PrepareHeader)";
  }
  if (contains(readable, "(AddBuffer)")) {
    return "could not initialize Windows MM MIDI input port (AddBuffer)";
  }
  if (contains(readable, "rror starting Windows MM MIDI input port")) {
    return "could not start Windows MM MIDI input port";
  }
  if (contains(readable, "argument (") || contains(readable, "o MIDI input sources found")) {
    return "invalid port";
  }
  return readable;
}

}  // namespace veltrane::midi_port::form
