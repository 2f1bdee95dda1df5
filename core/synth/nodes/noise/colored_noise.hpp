// The `colored_noise` and `physical_noise` nodes: uniform white noise from a
// seeded xoshiro256++ generator shaped by a spectrum law, with a restart on a
// rising reset input and, optionally, on every note.
//
// Plain state and functions; nothing allocates after construction.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "core/synth/nodes/noise/noise_generators.hpp"
#include "core/synth/nodes/noise/noise_spectrum.hpp"

namespace veltrane::synth {

// Control positions.
inline constexpr std::size_t kNoiseLevel = 0;
inline constexpr std::size_t kNoiseSlope = 1;
inline constexpr std::size_t kNoiseLowCutoff = 2;
inline constexpr std::size_t kNoiseHighCutoff = 3;
inline constexpr std::size_t kNoiseReferenceFrequency = 4;
inline constexpr std::size_t kNoiseRandomSeed = 5;
inline constexpr std::size_t kNoiseRetrigger = 6;
inline constexpr std::size_t kNoiseOffset = 7;
inline constexpr std::size_t kColoredNoiseControls = 8;
// Input positions.
inline constexpr std::size_t kNoiseResetInput = 0;
inline constexpr std::size_t kNoiseSlopeOffsetInput = 1;
inline constexpr std::size_t kNoiseRangeStartShiftInput = 2;
inline constexpr std::size_t kNoiseRangeEndShiftInput = 3;
inline constexpr std::size_t kNoiseReferenceShiftInput = 4;
inline constexpr std::size_t kNoiseAmplitudeInput = 5;
inline constexpr std::size_t kColoredNoiseInputs = 6;
// Output positions: coloured x level x amplitude + offset, coloured, white.
inline constexpr std::size_t kNoiseAudioOutput = 0;
inline constexpr std::size_t kNoiseRawOutput = 1;
inline constexpr std::size_t kNoiseWhiteOutput = 2;
inline constexpr std::size_t kColoredNoiseOutputs = 3;

// Which law shapes the noise: `colored_noise` tilts through bilinear
// first-order sections, `physical_noise` through second-order sections
// designed in hertz.
enum class NoiseSpectrumKind : std::uint8_t { TiltShelf = 0, Physical = 1 };

using NoiseSpectrumLaw = std::variant<TiltShelfLaw, PhysicalSpectrumLaw>;

struct ColoredNoiseState {
  Xoshiro256 generator;
  NoiseSpectrumLaw law;
  std::uint32_t node_seed = 1;
  // Whether `reset` was at or above 0.5 on the previous sample.
  bool reset_high = false;
};

// The request of the controls and inputs; an empty input span reads as all
// inputs at 0. The range and reference shifts are in semitones, clamped to
// +-192.
SpectrumRequest noise_spectrum_request(std::span<const float> controls,
                                       std::span<const float> inputs);

// Needs the node's 8 controls (an internal error otherwise).
ColoredNoiseState colored_noise_construct(double rate, std::uint32_t sections,
                                          std::uint32_t node_seed, std::span<const float> controls,
                                          NoiseSpectrumKind kind);

// Voice reset: retune to the controls with zero inputs, reseed, clear the
// histories and the reset latch.
void colored_noise_reset(ColoredNoiseState& state, std::span<const float> controls);
// Note start: reseed from `seed_control` ("Note-start seed") and clear as the
// reset does when `retrigger` ("Restart history on note") is at least 0.5.
void colored_noise_note_on(ColoredNoiseState& state, float retrigger, float seed_control) noexcept;

// One sample: writes `audio`, `raw` and `white`. Needs 8 controls, 6 inputs
// and 3 outputs (an internal error otherwise).
void colored_noise_step(ColoredNoiseState& state, std::span<const float> inputs,
                        std::span<const float> controls, std::span<float> outputs);

// Checkpoint copy between two states of the same law; a state of the other
// law is an internal error.
void colored_noise_copy_from(ColoredNoiseState& destination, const ColoredNoiseState& source);

}  // namespace veltrane::synth
