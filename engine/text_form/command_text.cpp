/*
 * Writes engine commands and their parts as structured text, and uses that same text to compare
 * commands. Each write_text overload visits a variant or opens a record, then hands nested values
 * to further overloads or to write_record, with the TextWriter as the only shared state.
 * engine_commands_equal runs two commands through this path with float capture on, and
 * timed_command_lists_equal builds on it. Anything left out of the text is therefore also left out
 * of the comparison. The last functions build engine commands from raw MIDI bytes.
 */
#include "engine/text_form/command_text.hpp"

#include <variant>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"
#include "core/midi/midi_message_fields.hpp"
#include "core/synth/engine/commands/command_fields.hpp"
#include "engine/text_form/record_text.hpp"
#include "engine/text_form/settings_text.hpp"

namespace veltrane::engine {

namespace command_text_detail {

// Name(n) for the identities that are plain numbers in the engine.
void write_wrapped(TextWriter& out, std::string_view name, std::uint64_t value) {
  // The name keeps identities with equal numbers apart: NoteId 3 and HoldGroup 3 give different
  // text.
  out.open_wrapper(name);
  out.unsigned_integer(value);
  out.close_wrapper();
}

// An absent value is written as an explicit none, so the field it belongs to still appears.
// write_value runs only for a present value and gets it already unwrapped; it writes the content,
// while the opening and closing stay here.
template <class T>
void write_optional(TextWriter& out, const std::optional<T>& value, auto&& write_value) {
  if (!value) {
    out.none();
    return;
  }
  out.open_some();
  write_value(*value);
  out.close_some();
}

// Writes fields only: the caller must have opened a record and must close it afterwards. Among the
// direct float fields detune_cents comes before velocity, which also fixes their order in a
// captured float list.
void write_note_start_fields(TextWriter& out, const synth::NoteStart& start) {
  out.field("id");
  write_wrapped(out, "NoteId", start.id);
  out.field("pitch");
  out.integer(start.pitch);
  out.field("detune_cents");
  out.f32(start.detune_cents);
  out.field("velocity");
  out.f32(start.velocity);
  out.field("expression");
  write_text(out, start.expression);
}

// Expression and ChannelExpression events have the same two fields, so the record name passed in
// is all that tells them apart in the text and in a comparison.
void write_id_and_expression(TextWriter& out, std::string_view name, synth::NoteId id,
                             const synth::Expression& value) {
  out.open_record(name);
  out.field("id");
  write_wrapped(out, "NoteId", id);
  out.field("value");
  write_text(out, value);
  out.close_record();
}

}  // namespace command_text_detail

using command_text_detail::write_wrapped;

// Adds no wrapper of its own; the MidiInputMessage overload puts Channel around it.
void write_text(TextWriter& out, const midi::MidiChannelMessage& message) {
  std::visit([&](const auto& m) { write_record(out, m); }, message.message);
}

void write_text(TextWriter& out, midi::MidiRealtime message) {
  switch (message) {
    case midi::MidiRealtime::TimingClock:
      return out.name("TimingClock");
    case midi::MidiRealtime::Start:
      return out.name("Start");
    case midi::MidiRealtime::Continue:
      return out.name("Continue");
    case midi::MidiRealtime::Stop:
      return out.name("Stop");
    case midi::MidiRealtime::ActiveSensing:
      return out.name("ActiveSensing");
    case midi::MidiRealtime::Reset:
      return out.name("Reset");
  }
  // Reached only by a value outside the listed enumerators, since each case returns.
  base::internal_error("realtime message is one of six");
}

void write_text(TextWriter& out, const midi::MidiInputMessage& event) {
  // Song position has no wrapper, unlike the other two alternatives, because write_record already
  // gives it a record of its own. This visit has no catch-all branch, so a new alternative needs
  // its own branch here before it compiles.
  std::visit(base::Overloaded{
                 [&](const midi::MidiChannelMessage& m) {
                   out.open_wrapper("Channel");
                   write_text(out, m);
                   out.close_wrapper();
                 },
                 [&](midi::MidiRealtime m) {
                   out.open_wrapper("Realtime");
                   write_text(out, m);
                   out.close_wrapper();
                 },
                 [&](const midi::MidiSongPosition& m) { write_record(out, m); },
             },
             event.event);
}

void write_text(TextWriter& out, const synth::Expression& expression) {
  write_record(out, expression);
}

void write_text(TextWriter& out, const synth::NoteStart& start) {
  out.open_record("NoteStart");
  command_text_detail::write_note_start_fields(out, start);
  out.close_record();
}

void write_text(TextWriter& out, const synth::IdentifiedNoteEvent& event) {
  using E = synth::IdentifiedNoteEvent;
  std::visit(base::Overloaded{
                 [&](const E::On& e) {
                   // The wrapper names the event and the NoteStart record sits inside it.
                   // OnChannel below needs a record instead, because it carries a channel beside
                   // the start.
                   out.open_wrapper("On");
                   write_text(out, e.start);
                   out.close_wrapper();
                 },
                 [&](const E::Off& e) {
                   out.open_wrapper("Off");
                   write_wrapped(out, "NoteId", e.id);
                   out.close_wrapper();
                 },
                 [&](const E::Expression& e) {
                   command_text_detail::write_id_and_expression(out, "Expression", e.id, e.value);
                 },
                 [&](const E::OnChannel& e) {
                   out.open_record("OnChannel");
                   out.field("start");
                   write_text(out, e.start);
                   out.field("channel");
                   write_text(out, e.channel);
                   out.close_record();
                 },
                 [&](const E::ChannelExpression& e) {
                   command_text_detail::write_id_and_expression(out, "ChannelExpression", e.id,
                                                                e.value);
                 },
                 [&](const E::KeyUp& e) {
                   out.open_record("KeyUp");
                   out.field("id");
                   write_wrapped(out, "NoteId", e.id);
                   out.field("hold");
                   // A key released without a hold group writes none here; one held by group 3
                   // writes HoldGroup 3 inside the optional form. The two releases thus never
                   // compare equal.
                   command_text_detail::write_optional(out, e.hold, [&](synth::HoldGroup group) {
                     write_wrapped(out, "HoldGroup", group);
                   });
                   out.close_record();
                 },
                 [&](const E::LiftHold& e) {
                   out.open_wrapper("LiftHold");
                   write_wrapped(out, "HoldGroup", e.group);
                   out.close_wrapper();
                 },
             },
             event.event);
}

void write_text(TextWriter& out, const synth::NoteCommand& command) {
  using C = synth::NoteCommand;
  std::visit(base::Overloaded{
                 [&](const synth::IdentifiedNoteEvent& c) {
                   // Without this wrapper the identified events would appear directly beside the
                   // plain NoteOn and NoteOff commands, and the text would no longer show which
                   // family a command belongs to.
                   out.open_wrapper("Identified");
                   write_text(out, c);
                   out.close_wrapper();
                 },
                 [&](const C::NoteOn& c) { write_record(out, c); },
                 [&](const C::NoteOff& c) { write_record(out, c); },
                 [&](const C::SustainPedal& c) { write_record(out, c); },
                 [&](const C::AllNotesOff&) { out.name("AllNotesOff"); },
                 [&](const C::AllSoundOff&) { out.name("AllSoundOff"); },
             },
             command.command);
}

void write_text(TextWriter& out, const synth::TransportCommand& command) {
  using T = synth::TransportCommand;
  std::visit(base::Overloaded{
                 [&](const T::Play&) { out.name("Play"); },
                 [&](const T::Stop&) { out.name("Stop"); },
                 [&](const T::Seek& c) { write_record(out, c); },
                 [&](const T::SetLoop& c) {
                   out.open_record("SetLoop");
                   out.field("region");
                   // The region field is written even when there is no loop, so SetLoop without a
                   // region stays distinct from SetLoop with one.
                   command_text_detail::write_optional(
                       out, c.region,
                       [&](const synth::LoopRegion& region) { write_record(out, region); });
                   out.close_record();
                 },
             },
             command.command);
}

void write_text(TextWriter& out, const synth::MusicalTime& time) { write_record(out, time); }

void write_text(TextWriter& out, const synth::EffectBus& bus) {
  std::visit(base::Overloaded{
                 [&](const synth::EffectBus::Master&) { out.name("Master"); },
                 [&](const synth::EffectBus::Track& b) { write_wrapped(out, "Track", b.track); },
             },
             bus.bus);
}

void write_text(TextWriter& out, const fx::EffectParameterKey& key) {
  out.open_record("EffectParameterKey");
  out.field("node");
  write_wrapped(out, "EffectNodeId", key.node);
  out.field("parameter");
  // Written by name, not by number, so two parameters differ in the text only if
  // effect_parameter_name gives them different names.
  out.name(fx::effect_parameter_name(key.parameter));
  out.close_record();
}

void write_text(TextWriter& out, const synth::ParameterKey& key) {
  out.open_record("ParameterKey");
  out.field("node");
  write_wrapped(out, "NodeId", key.node);
  out.field("parameter");
  // write_parameter_debug fills a string, not the TextWriter, so the parameter goes through a
  // local and is handed over as finished text. A number inside that string is compared as text,
  // not as a captured float.
  std::string parameter;
  synth::write_parameter_debug(key.parameter, parameter);
  out.raw(parameter);
  out.close_record();
}

void write_text(TextWriter& out, const synth::EngineCommand& command) {
  namespace c = synth::engine_command;
  std::visit(base::Overloaded{
                 [&](const c::Nop&) { out.name("Nop"); },
                 [&](const synth::TransportCommand& m) {
                   out.open_wrapper("Transport");
                   write_text(out, m);
                   out.close_wrapper();
                 },
                 [&](const synth::MusicalTime& m) {
                   out.open_wrapper("MusicalTime");
                   write_text(out, m);
                   out.close_wrapper();
                 },
                 [&](const auto& m) { write_record(out, m); },
             },
             command);
}

void write_text(TextWriter& out, synth::RenderQuality quality) {
  switch (quality) {
    case synth::RenderQuality::X1:
      return out.name("X1");
    case synth::RenderQuality::X2:
      return out.name("X2");
    case synth::RenderQuality::X4:
      return out.name("X4");
  }
  // A quality added to the enumeration needs a case above, or writing it ends here.
  base::internal_error("render quality is one of three");
}

void write_text(TextWriter& out, const MidiRouting& routing) {
  switch (routing.mode) {
    case MidiRoutingMode::Disabled:
      return out.name("Disabled");
    case MidiRoutingMode::OneChannel:
      // Only first is used in this mode, and neither number when disabled. Two OneChannel routings
      // that differ just in second give the same text.
      return write_wrapped(out, "Channel", routing.first);
    case MidiRoutingMode::Mpe:
      out.open_record("Mpe");
      out.field("lower");
      out.integer(routing.first);
      out.field("upper");
      out.integer(routing.second);
      return out.close_record();
  }
  base::internal_error("MIDI routing mode is one of three");
}

void write_text(TextWriter& out, const synth::VoiceProbe& voice) {
  using V = synth::VoiceProbe;
  std::visit(base::Overloaded{
                 [&](const V::Newest&) { out.name("Newest"); },
                 [&](const V::Slot& v) { write_wrapped(out, "Slot", v.index); },
                 [&](const V::Identified& v) {
                   // Two layers: Identified names the way the voice is chosen, NoteId the kind of
                   // number. Slot needs just one, as its index is a plain number.
                   out.open_wrapper("Identified");
                   write_wrapped(out, "NoteId", v.id);
                   out.close_wrapper();
                 },
             },
             voice.probe);
}

void write_text(TextWriter& out, const synth::ProbeRequest& request) {
  using P = synth::ProbeTarget;
  out.open_record("ProbeRequest");
  out.field("voice");
  write_text(out, request.voice);
  out.field("taps");
  out.open_list();
  // Empty targets are written too, so an element's place in the list is its tap index. A request
  // whose only tap is at index 2 starts with two none elements before the filled one.
  for (const P& target : request.targets) {
    out.element();
    std::visit(base::Overloaded{
                   [&](const P::NodeOutput& t) {
                     out.open_some();
                     out.open_record("Output");
                     out.field("node");
                     write_wrapped(out, "NodeId", t.node);
                     out.field("port");
                     out.integer(t.port);
                     out.close_record();
                     out.close_some();
                   },
                   [&](const P::Parameter& t) {
                     out.open_some();
                     out.open_wrapper("Parameter");
                     write_text(out, t.key);
                     out.close_wrapper();
                     out.close_some();
                   },
                   [&](const P::None&) { out.none(); },
               },
               target.target);
  }
  out.close_list();
  out.close_record();
}

// Two identified On events that differ only in velocity, 0.5 against 0.25, produce equal texts
// because both floats became marks; the captured lists then differ at index 1, after detune_cents,
// and the result is false. Different command types already differ in the text.
bool engine_commands_equal(const synth::EngineCommand& a, const synth::EngineCommand& b) {
  // Both are written in the equality mode: the same shape with every float
  // replaced by a mark, then the floats compared by value.
  std::vector<double> floats_a;
  std::vector<double> floats_b;
  // The writers keep pointers to the two vectors, which are declared first and so outlive them.
  // Capturing has to be switched on before anything is written, or earlier floats would end up in
  // the text.
  TextWriter writer_a;
  TextWriter writer_b;
  writer_a.capture_floats(&floats_a);
  writer_b.capture_floats(&floats_b);
  write_text(writer_a, a);
  write_text(writer_b, b);
  // The size check also keeps the loop below from reading past the end of floats_b.
  if (writer_a.text() != writer_b.text() || floats_a.size() != floats_b.size()) return false;
  for (std::size_t i = 0; i < floats_a.size(); ++i) {
    // Comparison by value makes 0.0 and -0.0 equal, while a NaN equals nothing, so a command
    // holding a captured NaN is not even equal to itself.
    if (!(floats_a[i] == floats_b[i])) return false;
  }
  return true;
}

// Compares position by position: the same entries in another sequence are not equal, and two empty
// lists are.
bool timed_command_lists_equal(std::span<const TimedEngineCommand> a,
                               std::span<const TimedEngineCommand> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The two cheap fields come first, so commands are written out as text only for entries whose
    // frame and order already agree.
    if (a[i].frame != b[i].frame || a[i].order != b[i].order) return false;
    if (!engine_commands_equal(a[i].command, b[i].command)) return false;
  }
  return true;
}

std::vector<TimedEngineCommand> copy_timed_command_list(std::span<const TimedEngineCommand> list) {
  // The braces take the iterator range, copying each element, so the result does not depend on the
  // memory behind the span.
  return {list.begin(), list.end()};
}

synth::EngineCommand midi_bytes_to_engine_command(std::uint8_t status, std::uint8_t first,
                                                  std::uint8_t second) {
  const std::array<std::uint8_t, 3> bytes{status, first, second};
  // Program change and channel pressure carry one data byte.
  const std::uint8_t kind = status >> 4;
  // Status 0xC5 has kind 0xC, so two bytes go to the decoder and second is ignored; status 0x95
  // has kind 9 and uses all three.
  const std::size_t length = (kind == 0xC || kind == 0xD) ? 2 : 3;
  const auto message =
      midi::midi_channel_message_from_status(std::span<const std::uint8_t>(bytes.data(), length));
  // Callers must pass bytes that form a channel message; there is no error result. The dereference
  // below relies on internal_error not returning.
  if (!message) base::internal_error("fixture MIDI bytes decode to a channel message");
  return synth::engine_command::Midi{0, midi::MidiInputMessage{*message}};
}

std::array<synth::EngineCommand, 3> fixture_midi_commands(
    const std::array<RawMidiMessage, 3>& messages) {
  std::array<synth::EngineCommand, 3> commands;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // Each message keeps its index, and the first undecodable one ends the whole conversion in
    // internal_error.
    commands[i] = midi_bytes_to_engine_command(messages[i][0], messages[i][1], messages[i][2]);
  }
  return commands;
}

}  // namespace veltrane::engine
