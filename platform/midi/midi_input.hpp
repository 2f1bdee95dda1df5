// MIDI input ports of the operating system (the ALSA sequencer on Linux,
// WinMM on Windows, through RtMidi): listing them and opening one with a callback that receives
// each short message with a microsecond timestamp since the port was opened. System Exclusive,
// timing clock, MIDI time code and active sensing never reach the callback. Nothing else knows
// RtMidi exists.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace veltrane::midi_port {

struct MidiInputPortListing {
  // What identifies the port: the sequencer address "client:port" on Linux,
  // the device number on Windows.
  std::string id;
  std::string name;
};

// Runs on the library's input thread: it must not block or allocate.
using MidiInputCallback = void (*)(void* context, std::uint64_t timestamp_microseconds,
                                   std::span<const std::uint8_t> bytes) noexcept;

// An open input port. Closing (or destroying) it stops the library's input
// thread, so the callback is not called once `close` has returned.
class MidiInputPort {
 public:
  struct State;
  explicit MidiInputPort(std::unique_ptr<State> state) noexcept;
  MidiInputPort(MidiInputPort&&) noexcept;
  MidiInputPort& operator=(MidiInputPort&&) noexcept;
  ~MidiInputPort();

  void close() noexcept;
  // Warnings the library raised while the port was open, oldest first.
  std::vector<std::string> take_warnings();

 private:
  std::unique_ptr<State> state_;
};

// The input ports in the library's order, or the library's text.
tl::expected<std::vector<MidiInputPortListing>, std::string> list_midi_input_ports();

// Opens the listed port whose id is `id`; `context` is passed to every call
// of `callback` and must outlive the port. Fails with the library's text (on
// Windows the sentence for the WinMM step that failed, such as "could not
// create Windows MM MIDI input port (MMSYSERR_ALLOCATED)" for a device that
// another program holds), or "no MIDI input port with id ..." when no listed
// port has that id.
tl::expected<MidiInputPort, std::string> open_midi_input_port(std::string_view id,
                                                              MidiInputCallback callback,
                                                              void* context);

// Splits a port name as the library reports it: "name client:port" on Linux,
// "name number" on Windows (the library appends the device number).
MidiInputPortListing split_midi_port_name(std::string_view reported);

}  // namespace veltrane::midi_port
