// The notes every instrument shares: key notes matched by key, identified
// notes matched by a sender-chosen identity and carrying per-note
// expression, and the events that drive identified notes. Plain values,
// trivially copyable so that they travel through the engine's rings.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "core/base/record_fields.hpp"
#include "core/synth/performance/performance_signals.hpp"

namespace veltrane::synth {

using NoteId = std::uint64_t;
using HoldGroup = std::uint8_t;

struct Expression {
  float pitch_bend_semitones = 0.0f;
  float pressure = 0.0f;
  float mod_wheel = 0.0f;
  float timbre = 0.0f;
  friend bool operator==(const Expression&, const Expression&) = default;
};

// Every non-finite value becomes 0; pitch bend is clamped to -120..=120
// semitones and the other three to 0..=1. Applied before any expression
// reaches a voice.
Expression normalise_expression(const Expression& expression) noexcept;

// The values in the voices' signal order (bend, pressure, mod wheel, timbre),
// unchanged.
ExpressionValues to_expression_values(const Expression& expression) noexcept;

struct NoteStart {
  NoteId id = 0;
  std::uint8_t pitch = 0;
  float detune_cents = 0.0f;
  // Nominally 0..=1; see `velocity_byte`.
  float velocity = 0.0f;
  Expression expression;
};

// The 7-bit velocity a float velocity stands for: non-finite counts as 0,
// clamped to 0..=1, scaled by 127 and rounded half away from zero. A byte of
// 0 means note off on every note path.
std::uint8_t velocity_byte(float velocity) noexcept;

struct IdentifiedNoteEvent {
  struct On {
    NoteStart start;
  };
  struct Off {
    NoteId id = 0;
  };
  struct Expression {
    NoteId id = 0;
    synth::Expression value;
  };
  struct OnChannel {
    NoteStart start;
    synth::Expression channel;
  };
  struct ChannelExpression {
    NoteId id = 0;
    synth::Expression value;
  };
  struct KeyUp {
    NoteId id = 0;
    std::optional<HoldGroup> hold;
  };
  struct LiftHold {
    HoldGroup group = 0;
  };

  // Alternatives in their fixed order: On, Off, Expression, OnChannel,
  // ChannelExpression, KeyUp, LiftHold.
  std::variant<On, Off, Expression, OnChannel, ChannelExpression, KeyUp, LiftHold> event;
};

}  // namespace veltrane::synth

namespace veltrane::base {

template <>
struct RecordFields<synth::Expression> {
  static constexpr std::string_view kName = "Expression";
  static constexpr auto kFields =
      std::tuple{Field{"pitch_bend_semitones", &synth::Expression::pitch_bend_semitones},
                 Field{"pressure", &synth::Expression::pressure},
                 Field{"mod_wheel", &synth::Expression::mod_wheel},
                 Field{"timbre", &synth::Expression::timbre}};
};

}  // namespace veltrane::base
