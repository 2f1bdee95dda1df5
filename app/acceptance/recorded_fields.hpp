// The fields of a "create.json" that a replay takes over or reports again,
// judged as the create run judged the arguments they came from before the
// replay does anything with them. A refusal names the field:
// "create.json field rate: " followed by the create run's own message. A
// field that is absent is left to the replay, which reports it as null.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "app/acceptance/acceptance_error.hpp"

namespace veltrane::json {
class Value;
}

namespace veltrane::acceptance {

AcceptanceError recorded_field_error(std::string_view field, std::string_view reason);

// The message of a refused argument, or none when the create run takes it.
using ArgumentCheck = std::function<std::optional<std::string>(std::string_view)>;

// `field` of the record, when present, must be a text that `check` takes.
tl::expected<void, AcceptanceError> check_recorded_text(const json::Value& record,
                                                        std::string_view field,
                                                        const ArgumentCheck& check);

// `rate` as a create run took it, when present: an unsigned 32-bit number
// that a preview renders at (the scene's rates).
tl::expected<std::optional<std::uint32_t>, AcceptanceError> recorded_render_rate(
    const json::Value& record);

// The scene's refusal of `rate`, or none when a preview renders at it.
std::optional<std::string> render_rate_refusal(std::uint64_t rate);

// Each of `fields` that is present must hold true: a create run writes no
// other value.
tl::expected<void, AcceptanceError> check_recorded_claims(
    const json::Value& record, std::initializer_list<std::string_view> fields);

}  // namespace veltrane::acceptance
