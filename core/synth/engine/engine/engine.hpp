// The running engine and its inputs: what to play (`EngineSpec`), how it may
// change while it runs (`EngineBuildConfig`), the engine record the render
// loop works on, and the telemetry other threads read. Built off the audio
// thread; afterwards only the thread that renders it touches the record.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/fx/graph/effects_setup.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/graph_work.hpp"
#include "core/synth/engine/effects/effect_runtime_box.hpp"
#include "core/synth/engine/engine/engine_settings.hpp"
#include "core/synth/engine/engine/offline_workers.hpp"
#include "core/synth/engine/engine/render_fault.hpp"
#include "core/synth/engine/latency/latency_alignment.hpp"
#include "core/synth/engine/mpe/mpe_receiver.hpp"
#include "core/synth/engine/playback/playback_sequencer.hpp"
#include "core/synth/instruments/factory/instrument_spec.hpp"
#include "core/synth/instruments/source/instrument_source.hpp"
#include "core/synth/instruments/source/staged_block_render.hpp"
#include "core/synth/musical_clock/musical_clock.hpp"
#include "core/synth/voice/note.hpp"

namespace veltrane::synth {

// Defined by track replacement and the effect hand-off, which enable them.
struct EngineReplacementSlot;
struct EngineHandoffSlot;

inline constexpr std::size_t kMixScratchFrames = 256;
inline constexpr double kGainSmoothingMs = 15.0;

struct TransportStart {
  struct Play {};
  struct Stop {};
  struct StoppedAt {
    std::uint64_t frame = 0;
  };
  // Stopped at frame 0; the loop is armed when `armed` and start < end.
  struct Loop {
    bool armed = false;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };
  std::variant<Play, Stop, StoppedAt, Loop> start;
};

struct MusicalTimeSpec {
  std::optional<double> quarter_notes;
  std::optional<double> tempo_bpm;
  // Whether the clock runs from the first frame or starts paused.
  bool playing = true;
};

// A track's instrument: a spec the instrument factory builds at the engine's
// rate, or a source built beforehand by its caller (the acceptance harness
// and the engine's tests bring their own).
struct TrackInstrument {
  std::variant<InstrumentSpec, std::unique_ptr<InstrumentSource>> instrument;
};

struct TrackSpec {
  TrackInstrument instrument;
  std::optional<PlaybackSequence> sequence;
  // Linear; non-finite becomes 1, clamped to 0..=4.
  float gain = 1.0f;
};

struct EngineSpec {
  TransportStart transport;
  std::optional<MusicalTimeSpec> musical_time;
  // A track's index here is its number everywhere.
  std::vector<TrackSpec> tracks;
  // 0 means 128; any other value is clamped to 8..=1024.
  std::uint64_t voice_cap = 0;
  float master_gain = 1.0f;
};

struct EngineBuildConfig {
  std::optional<ReplacementSetup> replacement;
  std::optional<GraphWorkLimits> work_limits;
  fx::EffectsSetup effects;
  std::vector<MpeInputConfig> mpe_inputs;
};

// A one-pole smoother: with coefficient 1 the value jumps to the target.
struct GainSmoother {
  double current = 0.0;
  double target = 0.0;
  double coefficient = 1.0;
};

GainSmoother gain_smoother_new(double value, double time_ms, double sample_rate) noexcept;
// One step; returns the new current.
double gain_smoother_step(GainSmoother& smoother) noexcept;
// `frames` single steps (stopping once the target is reached).
double gain_smoother_advance_frames(GainSmoother& smoother, std::uint64_t frames) noexcept;

// Finite: clamped to 0..=4; non-finite: `fallback`.
float normalise_engine_gain(float gain, float fallback) noexcept;
float normalise_engine_sample_rate(float rate) noexcept;
std::uint64_t normalise_voice_cap(std::uint64_t cap) noexcept;

struct EngineTrack {
  std::optional<GraphWork> work_model;
  PlaybackSequencer sequencer;
  LatencyAlignment alignment;
  std::unique_ptr<InstrumentSource> source;
  GainSmoother gain;
  std::uint64_t generation = 0;
  bool muted = false;
  bool sustain = false;
  // The channel-wide expression last given to the source.
  std::optional<Expression> channel_expression;
  // The track bus's graph; none without one.
  EffectRuntimeBox effects;
};

// The published state of one MPE input: fixed at build but for the
// receiver's snapshot, which the applying thread rewrites under `sequence`
// (odd while a write is under way).
struct MpeInputStateRecord {
  bool present = false;
  MpeInputConfig config;
  std::atomic<std::uint64_t> sequence{0};
  std::array<std::atomic<std::uint64_t>, 4> words{};
};

// Read by other threads: every field written while rendering is atomic and
// written with relaxed stores; fields fixed at build are plain.
struct EngineTelemetry {
  struct TrackCapabilities {
    bool independent_notes = false;
    bool global_expression = false;
  };
  std::vector<TrackCapabilities> track_capabilities;
  std::vector<GraphWorkMeter> track_work_models;
  std::unique_ptr<std::atomic<std::uint64_t>[]> track_counters;
  float largest_track_latency = 0.0f;
  // The effect chain's latency in frames: the slowest track bus plus the
  // master bus; written by each install.
  std::atomic<std::uint64_t> master_effect_latency{0};

  std::atomic<double> musical_position{0.0};
  std::atomic<double> tempo{120.0};
  std::atomic<bool> playing{true};
  std::array<std::atomic<std::uint64_t>, kGraphWorkDimensionCount> current_work{};
  std::atomic<bool> current_work_known{false};
  std::atomic<std::uint64_t> transport_position{0};
  std::atomic<bool> transport_running{false};
  std::atomic<std::uint32_t> active_voices{0};
  std::atomic<std::uint64_t> render_count{0};
  std::atomic<std::uint32_t> voices_refused{0};
  std::atomic<std::uint32_t> voices_refused_by_work{0};
  std::atomic<std::uint64_t> faults{0};
  // The replacement latency reservation, in samples; 0 without replacement.
  std::atomic<float> latency_reservation{0.0f};
  // Indexed by MPE input number, up to the highest configured one.
  std::unique_ptr<MpeInputStateRecord[]> mpe_inputs;
  std::size_t mpe_input_count = 0;
  std::optional<storage::SynthesisReservation> mpe_input_reservation;
};

GraphWorkMeter telemetry_current_work(const EngineTelemetry& telemetry) noexcept;
void publish_current_work(EngineTelemetry& telemetry,
                          const std::optional<GraphWork>& work) noexcept;

struct Transport {
  bool running = false;
  std::uint64_t position = 0;
  bool loop_armed = false;
  std::uint64_t loop_start = 0;
  std::uint64_t loop_end = 0;
};

struct BlockOutcome {
  enum class Status : std::uint8_t { SourceFault, TailFault, Completed };
  Status status = Status::Completed;
  std::optional<RenderFault> fault;
  RenderWork work;
  std::uint64_t completed = 0;
  std::uint64_t committed_commands = 0;
};

struct SynthEngine {
  std::vector<EngineTrack> tracks;
  float sample_rate = 48000.0f;
  // The rate beside the transport, never below 8000.
  float transport_sample_rate = 48000.0f;
  std::uint64_t voice_cap = 128;
  Transport transport;
  // The render loop advances the first copy.
  MusicalClockState musical_clock;
  MusicalClockState musical_clock_origin;
  float master_target = 1.0f;
  GainSmoother master_gain;
  // The master bus's graph (run before master gain), the tracks'
  // compensation delays and scratch; none without an effect bus.
  EffectChainBox effects;
  std::optional<storage::SynthesisReservation> effects_reservation;
  std::vector<float> scratch_left;
  std::vector<float> scratch_right;
  std::optional<GraphWorkLimits> work_limits;
  std::shared_ptr<storage::SynthesisBudget> budget;
  std::shared_ptr<EngineTelemetry> telemetry;
  // Indexed by MPE input number; empty slots for numbers not configured.
  std::vector<std::unique_ptr<MpeReceiver>> mpe_receivers;
  std::optional<storage::SynthesisReservation> mpe_reservation;
  std::uint64_t render_counter = 0;
  std::uint32_t voices_refused = 0;
  std::uint32_t voices_refused_by_work = 0;
  std::uint64_t longest_sequence = 0;
  bool rendering_started = false;
  BlockOutcome last_outcome;
  // Absent until replacement is set up or the hand-off enabled; shared so
  // that an output preparing the engine can reach them.
  std::shared_ptr<EngineReplacementSlot> replacement;
  std::shared_ptr<EngineHandoffSlot> handoff;
  // Background voice workers for offline and render-ahead rendering; shared
  // with whoever configures them before the first render.
  std::shared_ptr<OfflineWorkerSlot> offline_workers = std::make_shared<OfflineWorkerSlot>();
};

}  // namespace veltrane::synth
