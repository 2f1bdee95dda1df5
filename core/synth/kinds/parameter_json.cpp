/*
 * Reads a parameter id from a JSON string, streamed or already parsed, through one shared name
 * lookup, and writes an id back as its text only after a bounds check.
 */
#include "core/synth/kinds/parameter_json.hpp"

#include <string>
#include <utility>

namespace veltrane::json {
namespace {

Result<synth::ParameterId> from_name(std::string_view text) {
  auto id = synth::parameter_from_name(text);
  if (!id) return tl::unexpected(custom_error(id.error().message()));
  return *id;
}

}  // namespace

Result<synth::ParameterId> Codec<synth::ParameterId>::read(Reader& reader) {
  auto text = reader.read_string();
  if (!text) return tl::unexpected(std::move(text.error()));
  return from_name(*text);
}

Result<synth::ParameterId> Codec<synth::ParameterId>::read_value(const Value& value) {
  // `as_string` is reached only for a string value; other types give an invalid-type error.
  if (value.type() != Value::Type::kString) {
    return tl::unexpected(invalid_type(found_text(value), "a string"));
  }
  return from_name(value.as_string());
}

Status Codec<synth::ParameterId>::write(Writer& writer, const synth::ParameterId& id) {
  // The check precedes all output, so a refused id leaves the writer untouched.
  if (!synth::parameter_id_in_bound(id)) {
    return tl::unexpected(write_error(std::string(synth::kIndexedParameterExceedsBound)));
  }
  synth::ParameterNameBuffer buffer;
  writer.string(synth::parameter_name_into(id, buffer));
  return {};
}

}  // namespace veltrane::json
