/*
 * Builds a complete engine from a spec and a build configuration. The spec and configuration are
 * checked first without changing anything; then the core makes tracks, sources, alignments, clocks
 * and telemetry, and MIDI input, effects, work limits and track replacement are added in that
 * order. The order matters: the core consumes the spec, effects need an engine that has not
 * started rendering and already holds its budget, and replacement setup takes the engine over. A
 * second, simpler entry builds the core alone, with no budget and no checks of the spec.
 */
#include "core/synth/engine/engine/build/build_engine.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"
#include "core/fx/runtime/effect_graph_runtime.hpp"
#include "core/synth/engine/budget/work_budget.hpp"
#include "core/synth/engine/effects/effect_insert_chain.hpp"
#include "core/synth/engine/engine/build/track_instrument.hpp"
#include "core/synth/engine/mpe/mpe_input_host.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"

namespace veltrane::synth {

namespace {

// Leaves the work error empty; failures of kind Work are assembled where they occur because they
// carry that error beside the text.
EngineBuildError build_error(EngineBuildError::Kind kind, std::string message) {
  return EngineBuildError{kind, std::move(message), std::nullopt};
}

EngineBuildError storage_build_error(std::string message) {
  return build_error(EngineBuildError::Kind::SynthesisStorage, std::move(message));
}

// A track number past the end answers false instead of indexing, so callers can ask about any
// number.
bool track_is_modelled(const EngineSpec& spec, std::size_t track) {
  return track < spec.tracks.size() && instrument_spec_is_modelled(spec.tracks[track].instrument);
}

// Fields that are absent pass. The finite tests come first because NaN compares false with
// everything and would slip past an upper bound alone.
tl::expected<void, EngineBuildError> validate_musical_time(const MusicalTimeSpec& time) {
  if (time.quarter_notes) {
    const double position = *time.quarter_notes;
    // The limit itself is accepted on both sides of zero.
    if (!std::isfinite(position) || std::fabs(position) > 9007199254740992.0) {
      return tl::unexpected(build_error(
          EngineBuildError::Kind::InvalidMusicalTime,
          "invalid musical time: quarter-note position outside the supported finite range"));
    }
  }
  if (time.tempo_bpm) {
    const double tempo = *time.tempo_bpm;
    // Zero and negative tempos are refused, while exactly 1000000 is accepted.
    if (!std::isfinite(tempo) || !(tempo > 0.0) || tempo > 1000000.0) {
      return tl::unexpected(
          build_error(EngineBuildError::Kind::InvalidMusicalTime,
                      "invalid musical time: tempo must be finite and in (0, 1000000] BPM"));
    }
  }
  return {};
}

tl::expected<void, EngineBuildError> validate_replacement(const EngineSpec& spec,
                                                          const ReplacementSetup& replacement) {
  // The ceiling may be zero and may equal the maximum track latency; the tail capacity runs from 1
  // to 64 inclusive.
  const float ceiling = replacement.latency_ceiling;
  if (!std::isfinite(ceiling) || ceiling < 0.0f || ceiling > kMaxTrackLatency ||
      replacement.tail_capacity < 1 || replacement.tail_capacity > 64) {
    return tl::unexpected(build_error(EngineBuildError::Kind::TrackReplacement,
                                      "invalid replacement latency reservation or tail capacity"));
  }
  for (const TrackSpec& track : spec.tracks) {
    // Only modelled instruments have their latency predicted and held against the ceiling; the
    // others are passed over here.
    if (!instrument_spec_is_modelled(track.instrument)) continue;
    const float latency = predicted_instrument_latency(track.instrument);
    // Equality is allowed: under a ceiling of 256 frames a predicted latency of 256 passes and 300
    // is refused.
    if (latency > ceiling) {
      return tl::unexpected(
          build_error(EngineBuildError::Kind::TrackReplacement,
                      fmt::format("instrument latency {} exceeds reserved native ceiling {}",
                                  latency, ceiling)));
    }
  }
  return {};
}

// Only Play yields a running transport. A loop start arms the loop but leaves the transport
// stopped at frame 0.
Transport transport_from_start(const TransportStart& start) {
  return std::visit(
      base::Overloaded{
          [](const TransportStart::Play&) {
            return Transport{true, 0, false, 0, 0};
          },
          [](const TransportStart::Stop&) { return Transport{}; },
          [](const TransportStart::StoppedAt& at) {
            return Transport{false, at.frame, false, 0, 0};
          },
          [](const TransportStart::Loop& loop) {
            // An empty or reversed loop is dropped without an error: armed from 0 to 48000 it is
            // kept, while 48000 to 48000 gives a plain stopped transport.
            const bool armed = loop.armed && loop.start < loop.end;
            return armed ? Transport{false, 0, true, loop.start, loop.end} : Transport{};
          }},
      start.start);
}

// Applies the requested time as a change to a fresh clock. If the clock refuses the change, the
// build goes on with the fresh clock instead of failing.
MusicalClockState initial_musical_clock(const std::optional<MusicalTimeSpec>& time, float rate) {
  const MusicalClockState fresh = new_musical_clock_state(rate);
  if (!time) return fresh;
  auto changed = apply_musical_clock_change(
      fresh, MusicalTime{time->quarter_notes, time->tempo_bpm, time->playing});
  return changed ? *changed : fresh;
}

// Both builds in one: with a budget every alignment ring is reserved and a
// source the budget cannot admit refuses the build.
tl::expected<SynthEngine, std::string> core_build(
    float sample_rate, EngineSpec spec, const std::shared_ptr<storage::SynthesisBudget>& budget) {
  SynthEngine engine;
  // The normalised rate is used for everything below, so sources, smoothers and clock agree on one
  // value.
  const float rate = normalise_engine_sample_rate(sample_rate);
  engine.sample_rate = rate;
  engine.transport_sample_rate = rate;
  engine.tracks.reserve(spec.tracks.size());
  // Filled in track order and read back by the same index when the alignments are built.
  std::vector<float> latencies;
  latencies.reserve(spec.tracks.size());
  for (TrackSpec& track_spec : spec.tracks) {
    EngineTrack track;
    const float gain = normalise_engine_gain(track_spec.gain, 1.0f);
    // Moved out of the spec, which this function owns; a track without a sequence gets an empty
    // one.
    PlaybackSequence sequence =
        track_spec.sequence ? std::move(*track_spec.sequence) : PlaybackSequence{};
    // The length has to be read before the sequence is moved into the sequencer on the next line.
    engine.longest_sequence = std::max(engine.longest_sequence, sequence.length);
    track.sequencer = playback_sequencer_new(std::move(sequence));
    // The budget is handed on to the source, and a refusal ends the build; the tracks finished so
    // far are destroyed with the local engine.
    auto source = construct_track_instrument(track_spec.instrument, rate, budget);
    if (!source) return tl::unexpected(source.error());
    track.source = std::move(*source);
    latencies.push_back(validated_track_latency(track.source->latency_frames()));
    if (const WorkModel* model = track.source->work_model()) track.work_model = *model;
    track.gain = gain_smoother_new(gain, kGainSmoothingMs, rate);
    engine.tracks.push_back(std::move(track));
  }
  // The common target depends on every track's latency, so alignments need a second pass after all
  // sources exist.
  const float target = aligned_latency(latencies);
  for (std::size_t t = 0; t < engine.tracks.size(); ++t) {
    auto alignment = build_alignment(latencies[t], target, budget);
    if (!alignment) return tl::unexpected(std::string(storage::error_text(alignment.error())));
    engine.tracks[t].alignment = std::move(*alignment);
  }
  engine.transport = transport_from_start(spec.transport);
  engine.voice_cap = normalise_voice_cap(spec.voice_cap);
  engine.master_target = normalise_engine_gain(spec.master_gain, 1.0f);
  // Started from the normalised target, so smoother and target agree from the first frame.
  engine.master_gain = gain_smoother_new(engine.master_target, kGainSmoothingMs, rate);

  auto telemetry = std::make_shared<EngineTelemetry>();
  const std::size_t count = engine.tracks.size();
  // Atomics cannot be moved as a growing list would require, so the counters are an array sized
  // once for the final track count, each starting at zero.
  telemetry->track_counters = std::make_unique<std::atomic<std::uint64_t>[]>(count);
  for (const EngineTrack& track : engine.tracks) {
    telemetry->track_capabilities.push_back(
        {track.source->supports_identified_notes(), track.source->accepts_modular_updates()});
    GraphWorkMeter meter;
    // A track without a work model still gets a meter, left at its default, which keeps this list
    // indexed by track.
    assign_work_budget_if_some(meter, track.work_model);
    telemetry->track_work_models.push_back(meter);
  }
  telemetry->largest_track_latency = target;
  engine.musical_clock = initial_musical_clock(spec.musical_time, rate);
  // Keeps a copy of the starting clock, since the live one changes as the engine runs.
  engine.musical_clock_origin = engine.musical_clock;
  // Relaxed stores suffice here because the telemetry is still local and no other thread can hold
  // it.
  telemetry->musical_position.store(musical_clock_position(engine.musical_clock),
                                    std::memory_order_relaxed);
  telemetry->tempo.store(engine.musical_clock.tempo_bpm, std::memory_order_relaxed);
  telemetry->playing.store(engine.musical_clock.playing, std::memory_order_relaxed);
  telemetry->transport_position.store(engine.transport.position, std::memory_order_relaxed);
  telemetry->transport_running.store(engine.transport.running, std::memory_order_relaxed);
  // Handed over only once it is filled, after the tracks, transport and clock it describes are in
  // place.
  engine.telemetry = std::move(telemetry);

  engine.scratch_left.assign(kMixScratchFrames, 0.0f);
  engine.scratch_right.assign(kMixScratchFrames, 0.0f);
  // Kept in the engine because the effect build later reserves from this same budget.
  engine.budget = budget;
  return engine;
}

}  // namespace

// Reads only, and returns the first failure in this order: musical time, effect buses, MPE inputs,
// work limits, replacement.
tl::expected<void, EngineBuildError> validate_engine_spec(const EngineBuildConfig& config,
                                                          const EngineSpec& spec) {
  if (spec.musical_time) {
    if (auto valid = validate_musical_time(*spec.musical_time); !valid) return valid;
  }
  if (auto buses = fx::validate_effects_setup_buses(config.effects, spec.tracks.size()); !buses) {
    return tl::unexpected(build_error(EngineBuildError::Kind::EffectGraph,
                                      fx::fmt_effect_graph_error(buses.error())));
  }
  if (auto mpe = validate_mpe_inputs(
          config.mpe_inputs, [&](std::uint8_t track) { return track_is_modelled(spec, track); });
      !mpe) {
    return tl::unexpected(build_error(EngineBuildError::Kind::MpeInput, std::move(mpe.error())));
  }
  // With work limits every track must have a modelled instrument. The first that does not is
  // reported by its zero-based index, both as text and as a structured error.
  if (config.work_limits) {
    for (std::size_t t = 0; t < spec.tracks.size(); ++t) {
      if (!track_is_modelled(spec, t)) {
        WorkError error{UnmodelledTrack{t}};
        return tl::unexpected(
            EngineBuildError{EngineBuildError::Kind::Work, work_error_text(error), error});
      }
    }
  }
  if (config.replacement) {
    if (auto valid = validate_replacement(spec, *config.replacement); !valid) return valid;
  }
  return {};
}

tl::expected<SynthEngine, EngineBuildError> build_engine(
    EngineSpec spec, const EngineBuildConfig& config, float sample_rate,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  // Must come before the core build, which moves the spec away.
  if (auto valid = validate_engine_spec(config, spec); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  auto engine = core_build(sample_rate, std::move(spec), budget);
  if (!engine) return tl::unexpected(storage_build_error(engine.error()));
  if (auto host = engine_midi_input_host_new(*engine, config.mpe_inputs); !host) {
    return tl::unexpected(std::move(host.error()));
  }
  // The engine has to be cold at this point, with no rendering begun and no effects installed, or
  // the install is refused.
  if (auto installed = build_effect_insert_chain(*engine, config.effects); !installed) {
    // Storage shapes and budget refusals are storage failures of the build.
    const fx::EffectGraphError::Kind kind = installed.error().kind();
    const bool storage =
        kind == fx::EffectGraphError::Kind::Storage || kind == fx::EffectGraphError::Kind::Resource;
    return tl::unexpected(build_error(
        storage ? EngineBuildError::Kind::SynthesisStorage : EngineBuildError::Kind::EffectGraph,
        fx::fmt_effect_graph_error(installed.error())));
  }
  // Called whether or not limits were configured; the optional is passed on as it is.
  if (auto installed = install_engine_work_limits(*engine, config.work_limits); !installed) {
    return tl::unexpected(EngineBuildError{EngineBuildError::Kind::Work,
                                           work_error_text(installed.error()), installed.error()});
  }
  if (config.replacement) {
    // Last, because it takes the engine by move and returns a new one; on failure only the error
    // is left to return.
    auto enabled = engine_replacement_setup(std::move(*engine), config.replacement->tail_capacity,
                                            config.replacement->latency_ceiling);
    if (!enabled) {
      return tl::unexpected(build_error(EngineBuildError::Kind::TrackReplacement,
                                        fmt_track_replacement_error(enabled.error())));
    }
    return std::move(*enabled);
  }
  // The local result has another error type than the return type, so the engine is moved out of it
  // explicitly and not copied.
  return std::move(*engine);
}

// Builds the core only: no MPE input, effects, work limits or replacement are set up, and the spec
// is not validated.
SynthEngine engine_control_build(float sample_rate, EngineSpec spec) {
  auto engine = core_build(sample_rate, std::move(spec), nullptr);
  if (!engine) base::internal_error("ordinary engine construction has no resource limit");
  return std::move(*engine);
}

// An unknown track answers false. Keys above 127 are clamped before narrowing, so 300 asks about
// key 127 and does not wrap to 44.
bool engine_track_is_sounding(const SynthEngine& engine, std::uint64_t track, std::uint64_t key) {
  if (track >= engine.tracks.size()) return false;
  return engine.tracks[track].source->is_key_sounding(
      static_cast<std::uint8_t>(key > 127 ? 127 : key));
}

}  // namespace veltrane::synth
