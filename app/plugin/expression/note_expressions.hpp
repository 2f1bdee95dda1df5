// The four per-note expressions the instrument takes from a host (a tuning
// offset and three unipolar controls), and the mappings between the host's
// normalized values and the runtime's plain ones. Pure and allocation-free:
// the forward mapping runs on the audio thread, the inverse on the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "core/synth_host/input/host_block_input.hpp"

namespace veltrane::plugin {

using synth_host::NoteExpressionKind;

struct NoteExpressionRow {
  std::uint32_t type_id;
  std::string_view title;
  std::string_view units;
  double default_normalized;
  bool bipolar;
  NoteExpressionKind kind;
};

inline constexpr std::uint32_t kTuningTypeId = 2;
inline constexpr std::uint32_t kBrightnessTypeId = 5;
inline constexpr std::uint32_t kCustomStartTypeId = 100000;

// The controller's note-expression index is the row.
inline constexpr std::array<NoteExpressionRow, 4> kNoteExpressionTable = {{
    {kTuningTypeId, "Tuning", "semitones", 0.5, true, NoteExpressionKind::Tuning},
    {kBrightnessTypeId, "Timbre", "normalized", 0.0, false, NoteExpressionKind::Timbre},
    {kCustomStartTypeId, "Pressure", "normalized", 0.0, false, NoteExpressionKind::Pressure},
    {kCustomStartTypeId + 1, "Modulation", "normalized", 0.0, false,
     NoteExpressionKind::Modulation},
}};

inline constexpr std::string_view kInvalidNoteExpressionValueText =
    "invalid SDK note expression value";
// Tuning spans -120..+120 semitones over the normalized 0..1.
inline constexpr double kTuningSpanSemitones = 240.0;

const NoteExpressionRow* note_expression_row(std::uint32_t type_id) noexcept;

struct NoteExpressionValue {
  NoteExpressionKind kind;
  float value;  // plain: semitones for Tuning, 0..1 otherwise
};

// None for a type the instrument does not take (whatever the value); the
// static error text for a taken type whose value is not within 0..1.
tl::expected<std::optional<NoteExpressionValue>, std::string_view> note_expression_value_from_sdk(
    std::uint32_t type_id, double value) noexcept;

// The plain value of a normalized one in 64-bit, as shown to the host; the
// forward formula without the rounding to 32 bits.
double note_expression_plain_value(NoteExpressionKind kind, double normalized) noexcept;

struct NoteExpressionNormalized {
  bool accepted = false;
  double normalized = 0.0;
};

NoteExpressionNormalized note_expression_value_to_sdk(std::uint32_t type_id, double plain) noexcept;

}  // namespace veltrane::plugin
