// Keeps an engine's worst-case load under its ceilings: the engine's current
// graph work, installing the limits at build, and admitting each note start
// against the voice cap and the limits on the render thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <tl/expected.hpp>

#include "core/synth/engine/engine/engine.hpp"

namespace veltrane::synth {

// Absent when some track has no work model.
std::optional<GraphWork> engine_current_graph_work(const SynthEngine& engine);

tl::expected<void, WorkError> install_engine_work_limits(
    SynthEngine& engine, const std::optional<GraphWorkLimits>& limits);

// One track's admission for one render segment. It exists in every engine:
// the voice cap holds with or without work limits.
struct VoiceAdmission {
  std::optional<GraphWorkLimits> limits;
  // Everything but this track's own voices.
  GraphWork base;
  GraphWork per_voice;
  InstrumentSource* source = nullptr;
  std::uint64_t voice_base = 0;
  std::uint64_t voice_cap = 0;
  std::uint32_t refused = 0;
  std::uint32_t refused_by_work = 0;
};

// Fills the limits and work figures of track `track`; the caller fills the
// source, `voice_base` and `voice_cap`. Out-of-range tracks get no figures.
VoiceAdmission prepare_voice_admission(std::span<const EngineTrack> tracks, std::uint64_t track,
                                       const std::optional<GraphWorkLimits>& limits);

bool admit_voice(const VoiceAdmission& admission);

// Starts a key through the admission: a velocity byte of 0 goes straight to
// the source; a start that takes no new voice of its own goes straight too;
// otherwise the voice cap and the limits decide, counting refusals.
void admitted_note_on(VoiceAdmission& admission, std::uint8_t key, float detune_cents,
                      float velocity);

// Whether the source took the event.
bool admitted_identified_note(VoiceAdmission& admission, const IdentifiedNoteEvent& event);

// Steps a staged source one frame and merges its work into `work`; a step
// that reports no fault while `work` has overflowed faults with
// `WorkOverflow`. A source without a staged view is not stepped.
std::optional<SourceFault> step_staged_source_accounted(InstrumentSource& source, RenderWork& work);

}  // namespace veltrane::synth
