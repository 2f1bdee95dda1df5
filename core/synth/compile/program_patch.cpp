/*
 * Rebuilds an editable patch from a compiled program by reading two places: lists and texts come
 * from the program's document copy, while plain settings come from the program itself. The small
 * helpers turn exact-size arrays back into the strings and vectors that a patch uses. The result
 * owns its lists, and the program is left unchanged. This is the reverse of build_document and
 * build_program_storage, so a patch field must be handled on both sides to survive the round trip.
 */
#include "core/synth/compile/program_patch.hpp"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/overloaded.hpp"

namespace veltrane::synth {
namespace {

// Builds the string from a begin and end pair, so the length comes from the span and no terminator
// is needed; an empty array gives an empty string.
std::string text_of(const storage::ExactArray<char>& text) {
  return std::string(text.span().begin(), text.span().end());
}

template <class Element>
std::vector<Element> vector_of(const storage::ExactArray<Element>& list) {
  return std::vector<Element>(list.span().begin(), list.span().end());
}

// Reverses copy_tuning. Equal temperament has the same type in both forms and passes straight
// through, while the other two need their lists converted. The visit must cover each alternative
// of DocumentTuning or it will not compile.
TuningSpec tuning_of(const DocumentTuning& tuning) {
  return std::visit(
      base::Overloaded{[](const TuningSpec::EqualTemperament& equal) { return TuningSpec{equal}; },
                       [](const DocumentScale& scale) {
                         TuningSpec::Scale spec;
                         spec.scale.name = text_of(scale.name);
                         spec.scale.intervals = vector_of(scale.intervals);
                         spec.mapping.first_key = scale.first_key;
                         spec.mapping.last_key = scale.last_key;
                         spec.mapping.middle_key = scale.middle_key;
                         spec.mapping.reference_key = scale.reference_key;
                         spec.mapping.reference_hz = scale.reference_hz;
                         spec.mapping.formal_octave = scale.formal_octave;
                         spec.mapping.degrees = vector_of(scale.degrees);
                         return TuningSpec{std::move(spec)};
                       },
                       [](const DocumentKeyFrequencies& keys) {
                         TuningSpec::KeyFrequencies spec;
                         spec.name = text_of(keys.name);
                         spec.reference_key = keys.reference_key;
                         spec.frequencies_hz = vector_of(keys.frequencies_hz);
                         return TuningSpec{std::move(spec)};
                       }},
      tuning);
}

}  // namespace

Patch program_patch(const Program& program) {
  const ProgramDocument& document = program.document;
  Patch patch;
  patch.schema_version = program.schema_version;
  patch.control_precision = program.control_precision;
  patch.signal_precision = program.signal_precision;
  patch.parameter_precision = program.parameter_precision;
  patch.target_precision = program.target_precision;
  patch.mapping_precision = program.mapping_precision;
  patch.name = text_of(document.name);
  patch.nodes = vector_of(document.nodes);
  patch.cables = vector_of(document.cables);
  patch.modulations = vector_of(document.modulations);
  patch.output = program.output;
  patch.voice = program.voice;
  patch.voice_envelope_law = program.voice_envelope_law;
  patch.play_mode = program.play_mode;
  patch.macros.reserve(document.macros.size());
  for (const DocumentMacro& macro : document.macros.span()) {
    // MacroSpec takes the name before the value, while DocumentMacro is built with the value
    // first, so the order here is deliberate.
    patch.macros.push_back(
        MacroSpec{macro.id, text_of(macro.name), macro.value, vector_of(macro.routes)});
  }
  patch.quality = program.quality;
  patch.wavetables = vector_of(document.wavetables);
  patch.tuning = tuning_of(document.tuning);
  patch.tuning_controls = program.tuning_controls;
  patch.control_memory = program.control_memory;
  patch.spectra = vector_of(document.spectra);
  patch.samples = vector_of(document.samples);
  return patch;
}

}  // namespace veltrane::synth
