// What the block render loop reports to a recording while it renders: every
// engine command it applies, and the markers of a track replacement commit
// (the commit's outcome, then one member entry per track result). The render
// loop calls these on the audio thread; an implementation never waits,
// allocates or fails.
#pragma once

#include <cstdint>

#include "core/synth/engine/commands/engine_command.hpp"

namespace veltrane::synth {

// The outcome of one replacement commit, as far as a recording needs it.
struct ReplacementOutcomeMarker {
  bool committed = false;
  // The replacement recording the committed replacement came from, and the
  // key of its snapshot there.
  std::uint64_t recording_identity = 0;
  std::uint64_t snapshot_key = 0;
};

class RecordingSink {
 public:
  // A command applied at `offset` frames into the block that starts at host
  // frame `block_start`.
  virtual void record_command(std::uint64_t block_start, std::uint64_t offset,
                              const EngineCommand& command) noexcept = 0;
  virtual void record_replacement(std::uint64_t block_start,
                                  const ReplacementOutcomeMarker& outcome) noexcept = 0;
  virtual void record_member(std::uint64_t block_start) noexcept = 0;

 protected:
  ~RecordingSink() = default;
};

}  // namespace veltrane::synth
