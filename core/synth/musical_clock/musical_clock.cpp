/*
 * Advancing only adds whole frames to an integer count, and position and phase are derived from
 * that count on each read, so rounding does not build up block by block. The count is only
 * meaningful at the tempo and rate it ran at. Whatever changes either one must therefore first
 * fold the elapsed quarter notes into the anchor, then restart the count.
 */
#include "core/synth/musical_clock/musical_clock.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane::synth {

namespace {

// Up to this size a double still holds every whole quarter note exactly.
constexpr double kPositionLimit = 9007199254740992.0;  // 2^53
constexpr double kTempoLimit = 1000000.0;

// Uses the tempo and rate stored in the state, so it must run before either is overwritten. At 120
// BPM and 48000 Hz, 48000 frames give 120 * 48000 / (48000 * 60) = 2 quarter notes.
double elapsed_quarter_notes(const MusicalClockState& state) noexcept {
  return state.tempo_bpm * static_cast<double>(state.frames_since_anchor) /
         (state.sample_rate * 60.0);
}

double normalised_rate(float rate) noexcept {
  // Tested before the clamp, which would let a NaN through; an infinite rate also becomes 48000
  // rather than the nearest limit.
  if (!std::isfinite(rate)) return 48000.0;
  return std::round(std::clamp(static_cast<double>(rate), 8000.0, 384000.0));
}

// The result can be exactly 1.0: a tiny negative part plus 1 rounds up. A value of -0.25 gives
// 0.75.
double frac(double value) noexcept {
  const double part = std::fmod(value, 1.0);
  return part < 0.0 ? part + 1.0 : part;
}

}  // namespace

std::string_view musical_clock_error_text(MusicalClockError error) noexcept {
  switch (error) {
    case MusicalClockError::PositionOutOfRange:
      return "quarter-note position outside the supported finite range";
    case MusicalClockError::TempoOutOfRange:
      return "tempo must be finite and in (0, 1000000] BPM";
  }
  return {};
}

MusicalClockState new_musical_clock_state(float sample_rate) noexcept {
  MusicalClockState state;
  state.sample_rate = normalised_rate(sample_rate);
  return state;
}

double musical_clock_position(const MusicalClockState& state) noexcept {
  return state.anchor_quarter_notes + static_cast<double>(state.frames_since_anchor) *
                                          state.tempo_bpm / (state.sample_rate * 60.0);
}

tl::expected<MusicalClockState, MusicalClockError> apply_musical_clock_change(
    const MusicalClockState& state, const MusicalTime& change) noexcept {
  // Negative positions are accepted down to the same limit. Both checks come before any state is
  // built, and a bad position is reported ahead of a bad tempo.
  if (change.quarter_notes && !(std::isfinite(*change.quarter_notes) &&
                                std::fabs(*change.quarter_notes) <= kPositionLimit)) {
    return tl::unexpected(MusicalClockError::PositionOutOfRange);
  }
  if (change.tempo_bpm && !(std::isfinite(*change.tempo_bpm) && *change.tempo_bpm > 0.0 &&
                            *change.tempo_bpm <= kTempoLimit)) {
    return tl::unexpected(MusicalClockError::TempoOutOfRange);
  }
  const double tempo = change.tempo_bpm.value_or(state.tempo_bpm);
  MusicalClockState next = state;
  if (change.quarter_notes) {
    // A given position replaces the anchor outright, so the frames counted so far are dropped
    // instead of folded in.
    next.anchor_quarter_notes = *change.quarter_notes;
  } else if (!(tempo == state.tempo_bpm) || change.playing != state.playing) {
    // The frames so far ran at the old tempo.
    next.anchor_quarter_notes += elapsed_quarter_notes(state);
  } else {
    // Nothing that affects the count has changed, so anchor and count stay as they are and no
    // rounding is added.
    return next;
  }
  next.frames_since_anchor = 0;
  next.tempo_bpm = tempo;
  next.playing = change.playing;
  return next;
}

MusicalClockState set_musical_clock_sample_rate(MusicalClockState& state, float rate) noexcept {
  const double normalised = normalised_rate(rate);
  // Compares the rounded rate, so a request for 44100.2 on a 44100 Hz clock changes nothing.
  if (normalised != state.sample_rate) {
    state.anchor_quarter_notes += elapsed_quarter_notes(state);
    state.frames_since_anchor = 0;
    state.sample_rate = normalised;
  }
  return state;
}

void advance_musical_clock(MusicalClockState& state, std::uint64_t frames) noexcept {
  if (!state.playing) return;
  // The number of frames that still fit in the count. With room for 10, a block of 64 folds the
  // old count into the anchor and becomes the new count.
  const FrameCount128 room = ~FrameCount128{0} - state.frames_since_anchor;
  if (frames > room) {
    state.anchor_quarter_notes += elapsed_quarter_notes(state);
    state.frames_since_anchor = frames;
    return;
  }
  state.frames_since_anchor += frames;
}

double musical_clock_phase(const MusicalClockState& state, double anchor_phase, double multiplier,
                           float offset) noexcept {
  const double clamped_offset =
      std::isfinite(offset) ? std::clamp(static_cast<double>(offset), 0.0, 1.0) : 0.0;
  const double clamped_multiplier =
      std::isfinite(multiplier) ? std::clamp(multiplier, 1.0 / 64.0, 64.0) : 1.0;
  // At 120 BPM, 48000 Hz and multiplier 1, 12000 frames give 0.5; with an anchor phase of 0.5 and
  // offset 0.25 the sum 1.25 wraps to 0.25.
  const double elapsed = frac(static_cast<double>(state.frames_since_anchor) * state.tempo_bpm *
                              clamped_multiplier / (state.sample_rate * 60.0));
  const double phase = frac(clamped_offset + (anchor_phase + elapsed));
  // Keeps the range half-open when the wrap has rounded up to 1.
  return phase == 1.0 ? 0.0 : phase;
}

}  // namespace veltrane::synth
