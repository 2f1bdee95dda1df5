// What the runtime shares with the studio units: the closed set of studio
// processors with their value counts and shape checks, which kinds may hand
// state to each other, the compressor settings and detector, the lookahead
// ring and the zeroed delay-line sets the units are built from.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/fx/graph/effect_document.hpp"

namespace veltrane::fx {

// One per studio unit; `stereo_tremolo` and `auto_pan` share StereoMotion.
enum class StudioProcessorKind : std::uint8_t {
  StereoDelay,
  PatternDelay,
  Room,
  AcousticRoom,
  DeEsser,
  TransientShaper,
  StereoMotion,
  Flanger,
  StereoChorus,
  Saturation,
  HarmonicDrive,
  Resonance,
  Octave,
  StereoDetune,
  HarmonicTremolo,
  EnvelopeFilter,
  Limiter,
  DynamicEq,
  Multiband,
  Expander,
  RotarySpeaker,
  StereoPhaser,
};

inline constexpr std::size_t kStudioProcessorCount = 22;

// The values a unit is built from, and the text the program stops with when
// it is given any other count (compilation always passes the full set).
std::size_t studio_processor_value_count(StudioProcessorKind kind) noexcept;
std::string_view studio_processor_check_text(StudioProcessorKind kind) noexcept;
void check_studio_processor_values(StudioProcessorKind kind, std::size_t count);

// Whether a node of kind `a` may hand its state to one of kind `b`.
bool effect_kinds_compatible(const EffectKind& a, const EffectKind& b) noexcept;

struct CompressorSettings {
  float threshold_db = -20.0f;
  float ratio = 4.0f;
  float attack_ms = 10.0f;
  float release_ms = 120.0f;
  float knee_db = 6.0f;
  float makeup_db = 0.0f;
  friend bool operator==(const CompressorSettings&, const CompressorSettings&) = default;
};

struct CompressorDetectorState {
  double envelope = 0.0;
  double program = 0.0;
  double level = 0.0;
  double gain_db = 0.0;
  friend bool operator==(const CompressorDetectorState&, const CompressorDetectorState&) = default;
};

struct CompressorDetector {
  CompressorSettings settings;
  CompressorDetectorState state;
  double rate = 48000.0;
  double attack_coefficient = 1.0;
  double release_coefficient = 1.0;
  double program_coefficient = 1.0;
  double level_coefficient = 1.0;
  double makeup_gain = 1.0;
};

// Non-finite fields take their fallbacks, then each is clamped to its range.
CompressorSettings sanitize_compressor_fields(const CompressorSettings& settings) noexcept;
// Takes new settings at the detector's rate, keeping its state.
void sanitize_compressor_settings(CompressorDetector& detector,
                                  const CompressorSettings& settings) noexcept;
// A zeroed detector at max(rate, 1000).
CompressorDetector prepare_compressor_detector(double rate,
                                               const CompressorSettings& settings) noexcept;

enum class LookaheadLength : std::uint8_t { Off, Short, Medium, Long };

// A delay of a fixed number of frames of four values, whatever the rate.
struct LookaheadRing {
  std::vector<float> buffer;
  std::uint32_t frames = 0;
  std::uint32_t position = 0;
  // Values held that are not 0: none means the window is silent.
  std::uint32_t non_zero = 0;
};

std::uint32_t lookahead_frames(LookaheadLength length) noexcept;
LookaheadRing lookahead_ring_new(LookaheadLength length);
// Returns the four values pushed `frames` pushes earlier (the input itself
// when the ring is off).
std::array<float, 4> lookahead_ring_push(LookaheadRing& ring,
                                         const std::array<float, 4>& values) noexcept;

// Zeroed binary32 lines of the given lengths, for the units' constructors.
using ZeroedLine = std::vector<float>;
std::array<ZeroedLine, 2> alloc_delay_line_pair(std::span<const std::uint64_t, 2> lengths);
std::array<ZeroedLine, 4> alloc_delay_line_quad(std::span<const std::uint64_t, 4> lengths);
std::array<ZeroedLine, 6> alloc_delay_line_six(std::span<const std::uint64_t, 6> lengths);
std::array<ZeroedLine, 8> alloc_delay_line_eight(std::span<const std::uint64_t, 8> lengths);

}  // namespace veltrane::fx
