// The effect buses of an engine (the master and one per track), their
// limits, the latency of each bus and the storage a whole setup needs.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_graph_error.hpp"

namespace veltrane::fx {

inline constexpr std::size_t kMaxEffectBuses = 257;
inline constexpr std::size_t kMaxEffectsSetupNodes = 1024;
inline constexpr std::uint64_t kMaxAlignmentFrames = 16777216;
inline constexpr std::uint64_t kMaxEffectsSetupBytes = 134217728;

// The master bus, or a track's bus; the master orders first.
struct EffectBus {
  // Nothing for the master.
  std::optional<std::uint8_t> track;

  static EffectBus master() { return EffectBus{}; }
  static EffectBus track_bus(std::uint8_t index) { return EffectBus{index}; }
  bool is_master() const noexcept { return !track; }

  friend bool operator==(const EffectBus&, const EffectBus&) = default;
  friend auto operator<=>(const EffectBus&, const EffectBus&) = default;
};

struct EffectBusSpec {
  EffectBus bus;
  EffectDocument graph;
  friend bool operator==(const EffectBusSpec&, const EffectBusSpec&) = default;
};

// No buses: nothing has effects.
struct EffectsSetup {
  std::vector<EffectBusSpec> buses;
  friend bool operator==(const EffectsSetup&, const EffectsSetup&) = default;
};

// Frames at the graph's rate.
struct EffectsSetupLatency {
  // Tracks 0 to min(track count, 256) - 1; 0 without a bus.
  std::vector<std::uint64_t> track_latencies;
  std::size_t track_count = 0;
  std::uint64_t max_track_latency = 0;
  std::uint64_t master_latency = 0;
  friend bool operator==(const EffectsSetupLatency&, const EffectsSetupLatency&) = default;
};

EffectResult<void> validate_effects_setup_buses(const EffectsSetup& setup, std::size_t track_count);
EffectResult<EffectsSetupLatency> plan_effects_setup_latency(const EffectsSetup& setup,
                                                             std::size_t track_count);
// The bytes of the setup's effect storage at the rate: track alignment plus
// every bus document's compensation and histories.
EffectResult<std::uint64_t> prepare_effects_setup(const EffectsSetup& setup, float sample_rate,
                                                  std::size_t track_count);
// The passthrough document needs no bus; any other runs on the master.
EffectsSetup effects_setup_from_master_document(EffectDocument document);

}  // namespace veltrane::fx
