/*
 * Translates between the host's normalized note expression values and plain ones, with the table
 * row of the type id choosing the formula. Tuning is shifted and scaled around its centre, while
 * the other kinds pass through unchanged. Both directions check the range, so no NaN or infinity
 * gets through.
 */
#include "app/plugin/expression/note_expressions.hpp"

#include <cmath>

namespace veltrane::plugin {
namespace {

// +0.0, -0.0 or a positive finite number, at most 1: NaN fails every comparison.
bool normalized_in_range(double value) noexcept { return value >= 0.0 && value <= 1.0; }

}  // namespace

const NoteExpressionRow* note_expression_row(std::uint32_t type_id) noexcept {
  for (const NoteExpressionRow& row : kNoteExpressionTable) {
    if (row.type_id == type_id) return &row;
  }
  return nullptr;
}

double note_expression_plain_value(NoteExpressionKind kind, double normalized) noexcept {
  // Normalized 0.5 gives 0 semitones, 0.75 gives 60 and 1.0 gives 120.
  if (kind == NoteExpressionKind::Tuning) return (normalized - 0.5) * kTuningSpanSemitones;
  return normalized;
}

tl::expected<std::optional<NoteExpressionValue>, std::string_view> note_expression_value_from_sdk(
    std::uint32_t type_id, double value) noexcept {
  const NoteExpressionRow* row = note_expression_row(type_id);
  // The type is looked up before the value is checked, so a bad value of an unknown type is not an
  // error.
  if (row == nullptr) return std::nullopt;
  if (!normalized_in_range(value)) return tl::unexpected(kInvalidNoteExpressionValueText);
  return NoteExpressionValue{row->kind,
                             static_cast<float>(note_expression_plain_value(row->kind, value))};
}

NoteExpressionNormalized note_expression_value_to_sdk(std::uint32_t type_id,
                                                      double plain) noexcept {
  const NoteExpressionRow* row = note_expression_row(type_id);
  if (row == nullptr || !std::isfinite(plain)) return {};
  double normalized = plain;
  if (row->kind == NoteExpressionKind::Tuning) {
    // Both ends are included: 120 maps to 1.0, -120 to 0.0, and 121 is refused.
    if (std::fabs(plain) > kTuningSpanSemitones / 2) return {};
    normalized = plain / kTuningSpanSemitones + 0.5;
  } else if (!normalized_in_range(plain)) {
    return {};
  }
  if (!normalized_in_range(normalized)) return {};
  return {true, normalized};
}

}  // namespace veltrane::plugin
