// The staged view of a source: renders a segment one frame at a time ahead
// of the mix, keeps every accepted frame and can undo the frame it last
// attempted, so that a faulting frame is rendered by no source at all. Also
// the render work counters and the fault record a source step reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/synth/musical_clock/musical_clock.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kStagedBlockFrames = 256;
inline constexpr std::size_t kRenderWorkCounters = 33;

struct RenderWork {
  std::array<std::uint64_t, kRenderWorkCounters> values{};
  bool overflowed = false;
  friend bool operator==(const RenderWork&, const RenderWork&) = default;
};

// Adds every counter with saturation; `overflowed` is set when any addition
// saturates or either side already had it.
void merge_render_statistics(RenderWork& into, const RenderWork& from) noexcept;

// The last three are the refusals that stop an output's source programs: the
// renderer records them as a fault of the first track the programs own.
enum class SourceFaultCause : std::uint8_t {
  NonfiniteSample,
  WorkOverflow,
  SourceRejected,
  SourceProgramEventCapacity,
  SourceProgramExternalCommand,
  SourceProgramCursorCommit,
};

std::string_view source_fault_text(SourceFaultCause cause) noexcept;

struct SourceFault {
  std::optional<std::uint8_t> voice;
  std::optional<std::uint32_t> node;
  std::optional<std::uint8_t> lane;
  SourceFaultCause cause = SourceFaultCause::SourceRejected;
  friend bool operator==(const SourceFault&, const SourceFault&) = default;
};

struct StagedStep {
  std::optional<SourceFault> fault;
  RenderWork work;
};

struct StagedOutput {
  std::span<const float> left;
  std::span<const float> right;
  // The source had no active voice when the segment began.
  bool idle = false;
};

// Used on the render thread only; no operation allocates.
class StagedBlockRender {
 public:
  virtual ~StagedBlockRender() = default;
  // Empties the prefix; nothing may be attempted and `frames` is at most
  // `kStagedBlockFrames`.
  virtual void begin(const MusicalClockState& clock, std::size_t frames) = 0;
  // Renders the next frame ahead, saving the state it started from.
  virtual StagedStep step() = 0;
  // Appends the attempted frame to the prefix.
  virtual void accept() = 0;
  // Undoes the attempted frame, if any, as if it never happened.
  virtual void rollback() = 0;
  virtual StagedOutput staged_output() const = 0;
};

}  // namespace veltrane::synth
