// The "MIDI / MPE input" window: how incoming MIDI is routed (off, one
// channel, or MPE zones), the port list with Refresh, Connect and
// Disconnect, and what the engine reports of its MIDI input. Every change
// is queued as an app action; the window changes nothing itself.
#pragma once

#include <optional>
#include <string>

#include "app/state/app_action.hpp"
#include "app/state/shell/frame_output.hpp"
#include "app/state/shell/view_state.hpp"
#include "engine/session/midi_records.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

inline constexpr ui::Color32 kMidiRefusalColour = ui::Color32::opaque(0xff, 0x80, 0x80);

// What the window reads of the frame.
struct MidiWindowView {
  bool audio_running = false;
  // A start or stop is under way.
  bool audio_pending = false;
  bool replaying = false;
  engine::MidiInputStatus status;
};

// "Disabled", "Channel(N)" with the channel number 1 to 16, or
// "Mpe { lower: L, upper: U }".
std::string applied_routing_text(const engine::MidiRouting& routing);
// The request the draft makes: one channel by its 0-based index.
MidiRoutingPayload midi_routing_request(const MidiRoutingDraft& draft);
// Why the draft's request would be refused, if it would.
std::optional<std::string> midi_routing_refusal(const MidiRoutingDraft& draft);
// A scheduling delay in milliseconds with three decimals: 1500 µs reads
// "1.500".
std::string midi_delay_ms_text(std::uint64_t delay_us);
// Whether Connect may be pressed with `port` chosen.
bool midi_connect_enabled(const MidiWindowView& view, const std::string& port);

// The mode choice, the channel or member fields with their hints, the
// refusal and "Apply routing" ("midi-apply"), all disabled unless `enabled`.
void draw_midi_routing_form(ui::Ui& ui, kit::Language language, MidiRoutingDraft& draft,
                            bool enabled, FrameOutput& output);
// "Connect" ("midi-connect") and "Disconnect" ("midi-disconnect").
void draw_midi_connect_row(ui::Ui& ui, const MidiWindowView& view, const std::string& port,
                           kit::Language language, FrameOutput& output);
// The window's body, top to bottom.
void draw_midi_input_body(ui::Ui& ui, kit::Language language, const MidiWindowView& view,
                          MidiRoutingDraft& draft, std::string& port, FrameOutput& output);
// The window "midi-input-window", 440 wide, while `open`.
void draw_midi_input_window(ui::Context& context, bool& open, kit::Language language,
                            const MidiWindowView& view, MidiRoutingDraft& draft, std::string& port,
                            FrameOutput& output);

}  // namespace veltrane::app
