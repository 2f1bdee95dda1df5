/*
 * Decides whether a new voice fits by comparing projected work with the installed limits. Each
 * track's work is its per-voice model scaled by the voices it has active, and the engine's total
 * is the sum over its tracks. Limits are installed only when every track has a model and the
 * present load already fits, which is what lets later admissions rely on the models. Note starts
 * then ask for a voice unless they reuse one.
 */
#include "core/synth/engine/budget/work_budget.hpp"

#include <variant>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/base/overloaded.hpp"

namespace veltrane::synth {

namespace {

// Adds dimension by dimension and saturates, so an overflow stays at the maximum instead of
// wrapping to a small figure that would pass a limit.
GraphWork add_work(const GraphWork& a, const GraphWork& b) noexcept {
  GraphWork sum;
  for (std::size_t i = 0; i < kGraphWorkDimensionCount; ++i) {
    sum.values[i] = base::saturating_add<std::uint64_t>(a.values[i], b.values[i]);
  }
  return sum;
}

// Reads the model without checking it, so callers must first make sure that the track has one.
GraphWork track_work(const EngineTrack& track) {
  return scale_work_budget_saturating(*track.work_model, track.source->active_voices());
}

// Returns null for events that are not starts. The pointer refers into `event` and lives no longer
// than it does.
const NoteStart* identified_start(const IdentifiedNoteEvent& event) {
  return std::visit(
      base::Overloaded{[](const IdentifiedNoteEvent::On& on) { return &on.start; },
                       [](const IdentifiedNoteEvent::OnChannel& on) { return &on.start; },
                       [](const auto&) -> const NoteStart* { return nullptr; }},
      event.event);
}

// The voice cap, then the work limits; true when the voice may start.
bool admit_new_voice(VoiceAdmission& admission) {
  // The cap is reached at equality: with a base of 7, 3 voices here and a cap of 10 the start is
  // refused, while a cap of 11 admits it.
  if (admission.voice_base + admission.source->active_voices() >= admission.voice_cap) {
    ++admission.refused;
    return false;
  }
  if (!admit_voice(admission)) {
    // A work refusal counts in both totals, so `refused_by_work` is a part of `refused` and the
    // two must not be added together.
    ++admission.refused;
    ++admission.refused_by_work;
    return false;
  }
  return true;
}

}  // namespace

std::optional<GraphWork> engine_current_graph_work(const SynthEngine& engine) {
  GraphWork total;
  for (const EngineTrack& track : engine.tracks) {
    // One track without a model makes the whole total unknown, since a partial sum would
    // understate the load.
    if (!track.work_model) return std::nullopt;
    total = add_work(total, track_work(track));
  }
  return total;
}

tl::expected<void, WorkError> install_engine_work_limits(
    SynthEngine& engine, const std::optional<GraphWorkLimits>& limits) {
  EngineTelemetry& telemetry = *engine.telemetry;
  if (!limits) {
    engine.work_limits.reset();
    telemetry.current_work_known.store(false, std::memory_order_relaxed);
    telemetry.voices_refused_by_work.store(engine.voices_refused_by_work,
                                           std::memory_order_relaxed);
    return {};
  }
  // The error carries the index of the first track without a model. Neither this check nor the
  // next has changed anything when it fails, so the earlier limits stay in force.
  for (std::size_t t = 0; t < engine.tracks.size(); ++t) {
    if (!engine.tracks[t].work_model) return tl::unexpected(WorkError{UnmodelledTrack{t}});
  }
  const std::optional<GraphWork> current = engine_current_graph_work(engine);
  base::ensure(current.has_value(), "all immutable models were checked");
  if (auto violation = check_graph_work(*limits, *current)) {
    return tl::unexpected(WorkError{*violation});
  }
  engine.work_limits = limits;
  publish_current_work(telemetry, current);
  telemetry.voices_refused_by_work.store(engine.voices_refused_by_work, std::memory_order_relaxed);
  return {};
}

VoiceAdmission prepare_voice_admission(std::span<const EngineTrack> tracks, std::uint64_t track,
                                       const std::optional<GraphWorkLimits>& limits) {
  VoiceAdmission admission;
  // The blank admission has no limits, which `admit_voice` takes as permission; only the voice cap
  // then applies.
  if (!limits || track >= tracks.size()) return admission;
  for (const EngineTrack& each : tracks) {
    base::ensure(each.work_model.has_value(), "budget requires modelled tracks");
  }
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // This track is left out because its share is worked out again with one more voice at
    // admission time.
    if (i != track) admission.base = add_work(admission.base, track_work(tracks[i]));
  }
  admission.limits = limits;
  admission.per_voice = *tracks[track].work_model;
  return admission;
}

bool admit_voice(const VoiceAdmission& admission) {
  if (!admission.limits) return true;
  const std::uint64_t voices = admission.source->active_voices();
  // Stops the count from wrapping to 0 at its maximum. In one dimension, a base of 20, a cost of 5
  // per voice and 3 voices give 20 + 4 * 5 = 40 to hold against the limit.
  const std::uint64_t with_one_more = voices == UINT64_MAX ? voices : voices + 1;
  const GraphWork proposed =
      add_work(admission.base, scale_work_budget_saturating(admission.per_voice, with_one_more));
  return !check_graph_work(*admission.limits, proposed).has_value();
}

void admitted_note_on(VoiceAdmission& admission, std::uint8_t key, float detune_cents,
                      float velocity) {
  InstrumentSource& source = *admission.source;
  if (velocity_byte(velocity) == 0) {
    source.note_on(key, detune_cents, velocity);
    return;
  }
  // No new voice is needed when a mono voice is already sounding, or when the source retriggers a
  // sounding key in place. Such starts pass even with the cap reached.
  const bool reuses = source.mono_voice_sounding() ||
                      (source.retrigger_reuses_voice() && source.is_key_sounding(key));
  if (!reuses && !admit_new_voice(admission)) return;
  source.note_on(key, detune_cents, velocity);
}

bool admitted_identified_note(VoiceAdmission& admission, const IdentifiedNoteEvent& event) {
  InstrumentSource& source = *admission.source;
  const NoteStart* start = identified_start(event);
  if (start == nullptr || velocity_byte(start->velocity) == 0) return source.identified_note(event);
  // An unsupported event or an id that is already active is turned away before admission, so it
  // does not count as a refusal.
  if (!source.supports_identified_notes() || source.is_note_id_active(start->id)) return false;
  if (!source.mono_voice_sounding() && !admit_new_voice(admission)) return false;
  return source.identified_note(event);
}

std::optional<SourceFault> step_staged_source_accounted(InstrumentSource& source,
                                                        RenderWork& work) {
  StagedBlockRender* staged = source.staged_renderer();
  if (staged == nullptr) return std::nullopt;
  StagedStep step = staged->step();
  // Merged before the fault is looked at, so a failing step's work is still counted. The step's
  // own fault takes precedence over an overflow.
  merge_render_statistics(work, step.work);
  if (step.fault) return step.fault;
  if (work.overflowed) {
    return SourceFault{std::nullopt, std::nullopt, std::nullopt, SourceFaultCause::WorkOverflow,
                       std::nullopt};
  }
  return std::nullopt;
}

}  // namespace veltrane::synth
