// The renderer's block-start step for the effect hand-off and the track
// replacement commit. Kept in its own unit: the replacement commit and the
// source programs each name their own reservation table, so the renderer
// hands the commit a plain copy of its flags.
#pragma once

#include <bitset>
#include <cstdint>

namespace veltrane::synth {

struct SynthEngine;
class RecorderWriter;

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
