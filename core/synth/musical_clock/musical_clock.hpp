// The engine's musical clock: a position in quarter notes kept as an anchor
// plus the frames rendered since it, a tempo, the engine's sample rate and a
// playing flag. Tempo commands and sample-rate changes move the anchor so
// the position never jumps; tempo-synced sources read their phase from it.
// Everything here runs on the audio thread and allocates nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

namespace veltrane::synth {

using FrameCount128 = unsigned __int128;

// The payload of the engine's musical-time command.
struct MusicalTime {
  // A new position, or none to keep the running one.
  std::optional<double> quarter_notes;
  // A new tempo, or none to keep the current one.
  std::optional<double> tempo_bpm;
  bool playing = false;
  friend bool operator==(const MusicalTime&, const MusicalTime&) = default;
};

struct MusicalClockState {
  // Frames rendered while playing since the last anchor.
  FrameCount128 frames_since_anchor = 0;
  double anchor_quarter_notes = 0.0;
  double tempo_bpm = 120.0;
  // A whole number of Hz in 8000..=384000.
  double sample_rate = 48000.0;
  bool playing = true;
};

enum class MusicalClockError : std::uint8_t { PositionOutOfRange, TempoOutOfRange };

// "quarter-note position outside the supported finite range" and "tempo
// must be finite and in (0, 1000000] BPM".
std::string_view musical_clock_error_text(MusicalClockError error) noexcept;

// Position 0, 120 BPM, playing, at `sample_rate` normalised as
// `set_musical_clock_sample_rate` does.
MusicalClockState new_musical_clock_state(float sample_rate) noexcept;

// anchor + frames × tempo / (rate × 60).
double musical_clock_position(const MusicalClockState& state) noexcept;

// The state after a musical-time command; on an error the caller keeps its
// state and ignores the command.
tl::expected<MusicalClockState, MusicalClockError> apply_musical_clock_change(
    const MusicalClockState& state, const MusicalTime& change) noexcept;

// Normalises the rate (non-finite: 48000; clamped to 8000..=384000 and
// rounded to whole Hz) and, when it changes, folds the elapsed quarter notes
// at the old rate into the anchor.
MusicalClockState set_musical_clock_sample_rate(MusicalClockState& state, float rate) noexcept;

// Adds a rendered block while playing. Should the frame count overflow, the
// elapsed quarter notes are folded into the anchor first and the count
// restarts from the block.
void advance_musical_clock(MusicalClockState& state, std::uint64_t frames) noexcept;

// The phase in [0, 1) of a tempo-synced source. `anchor_phase` is the exact
// fractional part of anchor × multiplier, which the caller keeps per anchor;
// the multiplier is clamped to 1/64..=64 (non-finite: 1), the offset to
// 0..=1 (non-finite: 0).
double musical_clock_phase(const MusicalClockState& state, double anchor_phase, double multiplier,
                           float offset) noexcept;

}  // namespace veltrane::synth
