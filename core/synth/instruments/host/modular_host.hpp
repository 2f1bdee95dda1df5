// The modular host: one compiled program played as a track's instrument
// source. It owns the program's voices in a voice pool, the authored
// parameter values and the effective values the voices run with (authored
// values moved by the macro routes), the eight macro values, the global
// controls as it plays them and a musical clock. Built off the audio thread
// against its exact storage plan, reserved from a synthesis budget or not;
// from then on every operation runs on the audio thread and allocates
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "core/storage/exact_array.hpp"
#include "core/storage/storage_error.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/instruments/source/instrument_source.hpp"
#include "core/synth/nodes/runtime/records/node_record.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"
#include "core/synth/runtime/instance_plan.hpp"
#include "core/synth/runtime/modular_voice.hpp"
#include "core/synth/runtime/mono_slot/mono_slot.hpp"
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

// Whether this build can host the program: every processor kind exists, its
// signals are binary32 and no node needs the staged, checked path. Everything else is refused
// before it is planned.
bool modular_host_admits(const Program& program) noexcept;

// The authored or effective values of every node, one row per node in
// catalogue order, in the program's parameter domain.
using ParameterRows = ParameterMatrix;

class ModularHostInstrument;

// Plain construction: a program this build cannot host stops with the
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
// share stays held for the staged storage.
std::unique_ptr<ModularHostInstrument> assemble_modular_host(
    SharedProgram program, const ModularHostStoragePlan& plan,
    storage::SynthesisReservation reservation);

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
  void render_with_workers(std::span<float> left, std::span<float> right) override;
  bool is_idle() const override;
  std::uint64_t active_voices() const override;
  bool is_key_sounding(std::uint8_t key) const override;
  void reset_voices() override;
  MappingInstallResult preflight_mapping_install(const PreparedMappingInstall& install) override;
  MappingInstallResult install_mapping(PreparedMappingInstall& install) override;

 private:
  friend std::unique_ptr<ModularHostInstrument> assemble_modular_host(
      SharedProgram program, const ModularHostStoragePlan& plan,
      storage::SynthesisReservation reservation);

  // The voices keep the address of `resources_`, so the host is built in
  // place and never moves.
  ModularHostInstrument(SharedProgram program, const ModularHostStoragePlan& plan,
                        storage::SynthesisReservation reservation);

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
  float sample_rate_ = 48000.0f;
  bool wide_parameters_ = false;
  bool has_clock_node_ = false;
};

}  // namespace veltrane::synth
