// The one interface through which the engine drives the instrument of every
// track: notes and controllers, settings, mapping installs, rendering a
// stereo block, activity queries and the questions asked while a
// replacement is prepared. Every operation has a default, and callers read
// a default answer as "not supported". The operations are declared in their
// fixed table order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tl/expected.hpp>

#include "core/storage/storage_error.hpp"
#include "core/synth/instruments/settings/instrument_params.hpp"
#include "core/synth/instruments/source/mapping_install.hpp"
#include "core/synth/instruments/source/probe.hpp"
#include "core/synth/musical_clock/musical_clock.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "core/synth/voice/note.hpp"

namespace veltrane::synth {

// Passed through here; defined by the staged renderer, the compiler and the
// engine's worker pool.
class StagedBlockRender;
struct GraphWork;
using WorkModel = GraphWork;
class VoiceWorkerPool;

using InstrumentSettings = InstrumentParams;

// What a source reserved for background voice workers.
struct VoiceWorkerReport {
  const VoiceWorkerPool* pool = nullptr;
  std::uint64_t present = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const VoiceWorkerReport&, const VoiceWorkerReport&) = default;
};

// A source is used by one thread at a time: the preparing thread before its
// replacement commits, the audio thread after. Operations called on the
// audio thread never allocate, free or block.
class InstrumentSource {
 public:
  virtual ~InstrumentSource() = default;

  virtual std::optional<GlobalControlState> global_controls() const;
  virtual bool prepare_staged_storage();
  virtual tl::expected<void, storage::SynthesisReservationError> try_prepare_staged_storage();
  virtual StagedBlockRender* staged_renderer();
  virtual tl::expected<ProbeAnswer<float>, ProbeRefusal> probe_signals(const ProbeRequest& request);
  virtual tl::expected<ProbeAnswer<double>, ProbeRefusal> probe_signals_precise(
      const ProbeRequest& request);
  // None, or a model that lives as long as the source.
  virtual const WorkModel* work_model() const;
  virtual MappingInstallResult preflight_mapping_install(const PreparedMappingInstall& install);
  virtual MappingInstallResult install_mapping(PreparedMappingInstall& install);
  virtual bool accepts_modular_updates() const;
  virtual bool set_channel_expression(const Expression& expression);
  virtual bool supports_identified_notes() const;
  virtual bool identified_note(const IdentifiedNoteEvent& event);
  virtual bool is_note_id_active(NoteId id) const;
  virtual float latency_frames() const;
  // Keys above 127 act on 127; a velocity byte of 0 is a note-off.
  virtual void note_on(std::uint8_t key, float detune_cents, float velocity) = 0;
  virtual void note_off(std::uint8_t key) = 0;
  virtual void set_sustain_pedal(bool down);
  virtual bool handles_sustain_pedal() const;
  virtual bool mono_voice_sounding() const;
  virtual void all_notes_off() = 0;
  virtual void all_sound_off() = 0;
  // A source applies settings of its own kind and ignores the rest.
  virtual void apply_settings(const InstrumentSettings& settings) = 0;
  // Adds min(left.size(), right.size()) frames into slices the caller zeroed.
  virtual void render(std::span<float> left, std::span<float> right) = 0;
  virtual void set_musical_clock(const MusicalClockState& clock);
  virtual bool wants_voice_workers() const;
  // Takes the handle; answers the bytes of worker scratch reserved.
  virtual std::uint64_t attach_voice_workers(std::shared_ptr<VoiceWorkerPool> pool);
  virtual VoiceWorkerReport voice_worker_report() const;
  virtual void render_with_workers(std::span<float> left, std::span<float> right) = 0;
  virtual bool is_idle() const = 0;
  virtual std::uint64_t active_voices() const = 0;
  virtual bool is_key_sounding(std::uint8_t key) const = 0;
  virtual bool retrigger_reuses_voice() const;
  virtual void reset_voices() = 0;
};

}  // namespace veltrane::synth
