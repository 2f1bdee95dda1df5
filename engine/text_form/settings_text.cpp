#include "engine/text_form/settings_text.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/base/overloaded.hpp"
#include "core/base/record_fields.hpp"
#include "engine/text_form/command_text.hpp"
#include "engine/text_form/text_names.hpp"

namespace veltrane::engine {

namespace settings_text_detail {

template <class T>
inline constexpr bool kIsArray = false;
template <class T, std::size_t N>
inline constexpr bool kIsArray<std::array<T, N>> = true;

template <base::FieldRecord R>
void write_record(TextWriter& out, const R& record);

// A field's text follows from its type: floats in their shortest digits,
// integers, truth values, an enumeration by its name, an optional as None or
// Some(value), a fixed array as a list, a record by its fields, anything else
// by its own text form.
template <class T>
void write_field(TextWriter& out, const T& value) {
  if constexpr (std::is_same_v<T, float>) {
    out.f32(value);
  } else if constexpr (std::is_same_v<T, double>) {
    out.f64(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.boolean(value);
  } else if constexpr (std::is_enum_v<T>) {
    out.name(text_name(value));
  } else if constexpr (std::is_integral_v<T>) {
    out.integer(value);
  } else if constexpr (std::is_same_v<T, std::optional<double>>) {
    if (!value) return out.none();
    out.open_some();
    out.f64(*value);
    out.close_some();
  } else if constexpr (kIsArray<T>) {
    out.open_list();
    for (const auto& element : value) {
      out.element();
      write_field(out, element);
    }
    out.close_list();
  } else if constexpr (base::FieldRecord<T>) {
    write_record(out, value);
  } else {
    write_text(out, value);
  }
}

template <base::FieldRecord R>
void write_record(TextWriter& out, const R& record) {
  out.open_record(base::RecordFields<R>::kName);
  base::for_each_field<R>([&](const auto& field) {
    out.field(field.name);
    write_field(out, record.*field.member);
  });
  out.close_record();
}

void write_wrapped_id(TextWriter& out, std::string_view name, std::uint32_t value) {
  out.open_wrapper(name);
  out.unsigned_integer(value);
  out.close_wrapper();
}

template <class T>
void write_one_value(TextWriter& out, std::string_view name, const T& value) {
  out.open_wrapper(name);
  write_text(out, value);
  out.close_wrapper();
}

}  // namespace settings_text_detail

using settings_text_detail::write_one_value;

void write_text(TextWriter& out, synth::GlobalControlId id) { out.name(text_name(id)); }

void write_text(TextWriter& out, const synth::AdsrConfig& envelope) {
  settings_text_detail::write_record(out, envelope);
}

void write_text(TextWriter& out, const synth::VoiceConfig& voice) {
  settings_text_detail::write_record(out, voice);
}

void write_text(TextWriter& out, const synth::TuningControls& tuning) {
  settings_text_detail::write_record(out, tuning);
}

void write_text(TextWriter& out, const synth::Glide& glide) {
  using G = synth::Glide;
  std::visit(base::Overloaded{
                 [&](const G::Off&) { out.name("Off"); },
                 [&](const G::Linear& g) { settings_text_detail::write_record(out, g); },
                 [&](const G::Exponential& g) { settings_text_detail::write_record(out, g); },
             },
             glide.law);
}

void write_text(TextWriter& out, const synth::MonoConfig& mono) {
  settings_text_detail::write_record(out, mono);
}

void write_text(TextWriter& out, const synth::PlayMode& mode) {
  using P = synth::PlayMode;
  std::visit(base::Overloaded{
                 [&](const P::Polyphonic&) { out.name("Polyphonic"); },
                 [&](const P::Monophonic& m) {
                   RecordText(out, "Monophonic").value("config", m.config).close();
                 },
             },
             mode.mode);
}

void write_text(TextWriter& out, const synth::GlobalControlState& state) {
  const synth::GlobalControlState::Memory& memory = state.memory;
  RecordText(out, "GlobalControlState")
      .value("voice", state.voice)
      .value("play_mode", state.play_mode)
      .value("tuning", state.tuning)
      .with("memory",
            [&] {
              RecordText(out, "Memory")
                  .value("mono", memory.mono)
                  .with("linear", [&] { settings_text_detail::write_record(out, memory.linear); })
                  .with("exponential",
                        [&] { settings_text_detail::write_record(out, memory.exponential); })
                  .f64("reference", memory.reference)
                  .integer("flags", memory.flags)
                  .close();
            })
      .f64("inherited_reference", state.inherited_reference)
      .close();
}

void write_text(TextWriter& out, const synth::ModularParamChange& change) {
  std::visit(
      base::Overloaded{
          [&](const synth::ParameterChange& c) {
            RecordText(out, "Parameter").value("key", c.key).f32("value", c.value).close();
          },
          [&](const synth::ParameterChange64& c) {
            RecordText(out, "Parameter64").value("key", c.key).f64("value", c.value).close();
          },
          [&](const synth::MacroChange& c) {
            RecordText(out, "Macro")
                .with("id", [&] { settings_text_detail::write_wrapped_id(out, "MacroId", c.id); })
                .f32("value", c.value)
                .close();
          },
          [&](const synth::MacroChange64& c) {
            RecordText(out, "Macro64")
                .with("id", [&] { settings_text_detail::write_wrapped_id(out, "MacroId", c.id); })
                .f64("value", c.value)
                .close();
          },
          [&](const synth::VoiceConfig& c) { write_one_value(out, "Voice", c); },
          [&](const synth::Expression& c) { write_one_value(out, "Expression", c); },
          [&](const synth::TuningControls& c) { write_one_value(out, "Tuning", c); },
          [&](const synth::MonoConfig& c) { write_one_value(out, "Mono", c); },
          [&](const synth::GlobalControlChange& c) {
            RecordText(out, "GlobalControl").value("id", c.id).f64("value", c.value).close();
          },
          [&](const synth::GlobalControlState& c) { write_one_value(out, "GlobalControls", c); },
      },
      change);
}

void write_text(TextWriter& out, const synth::OscConfig& osc) {
  settings_text_detail::write_record(out, osc);
}

void write_text(TextWriter& out, const synth::SubtractiveConfig& config) {
  settings_text_detail::write_record(out, config);
}

void write_text(TextWriter& out, const synth::AdditiveConfig& config) {
  settings_text_detail::write_record(out, config);
}

void write_text(TextWriter& out, const synth::FmOpConfig& op) {
  settings_text_detail::write_record(out, op);
}

void write_text(TextWriter& out, const synth::FmConfig& config) {
  settings_text_detail::write_record(out, config);
}

void write_text(TextWriter& out, const synth::PluckConfig& config) {
  settings_text_detail::write_record(out, config);
}

void write_text(TextWriter& out, const synth::GuitarConfig& config) {
  settings_text_detail::write_record(out, config);
}

void write_text(TextWriter& out, const synth::SamplerConfig& config) {
  settings_text_detail::write_record(out, config);
}

void write_text(TextWriter& out, const synth::PianoConfig& config) {
  settings_text_detail::write_record(out, config);
}

void write_text(TextWriter& out, const synth::GuitarStringConfig& config) {
  settings_text_detail::write_record(out, config);
}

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
