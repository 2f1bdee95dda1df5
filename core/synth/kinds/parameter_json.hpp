// JSON form of parameter ids and keys: an id is a JSON string in its text
// form ("cutoff", "partial_ratio_01"); a key is the record {"node": 3,
// "parameter": "cutoff"}. Include where a document reads or writes them.
// Not for the audio thread.
#pragma once

#include "core/json/binding.hpp"
#include "core/synth/kinds/parameter_id.hpp"

namespace veltrane::json {

template <>
struct Codec<synth::ParameterId> {
  // "unknown parameter identity {text}" for a text that names nothing.
  static Result<synth::ParameterId> read(Reader& reader);
  static Result<synth::ParameterId> read_value(const Value& value);
  // Refuses a family member beyond its family size with
  // "indexed parameter exceeds its bound".
  static Status write(Writer& writer, const synth::ParameterId& id);
};

template <>
struct Record<synth::ParameterKey> {
  static constexpr std::string_view kName = "ParameterKey";
  static constexpr auto kFields = fields(field("node", &synth::ParameterKey::node),
                                         field("parameter", &synth::ParameterKey::parameter));
};

}  // namespace veltrane::json
