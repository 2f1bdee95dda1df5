// The JSON form of a node kind: a "type"-tagged object (or its array form)
// with the kind's payload fields, and the option enumerations as strings.
// Records that hold a `NodeKind` read and write it through `json::Codec`.
//
// Not for the audio thread (reading and writing allocate).
#pragma once

#include <string>
#include <string_view>

#include "core/json/error.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/node_option_names.hpp"

namespace veltrane::json {

class Reader;
class Writer;
class Value;
template <class T>
struct Choice;
template <class T>
struct Codec;

template <>
struct Choice<synth::Waveform> : synth::OptionNames<synth::Waveform> {};
template <>
struct Choice<synth::CombMode> : synth::OptionNames<synth::CombMode> {};
template <>
struct Choice<synth::FilterMode> : synth::OptionNames<synth::FilterMode> {};
template <>
struct Choice<synth::LadderMode> : synth::OptionNames<synth::LadderMode> {};
template <>
struct Choice<synth::MathOperation> : synth::OptionNames<synth::MathOperation> {};
template <>
struct Choice<synth::LfoShape> : synth::OptionNames<synth::LfoShape> {};
template <>
struct Choice<synth::FunctionGeneratorMode> : synth::OptionNames<synth::FunctionGeneratorMode> {};
template <>
struct Choice<synth::SlewMode> : synth::OptionNames<synth::SlewMode> {};
template <>
struct Choice<synth::SpectralInterpolation> : synth::OptionNames<synth::SpectralInterpolation> {};

template <>
struct Codec<synth::NodeKind> {
  static Result<synth::NodeKind> read(Reader& reader);
  // From a gathered value, for a kind inside another "type"-tagged record.
  static Result<synth::NodeKind> read_value(const Value& value);
  // Cannot fail.
  static Status write(Writer& writer, const synth::NodeKind& kind);
};

}  // namespace veltrane::json

namespace veltrane::synth {

// A kind read as a whole text.
json::Result<NodeKind> read_node_kind_json(std::string_view text);
// A kind written as a whole text in the document layout.
std::string write_node_kind_json(const NodeKind& kind);

}  // namespace veltrane::synth
