/*
 * Brings expression and velocity values into fixed ranges and converts them to the forms other
 * code takes.
 */
#include "core/synth/voice/note.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace veltrane::synth {

static_assert(std::is_trivially_copyable_v<NoteStart>);
static_assert(std::is_trivially_copyable_v<IdentifiedNoteEvent>);

namespace {

// The finite test comes first because std::clamp would return NaN unchanged. Infinity becomes 0,
// not the nearest limit: a pressure of +inf gives 0, while 1.5 gives 1.
float finite_within(float value, float low, float high) noexcept {
  if (!std::isfinite(value)) return 0.0f;
  return std::clamp(value, low, high);
}

}  // namespace

Expression normalise_expression(const Expression& expression) noexcept {
  return Expression{
      finite_within(expression.pitch_bend_semitones, -120.0f, 120.0f),
      finite_within(expression.pressure, 0.0f, 1.0f),
      finite_within(expression.mod_wheel, 0.0f, 1.0f),
      finite_within(expression.timbre, 0.0f, 1.0f),
  };
}

// Copies the values without limiting them.
ExpressionValues to_expression_values(const Expression& expression) noexcept {
  return ExpressionValues{expression.pitch_bend_semitones, expression.pressure,
                          expression.mod_wheel, expression.timbre};
}

// Halves round away from zero: 0.5 gives 63.5, then 64.
std::uint8_t velocity_byte(float velocity) noexcept {
  const float clamped = finite_within(velocity, 0.0f, 1.0f);
  // The product is at most 127, so the byte cannot overflow.
  return static_cast<std::uint8_t>(std::round(clamped * 127.0f));
}

}  // namespace veltrane::synth
