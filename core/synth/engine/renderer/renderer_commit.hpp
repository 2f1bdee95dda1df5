// The renderer's block-start step for the effect hand-off and the track
// replacement commit. The commit reads reservations as a plain flag set,
// the source programs keep their own table; the renderer hands the commit a
// copy it refreshes whenever a program is installed.
#pragma once

#include <bitset>
#include <cstdint>

#include "core/synth/engine/recording/recording_sink.hpp"

namespace veltrane::synth {

struct SynthEngine;
class RecorderWriter;
struct EffectHandoffSummary;

// What a recording notes of an installed effect replacement.
ReplacementOutcomeMarker effect_outcome_marker(const EffectHandoffSummary& installed) noexcept;

struct RendererCommitStep {
  // Commands the commit applied.
  std::uint64_t commands = 0;
  // The commit was refused.
  bool refused = false;
};

// Takes the hand-off's lease and commits a pending replacement, marking both
// serviced for this callback; with a recorder, records what they did at
// `start`.
RendererCommitStep renderer_commit_step(SynthEngine& engine, const std::bitset<256>* reservations,
                                        std::uint64_t frames, RecorderWriter* recorder,
                                        std::uint64_t start);

}  // namespace veltrane::synth
