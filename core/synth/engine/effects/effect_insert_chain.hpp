// The engine's effects: one running graph per effect bus (the master's in
// the chain, each track's boxed in its track), the delays that line the
// tracks up behind the slowest track bus, and the stereo scratch a track with
// effects renders into. Prepared and built off the audio thread; rendering
// allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tl/expected.hpp>
#include <vector>

#include "core/fx/graph/effect_graph_compile.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/engine/effects/effect_runtime_box.hpp"
#include "core/synth/engine/latency/latency_alignment.hpp"

namespace veltrane::synth {

struct SynthEngine;
enum class SourceRenderKind : std::uint8_t;

inline constexpr std::uint64_t kEffectScratchFrames = 256;
inline constexpr std::uint64_t kEffectWorkFrames = 1024;
// Histories and compensation delays of one chain, in bytes.
inline constexpr std::uint64_t kMaxEffectChainHistory = 134217728;

struct PreparedEffectBus {
  bool track_bus = false;
  std::uint8_t track = 0;
  fx::CompiledEffectGraph graph;
};

// Every bus compiled at one rate, the tracks' compensation delays and what
// the whole chain takes from the budget.
struct PreparedEffectChain {
  std::vector<PreparedEffectBus> buses;
  // One per track when some track bus has latency, else none.
  std::vector<AlignmentPlan> track_delays;
  std::uint64_t scratch_frames = 0;
  std::uint64_t work_frames = 0;
  storage::StorageSize size;
  std::uint64_t history_total = 0;
  std::uint64_t delay_count = 0;
  std::uint64_t track_bytes = 0;
  // The slowest track bus plus the master bus.
  std::uint64_t latency = 0;
};

fx::EffectResult<PreparedEffectChain> prepare_effect_chain_units(const fx::EffectsSetup& setup,
                                                                 std::uint64_t track_count,
                                                                 float sample_rate);
// The same with the buses' latency already measured.
fx::EffectResult<PreparedEffectChain> prepare_effect_chain_for_latency(
    const fx::EffectsSetup& setup, std::uint64_t track_count,
    const fx::EffectsSetupLatency& latency, float sample_rate);

struct EffectInsertChain {
  EffectRuntimeBox master;
  // Indexed by track; tracks past the end are not delayed.
  std::vector<LatencyAlignment> compensation;
  std::vector<float> scratch_left;
  std::vector<float> scratch_right;
  std::uint32_t latency = 0;
};

// Everything a setup builds: the chain (none without a bus), one runtime
// entry per track and the reservation that covers them.
struct BuiltEffectChain {
  EffectChainBox chain;
  std::vector<EffectRuntimeBox> track_runtimes;
  std::optional<storage::SynthesisReservation> reservation;
};

// Compiles, reserves under `budget` (when given) and builds. The bus check
// runs against `track_count`.
fx::EffectResult<BuiltEffectChain> build_effect_chain_parts(
    const fx::EffectsSetup& setup, std::uint64_t track_count, float sample_rate,
    const std::shared_ptr<storage::SynthesisBudget>& budget);

// Reserves and builds a prepared chain; refuses a kind without a unit.
fx::EffectResult<BuiltEffectChain> build_effect_chain_from_prepared(
    PreparedEffectChain prepared, std::uint64_t track_count,
    const std::shared_ptr<storage::SynthesisBudget>& budget);

// Puts a built chain in place (dropping any earlier one) and publishes its
// latency; the build's cold check is the caller's.
void install_effect_chain(SynthEngine& engine, BuiltEffectChain built);

// Cold engine only: installs the chain and the track runtimes and publishes
// the chain's latency. On failure the engine is as it was.
fx::EffectResult<void> build_effect_insert_chain(SynthEngine& engine,
                                                 const fx::EffectsSetup& setup);

// One chunk (at most 256 frames) of track `t`, added into the output:
// source (and old tails) into the scratch, then the track's graph and its
// compensation delay. Without either it renders straight into the output.
// `staged_path` picks the staged prefix over a fresh render. Audio thread.
void render_track_with_effects(SynthEngine& engine, std::size_t t, std::span<float> left,
                               std::span<float> right, double tempo, bool staged_path,
                               SourceRenderKind render);

// Runs the master graph over a segment in place. Audio thread.
void render_master_effects(SynthEngine& engine, std::span<float> left, std::span<float> right,
                           double tempo) noexcept;

// The installed master graph, or nothing.
fx::EffectGraphRuntime* engine_master_effects(SynthEngine& engine) noexcept;
const fx::EffectGraphRuntime* engine_master_effects(const SynthEngine& engine) noexcept;

// Every installed graph is silent and holds no pending output.
bool engine_effects_quiescent(const SynthEngine& engine) noexcept;

// Exchanges delay contents whose settings match, then moves master state.
// False when the master graphs cannot exchange state (nothing moved then).
bool effect_chains_transfer_state(EffectInsertChain& replacement,
                                  EffectInsertChain& running) noexcept;

}  // namespace veltrane::synth
