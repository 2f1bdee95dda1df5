/*
 * Services the effect hand-off and then the pending track replacement, and notes in the recorder
 * what each installed, all at the same `start`. The hand-off goes first, so the commit is checked
 * against the effect state it leaves. The engine work happens with or without a recorder;
 * recording only follows it.
 */
#include "core/synth/engine/renderer/renderer_commit.hpp"

#include "core/synth/engine/handoff/effect_handoff.hpp"
#include "core/synth/engine/recording/command_recorder.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"

namespace veltrane::synth {

// A replacement that was not recorded still gives a marker, just without the two recording
// numbers.
ReplacementOutcomeMarker effect_outcome_marker(const EffectHandoffSummary& installed) noexcept {
  if (!installed.recording) return ReplacementOutcomeMarker{true};
  return ReplacementOutcomeMarker{true, (*installed.recording)[0], (*installed.recording)[1]};
}

static_assert(kReservableTracks == 256, "the renderer's reservation copy covers every track");

RendererCommitStep renderer_commit_step(SynthEngine& engine, const std::bitset<256>* reservations,
                                        std::uint64_t frames, RecorderWriter* recorder,
                                        std::uint64_t start) {
  const std::optional<EffectHandoffSummary> handoff = effect_handoff_take_lease(engine);
  // Marked even when there was nothing to take, since the state says that this callback looked.
  if (engine.handoff) engine.handoff->state = EffectHandoffState::Serviced;
  if (recorder != nullptr && handoff) {
    recorder->record_replacement(start, effect_outcome_marker(*handoff));
  }

  const std::optional<CommitOutcome> commit = commit_replacement(engine, reservations, frames);
  if (engine.replacement) engine.replacement->done = true;
  // Nothing pending reads as zero commands and not refused, which keeps it apart from a refusal.
  if (!commit) return {};
  if (recorder != nullptr) {
    for (std::uint64_t i = 0; i < commit->command_count; ++i) {
      recorder->record_command_at(start, commit->commands[i]);
    }
    if (commit->effect_chain) {
      recorder->record_replacement(start, effect_outcome_marker(*commit->effect_chain));
    }
    // A group that carries only effects has no members and gets no second marker here.
    if (commit->member_count != 0) {
      recorder->record_replacement(start,
                                   ReplacementOutcomeMarker{true, commit->summary.recording[0],
                                                            commit->summary.recording[1]});
    }
  }
  return {commit->command_count, commit->refused};
}

}  // namespace veltrane::synth
