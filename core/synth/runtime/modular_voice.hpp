// One voice of a compiled modular program: the node runtime records with
// their processor states, the signal slots, pitch, gate, velocity and
// envelope, the musical clock, the history ring of a timed program, the
// optional mono glide and the graph return, with shared references to the
// program and its node resources. Built once off the audio thread, with
// everything it will ever need; rendering, note starts, releases, resets and
// control changes run on the audio thread and never allocate.
//
// A program with binary64 signals gives its voice a wide carrier, which
// holds the signals, the ring and the pitch (with the mono glide); such a
// voice renders through wide epochs, without a decimating return.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "core/storage/exact_array.hpp"
#include "core/storage/shared_backing.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/envelope/envelope_law.hpp"
#include "core/synth/nodes/runtime/records/node_record.hpp"
#include "core/synth/nodes/wide/dispatch/wide_dispatch.hpp"
#include "core/synth/performance/performance_signals.hpp"
#include "core/synth/performance/pitch_delivery.hpp"
#include "core/synth/runtime/graph_return.hpp"
#include "core/synth/runtime/instance_plan.hpp"
#include "core/synth/runtime/wide/wide_carrier.hpp"
#include "core/synth/voice/note.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {

// Internal-error texts of the voice.
inline constexpr std::string_view kMonoTopologyGlideText = "mono topology constructs one glide";
inline constexpr std::string_view kTimedLoopTransportText = "timed loop owns transport";
inline constexpr std::string_view kCompiledTransportText = "compiled transport";
inline constexpr std::string_view kOrdinaryGraphsText = "ordinary graphs contain no checked source";
inline constexpr std::string_view kMappedKeysText = "host accepts only mapped keys";
inline constexpr std::string_view kCompiledTransportMetadataText = "compiled transport metadata";
inline constexpr std::string_view kVoiceNodeCountText =
    "assertion `left == right` failed: voice storage plan matches its program";
inline constexpr std::string_view kVoiceHistoryText =
    "assertion `left == right` failed: voice history matches its transport";
inline constexpr std::string_view kSameProgramGlideText =
    "internal error: entered unreachable code: same program binds play mode";
inline constexpr std::string_view kSameProgramTransportText =
    "internal error: entered unreachable code: same program and resources bind transport shape";

struct FloatSmoother {
  float value = 0.0f;
  float target = 0.0f;
  float coefficient = 1.0f;
};

struct ModularVoice {
  // Notes started on this voice; empty for good once it would overflow.
  std::optional<std::uint64_t> note_serial = 0;
  GraphReturn output_return;
  VoiceClock clock;
  VoiceEnvelopeLaw envelope;
  std::optional<SignalHistory> history;
  storage::ExactArray<NodeRuntimeRecord> nodes;
  storage::ExactArray<float> slots;
  storage::ExactArray<float> inputs;
  PerformanceSignalState performance;
  SharedProgram program;
  // The host's prepared node resources (which outlive the voice) and the
  // voice's own strong reference to their shared record.
  const PreparedNodeResources* resources = nullptr;
  storage::SharedBacking<NodeResourceHeader> resources_reference;
  // Present exactly when the program carries binary64 signals.
  std::unique_ptr<WideCarrier> wide;
  // Present only in mono play without a wide carrier: semitones relative to
  // 440 Hz.
  std::unique_ptr<GlideTopology> glide;
  std::uint32_t cached_note_bits = ~std::uint32_t{0};
  float cached_note_frequency = 440.0f;
  FrequencyMemo frequency_memo;
  OnePoleSmoother pitch_offset;
  double pitch_offset_base = 0.0;
  double key_frequency = 440.0;
  double key_offset = 0.0;
  VoiceConfig voice_config;
  float output_rate = 48000.0f;
  float internal_rate = 48000.0f;
  FloatSmoother gain;
  FloatSmoother velocity_amount;
  float note = 69.0f;
  float velocity = 0.0f;
  float fade_gain = 1.0f;
  float fade_factor = 1.0f;
  bool uses_clock = false;
  bool sounding = false;
  bool pitch_smoothing = false;
  bool gate = false;
  bool fading = false;
  // Set at construction when every node of the binary32 main pass passed
  // the dispatch's checks and every slot and input index its step reads or
  // writes lies within the voice's arrays; the main pass then steps without
  // repeating those checks per sample.
  bool graph_admitted = false;

  // --- The voice pool's view (core/synth/voice/voice_pool.hpp) ---
  // Envelope not Idle, or a return tail pending.
  bool is_sounding() const noexcept;
  bool is_gated() const noexcept;
  void start_key(std::uint8_t key, float detune_cents, float velocity);
  void start_identified(const NoteStart& start);
  void set_expression_targets(const ExpressionValues& values) noexcept;
  void apply_channel_expression(const ExpressionValues& values, bool snap) noexcept;
  void release() noexcept;
  // A quick fade: the pool's all-notes-off.
  void stop() noexcept;
  // Adds up to `frames` frames into both buffers.
  void render(std::span<float> left, std::span<float> right, std::size_t frames);
  // Voices side by side (`mix_voice_lanes`): the group width of the active
  // vector level, whether this voice may join a group that `first` starts,
  // and the group's render of `frames` frames.
  static std::size_t lane_width() noexcept;
  bool shares_lanes_with(const ModularVoice& first) const noexcept;
  static void render_lanes(std::span<ModularVoice* const> voices, std::span<float> left,
                           std::span<float> right, std::size_t frames);
  // False when refused (another program, resources or rate).
  bool copy_checkpoint_node_states(const ModularVoice& from);
  // Whether `copy_checkpoint_node_states(from)` would copy; changes nothing.
  bool checkpoint_admits(const ModularVoice& from) const noexcept;
};

// Builds every node record from its row (allocating exactly `plan.total`).
// `modulation_plans` are the program's shared plans in node order
// (`build_program_modulation_plans`); they and `resources` must outlive the
// voice. `voice_index` is the value each node's seed mixes in (the voice's
// position in its host).
ModularVoice build_modular_voice(const SharedProgram& program, float output_rate,
                                 const PreparedNodeResources& resources,
                                 std::span<const ModulationPlan> modulation_plans,
                                 const VoiceStoragePlan& plan, std::uint64_t voice_index);

// One step of the musical clock, when the voice uses it.
void advance_voice_clock(ModularVoice& voice) noexcept;

// --- Controls and probes ---------------------------------------------------

void set_voice_config(ModularVoice& voice, const VoiceConfig& config);
// Writes the target of one control; an envelope node's stage controls then
// re-derive its coefficients.
void set_node_control(ModularVoice& voice, std::size_t node, std::size_t control,
                      ParameterValue value);

struct NodeOutputProbe {
  double value = 0.0;
  bool from_wide = false;
};
NodeOutputProbe probe_node_output(const ModularVoice& voice, std::size_t node, std::size_t output);

struct NodeControlReading {
  double value = 0.0;
  std::optional<float> single;
  bool from_wide = false;
};
NodeControlReading read_node_control(const ModularVoice& voice, std::size_t node,
                                     std::size_t control);

// --- Lifecycle ---------------------------------------------------------------

inline constexpr std::uint32_t kNoteLegatoRetune = 1u << 0;
inline constexpr std::uint32_t kNoteLegato = 1u << 8;
inline constexpr std::uint32_t kNoteKeepVelocity = 1u << 16;

// What the voice pool or the mono slot hands a note start.
struct VoiceNoteEvent {
  std::uint8_t key = 0;
  float detune_cents = 0.0f;
  float velocity = 0.0f;
  std::optional<ExpressionValues> expression;
  std::uint32_t flags = 0;
};

// The full note start: voice-level state, then each node's restart by kind.
void start_voice_note(ModularVoice& voice, std::uint8_t key, float detune_cents, float velocity,
                      const std::optional<ExpressionValues>& expression = std::nullopt);
// The pool's plain note path.
void key_event_on_voice(ModularVoice& voice, std::uint8_t key, float detune_cents, float velocity);
// The mono path: a legato retune with flag bit 0, else a full start; the
// glide then takes the note with the legato bit.
void retune_voice_note(ModularVoice& voice, const VoiceNoteEvent& event);
void release_voice(ModularVoice& voice) noexcept;
void fade_voice(ModularVoice& voice) noexcept;
// Back to a silent, freshly prepared voice.
void reset_voice(ModularVoice& voice);
void set_voice_glide(ModularVoice& voice, const MonoConfig& config) noexcept;

// The whole mutable state of `source` into `destination`: true when copied,
// false (nothing changed) across programs, resources or rates.
bool copy_checkpoint_node_states(ModularVoice& destination, const ModularVoice& source);

// --- Rendering ---------------------------------------------------------------

// Which node failed, why and in which sub-sample; the caller fills in the
// voice.
struct InstrumentRenderFault {
  std::optional<std::size_t> voice;
  NodeId node = 0;
  NodeFault cause;
  std::uint8_t lane = 0;
  friend bool operator==(const InstrumentRenderFault&, const InstrumentRenderFault&) = default;
};

struct VoiceStepResult {
  struct Rendered {
    float left = 0.0f;
    float right = 0.0f;
    // False when the voice was silent on entry and nothing was written.
    bool rendered = false;
  };
  struct Faulted {
    InstrumentRenderFault fault;
  };
  std::variant<Rendered, Faulted> outcome;
};

// The checked step: one frame through the checked node step.
VoiceStepResult modular_graph_render_step(ModularVoice& voice, float& left, float& right,
                                          CheckedSourceContext* context);

// The ordinary steps of the voice shapes with glide, timing or both. They do
// not test whether the voice sounds.
VoiceStepResult dispatch_node_processors_f32_mono(ModularVoice& voice, float& left, float& right,
                                                  CheckedSourceContext* context);
VoiceStepResult dispatch_node_processors_f32_timed(ModularVoice& voice, float& left, float& right,
                                                   CheckedSourceContext* context);
VoiceStepResult dispatch_node_processors_f32_mono_timed(ModularVoice& voice, float& left,
                                                        float& right,
                                                        CheckedSourceContext* context);

// Block renders over min(left, right) frames; each stops at the first frame
// on which the voice is silent and returns the frames produced.
std::size_t render_overwrite_untimed(ModularVoice& voice, std::span<float> left,
                                     std::span<float> right);
std::size_t render_overwrite_glide_timed(ModularVoice& voice, std::span<float> left,
                                         std::span<float> right);
std::size_t render_overwrite_glide_untimed(ModularVoice& voice, std::span<float> left,
                                           std::span<float> right);
std::size_t render_overwrite_timed(ModularVoice& voice, std::span<float> left,
                                   std::span<float> right);
std::size_t render_add_timed(ModularVoice& voice, std::span<float> left, std::span<float> right);
std::size_t render_add_glide_untimed(ModularVoice& voice, std::span<float> left,
                                     std::span<float> right);
std::size_t render_add_glide_timed(ModularVoice& voice, std::span<float> left,
                                   std::span<float> right);
std::size_t render_add_untimed(ModularVoice& voice, std::span<float> left, std::span<float> right);

// Overwrite and add, the render chosen by the voice's shape.
std::size_t render_voice_block(ModularVoice& voice, std::span<float> left, std::span<float> right);
std::size_t mix_voice_block(ModularVoice& voice, std::span<float> left, std::span<float> right);

// --- Voices side by side -------------------------------------------------------

// The most voices one group steps together.
inline constexpr std::size_t kMaxVoiceLanes = 16;

// Voices per group at a vector level: 16 at every level, so that each round
// of the grouped ladder fills whole registers (measured, groups of 4 cost
// more than the voices rendered alone) and, in the scalar path, the core
// overlaps the independent Newton chains of the group's voices.
std::size_t voice_lane_width(cpu::VectorLevel level) noexcept;

// While one lives, `ModularVoice::lane_width()` is 1 at every vector level:
// every voice renders alone, one at a time (process-wide; for tests that
// compare groups with voices rendered alone, not for concurrent use).
class ScopedVoicesAlone {
 public:
  ScopedVoicesAlone() noexcept;
  ~ScopedVoicesAlone();
  ScopedVoicesAlone(const ScopedVoicesAlone&) = delete;
  ScopedVoicesAlone& operator=(const ScopedVoicesAlone&) = delete;

 private:
  bool previous_;
};

// Whether `voice` may step in a group with `first`: both are untimed
// binary32 voices without glide whose main pass is admitted, of the same
// program, resources and rates.
bool voices_share_lanes(const ModularVoice& first, const ModularVoice& voice) noexcept;

// `mix_voice_block` for each voice, in order, rendered side by side: one
// step of the graph per sub-sample for the whole group, each node kind with
// a grouped kernel stepping every lane at once, the others lane by lane.
// Every voice renders and adds bit for bit what it would alone, and the
// buffers receive the voices' frames in the voices' order. Voices that do
// not share lanes, or more than kMaxVoiceLanes, render one by one.
void mix_voice_lanes(std::span<ModularVoice* const> voices, std::span<float> left,
                     std::span<float> right);

// --- Macro routes ------------------------------------------------------------

// The base value of parameter (node, slot) plus every macro route onto it
// (amount times the macro's value), in the base value's precision, clamped
// by the parameter's descriptor at `sample_rate`.
ParameterValue apply_macro_routes_to_selection(const Program& program, ParameterValue base,
                                               const MacroValues& macros, float sample_rate,
                                               std::size_t node, std::size_t slot);

}  // namespace veltrane::synth
