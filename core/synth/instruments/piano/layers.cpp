/*
 * Turns a list of layers into a bank in which the layer for each key and velocity is worked out in
 * advance. The steps depend on their order: sanitising puts the ranges the right way round for the
 * distance sums, and sorting must be done before the map stores positions in the list. The result
 * is handed out through pointers to const, so voices can share it.
 */
#include "core/synth/instruments/piano/layers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace veltrane::synth {
namespace {

// Both ends count as inside. For a range of 60 to 72, key 55 is 5 away and key 80 is 8 away. Needs
// low <= high.
std::uint64_t piano_range_distance(std::uint8_t low, std::uint8_t high, std::uint8_t at) noexcept {
  if (at < low) return low - at;
  if (at > high) return at - high;
  return 0;
}

std::uint64_t piano_absolute_difference(int a, int b) noexcept {
  return static_cast<std::uint64_t>(a > b ? a - b : b - a);
}

}  // namespace

PianoLayer sanitise_piano_layer(PianoLayer layer) noexcept {
  layer.tune_cents =
      std::isfinite(layer.tune_cents) ? std::clamp(layer.tune_cents, -100.0f, 100.0f) : 0.0f;
  layer.gain = std::isfinite(layer.gain) ? std::clamp(layer.gain, 0.0f, 4.0f) : 1.0f;
  const auto limit = [](std::uint8_t v) { return std::min<std::uint8_t>(v, 127); };
  layer.root_key = limit(layer.root_key);
  layer.key_low = limit(layer.key_low);
  layer.key_high = limit(layer.key_high);
  layer.velocity_low = limit(layer.velocity_low);
  layer.velocity_high = limit(layer.velocity_high);
  // A range left as 72 to 60 would put key 65 at distance 7 although it lies between the ends.
  if (layer.key_low > layer.key_high) std::swap(layer.key_low, layer.key_high);
  if (layer.velocity_low > layer.velocity_high) {
    std::swap(layer.velocity_low, layer.velocity_high);
  }
  return layer;
}

tl::expected<PianoSampleBank, std::string> build_piano_sample_bank(std::vector<PianoLayer> layers) {
  if (layers.empty()) {
    return tl::unexpected(std::string("piano sample bank must contain at least one layer"));
  }
  // Indices are stored in 16 bits, so the highest one possible, 65535, still fits.
  if (layers.size() > kPianoMostLayers) {
    return tl::unexpected(fmt::format("piano sample bank has {} layers; maximum is {}",
                                      layers.size(), kPianoMostLayers));
  }
  for (PianoLayer& layer : layers) layer = sanitise_piano_layer(std::move(layer));
  // Stable, so layers alike in all five fields keep the caller's order and the earlier one wins
  // the tie below.
  std::stable_sort(layers.begin(), layers.end(), [](const PianoLayer& a, const PianoLayer& b) {
    return std::tie(a.key_low, a.key_high, a.velocity_low, a.velocity_high, a.root_key) <
           std::tie(b.key_low, b.key_high, b.velocity_low, b.velocity_high, b.root_key);
  });
  auto map = std::make_shared<PianoLayerMap>();
  for (int key = 0; key < 128; ++key) {
    for (int velocity = 0; velocity < 128; ++velocity) {
      const auto k = static_cast<std::uint8_t>(key);
      const auto w = static_cast<std::uint8_t>(velocity);
      std::size_t best = 0;
      std::uint64_t best_cost = UINT64_MAX;
      for (std::size_t i = 0; i < layers.size(); ++i) {
        const PianoLayer& layer = layers[i];
        // Being outside the key range weighs most, then the velocity range, the root key and the
        // middle of the velocity range. For key 62 at velocity 90, a layer with keys 48 to 59,
        // velocities 64 to 127 and root 54 costs 3000000 + 0 + 800 + 5 = 3000805. The weights are
        // added, not compared in turn, so a large distance in one term can outweigh a small one in
        // the term above it.
        const std::uint64_t cost =
            piano_range_distance(layer.key_low, layer.key_high, k) * 1000000 +
            piano_range_distance(layer.velocity_low, layer.velocity_high, w) * 10000 +
            piano_absolute_difference(layer.root_key, key) * 100 +
            piano_absolute_difference((layer.velocity_low + layer.velocity_high) / 2, velocity);
        if (cost < best_cost) {  // equal costs: the first in sorted order
          best_cost = cost;
          best = i;
        }
      }
      (*map)[static_cast<std::size_t>(key) * 128 + static_cast<std::size_t>(velocity)] =
          static_cast<std::uint16_t>(best);
    }
  }
  return PianoSampleBank{std::make_shared<const std::vector<PianoLayer>>(std::move(layers)),
                         std::move(map)};
}

}  // namespace veltrane::synth
