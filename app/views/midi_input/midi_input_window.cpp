/*
 * Draws the MIDI input window and queues the user's requests as actions. The routing form edits a
 * draft, which `midi_routing_request` turns into a payload and `midi_routing_refusal` checks
 * before it can be applied. The rest shows the status in `MidiWindowView` and offers port choice,
 * connecting and disconnecting. Draft and chosen port belong to the caller and persist between
 * frames, while the view is read only. What is applied or connected is therefore read from the
 * status, never from the draft.
 */
#include "app/views/midi_input/midi_input_window.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/views/common/view_text.hpp"
#include "app/views/common/view_window.hpp"
#include "engine/session/musical_time.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/settings_row.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/controls.hpp"

namespace veltrane::app {
namespace {

// These sentences are themselves the keys handed to `view_text`, so rewording one also changes
// what is looked up.
constexpr std::string_view kRoutingNotice =
    "Stop audio to change routing. Apply, start audio, then Connect.";
constexpr std::string_view kChannelHint =
    "Global wheel, pressure, CC74 and pedal; bend \u00b12 semitones.";
constexpr std::string_view kMpeHint =
    "Both 0: wait for device configuration. Two active zones: at most 14 members total. Manager "
    "bend \u00b12, member bend \u00b148; device RPN can change ranges.";
constexpr std::string_view kSharingNote =
    "Computer keyboard and both MPE zones share eight voices. Window focus loss releases only "
    "computer keys. Panic disconnects MIDI. Packet timestamps retain their connection timing; "
    "audible latency also includes device and DSP delay.";

// Converts the request to the engine's type, so that the form is checked by the engine's own
// rules.
engine::MidiRouting routing_of(const MidiRoutingPayload& request) {
  return engine::midi_routing_from_bytes({request.mode, request.first, request.second});
}

// `text` with "{name}" replaced by `value`.
std::string filled(std::string_view text, std::string_view name, std::string_view value) {
  std::string out(text);
  std::string field("{");
  field.append(name);
  field.append("}");
  // Replaces the first occurrence; text without the field comes back unchanged. "Applied:
  // {config}" with the value "Disabled" becomes "Applied: Disabled".
  if (const std::size_t at = out.find(field); at != std::string::npos) {
    out.replace(at, field.size(), value);
  }
  return out;
}

ui::Response button(ui::Ui& ui, std::string_view text) {
  kit::KitButton button;
  button.label = std::string(text);
  return kit::kit_button_show(ui, button);
}

void text_line(ui::Ui& ui, std::string_view text) {
  view_label_show(ui, text, kit::kit_theme_for_ui(ui).text);
}

// A caption and a whole-number drag field within [min, max].
void count_field(ui::Ui& ui, kit::Language language, std::string_view caption,
                 std::string_view name, std::uint8_t& value, double min, double max,
                 FrameOutput& output) {
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    view_label_show(row, view_text(language, caption), kit::kit_theme_for_ui(row).text);
    // The drag field works on a double, so the byte is edited through a copy and written back
    // below.
    double shown = value;
    ui::DragValueOptions options;
    options.id = row.id().with(name);
    options.min = min;
    options.max = max;
    options.speed = 0.25;
    options.decimals = 0;
    const ui::Response response = ui::drag_value(row, shown, options);
    // A non-finite entry leaves the old value in place, since casting it to a byte would be
    // undefined. Otherwise the value is rounded and then clamped, so with a range of 1 to 16 an
    // entry of 16.7 rounds to 17 and is stored as 16.
    if (std::isfinite(shown)) {
      value = static_cast<std::uint8_t>(std::clamp(std::round(shown), min, max));
    }
    record_named_widget(output, name, response);
  });
}

}  // namespace

// Channels are stored from zero and shown from one: a first byte of 9 reads "Channel(10)". MPE
// member counts are shown as they are, for example "Mpe { lower: 7, upper: 7 }".
std::string applied_routing_text(const engine::MidiRouting& routing) {
  std::string text;
  switch (routing.mode) {
    case engine::MidiRoutingMode::OneChannel:
      text.assign("Channel(");
      text.append(std::to_string(unsigned{routing.first} + 1));
      text.append(")");
      return text;
    case engine::MidiRoutingMode::Mpe:
      text.assign("Mpe { lower: ");
      text.append(std::to_string(unsigned{routing.first}));
      text.append(", upper: ");
      text.append(std::to_string(unsigned{routing.second}));
      text.append(" }");
      return text;
    case engine::MidiRoutingMode::Disabled:
      break;
  }
  text.assign("Disabled");
  return text;
}

// Carries over the fields that belong to the chosen mode and zeroes the rest, so a channel left in
// the draft does not leak into an MPE request. A mode other than 1 or 2 becomes the disabled
// request.
MidiRoutingPayload midi_routing_request(const MidiRoutingDraft& draft) {
  switch (draft.mode) {
    case 1:
      // Turns channel 1 to 16 into 0 to 15, so channel 10 gives {1, 9, 0}. Zero is kept at zero,
      // because subtracting one would wrap to 255 in the cast.
      return {1, static_cast<std::uint8_t>(draft.channel == 0 ? 0 : draft.channel - 1), 0};
    case 2:
      return {2, draft.lower, draft.upper};
    default:
      return {0, 0, 0};
  }
}

// Returns the reason the draft cannot be applied, or nothing if it can. The channel range is
// tested first with its own message: channel 17 gives a first byte of 16 and is refused before the
// engine's check.
std::optional<std::string> midi_routing_refusal(const MidiRoutingDraft& draft) {
  const MidiRoutingPayload request = midi_routing_request(draft);
  if (request.mode == 1 && request.first > 15) {
    return std::string("MIDI channel must be between 1 and 16");
  }
  auto checked = engine::check_midi_channel(routing_of(request));
  if (!checked) return std::move(checked.error());
  return std::nullopt;
}

std::string midi_delay_ms_text(std::uint64_t delay_us) {
  char ms[32];
  // Three decimals keep the full microsecond resolution: 1250 becomes "1.250". The buffer has room
  // even for the largest 64-bit delay, which needs 21 characters.
  std::snprintf(ms, sizeof ms, "%.3f", static_cast<double>(delay_us) / 1000.0);
  return ms;
}

// Connecting needs running audio, no replay, a routing that is enabled and a port that is still
// listed. It is the applied routing from the status that counts, so a draft that was never applied
// does not enable the button. An empty or vanished port id matches no entry.
bool midi_connect_enabled(const MidiWindowView& view, const std::string& port) {
  if (!view.audio_running || view.replaying) return false;
  if (!engine::midi_routing_enabled(view.status.routing)) return false;
  return std::any_of(view.status.ports.begin(), view.status.ports.end(),
                     [&](const engine::MidiPortInfo& info) { return info.id == port; });
}

void draw_midi_routing_form(ui::Ui& ui, kit::Language language, MidiRoutingDraft& draft,
                            bool enabled, FrameOutput& output) {
  ui::Context& context = ui.ctx();
  // Greys the whole form; the matching `end_disabled` is the last statement, and the apply button
  // nests a second pair inside. The calls must stay balanced, or later widgets would inherit the
  // disabled state.
  context.begin_disabled(!enabled);
  // Three selectable labels side by side, each a third of the row.
  constexpr std::array<std::string_view, 3> kModes{"Disabled", "Single channel", "MPE"};
  const float height = ui.style()->spacing.interact_size.y;
  const ui::Rect line = ui.allocate({ui.max_rect().width(), height});
  const float third = line.width() / static_cast<float>(kModes.size());
  // The index is the mode number that `midi_routing_request` switches on, so the order of `kModes`
  // is fixed. With a row 300 wide, the cells span 0 to 96, 100 to 196 and 200 to 296.
  for (std::uint8_t mode = 0; mode < kModes.size(); ++mode) {
    const ui::Rect cell{{line.min.x + third * mode, line.min.y},
                        {line.min.x + third * (mode + 1) - 4.0f, line.max.y}};
    ui.scope(ui.id().with("midi-mode").with(mode), cell, [&](ui::Ui& option) {
      const ui::Response response = ui::selectable_value(option, option.id(), draft.mode, mode,
                                                         view_text(language, kModes[mode]));
      std::string name("midi-mode:");
      name.append(std::to_string(unsigned{mode}));
      record_named_widget_owned(output, std::move(name), response);
    });
  }
  const ui::Color32 text = kit::kit_theme_for_ui(ui).text;
  if (draft.mode == 1) {
    count_field(ui, language, "Channel", "midi-channel", draft.channel, 1.0, 16.0, output);
    view_label_show(ui, view_text(language, kChannelHint), text);
  } else if (draft.mode == 2) {
    count_field(ui, language, "Lower members", "midi-lower", draft.lower, 0.0, 15.0, output);
    count_field(ui, language, "Upper members", "midi-upper", draft.upper, 0.0, 15.0, output);
    view_label_show(ui, view_text(language, kMpeHint), text);
  }
  // Computed after the fields are drawn, so the message and the button already reflect edits made
  // in this frame.
  const std::optional<std::string> refusal = midi_routing_refusal(draft);
  if (refusal) view_label_show(ui, *refusal, kMidiRefusalColour);
  context.begin_disabled(refusal.has_value());
  const ui::Response apply = button(ui, view_text(language, "Apply routing"));
  context.end_disabled();
  // Repeats both conditions rather than relying on the disabled look alone, so a refused draft is
  // never queued.
  if (apply.clicked && enabled && !refusal) {
    output.actions.push_back(midi_routing_action(midi_routing_request(draft)));
  }
  record_named_widget(output, "midi-apply", apply);
  context.end_disabled();
}

void draw_midi_connect_row(ui::Ui& ui, const MidiWindowView& view, const std::string& port,
                           kit::Language language, FrameOutput& output) {
  ui::Context& context = ui.ctx();
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    // Evaluated once, so the button's look and the click test cannot disagree.
    const bool can_connect = midi_connect_enabled(view, port);
    context.begin_disabled(!can_connect);
    const ui::Response connect = button(row, view_text(language, "Connect"));
    context.end_disabled();
    if (connect.clicked && can_connect) {
      output.actions.push_back(
          midi_request_action(MidiRequestPayload{MidiRequestPayload::Request::Connect, port}));
    }
    record_named_widget(output, "midi-connect", connect);
    // Disconnecting depends on nothing but an existing connection, so it remains possible after
    // audio stops or during a replay.
    const bool connected = view.status.connected_port.has_value();
    context.begin_disabled(!connected);
    const ui::Response disconnect = button(row, view_text(language, "Disconnect"));
    context.end_disabled();
    if (disconnect.clicked && connected) {
      output.actions.push_back(
          midi_request_action(MidiRequestPayload{MidiRequestPayload::Request::Disconnect, {}}));
    }
    record_named_widget(output, "midi-disconnect", disconnect);
  });
}

void draw_midi_input_body(ui::Ui& ui, kit::Language language, const MidiWindowView& view,
                          MidiRoutingDraft& draft, std::string& port, FrameOutput& output) {
  text_line(ui, view_text(language, kRoutingNotice));
  // Routing can be edited while audio is neither running nor pending. Connecting needs running
  // audio, hence the order that the notice above gives: apply, start audio, connect.
  draw_midi_routing_form(ui, language, draft, !view.audio_running && !view.audio_pending, output);
  kit::kit_separator_show(ui);
  text_line(ui, filled(view_text(language, "Applied: {config}"), "config",
                       applied_routing_text(view.status.routing)));
  const ui::Response refresh = button(ui, view_text(language, "Refresh ports"));
  if (refresh.clicked) {
    output.actions.push_back(
        midi_request_action(MidiRequestPayload{MidiRequestPayload::Request::Refresh, {}}));
  }
  record_named_widget(output, "midi-refresh", refresh);

  // The prompt stays when the remembered port is not in the current list, for instance after it
  // was unplugged. `port` keeps its id, so the choice shows again if that port returns.
  std::string_view chosen = view_text(language, "Choose a MIDI port");
  for (const engine::MidiPortInfo& info : view.status.ports) {
    if (info.id == port) chosen = info.name;
  }
  const ui::Id combo = ui::Id::make("midi-port");
  const ui::Response ports = ui::combo_box(ui, combo, chosen, 200.0f, [&](ui::Ui& list) {
    for (const engine::MidiPortInfo& info : view.status.ports) {
      // Ports are told apart by id and shown by name, so two ports with the same name remain
      // separate entries.
      const ui::Response entry =
          ui::selectable_value(list, combo.with(info.id), port, info.id, info.name);
      std::string name("midi-port:");
      name.append(info.id);
      record_named_widget_owned(output, std::move(name), entry);
    }
  });
  record_named_widget(output, "midi-port", ports);
  // Drawn after the combo box so that a port chosen in this frame already counts for the Connect
  // button.
  draw_midi_connect_row(ui, view, port, language, output);

  if (view.status.connected_port) {
    text_line(ui, filled(view_text(language, "Connected: {port}"), "port",
                         view.status.connected_port->name));
  }
  // The delay is optional: without a measurement the line is left out, while a measured zero is
  // shown as "0.000".
  if (view.status.scheduling_delay_us) {
    text_line(ui, filled(view_text(language, "MIDI scheduling delay: {ms} ms"), "ms",
                         midi_delay_ms_text(*view.status.scheduling_delay_us)));
  }
  if (view.status.release_pending) {
    text_line(ui, view_text(language, "Releasing previous input before reconnection"));
  }
  // The status text is shown as it comes, without a catalogue lookup.
  if (!view.status.status.empty()) text_line(ui, view.status.status);
  text_line(ui, view_text(language, kSharingNote));
}

void draw_midi_input_window(ui::Context& context, bool& open, kit::Language language,
                            const MidiWindowView& view, MidiRoutingDraft& draft, std::string& port,
                            FrameOutput& output) {
  // A closed window draws nothing and records no widget; draft and port keep their values for the
  // next opening.
  if (!open) return;
  const ui::Response window = view_window_show(
      context, "midi-input-window", view_text(language, "midi.title"), {440.0f, 560.0f}, open,
      [&](ui::Ui& body) { draw_midi_input_body(body, language, view, draft, port, output); });
  record_named_widget(output, "midi-input-window", window);
}

}  // namespace veltrane::app
