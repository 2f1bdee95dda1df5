// The sound material a patch carries inside itself: wavetables, spectra and
// samples. Plain values that own their frames (copying allocates: control
// side only); the checks and banks built from them belong to the sound
// sources.
#pragma once

#include <cstdint>
#include <vector>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct WavetableSpec {
  WavetableId id = 0;
  // Frame 0 first; each frame one complete period without a repeated end point.
  std::vector<std::vector<float>> frames;
  friend bool operator==(const WavetableSpec&, const WavetableSpec&) = default;
};

struct SpectralPartial {
  float ratio = 0.0f;  // multiple of the played fundamental
  float level = 0.0f;  // signed linear amplitude
  float phase = 0.0f;  // start phase in cycles
  friend bool operator==(const SpectralPartial&, const SpectralPartial&) = default;
};

struct SpectrumSpec {
  SpectrumId id = 0;
  // Partial n of every frame describes the same partial.
  std::vector<std::vector<SpectralPartial>> frames;
  friend bool operator==(const SpectrumSpec&, const SpectrumSpec&) = default;
};

enum class SampleEdge : std::uint8_t { Clamp, Periodic };
enum class SampleReduction : std::uint8_t { OrderedF64, BalancedF64 };

struct SampleSpec {
  SampleId id = 0;
  std::uint32_t sample_rate = 0;  // Hz of the recording
  float root_frequency = 0.0f;    // recorded pitch in Hz
  std::uint8_t channels = 0;      // 1 or 2
  // Frame by frame; a stereo frame is left then right.
  std::vector<float> pcm;
  SampleEdge edge = SampleEdge::Clamp;
  SampleReduction reduction = SampleReduction::OrderedF64;
  friend bool operator==(const SampleSpec&, const SampleSpec&) = default;
};

}  // namespace veltrane::synth
