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
#include <string>
#include <string_view>

#include "core/synth/musical_clock/musical_clock.hpp"
#include "core/synth/nodes/wide/dispatch/node_fault.hpp"
#include "core/synth/phase/render_work.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kStagedBlockFrames = 256;
// The last three are the refusals that stop an output's source programs: the
// renderer records them as a fault of the first track the programs own.
enum class SourceFaultCause : std::uint8_t {
  NonfiniteSample,
  WorkOverflow,
  SourceRejected,
  SourceProgramEventCapacity,
  SourceProgramExternalCommand,
  SourceProgramCursorCommit,
  // A Moment20 source's render failed, or its preparation had.
  Phase,
  WavetablePreparation,
};

std::string_view source_fault_text(SourceFaultCause cause) noexcept;
// The cause under which a failed node step is shown.
SourceFaultCause source_fault_cause(const NodeFault& fault) noexcept;

struct SourceFault {
  std::optional<std::uint8_t> voice;
  std::optional<std::uint32_t> node;
  std::optional<std::uint8_t> lane;
  SourceFaultCause cause = SourceFaultCause::SourceRejected;
  // The failed node step, when a node's fault caused it.
  std::optional<NodeFault> node_fault;
  friend bool operator==(const SourceFault&, const SourceFault&) = default;
};

// The fault's message: the node fault's own text when it carries one, else
// the cause's.
std::string source_fault_message(const SourceFault& fault);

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
