// The JSON form of a tuning: variants tagged by "type" ("equal_temperament",
// "scale", "key_frequencies"; intervals "cents" or "ratio"). Documents that
// embed a tuning (the patch) read and write it through `json::Codec`; the
// compact text serves comparisons of compiled programs.
//
// Control threads only.
#pragma once

#include <string>

#include "core/json/error.hpp"
#include "core/synth/tuning/tuning.hpp"

namespace veltrane::json {
class Reader;
class Value;
class Writer;
template <class T>
struct Codec;

// Writing refuses a scale interval or a mapping reference that is not
// finite: the null such a number would become cannot be read back, so the
// document would be lost. A key frequency that is not finite is written as
// null (an unmapped key), which reads.
template <>
struct Codec<synth::TuningSpec> {
  static Result<synth::TuningSpec> read(Reader& reader);
  static Result<synth::TuningSpec> read_value(const Value& value);
  static Status write(Writer& writer, const synth::TuningSpec& tuning);
};
}  // namespace veltrane::json

namespace veltrane::synth {

// Appends the compact JSON text (no white space) of `tuning` to `out`;
// appends nothing on failure.
json::Status serialize_tuning_spec(const TuningSpec& tuning, std::string& out);

// Reads one tuning at the reader's position (white space skipped first).
// Performs none of the checks of `prepare_tuning_table`.
json::Result<TuningSpec> deserialize_tuning_spec(json::Reader& reader);

}  // namespace veltrane::synth
