// The sustain pedal for sources that do not handle it themselves: while the
// pedal is down, key releases and identified note ends are held back and
// delivered, keys first, when it comes up. Every other operation passes
// through to the wrapped source. Fixed tables, so nothing allocates after
// construction.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/synth/instruments/source/instrument_source.hpp"

namespace veltrane::synth {

class SustainPedalAdapter final : public InstrumentSource {
 public:
  static constexpr std::size_t kDeferredIdentities = 64;
  static constexpr std::size_t kKeys = 128;

  // Asks the inner source once whether it handles the pedal; if it does,
  // every operation is a plain forward.
  explicit SustainPedalAdapter(std::unique_ptr<InstrumentSource> inner);

  const InstrumentSource& inner() const noexcept { return *inner_; }
  bool pedal_down() const noexcept { return pedal_down_; }

  std::optional<GlobalControlState> global_controls() const override;
  bool prepare_staged_storage() override;
  tl::expected<void, storage::SynthesisReservationError> try_prepare_staged_storage() override;
  StagedBlockRender* staged_renderer() override;
  tl::expected<ProbeAnswer<float>, ProbeRefusal> probe_signals(
      const ProbeRequest& request) override;
  tl::expected<ProbeAnswer<double>, ProbeRefusal> probe_signals_precise(
      const ProbeRequest& request) override;
  const WorkModel* work_model() const override;
  MappingInstallResult preflight_mapping_install(const PreparedMappingInstall& install) override;
  MappingInstallResult install_mapping(PreparedMappingInstall& install) override;
  bool accepts_modular_updates() const override;
  bool set_channel_expression(const Expression& expression) override;
  bool supports_identified_notes() const override;
  bool identified_note(const IdentifiedNoteEvent& event) override;
  bool is_note_id_active(NoteId id) const override;
  float latency_frames() const override;
  void note_on(std::uint8_t key, float detune_cents, float velocity) override;
  void note_off(std::uint8_t key) override;
  void set_sustain_pedal(bool down) override;
  bool handles_sustain_pedal() const override;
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
  bool retrigger_reuses_voice() const override;
  void reset_voices() override;

 private:
  bool note_end(NoteId id);
  bool defer_note_end(NoteId id);
  void forget_deferred(NoteId id) noexcept;
  void clear_deferred() noexcept;

  std::array<std::optional<NoteId>, kDeferredIdentities> deferred_identity_offs_{};
  std::array<bool, kKeys> deferred_key_offs_{};
  std::unique_ptr<InstrumentSource> inner_;
  bool inner_handles_pedal_ = false;
  bool pedal_down_ = false;
};

// The adapter the instrument factory puts around every source but the
// piano's, boxed as the track's source.
std::unique_ptr<SustainPedalAdapter> new_sustain_adapter(std::unique_ptr<InstrumentSource> inner);

}  // namespace veltrane::synth
