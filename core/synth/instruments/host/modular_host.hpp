// The modular host: one compiled program played as a track's instrument
// source. It owns the program's voices in a voice pool, the authored
// parameter values and the effective values the voices run with (authored
// values moved by the macro routes), the eight macro values, the global
// controls as it plays them and a musical clock. Built off the audio thread
// against its exact storage plan, reserved from a synthesis budget or not;
// from then on every operation runs on the audio thread and allocates
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/storage/exact_array.hpp"
#include "core/storage/storage_error.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/instruments/source/instrument_source.hpp"
#include "core/synth/instruments/source/staged_block_render.hpp"
#include "core/synth/instruments/source/voice_workers.hpp"
#include "core/synth/nodes/runtime/records/node_record.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"
#include "core/synth/runtime/instance_plan.hpp"
#include "core/synth/runtime/modular_voice.hpp"
#include "core/synth/runtime/mono_slot/mono_slot.hpp"
#include "core/synth/runtime/staged/frame_checkpoint.hpp"
#include "core/synth/voice/voice_bank.hpp"
#include "core/synth/voice/voice_pool.hpp"

namespace veltrane::synth {

inline constexpr std::string_view kAddressableRecipeText =
    "validated modular graph has an addressable storage recipe";
inline constexpr std::string_view kPlannedInstrumentSplitText = "planned mutable instrument split";

using ModularHostPlanError = HostStoragePlanError;
std::string_view modular_host_plan_error_text(const ModularHostPlanError& error) noexcept;

struct ModularHostBuildError {
  std::variant<ModularHostPlanError, storage::SynthesisStorageError> kind;
  friend bool operator==(const ModularHostBuildError&, const ModularHostBuildError&) = default;
};

// Whether the modular host can host the program: the node runtime prepares
// every node. A program with a Moment20 phase source renders through the
// staged, checked path with the host's cold twin. Everything else is refused
// before it is planned.
bool modular_host_admits(const Program& program) noexcept;

// The authored or effective values of every node, one row per node in
// catalogue order, in the program's parameter domain.
using ParameterRows = ParameterMatrix;

class ModularHostInstrument;

// Plain construction: a program the modular host cannot host stops with the
// unsupported-instrument text, one without a storage recipe with
// `kAddressableRecipeText`.
std::unique_ptr<ModularHostInstrument> build_modular_host(SharedProgram program, float sample_rate,
                                                          std::uint64_t voice_count);

// Plans, reserves the plan's counts from `budget` and builds; a program this
// build cannot host (`UnsupportedInstrument`), a planning failure or the
// budget's refusal is answered and nothing is held.
tl::expected<std::unique_ptr<ModularHostInstrument>, ModularHostBuildError>
build_modular_host_within_budget(SharedProgram program, float sample_rate,
                                 std::uint64_t voice_count,
                                 const std::shared_ptr<storage::SynthesisBudget>& budget,
                                 bool staged);

// Builds the host from its plan and a reservation that covers it: the
// instance and the node resources are taken out of `reservation` (which
// must hold them, else `kPlannedInstrumentSplitText`); a staged request's
// share stays held for the staged storage, which is built with the host.
std::unique_ptr<ModularHostInstrument> assemble_modular_host(
    SharedProgram program, const ModularHostStoragePlan& plan,
    storage::SynthesisReservation reservation);

inline constexpr std::string_view kColdStagedStorageText = "cold staged storage";
inline constexpr std::string_view kColdTwinResourcesText =
    "cold twin uses its owner's exact resources";
inline constexpr std::string_view kStagedBeginText =
    "assertion failed: !state.attempted && frames <= STAGED_BLOCK_FRAMES";
inline constexpr std::string_view kStagedRenderText =
    "assertion failed: !state.attempted && state.count < state.frames";
inline constexpr std::string_view kStagedCommitText = "assertion failed: state.attempted";

struct StagedStorage;

class ModularHostInstrument final : public InstrumentSource {
 public:
  using Pool = VoicePool<ModularVoice>;
  using Bank = VoiceBank<ModularVoice, mono::MonoVoiceSlot>;

  ModularHostInstrument(const ModularHostInstrument&) = delete;
  ModularHostInstrument& operator=(const ModularHostInstrument&) = delete;
  ~ModularHostInstrument() override;

  // --- Modular updates ---
  // A binary64 value is refused unless the program keeps binary64
  // parameters; unknown keys are refused. The value is clamped by the
  // parameter's descriptor at the host rate.
  bool set_parameter(const ParameterKey& key, ParameterValue value);
  // A binary64 value is refused unless the program's macros are binary64;
  // unknown ids are refused. Not finite: the macro's default; then 0..=1.
  bool set_macro(std::uint32_t id, MappingValue value);
  bool apply_modular_update(const ModularParamChange& update);
  // Refused when the controls do not validate, name another program
  // reference, or ask for another play mode.
  bool apply_global_controls(const GlobalControlState& controls);
  // Recomputes the effective value of one parameter and pushes it to the
  // voices only when it changed.
  void refresh_effective_parameter(std::size_t node, std::size_t slot);

  // --- Views ---
  const Program& program() const noexcept { return *program_; }
  // The polyphonic pool; asking a host in mono play is an internal error.
  const Pool& pool() const;
  // The slot of a host in mono play, else null.
  const mono::MonoVoiceSlot* mono_slot() const noexcept { return bank_.mono_slot(); }
  const MusicalClockState& musical_clock() const noexcept { return clock_; }
  const MacroValues& macro_values() const noexcept { return macros_; }
  const Expression& channel_expression() const noexcept { return channel_expression_; }
  const VoiceConfig& voice_envelope() const noexcept { return controls_.voice; }
  // The pitch offset in semitones the voices were last given.
  double pitch_offset_semitones() const noexcept { return pitch_offset_; }
  float sample_rate() const noexcept { return sample_rate_; }
  ParameterValue authored_value(std::size_t node, std::size_t slot) const;
  ParameterValue effective_value(std::size_t node, std::size_t slot) const;
  // How many (node, parameter, value) changes have been pushed to the
  // voices; a change that leaves a value as it was pushes nothing.
  std::uint64_t pushed_parameter_changes() const noexcept { return pushed_changes_; }
  // What the host holds from its budget (or would, unbudgeted), the node
  // resources' share included.
  storage::StorageSize reserved() const noexcept;

  // --- Staged storage and the staged block render ---
  // Builds the staged storage around a cold twin: a second instance of the
  // same plan that shares this host's prepared node resources. Control
  // side; a host that already has staged storage keeps it.
  void build_cold_twin();
  bool has_staged_storage() const noexcept { return staged_ != nullptr; }
  // The staged storage, or null.
  const StagedStorage* staged_storage() const noexcept { return staged_.get(); }
  // Audio thread. Every operation needs the staged storage
  // (`kColdStagedStorageText`); order violations are internal errors.
  void begin_staged_block(const MusicalClockState& clock, std::uint64_t frames);
  // Saves the sounding voices and the clock into the twin, then renders
  // one frame ahead of the committed prefix.
  StagedStep render_staged_frame();
  void commit_staged_frame();
  // Puts the voices and the clock back as they were before the attempted
  // frame, if there is one.
  void rollback_staged_frame();
  StagedOutput staged_block_output() const;
  // The host renders a block by itself: with staged storage frame by frame
  // in chunks of at most 256, stopping at the first fault (whose frame is
  // rolled back) or saturation of the statistics; without it plainly.
  StagedStep render_host_staged(std::span<float> left, std::span<float> right);

  // --- InstrumentSource ---
  std::optional<GlobalControlState> global_controls() const override;
  tl::expected<ProbeAnswer<float>, ProbeRefusal> probe_signals(
      const ProbeRequest& request) override;
  tl::expected<ProbeAnswer<double>, ProbeRefusal> probe_signals_precise(
      const ProbeRequest& request) override;
  const WorkModel* work_model() const override;
  bool accepts_modular_updates() const override { return true; }
  bool set_channel_expression(const Expression& expression) override;
  bool supports_identified_notes() const override { return true; }
  bool identified_note(const IdentifiedNoteEvent& event) override;
  bool is_note_id_active(NoteId id) const override;
  float latency_frames() const override;
  void note_on(std::uint8_t key, float detune_cents, float velocity) override;
  void note_off(std::uint8_t key) override;
  void set_sustain_pedal(bool down) override;
  bool handles_sustain_pedal() const override { return true; }
  bool mono_voice_sounding() const override;
  void all_notes_off() override;
  void all_sound_off() override;
  void apply_settings(const InstrumentSettings& settings) override;
  void render(std::span<float> left, std::span<float> right) override;
  void set_musical_clock(const MusicalClockState& clock) override;
  bool wants_voice_workers() const override;
  std::uint64_t attach_voice_workers(std::shared_ptr<VoiceWorkerPool> pool) override;
  VoiceWorkerReport voice_worker_report() const override;
  void render_with_workers(std::span<float> left, std::span<float> right) override;
  bool is_idle() const override;
  std::uint64_t active_voices() const override;
  bool is_key_sounding(std::uint8_t key) const override;
  void reset_voices() override;
  MappingInstallResult preflight_mapping_install(const PreparedMappingInstall& install) override;
  MappingInstallResult install_mapping(PreparedMappingInstall& install) override;
  StagedBlockRender* staged_renderer() override;

 private:
  friend struct StagedStorage;
  struct TwinOf {
    const ModularHostInstrument* owner;
  };
  // The engine's view of the staged operations.
  class StagedView final : public StagedBlockRender {
   public:
    explicit StagedView(ModularHostInstrument& host) : host_(&host) {}
    void begin(const MusicalClockState& clock, std::size_t frames) override;
    StagedStep step() override;
    void accept() override;
    void rollback() override;
    StagedOutput staged_output() const override;

   private:
    ModularHostInstrument* host_;
  };

  friend std::unique_ptr<ModularHostInstrument> assemble_modular_host(
      SharedProgram program, const ModularHostStoragePlan& plan,
      storage::SynthesisReservation reservation);

  // The voices keep the address of `resources_`, so the host is built in
  // place and never moves.
  ModularHostInstrument(SharedProgram program, const ModularHostStoragePlan& plan,
                        storage::SynthesisReservation reservation);
  // The cold twin of `twin.owner`: the same program, layout, rate and
  // values, voices bound to the owner's prepared resources, and a copy of
  // the owner's pool and scalar state. Holds no reservation.
  explicit ModularHostInstrument(TwinOf twin);

  void build_voices(const PreparedNodeResources& resources);
  StagedStorage& staged_or_fatal() const;
  void render_plain(std::span<float> left, std::span<float> right);
  void save_frame(StagedStorage& staged);
  void restore_frame(StagedStorage& staged);

  template <class Value>
  tl::expected<ProbeAnswer<Value>, ProbeRefusal> probe_voice(const ProbeRequest& request);
  void push_voice_envelope(const VoiceConfig& voice);
  void push_pitch_offset(double semitones);
  void advance_clock(std::size_t frames) noexcept;

  Expression channel_expression_{};
  MusicalClockState clock_;
  ProgramInstancePlan layout_;
  // Held for staged storage asked for at construction.
  storage::SynthesisReservation staged_reservation_;
  // The instance's storage and the node resources' backing are paid by
  // this; it goes back when the host is dropped.
  storage::SynthesisReservation reservation_;
  std::shared_ptr<storage::SynthesisBudget> budget_;
  SharedProgram program_;
  PreparedNodeResources resources_;
  // The program's modulation plans, which the voices' overlays read.
  storage::ExactArray<ModulationPlan> modulation_plans_;
  MacroValues macros_;
  Bank bank_;
  ParameterRows authored_;
  ParameterRows effective_;
  // Voice envelope, play mode, tuning and the remembered glide values.
  GlobalControlState controls_;
  double pitch_offset_ = 0.0;
  storage::StorageSize resources_size_;
  std::uint64_t pushed_changes_ = 0;
  std::unique_ptr<StagedStorage> staged_;
  StagedView staged_view_{*this};
  float sample_rate_ = 48000.0f;
  bool wide_parameters_ = false;
  bool has_clock_node_ = false;
  // A node of the program renders only through the staged path.
  bool needs_staged_ = false;
  // Attached background voice workers and one scratch record per voice,
  // allocated when they are attached.
  std::shared_ptr<VoiceWorkerPool> worker_pool_;
  std::vector<VoiceWorkerScratch> worker_scratch_;
};

// One host's staged storage: the committed prefix of the block, the last
// frame's voice outputs when recording, the block's bookkeeping and the
// cold twin, all in one allocation made when the storage is prepared.
struct StagedStorage {
  explicit StagedStorage(const ModularHostInstrument& owner)
      : twin(ModularHostInstrument::TwinOf{&owner}) {}

  std::array<float, kStagedBlockFrames> left{};
  std::array<float, kStagedBlockFrames> right{};
  std::array<std::array<float, 2>, kMaxFrameVoices> voice_outputs{};
  FrameSoundingFlags voice_sounding{};
  MusicalClockState clock;
  StagedStep last_result;
  ModularHostInstrument twin;
  // What the last frame save copied whole, for its restore.
  FrameSoundingFlags saved{};
  std::uint64_t frames = 0;
  std::uint64_t count = 0;
  std::optional<std::array<float, 2>> frame_output;
  bool silent_at_start = false;
  bool attempted = false;
  bool record_voice_outputs = false;
  bool mono_saved = false;
};

// The host-internal staged render of `host` (see
// `ModularHostInstrument::render_host_staged`).
StagedStep render_host_staged(ModularHostInstrument& host, std::span<float> left,
                              std::span<float> right);

}  // namespace veltrane::synth
