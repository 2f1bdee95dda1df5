/*
 * Checks the buses of an effects setup, works out the latency of each one and adds up the storage
 * they need together. The steps build on each other: prepare_effects_setup plans the latencies
 * first, and the plan validates the buses before it reads a graph or indexes by track. The first
 * error ends the chain and is handed up, so no partial plan or total gets out. No state is kept
 * between calls.
 */
#include "core/fx/graph/effects_setup.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "core/fx/graph/effect_graph_compile.hpp"
#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/fx/graph/effect_latency.hpp"

namespace veltrane::fx {
namespace {

constexpr std::size_t kMaxTracks = 256;
constexpr std::uint64_t kSetupStereoFrameBytes = 8;

}  // namespace

EffectResult<void> validate_effects_setup_buses(const EffectsSetup& setup,
                                                std::size_t track_count) {
  if (setup.buses.size() > kMaxEffectBuses) return tl::unexpected(EffectGraphError::too_large());
  // Finds a second entry for the same bus, the master included, because a bus without a track is a
  // value like any other in EffectBus's ordering.
  std::set<EffectBus> seen;
  std::size_t nodes = 0;
  for (const EffectBusSpec& bus : setup.buses) {
    if (!seen.insert(bus.bus).second) {
      return tl::unexpected(EffectGraphError::invalid("duplicate effect bus"));
    }
    if (bus.bus.track && *bus.bus.track >= track_count) {
      return tl::unexpected(EffectGraphError::invalid("unknown effect track"));
    }
    if (auto checked = check_effect_document(bus.graph); !checked) return checked;
    // Nodes are summed over the whole setup, so documents that each pass their own check can still
    // be refused together above 1024.
    nodes += bus.graph.nodes.size();
    if (nodes > kMaxEffectsSetupNodes) return tl::unexpected(EffectGraphError::too_large());
  }
  return {};
}

EffectResult<EffectsSetupLatency> plan_effects_setup_latency(const EffectsSetup& setup,
                                                             std::size_t track_count) {
  if (auto valid = validate_effects_setup_buses(setup, track_count); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  EffectsSetupLatency out;
  out.track_count = track_count;
  // A track index is a u8 and was validated to be below track_count, so it falls inside this list
  // even when the list stops at 256 entries.
  out.track_latencies.assign(std::min(track_count, kMaxTracks), 0);
  for (const EffectBusSpec& bus : setup.buses) {
    std::uint64_t latency = 0;
    if (effect_document_has_latency(bus.graph)) {
      auto planned = effect_document_output_latency(bus.graph);
      if (!planned) return tl::unexpected(std::move(planned.error()));
      latency = *planned;
    }
    if (bus.bus.track) {
      out.track_latencies[*bus.bus.track] = latency;
    } else {
      out.master_latency = latency;
    }
  }
  for (const std::uint64_t latency : out.track_latencies) {
    out.max_track_latency = std::max(out.max_track_latency, latency);
  }
  return out;
}

EffectResult<std::uint64_t> prepare_effects_setup(const EffectsSetup& setup, float sample_rate,
                                                  std::size_t track_count) {
  auto latency = plan_effects_setup_latency(setup, track_count);
  if (!latency) return tl::unexpected(std::move(latency.error()));
  // Every track is delayed up to the slowest one; tracks past 255 have no
  // bus and count as latency 0.
  std::uint64_t aligned = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(track_count), latency->max_track_latency,
                             &aligned)) {
    return tl::unexpected(EffectGraphError::too_large());
  }
  std::uint64_t own = 0;
  for (const std::uint64_t track : latency->track_latencies) own += track;
  // Cannot go below zero, since each listed latency is at most the maximum and the list is no
  // longer than track_count. Latencies of 0, 100 and 40 on three tracks give 300 - 140 = 160
  // frames, or 1280 bytes.
  const std::uint64_t alignment_frames = aligned - own;
  if (alignment_frames > kMaxAlignmentFrames) return tl::unexpected(EffectGraphError::too_large());
  // The limit of 16777216 frames times 8 bytes is exactly the 128 MiB total limit, so alignment
  // alone never exceeds it.
  std::uint64_t total = alignment_frames * kSetupStereoFrameBytes;
  for (const EffectBusSpec& bus : setup.buses) {
    auto bytes = effect_document_storage_bytes(bus.graph, sample_rate);
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    // Each document stays within 64 MiB and the total within 128 MiB, so
    // the sum cannot overflow.
    total += *bytes;
    if (total > kMaxEffectsSetupBytes) return tl::unexpected(EffectGraphError::too_large());
  }
  return total;
}

EffectsSetup effects_setup_from_master_document(EffectDocument document) {
  EffectsSetup setup;
  if (document == effect_document_passthrough()) return setup;
  setup.buses.push_back(EffectBusSpec{EffectBus::master(), std::move(document)});
  return setup;
}

}  // namespace veltrane::fx
