// Control revisions: a new version of a playing project that differs from it
// only in control values (parameter, macro and global-control changes of
// modular tracks). A revision is checked and turned into a list of changed
// control series and global-control owners on a background lane, within the
// caller's budgets; between two blocks the replay then sets every control
// whose value differs at its position and swaps in the new take, command
// slots, replacement timeline and project. Nothing else of the replay moves:
// position, saved boundary index and voices stay as they are.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/control_replay/control_revision_error.hpp"
#include "core/synth/engine/render/timed_command.hpp"
#include "core/synth/instruments/settings/instrument_params.hpp"

namespace veltrane::synth {

class RecordedTake;
struct GraphReplay;
struct GraphReplayIdentity;
struct PerformanceProject;
struct ReplacementTimeline;

inline constexpr std::uint64_t kControlRevisionCommandBudget = 2000000;
inline constexpr std::uint64_t kControlRevisionMaxChanges = 4096;
inline constexpr std::uint64_t kControlRevisionMaxCost = 2008192;
// The most take commands a revision may hold within one block window.
inline constexpr std::uint64_t kControlRevisionBlockCommands = 16384;

// The caller's budgets.
struct ControlRevisionRequest {
  // At most 2000000, and at least the old take's commands plus the new one's.
  std::uint64_t command_budget = kControlRevisionCommandBudget;
  // Not 0, and at least the buffered output's block size.
  std::uint64_t block_frames = 0;
  // 1..=4096.
  std::uint64_t max_changes = kControlRevisionMaxChanges;
  // 1..=2008192.
  std::uint64_t max_cost = kControlRevisionMaxCost;
};

// One control of a modular track: a node parameter or a macro, in the width
// its changes were recorded in. Ordered by track, kind, width, then the
// parameter key or macro id.
struct ControlTarget {
  enum class Kind : std::uint8_t { Parameter, Macro };
  std::uint32_t track = 0;
  Kind kind = Kind::Parameter;
  bool binary64 = false;
  ParameterKey parameter;
  std::uint32_t macro = 0;
  friend bool operator==(const ControlTarget&, const ControlTarget&) = default;
};
bool operator<(const ControlTarget& a, const ControlTarget& b) noexcept;

struct ControlPoint {
  std::uint64_t frame = 0;
  // The value's bit pattern: a binary32 value in the low 32 bits.
  std::uint64_t bits = 0;
  friend bool operator==(const ControlPoint&, const ControlPoint&) = default;
};

// An initial value and change points in frame order; compared bit for bit.
struct ControlSeries {
  bool binary64 = false;
  std::uint64_t initial = 0;
  std::vector<ControlPoint> points;
  friend bool operator==(const ControlSeries&, const ControlSeries&) = default;
};

// The value of the last point at or before `frame`, else the initial value.
std::uint64_t control_series_value_at(const ControlSeries& series, std::uint64_t frame) noexcept;

struct ControlChange {
  ControlTarget target;
  std::uint64_t generation = 0;
  std::uint64_t start = 0;
  std::optional<std::uint64_t> end;
  ControlSeries old_series;
  ControlSeries new_series;
};

// A track state after a global-control change at `frame`.
struct GlobalControlPoint {
  std::uint64_t frame = 0;
  GlobalControlState state;
};

struct GlobalControlOwner {
  std::uint64_t start = 0;
  std::optional<std::uint64_t> end;
  GlobalControlState old_base;
  std::vector<GlobalControlPoint> old_changes;
  GlobalControlState new_base;
  std::vector<GlobalControlPoint> new_changes;
  std::uint32_t track = 0;
};

// The state after the last change at or before `frame`, else the base.
const GlobalControlState& global_controls_at(const GlobalControlState& base,
                                             const std::vector<GlobalControlPoint>& changes,
                                             std::uint64_t frame) noexcept;

struct PreparedControlRevision {
  std::shared_ptr<const GraphReplayIdentity> replay;
  std::shared_ptr<const PerformanceProject> project;
  std::shared_ptr<const RecordedTake> take;
  // Sized to the new take's busiest block window.
  std::vector<TimedCommand> slots;
  std::vector<ControlChange> changes;
  std::vector<GlobalControlOwner> owners;
  // The replay's revision number it applies to, and the one after.
  std::uint64_t revision = 0;
  std::uint64_t next_revision = 0;
  std::shared_ptr<const ReplacementTimeline> timeline;
  // The summed cost of the changes and owners.
  std::uint64_t cost = 0;
};

// What the preparing side knows of the replay a revision is for.
struct ControlRevisionBase {
  std::shared_ptr<const GraphReplayIdentity> replay;
  std::shared_ptr<const PerformanceProject> project;
  std::uint64_t revision = 0;
};

tl::expected<PreparedControlRevision, ControlRevisionError> prepare_control_revision(
    const ControlRevisionBase& base, std::shared_ptr<const PerformanceProject> project,
    const ControlRevisionRequest& request);

// Everything the replay gave up for a revision; dropped by the control side.
struct RetiredControlValues {
  std::shared_ptr<const RecordedTake> take;
  std::vector<TimedCommand> slots;
  std::shared_ptr<const PerformanceProject> project;
  std::shared_ptr<const ReplacementTimeline> timeline;
  std::vector<ControlChange> changes;
  std::vector<GlobalControlOwner> owners;
};

struct AppliedControlRevision {
  RetiredControlValues retired;
  // Control and global-control commands set at the position.
  std::uint64_t applied_commands = 0;
};

// Between blocks, on the replay's thread. A refusal leaves both the replay
// and the revision as they were; on success the revision's values have been
// moved into the replay or the result. Allocates nothing.
tl::expected<AppliedControlRevision, ControlRevisionError> replay_control_revision(
    GraphReplay& replay, PreparedControlRevision& revision);

// The global-control steps of an application at the replay's position:
// every owner active there is checked first (code 4 on any failure, nothing
// changed), then applied; the number of commands applied.
tl::expected<void, ControlRevisionError> preflight_global_control_owners(
    const GraphReplay& replay, const std::vector<GlobalControlOwner>& owners);
std::uint64_t apply_global_control_owners(GraphReplay& replay,
                                          const std::vector<GlobalControlOwner>& owners);

}  // namespace veltrane::synth
