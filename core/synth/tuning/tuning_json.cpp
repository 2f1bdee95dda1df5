/*
 * Ties the tuning types to their JSON names through constexpr tables and builds the `TuningSpec`
 * codec on them. Reading goes straight to the generic tagged helpers; writing first passes a
 * finiteness check and then uses the same tables. The compact serializer runs that codec into a
 * scratch string and strips the layout from it, so two tunings can be compared as text.
 */
#include "core/synth/tuning/tuning_json.hpp"

#include <cmath>
#include <string_view>

#include "core/json/binding.hpp"

namespace veltrane::json {

// An explicit specialisation must be declared before anything instantiates it, so the inner types
// come first and `TuningSpec`, which contains them, last.
template <>
struct Tagged<synth::Interval> {
  static constexpr std::string_view kName = "Interval";
  static constexpr auto kPayload = &synth::Interval::payload;
  // The lower-case string of each variant is the tag stored in documents. Changing it, or a field
  // string, changes the document format; a C++ member can be renamed freely.
  static constexpr auto kVariants =
      variants(struct_variant<synth::Interval::Cents>(
                   "cents", "Cents", field("value", &synth::Interval::Cents::value)),
               struct_variant<synth::Interval::Ratio>(
                   "ratio", "Ratio", field("numerator", &synth::Interval::Ratio::numerator),
                   field("denominator", &synth::Interval::Ratio::denominator)));
};

template <>
struct Record<synth::Scale> {
  static constexpr std::string_view kName = "Scale";
  static constexpr auto kFields =
      fields(field("name", &synth::Scale::name), field("intervals", &synth::Scale::intervals));
};

template <>
struct Record<synth::KeyboardMapping> {
  using Mapping = synth::KeyboardMapping;
  static constexpr std::string_view kName = "KeyboardMapping";
  static constexpr auto kFields = fields(
      field("first_key", &Mapping::first_key), field("last_key", &Mapping::last_key),
      field("middle_key", &Mapping::middle_key), field("reference_key", &Mapping::reference_key),
      field("reference_hz", &Mapping::reference_hz),
      field("formal_octave", &Mapping::formal_octave), field("degrees", &Mapping::degrees));
};

template <>
struct Tagged<synth::TuningSpec> {
  using Spec = synth::TuningSpec;
  static constexpr std::string_view kName = "TuningSpec";
  static constexpr auto kPayload = &Spec::payload;
  // Keep these entries in the order of the alternatives of `payload`. Equal temperament has no
  // data, hence a unit variant without fields.
  static constexpr auto kVariants =
      variants(unit_variant<Spec::EqualTemperament>("equal_temperament", "EqualTemperament"),
               struct_variant<Spec::Scale>("scale", "Scale", field("scale", &Spec::Scale::scale),
                                           field("mapping", &Spec::Scale::mapping)),
               struct_variant<Spec::KeyFrequencies>(
                   "key_frequencies", "KeyFrequencies", field("name", &Spec::KeyFrequencies::name),
                   field("reference_key", &Spec::KeyFrequencies::reference_key),
                   field("frequencies_hz", &Spec::KeyFrequencies::frequencies_hz)));
};

namespace {

// The numbers that have no readable form when they are not finite.
Status check_writable(const synth::TuningSpec& tuning) {
  const auto* scale = std::get_if<synth::TuningSpec::Scale>(&tuning.payload);
  // Equal temperament has no numbers, and a key frequency that is not finite still has a readable
  // form, so both pass unchecked.
  if (scale == nullptr) return {};
  for (const synth::Interval& interval : scale->scale.intervals) {
    const auto* cents = std::get_if<synth::Interval::Cents>(&interval.payload);
    // A ratio holds two integers and cannot be infinite or NaN, so only cents are tested.
    if (cents != nullptr && !std::isfinite(cents->value)) {
      return tl::unexpected(write_error("scale interval cents must be finite to be written"));
    }
  }
  if (!std::isfinite(scale->mapping.reference_hz)) {
    return tl::unexpected(
        write_error("keyboard mapping reference frequency must be finite to be written"));
  }
  return {};
}

}  // namespace

Result<synth::TuningSpec> Codec<synth::TuningSpec>::read(Reader& reader) {
  return detail::read_tagged<synth::TuningSpec>(reader);
}

Result<synth::TuningSpec> Codec<synth::TuningSpec>::read_value(const Value& value) {
  return detail::read_tagged_from_value<synth::TuningSpec>(value);
}

Status Codec<synth::TuningSpec>::write(Writer& writer, const synth::TuningSpec& tuning) {
  // The check does not touch the writer, so a refusal comes before any part of the tuning is
  // written.
  if (auto writable = check_writable(tuning); !writable) return writable;
  return detail::write_tagged(writer, tuning);
}

}  // namespace veltrane::json

namespace veltrane::synth {
namespace {

// Drops the layout white space of written JSON; string contents stay as
// they are (the writer escapes every control character inside them).
void append_compact(std::string& out, std::string_view laid_out) {
  bool in_string = false;
  bool escaped = false;
  for (const char c : laid_out) {
    if (in_string) {
      out.push_back(c);
      // An escaped quote must not end the string. In `"a\" b"` the backslash sets the flag, the
      // next quote only clears it, and the space after it is kept. In `"a\\"` the second backslash
      // clears the flag, so the last quote closes.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
    // Only the state changes here; the quote itself is appended below. A closing quote was already
    // appended by the branch above.
    if (c == '"') in_string = true;
    out.push_back(c);
  }
}

}  // namespace

json::Status serialize_tuning_spec(const TuningSpec& tuning, std::string& out) {
  // The scratch string keeps text already in `out` away from the stripping and from a write that
  // fails halfway.
  std::string laid_out;
  json::Writer writer(laid_out);
  if (auto written = json::write(writer, tuning); !written) return written;
  append_compact(out, laid_out);
  return {};
}

json::Result<TuningSpec> deserialize_tuning_spec(json::Reader& reader) {
  return json::read<TuningSpec>(reader);
}

}  // namespace veltrane::synth
