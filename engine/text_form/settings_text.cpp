/*
 * Builds the text of instrument settings from three shapes: a bare name, a record of named fields,
 * or a wrapper around one value. Plain settings structs go to write_record, which takes the record
 * name and the fields from RecordFields and falls back to write_text for field types it has no
 * rule of its own for. Variants go through std::visit, where the chosen alternative decides the
 * shape. The InstrumentParams overload is the outermost and hands a modular change on to the
 * ModularParamChange overload. Everything is appended to the one TextWriter, so the order of calls
 * is the order of the text.
 */
#include "engine/text_form/settings_text.hpp"

#include <array>
#include <string_view>
#include <variant>

#include "core/base/overloaded.hpp"
#include "core/synth/instruments/settings/model_config_fields.hpp"
#include "engine/text_form/command_text.hpp"
#include "engine/text_form/record_text.hpp"
#include "engine/text_form/text_names.hpp"

namespace veltrane::engine {

namespace settings_text_detail {

// Writes a number inside its type name, so id 3 with the name MacroId reads MacroId(3).
void write_wrapped_id(TextWriter& out, std::string_view name, std::uint32_t value) {
  out.open_wrapper(name);
  out.unsigned_integer(value);
  out.close_wrapper();
}

// Puts the alternative's name around the text that write_text gives for T, so T needs a write_text
// overload. The close must follow the value, as the writer only appends.
template <class T>
void write_one_value(TextWriter& out, std::string_view name, const T& value) {
  out.open_wrapper(name);
  write_text(out, value);
  out.close_wrapper();
}

}  // namespace settings_text_detail

using settings_text_detail::write_one_value;

// Gives the same text as write_field gives a field of this type, since both look the name up with
// text_name.
void write_text(TextWriter& out, synth::GlobalControlId id) { out.name(text_name(id)); }

// An envelope nested in another record does not pass through here: write_field sends field records
// straight to write_record. A special case added to this overload would therefore not show in
// nested envelopes.
void write_text(TextWriter& out, const synth::AdsrConfig& envelope) { write_record(out, envelope); }

void write_text(TextWriter& out, const synth::VoiceConfig& voice) { write_record(out, voice); }

void write_text(TextWriter& out, const synth::TuningControls& tuning) { write_record(out, tuning); }

// Off has no values to show and is a bare name, while the other two laws are records. With no
// catch-all handler, a new law that none of these accepts stops the build.
void write_text(TextWriter& out, const synth::Glide& glide) {
  using G = synth::Glide;
  std::visit(base::Overloaded{
                 [&](const G::Off&) { out.name("Off"); },
                 [&](const G::Linear& g) { write_record(out, g); },
                 [&](const G::Exponential& g) { write_record(out, g); },
             },
             glide.law);
}

void write_text(TextWriter& out, const synth::MonoConfig& mono) { write_record(out, mono); }

void write_text(TextWriter& out, const synth::PlayMode& mode) {
  using P = synth::PlayMode;
  std::visit(base::Overloaded{
                 [&](const P::Polyphonic&) { out.name("Polyphonic"); },
                 [&](const P::Monophonic& m) {
                   // The settings appear as a field named config, unlike the Mono change below,
                   // which wraps the same type.
                   RecordText(out, "Monophonic").value("config", m.config).close();
                 },
             },
             mode.mode);
}

void write_text(TextWriter& out, const synth::GlobalControlState& state) {
  write_record(out, state);
}

void write_text(TextWriter& out, const synth::ModularParamChange& change) {
  // The three alternatives sent straight to write_record carry their own record name. The wrapped
  // ones need the outer name to show which change was made.
  std::visit(
      base::Overloaded{
          [&](const synth::ParameterChange& c) { write_record(out, c); },
          [&](const synth::ParameterChange64& c) { write_record(out, c); },
          [&](const synth::MacroChange& c) {
            // The id goes through a callback so that it keeps its MacroId wrapper instead of
            // reading as a bare number.
            RecordText(out, "Macro")
                .with("id", [&] { settings_text_detail::write_wrapped_id(out, "MacroId", c.id); })
                .f32("value", c.value)
                .close();
          },
          [&](const synth::MacroChange64& c) {
            // Kept apart from Macro in name as well as in width: f64 prints the shortest digits of
            // a double, f32 those of a float.
            RecordText(out, "Macro64")
                .with("id", [&] { settings_text_detail::write_wrapped_id(out, "MacroId", c.id); })
                .f64("value", c.value)
                .close();
          },
          [&](const synth::VoiceConfig& c) { write_one_value(out, "Voice", c); },
          [&](const synth::Expression& c) { write_one_value(out, "Expression", c); },
          [&](const synth::TuningControls& c) { write_one_value(out, "Tuning", c); },
          [&](const synth::MonoConfig& c) { write_one_value(out, "Mono", c); },
          [&](const synth::GlobalControlChange& c) { write_record(out, c); },
          [&](const synth::GlobalControlState& c) { write_one_value(out, "GlobalControls", c); },
      },
      change);
}

// OscConfig and FmOpConfig are not alternatives of InstrumentParams below; the other model
// settings are, and get their outer name there.
void write_text(TextWriter& out, const synth::OscConfig& osc) { write_record(out, osc); }

void write_text(TextWriter& out, const synth::SubtractiveConfig& config) {
  write_record(out, config);
}

void write_text(TextWriter& out, const synth::AdditiveConfig& config) { write_record(out, config); }

void write_text(TextWriter& out, const synth::FmOpConfig& op) { write_record(out, op); }

void write_text(TextWriter& out, const synth::FmConfig& config) { write_record(out, config); }

void write_text(TextWriter& out, const synth::PluckConfig& config) { write_record(out, config); }

void write_text(TextWriter& out, const synth::GuitarConfig& config) { write_record(out, config); }

void write_text(TextWriter& out, const synth::SamplerConfig& config) { write_record(out, config); }

void write_text(TextWriter& out, const synth::PianoConfig& config) { write_record(out, config); }

void write_text(TextWriter& out, const synth::GuitarStringConfig& config) {
  write_record(out, config);
}

// Names nest from the outside in, so a voice change reads Modular(Voice(...)) with the voice
// record innermost.
void write_text(TextWriter& out, const synth::InstrumentParams& params) {
  std::visit(
      base::Overloaded{
          [&](const synth::ModularParamChange& p) { write_one_value(out, "Modular", p); },
          [&](const synth::SubtractiveConfig& p) { write_one_value(out, "Subtractive", p); },
          [&](const synth::AdditiveConfig& p) { write_one_value(out, "Additive", p); },
          [&](const synth::FmConfig& p) { write_one_value(out, "Fm", p); },
          [&](const synth::PluckConfig& p) { write_one_value(out, "Pluck", p); },
          [&](const synth::GuitarConfig& p) { write_one_value(out, "Guitar", p); },
          [&](const synth::SamplerConfig& p) { write_one_value(out, "Sampler", p); },
          [&](const synth::PianoConfig& p) { write_one_value(out, "Piano", p); },
          [&](const synth::GuitarStringConfig& p) { write_one_value(out, "GuitarString", p); },
      },
      params);
}

}  // namespace veltrane::engine
