/*
 * Checks fields of a recorded run before they are used again. Each check looks its field up
 * through field_of, passes over one that is absent, and turns a bad one into an error built by
 * recorded_field_error. A field that is present but null is not absent: it fails the type test.
 */
#include "app/acceptance/recorded_fields.hpp"

#include <limits>

#include "core/json/value.hpp"
#include "core/synth/project/scene/scene.hpp"

namespace veltrane::acceptance {
namespace {

// A record that is not an object gives null too, so the callers treat its fields as absent.
const json::Value* field_of(const json::Value& record, std::string_view field) {
  if (record.type() != json::Value::Type::Object) return nullptr;
  return record.find(field);
}

}  // namespace

AcceptanceError recorded_field_error(std::string_view field, std::string_view reason) {
  std::string message = "create.json field ";
  message.append(field).append(": ").append(reason);
  return AcceptanceError(std::move(message));
}

tl::expected<void, AcceptanceError> check_recorded_text(const json::Value& record,
                                                        std::string_view field,
                                                        const ArgumentCheck& check) {
  const json::Value* value = field_of(record, field);
  if (value == nullptr) return {};
  if (value->type() != json::Value::Type::String) {
    return tl::unexpected(recorded_field_error(field, "not a text"));
  }
  // The type test above must come first, as `check` is handed the value's text.
  if (std::optional<std::string> refused = check(value->as_string())) {
    return tl::unexpected(recorded_field_error(field, *refused));
  }
  return {};
}

std::optional<std::string> render_rate_refusal(std::uint64_t rate) {
  // Both ends of the range are accepted. The rate is taken as 64 bits, so a large number is judged
  // before any narrowing.
  if (rate < synth::kSceneLowestSampleRate || rate > synth::kSceneHighestSampleRate) {
    return synth::scene_error_message(
        synth::SceneError::of(synth::SceneError::Kind::InvalidSampleRate));
  }
  return std::nullopt;
}

tl::expected<std::optional<std::uint32_t>, AcceptanceError> recorded_render_rate(
    const json::Value& record) {
  const json::Value* value = field_of(record, "rate");
  if (value == nullptr) return std::nullopt;
  // The bound is tested on the 64-bit value: cast to 32 bits, 4295011396 would turn into 44100.
  if (value->type() != json::Value::Type::Unsigned ||
      value->as_unsigned() > std::numeric_limits<std::uint32_t>::max()) {
    return tl::unexpected(recorded_field_error("rate", "not an unsigned 32-bit number"));
  }
  if (std::optional<std::string> refused = render_rate_refusal(value->as_unsigned())) {
    return tl::unexpected(recorded_field_error("rate", *refused));
  }
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(value->as_unsigned()));
}

tl::expected<void, AcceptanceError> check_recorded_claims(
    const json::Value& record, std::initializer_list<std::string_view> fields) {
  // Stops at the first field that fails, so the order of `fields` decides which one the error
  // names.
  for (const std::string_view field : fields) {
    const json::Value* value = field_of(record, field);
    if (value == nullptr) continue;
    if (value->type() != json::Value::Type::Boolean || !value->as_bool()) {
      return tl::unexpected(recorded_field_error(field, "not true"));
    }
  }
  return {};
}

}  // namespace veltrane::acceptance
