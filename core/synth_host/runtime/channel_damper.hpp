// The 96 fixed control slots of a session: five channel controls and one
// sustain switch for each of the 16 channels. Applying one stores its
// normalized value, records the slot, and acts on the channel's notes
// through the held-note table. Audio thread: nothing allocates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/synth/voice/note.hpp"
#include "core/synth_host/error.hpp"
#include "core/synth_host/host_state/channel_controls.hpp"
#include "core/synth_host/host_state/state.hpp"
#include "core/synth_host/runtime/held_notes.hpp"

namespace veltrane::synth_host {

// What a session remembers of one control slot.
struct ControlValueRecord {
  double plain = 0.0;
  double normalized = 0.0;
  bool touched = false;
  friend bool operator==(const ControlValueRecord&, const ControlValueRecord&) = default;
};

// The 16 normalized sustain values.
struct Damper {
  std::array<double, kHostChannels> values{};
};

Damper damper_from_pedals(const Pedals& pedals) noexcept;
double damper_value(const Damper& damper, std::uint8_t channel) noexcept;
// A value that is not finite or outside 0..=1 fails with "invalid normalized
// sustain state" and the old value stays.
HostStatus set_damper_value(Damper& damper, std::uint8_t channel, double value) noexcept;

struct SustainSwitch {
  bool down = false;
  double plain = 0.0;  // 1.0 down, 0.0 up
};
SustainSwitch sustain_switch(double normalized) noexcept;

std::optional<std::uint8_t> sustain_slot_channel(std::uint32_t slot) noexcept;
bool is_sustain_parameter_id(std::uint32_t id) noexcept;

// The default normalized value of channel control `index` (channel × 5 +
// control).
double channel_control_default(std::uint32_t index) noexcept;
// The plain value a normalized channel control stands for.
double channel_control_plain(ChannelControlKind kind, double normalized) noexcept;
synth::Expression channel_expression(const ChannelControls& controls,
                                     std::uint8_t channel) noexcept;

HostStatus apply_channel_control(ChannelControls& controls, HeldNoteTable& notes,
                                 ControlValueRecord& record, ChannelControlKind kind,
                                 std::uint8_t channel, double normalized,
                                 NoteCommandSink& sink) noexcept;
HostStatus apply_sustain_value(Damper& damper, HeldNoteTable& notes, ControlValueRecord& record,
                               std::uint8_t channel, double normalized,
                               NoteCommandSink& sink) noexcept;

// Frees the table and takes every channel's expression and pedal from the
// session's controls, sending nothing. Note identities keep counting from
// where they were, so none handed out before the reset is given again.
void held_notes_reset(HeldNoteTable& notes, const ChannelControls& controls,
                      const Damper& damper) noexcept;

}  // namespace veltrane::synth_host
