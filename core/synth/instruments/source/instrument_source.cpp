/*
 * Gives each optional operation of an instrument a do-nothing answer, so a concrete source
 * overrides just the features it has. The answers agree with one another: a source that supports
 * no identified notes also refuses their events and reports no note id as active, and one that
 * wants no workers reserves nothing when a pool is attached. None of these bodies keeps state or
 * reads its arguments, apart from the worker handle, which is dropped.
 */
#include "core/synth/instruments/source/instrument_source.hpp"

#include <utility>

namespace veltrane::synth {

std::optional<GlobalControlState> InstrumentSource::global_controls() const { return std::nullopt; }

bool InstrumentSource::prepare_staged_storage() { return false; }

tl::expected<void, storage::SynthesisReservationError>
InstrumentSource::try_prepare_staged_storage() {
  // An empty tl::expected<void, ...> means success: nothing had to be reserved, so nothing failed.
  // The bool form above answers false for the same situation.
  return {};
}

StagedBlockRender* InstrumentSource::staged_renderer() { return nullptr; }

tl::expected<ProbeAnswer<float>, ProbeRefusal> InstrumentSource::probe_signals(
    const ProbeRequest&) {
  return tl::unexpected(ProbeRefusal{ProbeRefusal::UnsupportedInstrument{}});
}

tl::expected<ProbeAnswer<double>, ProbeRefusal> InstrumentSource::probe_signals_precise(
    const ProbeRequest&) {
  return tl::unexpected(ProbeRefusal{ProbeRefusal::UnsupportedInstrument{}});
}

const WorkModel* InstrumentSource::work_model() const { return nullptr; }

MappingInstallResult InstrumentSource::preflight_mapping_install(const PreparedMappingInstall&) {
  return kMappingInstallUnsupported;
}

MappingInstallResult InstrumentSource::install_mapping(PreparedMappingInstall&) {
  return kMappingInstallUnsupported;
}

bool InstrumentSource::accepts_modular_updates() const { return false; }

bool InstrumentSource::set_channel_expression(const Expression&) { return false; }

bool InstrumentSource::supports_identified_notes() const { return false; }

bool InstrumentSource::identified_note(const IdentifiedNoteEvent&) { return false; }

bool InstrumentSource::is_note_id_active(NoteId) const { return false; }

float InstrumentSource::latency_frames() const { return 0.0f; }

void InstrumentSource::set_sustain_pedal(bool) {}

// SustainPedalAdapter reads this once, when it wraps the source. A source that holds notes itself
// in set_sustain_pedal must answer true, or the adapter holds the releases back as well.
bool InstrumentSource::handles_sustain_pedal() const { return false; }

bool InstrumentSource::mono_voice_sounding() const { return false; }

void InstrumentSource::set_musical_clock(const MusicalClockState&) {}

bool InstrumentSource::wants_voice_workers() const { return false; }

std::uint64_t InstrumentSource::attach_voice_workers(std::shared_ptr<VoiceWorkerPool> pool) {
  // The source keeps no workers: the handle goes back now.
  pool.reset();
  return 0;
}

VoiceWorkerReport InstrumentSource::voice_worker_report() const { return {}; }

// The one default here that answers true; a source that starts a fresh voice for a repeated key
// has to override it.
bool InstrumentSource::retrigger_reuses_voice() const { return true; }

}  // namespace veltrane::synth
