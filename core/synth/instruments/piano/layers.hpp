// The sampled piano's bank: stereo layers, each for a range of keys and
// velocities around its root key, and the key-by-velocity map that makes a
// voice's layer choice one table read. Shared and read-only once built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/sources/sample_asset.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kPianoMostLayers = 65536;
inline constexpr std::size_t kPianoLayerMapEntries = 128 * 128;

struct PianoLayer {
  // Only code can make a layer without a sample; it counts as 0 frames.
  std::shared_ptr<const StereoSamplePcm> sample;
  float tune_cents = 0.0f;  // -100..100
  float gain = 1.0f;        // 0..4
  std::uint8_t root_key = 60;
  std::uint8_t key_low = 0;
  std::uint8_t key_high = 127;
  std::uint8_t velocity_low = 0;
  std::uint8_t velocity_high = 127;
};

using PianoLayerMap = std::array<std::uint16_t, kPianoLayerMapEntries>;

struct PianoSampleBank {
  // Sorted by key low, key high, velocity low, velocity high, root key.
  std::shared_ptr<const std::vector<PianoLayer>> layers;
  // Entry key * 128 + velocity byte: the index of that note's layer.
  std::shared_ptr<const PianoLayerMap> map;
};

// Non-finite tune 0, gain 1; keys and velocities limited to 127 and their
// ranges put in order.
PianoLayer sanitise_piano_layer(PianoLayer layer) noexcept;

// "piano sample bank must contain at least one layer", or "piano sample bank
// has N layers; maximum is 65536". Evaluates every layer for each of the
// 16384 map entries: not for the audio thread.
tl::expected<PianoSampleBank, std::string> build_piano_sample_bank(std::vector<PianoLayer> layers);

}  // namespace veltrane::synth
