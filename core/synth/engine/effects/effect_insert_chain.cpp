/*
 * Turns an effects setup into running graphs, delay lines and scratch buffers, installs them in an
 * engine and renders tracks and the master bus through them. Work goes in stages: preparing
 * compiles the graphs and adds up sizes, building reserves the budget and allocates, and
 * installing moves the finished parts into the engine. At render time a track with effects or a
 * delay is rendered alone into the chain's scratch, processed there and then added to the mix,
 * while the master graph works on the mix in place. The compensation list is indexed by track
 * number throughout, so preparing, building, rendering and state transfer all depend on its order.
 */
#include "core/synth/engine/effects/effect_insert_chain.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/fx/runtime/effect_graph_runtime.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/render/mix_tracks.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"

namespace veltrane::synth {

// Defined here because the box header only forward-declares the chain; deleting it needs the
// complete type so that its buffers and master graph are destroyed too.
void EffectChainDeleter::operator()(EffectInsertChain* chain) const noexcept { delete chain; }

namespace {

using storage::StorageLayoutError;
using storage::StorageSize;

fx::EffectGraphError overflow() {
  return fx::EffectGraphError::storage(StorageLayoutError::CapacityOverflow);
}

// Adds to the running total only when the sum can be represented; on false the total keeps its
// earlier value.
bool add_size(StorageSize& total, StorageSize more) noexcept {
  auto sum = storage::checked_add(total, more);
  if (!sum) return false;
  total = *sum;
  return true;
}

// Refuses both a wrapped sum and one above the cap, leaving the total as it was. The cap is
// inclusive: a total of exactly 134217728 bytes passes and one byte more is refused.
bool add_history(std::uint64_t& total, std::uint64_t bytes) noexcept {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(total, bytes, &sum) || sum > kMaxEffectChainHistory) return false;
  total = sum;
  return true;
}

std::uint64_t history_bytes(const fx::CompiledEffectGraph& graph) noexcept {
  std::uint64_t total = 0;
  for (const fx::CompiledEffectNode& node : graph.nodes) {
    total += node.compensation_rings.bytes + node.processor_histories.bytes;
  }
  return total;
}

}  // namespace

fx::EffectResult<PreparedEffectChain> prepare_effect_chain_units(const fx::EffectsSetup& setup,
                                                                 std::uint64_t track_count,
                                                                 float sample_rate) {
  // Latency is planned first, so a setup refused here costs no graph compilation.
  auto latency = fx::plan_effects_setup_latency(setup, track_count);
  if (!latency) return tl::unexpected(std::move(latency.error()));
  return prepare_effect_chain_for_latency(setup, track_count, *latency, sample_rate);
}

fx::EffectResult<PreparedEffectChain> prepare_effect_chain_for_latency(
    const fx::EffectsSetup& setup, std::uint64_t track_count,
    const fx::EffectsSetupLatency& measured, float sample_rate) {
  const fx::EffectsSetupLatency* latency = &measured;
  PreparedEffectChain prepared;
  const bool any_bus = !setup.buses.empty();
  // Without a bus the size stays zero, matching the build, which then makes no chain. With one,
  // the base is the chain object plus two scratch lists of 256 floats, 2 * 256 * 4 = 2048 bytes,
  // in three allocations.
  if (any_bus) {
    prepared.scratch_frames = kEffectScratchFrames;
    prepared.work_frames = kEffectWorkFrames;
    prepared.size = {sizeof(EffectInsertChain) + 2 * kEffectScratchFrames * sizeof(float), 3};
    // The list that carries one runtime entry per track to its track.
    if (track_count != 0 && !add_size(prepared.size, {track_count * sizeof(EffectRuntimeBox), 1})) {
      return tl::unexpected(overflow());
    }
  }
  prepared.buses.reserve(setup.buses.size());
  for (const fx::EffectBusSpec& bus : setup.buses) {
    auto compiled = fx::compile_effect_graph_for_runtime(bus.graph, sample_rate, false);
    if (!compiled) return tl::unexpected(std::move(compiled.error()));
    // One history total runs across all buses and the track delays below, so the cap holds for the
    // chain as a whole and not for each graph.
    if (!add_history(prepared.history_total, history_bytes(*compiled))) {
      return tl::unexpected(fx::EffectGraphError::too_large());
    }
    // The footprint holds the runtime's own record, which the bus boxes.
    if (!add_size(prepared.size, compiled->footprint)) return tl::unexpected(overflow());
    // The master bus has no track number and is stored with 0; the track field means something
    // only when the flag before it is true.
    prepared.buses.push_back(
        {!bus.bus.is_master(), bus.bus.track.value_or(0), std::move(*compiled)});
  }
  // When no track bus has latency the delay list stays empty, and tracks without effects can then
  // render straight into the mix.
  if (latency->max_track_latency != 0) {
    prepared.track_delays.reserve(track_count);
    for (std::uint64_t t = 0; t < track_count; ++t) {
      // A track beyond the measured list counts as having no latency. With measured latencies 0
      // and 480 and three tracks, the plans align 0, 480 and 0 to the common 480.
      const std::uint64_t own =
          t < latency->track_latencies.size() ? latency->track_latencies[t] : 0;
      auto plan =
          plan_alignment(static_cast<float>(own), static_cast<float>(latency->max_track_latency));
      if (!plan) {
        // A planning error that is not a layout error has no counterpart here and is reported as
        // an invalid shape.
        const auto* layout = std::get_if<StorageLayoutError>(&plan.error().kind);
        return tl::unexpected(fx::EffectGraphError::storage(
            layout != nullptr ? *layout : StorageLayoutError::InvalidShape));
      }
      // A plan that needs no ring adds no bytes and no allocation.
      if (plan->bytes != 0) {
        if (!add_history(prepared.history_total, plan->bytes)) {
          return tl::unexpected(fx::EffectGraphError::too_large());
        }
        if (!add_size(prepared.size, {plan->bytes, 1})) return tl::unexpected(overflow());
      }
      // Pushed for every track, even when its plan is empty, because the position in this list is
      // the track number used when rendering.
      prepared.track_delays.push_back(*plan);
    }
    prepared.delay_count = prepared.track_delays.size();
    // Covers the list of delay records itself; the sample rings were counted one by one in the
    // loop.
    prepared.track_bytes = prepared.delay_count * sizeof(LatencyAlignment);
    if (!add_size(prepared.size, {prepared.track_bytes, 1})) return tl::unexpected(overflow());
  }
  // Tracks run side by side, so only the slowest counts, and the master follows them in series:
  // 480 frames on the slowest track and 64 on the master give 544.
  prepared.latency = latency->max_track_latency + latency->master_latency;
  return prepared;
}

fx::EffectResult<BuiltEffectChain> build_effect_chain_parts(
    const fx::EffectsSetup& setup, std::uint64_t track_count, float sample_rate,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  auto prepared = prepare_effect_chain_units(setup, track_count, sample_rate);
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  return build_effect_chain_from_prepared(std::move(*prepared), track_count, budget);
}

// Consumes the prepared chain, moving each compiled graph into its runtime. The track count must
// be the one the chain was prepared with, since bus track numbers index a list of that size.
fx::EffectResult<BuiltEffectChain> build_effect_chain_from_prepared(
    PreparedEffectChain prepared_chain, std::uint64_t track_count,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  PreparedEffectChain* prepared = &prepared_chain;
  const bool any_bus = !prepared->buses.empty();
  // Checked for all buses before anything is reserved or allocated, so an unavailable kind is
  // refused early.
  for (const PreparedEffectBus& bus : prepared->buses) {
    if (auto available = fx::check_effect_kinds_available(bus.graph.document); !available) {
      return tl::unexpected(std::move(available.error()));
    }
  }
  BuiltEffectChain built;
  // Empty entries too: installed, they remove the tracks' effects.
  built.track_runtimes.resize(track_count);
  // The result then has a null chain, no reservation and one empty entry per track.
  if (!any_bus) return built;
  if (budget) {
    // Reserved before the allocations it pays for. The result owns the reservation, so a later
    // failure drops it together with the runtimes built so far.
    auto reserved = storage::try_reserve_synthesis_resources(budget, prepared->size);
    if (!reserved) return tl::unexpected(fx::EffectGraphError::resource(reserved.error()));
    built.reservation = std::move(*reserved);
  }
  // Held apart until every graph is built, because the chain that will own it is created only
  // after the loop.
  EffectRuntimeBox master;
  for (PreparedEffectBus& bus : prepared->buses) {
    auto runtime = fx::build_effect_graph_runtime(std::move(bus.graph));
    if (!runtime) return tl::unexpected(std::move(runtime.error()));
    EffectRuntimeBox box(new fx::EffectGraphRuntime(std::move(*runtime)));
    if (bus.track_bus) {
      built.track_runtimes[bus.track] = std::move(box);
    } else {
      master = std::move(box);
    }
  }
  built.chain.reset(new EffectInsertChain);
  EffectInsertChain& chain = *built.chain;
  chain.master = std::move(master);
  chain.compensation.reserve(prepared->track_delays.size());
  for (const AlignmentPlan& plan : prepared->track_delays) {
    chain.compensation.push_back(realize_alignment(plan, std::nullopt));
  }
  chain.scratch_left.assign(kEffectScratchFrames, 0.0f);
  chain.scratch_right.assign(kEffectScratchFrames, 0.0f);
  // Clamped instead of truncated: 4294967296 frames would wrap to 0 in 32 bits but is stored as
  // 4294967295.
  chain.latency =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(prepared->latency, UINT32_MAX));
  return built;
}

fx::EffectResult<void> build_effect_insert_chain(SynthEngine& engine,
                                                 const fx::EffectsSetup& setup) {
  const auto cold = [&] { return !engine.rendering_started && !engine.effects; };
  const auto refused = [] {
    return fx::EffectGraphError::invalid("effects must be installed once during cold construction");
  };
  if (!cold()) return tl::unexpected(refused());
  // Everything is built beside the engine and reaches it only through the install, so a failed
  // build has nothing to undo.
  auto built =
      build_effect_chain_parts(setup, engine.tracks.size(), engine.sample_rate, engine.budget);
  if (!built) return tl::unexpected(std::move(built.error()));
  if (!cold()) return tl::unexpected(refused());
  install_effect_chain(engine, std::move(*built));
  return {};
}

void install_effect_chain(SynthEngine& engine, BuiltEffectChain built) {
  base::ensure(built.track_runtimes.size() <= engine.tracks.size(), "one effect entry per track");
  for (std::size_t t = 0; t < built.track_runtimes.size(); ++t) {
    if (built.track_runtimes[t]) engine.tracks[t].effects = std::move(built.track_runtimes[t]);
  }
  // Read before the chain is moved out below, which leaves the built box null.
  const std::uint64_t latency = built.chain ? built.chain->latency : 0;
  // Assigning the chain frees the earlier one before the earlier reservation is replaced, so that
  // memory stays accounted for as long as it exists.
  engine.effects = std::move(built.chain);
  engine.effects_reservation = std::move(built.reservation);
  if (engine.telemetry) {
    engine.telemetry->master_effect_latency.store(latency, std::memory_order_relaxed);
  }
}

namespace {

// Renders the track's current source, staged or fresh, and then its old tails into the same pair
// of spans, which are either the mix or the wet scratch.
void render_track_source(SynthEngine& engine, EngineTrack& track, std::size_t t,
                         std::span<float> left, std::span<float> right, bool staged_path,
                         SourceRenderKind render, const MusicalClockState& clock) {
  if (staged_path) {
    render_staged_source_segment(*track.source, track.alignment, track.gain, engine.scratch_left,
                                 engine.scratch_right, left, right, render);
  } else {
    render_source_segment(*track.source, track.alignment, track.gain, engine.scratch_left,
                          engine.scratch_right, left, right, render);
  }
  // Old tails are never staged: they render their segment directly.
  render_old_tails(engine, t,
                   [&](InstrumentSource& tail, LatencyAlignment& alignment, GainSmoother& gain) {
                     // A tail is a source of its own, so it is handed the engine's clock before it
                     // renders.
                     tail.set_musical_clock(clock);
                     render_source_segment(tail, alignment, gain, engine.scratch_left,
                                           engine.scratch_right, left, right, render);
                   });
}

}  // namespace

void render_track_with_effects(SynthEngine& engine, std::size_t t, std::span<float> left,
                               std::span<float> right, double tempo, bool staged_path,
                               SourceRenderKind render) {
  EngineTrack& track = engine.tracks[t];
  const MusicalClockState& clock = engine.musical_clock;
  EffectInsertChain* chain = engine.effects.get();
  const bool delayed = chain != nullptr && t < chain->compensation.size();
  // With nothing to process or delay, the detour through the scratch is skipped. A track without
  // effects still takes it when other tracks' latency means it must be delayed.
  if (!track.effects && !delayed) {
    render_track_source(engine, track, t, left, right, staged_path, render, clock);
    return;
  }
  // The wet scratch belongs to the chain, so a track may hold a runtime only while a chain is
  // installed.
  base::ensure(chain != nullptr, "track effect construction reserves stereo scratch");
  const std::size_t n = left.size();
  base::ensure(n <= chain->scratch_left.size() && n <= chain->scratch_right.size(),
               "track effect chunk fits the stereo scratch");
  // The wet buffers must differ from the engine's own scratch, which the source renderer is using
  // during the same call.
  std::span<float> wet_left(chain->scratch_left.data(), n);
  std::span<float> wet_right(chain->scratch_right.data(), n);
  // The scratch is shared by all tracks and still holds the samples of its last use, so it is
  // cleared before each render.
  std::fill(wet_left.begin(), wet_left.end(), 0.0f);
  std::fill(wet_right.begin(), wet_right.end(), 0.0f);
  render_track_source(engine, track, t, wet_left, wet_right, staged_path, render, clock);
  if (track.effects) {
    fx::EffectGraphRuntime& runtime = *track.effects;
    fx::effect_runtime_set_tempo(runtime, tempo);
    fx::effect_graph_process_block(runtime, wet_left, wet_right);
  }
  // The delay follows the graph, so it holds back the processed signal; a track without a graph
  // has its dry signal delayed.
  if (delayed) {
    LatencyAlignment& delay = chain->compensation[t];
    for (std::size_t i = 0; i < n; ++i) {
      const auto [l, r] = alignment_process_frame(delay, wet_left[i], wet_right[i]);
      wet_left[i] = l;
      wet_right[i] = r;
    }
  }
  // Added only now: the output already carries other tracks, which this track's graph and delay
  // must not touch.
  for (std::size_t i = 0; i < n; ++i) {
    left[i] += wet_left[i];
    right[i] += wet_right[i];
  }
}

// Null both when no chain is installed and when the chain has no master bus.
fx::EffectGraphRuntime* engine_master_effects(SynthEngine& engine) noexcept {
  return engine.effects ? engine.effects->master.get() : nullptr;
}

const fx::EffectGraphRuntime* engine_master_effects(const SynthEngine& engine) noexcept {
  return engine.effects ? engine.effects->master.get() : nullptr;
}

// Replaces the segment with the processed signal, so whatever is mixed in afterwards bypasses the
// master graph.
void render_master_effects(SynthEngine& engine, std::span<float> left, std::span<float> right,
                           double tempo) noexcept {
  fx::EffectGraphRuntime* runtime = engine_master_effects(engine);
  if (runtime == nullptr) return;
  fx::effect_runtime_set_tempo(*runtime, tempo);
  fx::effect_graph_process_block(*runtime, left, right);
}

// Track runtimes are tested even without a chain, since they live in the tracks. Samples waiting
// in a compensation delay count as sound because they have yet to reach the mix.
bool engine_effects_quiescent(const SynthEngine& engine) noexcept {
  for (const EngineTrack& track : engine.tracks) {
    if (track.effects && !fx::effect_runtime_is_quiescent(*track.effects)) return false;
  }
  if (!engine.effects) return true;
  for (const LatencyAlignment& delay : engine.effects->compensation) {
    if (alignment_holds_samples(delay)) return false;
  }
  const fx::EffectGraphRuntime* master = engine.effects->master.get();
  if (master == nullptr) return true;
  if (!fx::effect_runtime_is_quiescent(*master)) return false;
  // The last frame's node outputs still sound until a silent frame replaces
  // them.
  for (const fx::StereoFrame& output : master->outputs) {
    if (output[0] != 0.0f || output[1] != 0.0f) return false;
  }
  return true;
}

bool effect_chains_transfer_state(EffectInsertChain& replacement,
                                  EffectInsertChain& running) noexcept {
  // Tested before any delay is swapped, so a false result leaves both chains untouched. If either
  // side has no master there is nothing to compare, and the delays are still exchanged.
  if (replacement.master && running.master &&
      !fx::effect_runtimes_transfer_compatible(*replacement.master, *running.master)) {
    return false;
  }
  // Tracks present in only one of the chains keep the delay they have.
  const std::size_t delays = std::min(replacement.compensation.size(), running.compensation.size());
  for (std::size_t i = 0; i < delays; ++i) {
    LatencyAlignment& fresh = replacement.compensation[i];
    LatencyAlignment& old = running.compensation[i];
    // Compares bit patterns, so only identical settings match; 0.0 and -0.0, equal as floats,
    // count as different here.
    if (std::bit_cast<std::uint32_t>(fresh.latency) == std::bit_cast<std::uint32_t>(old.latency) &&
        std::bit_cast<std::uint32_t>(fresh.delay) == std::bit_cast<std::uint32_t>(old.delay)) {
      // The replacement carries on with the samples in flight, and the running chain receives the
      // fresh delay in exchange.
      std::swap(fresh, old);
    }
  }
  if (replacement.master && running.master) {
    fx::effect_runtime_transfer_state(*replacement.master, *running.master);
  }
  return true;
}

}  // namespace veltrane::synth
