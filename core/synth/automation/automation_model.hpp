// The automation model: control values in two precisions, curves, points,
// targets (node parameters, macros and global controls), lanes and the
// automation document, with the error every automation operation reports.
// A lane addresses one control of one generation of one track: generation 0
// is the track's instrument from the cold scene, generation n the instrument
// the n-th saved replacement naming the track installs. This file also binds
// lanes to their project: which generations exist, which instrument each one
// plays, which descriptor governs a target and which precision it takes.
// Control side only: everything here may allocate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/instruments/settings/instrument_params.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/patch/routing.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "core/synth/project/document/performance_project.hpp"

namespace veltrane::synth {

// --- Values, curves, points ------------------------------------------------

struct AutomationValue {
  struct Binary32 {
    float value = 0.0f;
  };
  struct Binary64 {
    double value = 0.0;
  };
  std::variant<Binary32, Binary64> number{Binary32{}};

  static constexpr AutomationValue binary32(float value) noexcept { return {Binary32{value}}; }
  static constexpr AutomationValue binary64(double value) noexcept { return {Binary64{value}}; }

  constexpr bool is_binary64() const noexcept { return number.index() == 1; }
  // Exact for a binary32 value.
  constexpr double widened() const noexcept {
    if (const auto* narrow = std::get_if<Binary32>(&number)) return narrow->value;
    return std::get_if<Binary64>(&number)->value;
  }
};

// Same precision and the same bits.
bool automation_values_identical(const AutomationValue& a, const AutomationValue& b) noexcept;

// One byte in files.
enum class AutomationCurve : std::uint8_t { Step = 0, Linear = 1, Exponential = 2 };

struct AutomationPoint {
  std::uint64_t frame = 0;
  AutomationValue value;
  // The shape of the segment from this point to the next.
  AutomationCurve curve = AutomationCurve::Step;
};

// --- Targets and lanes -----------------------------------------------------

struct AutomationTarget {
  struct Parameter {
    ParameterKey key;
  };
  struct Macro {
    std::uint32_t id = 0;
  };
  // Any of the twenty controls but "Play mode".
  struct Global {
    GlobalControlId id = GlobalControlId::Attack;
  };
  std::variant<Parameter, Macro, Global> kind;

  static AutomationTarget parameter(ParameterKey key) { return {Parameter{key}}; }
  static AutomationTarget macro(std::uint32_t id) { return {Macro{id}}; }
  static AutomationTarget global(GlobalControlId id) { return {Global{id}}; }
};

// Parameters before macros before global controls; parameters by node, then
// kind, then (for two members of one family) index; macros and controls by id.
std::strong_ordering automation_target_order(const AutomationTarget& a,
                                             const AutomationTarget& b) noexcept;
bool automation_targets_equal(const AutomationTarget& a, const AutomationTarget& b) noexcept;

struct LaneAddress {
  std::uint8_t track = 0;
  std::uint64_t generation = 0;
  AutomationTarget target;
};

// Valid when it has at least one point, strictly increasing frames, one
// precision, finite values and a last point with `Step`.
struct AutomationLane {
  LaneAddress address;
  std::vector<AutomationPoint> points;
};

inline constexpr std::size_t kMostAutomationLanes = 4096;
inline constexpr std::uint64_t kMostAutomationPoints = 65536;
inline constexpr std::uint64_t kMostBakedEntries = 1000000;

struct AutomationDocument {
  PerformanceProject project;
  std::vector<AutomationLane> lanes;
  // Host frames between two baked values of an interpolated segment; at
  // least 1.
  std::uint32_t quantum = 1;
};

// --- Errors ----------------------------------------------------------------

struct AutomationError {
  enum class Kind : std::uint8_t {
    InvalidPolicy,
    InvalidPoints,
    TargetUnavailable,
    FrameRange,
    InvalidValue,
    Overlap,
    TooLarge,
    InvalidFile,
    UnsupportedVersion,
    Project,
    Recording,
  };
  Kind kind = Kind::InvalidFile;
  std::optional<PerformanceProjectError> project;
  RecordingError recording = RecordingError::InvalidTake;

  static AutomationError of(Kind kind) { return {kind, std::nullopt, RecordingError::InvalidTake}; }
  static AutomationError of_project(PerformanceProjectError error) {
    return {Kind::Project, std::move(error), RecordingError::InvalidTake};
  }
  static AutomationError of_recording(RecordingError error) {
    return {Kind::Recording, std::nullopt, error};
  }
};

std::string automation_error_message(const AutomationError& error);

template <class T>
using AutomationResult = tl::expected<T, AutomationError>;

inline tl::unexpected<AutomationError> automation_fail(AutomationError::Kind kind) {
  return tl::unexpected(AutomationError::of(kind));
}

// --- The project's generations ---------------------------------------------

struct TrackGeneration {
  struct Initial {
    std::size_t instrument = 0;
  };
  struct Replacement {
    std::size_t replacement = 0;
    // The track's place in the replacement's track list.
    std::size_t position = 0;
  };
  std::uint64_t start_frame = 0;
  // The next generation's start; absent for a track's last generation.
  std::optional<std::uint64_t> end_frame;
  std::variant<Initial, Replacement> source;
};

// Built once per project; the project's parts are shared, not copied.
struct IndexedTimeline {
  PerformanceProject project;
  std::vector<std::vector<TrackGeneration>> tracks;
  std::uint64_t end_frame = 0;
  std::uint32_t sample_rate = 0;
};

IndexedTimeline index_automation_timeline(const PerformanceProject& project);

// The instrument a generation plays: a scene source of the cold scene or of
// the replacement's scene. TargetUnavailable for a missing track or
// generation.
AutomationResult<const SceneSourceSettings*> resolve_automation_track_slot(
    const IndexedTimeline& index, std::size_t track, std::uint64_t generation);
// Only for addresses already validated; a missing one is an internal fault.
const TrackGeneration& track_generation_source(const IndexedTimeline& index, std::size_t track,
                                               std::uint64_t generation);

struct AutomationTargetDescriptor {
  struct Parameter {
    const ParameterDescriptor* descriptor = nullptr;
  };
  // The macro's stored value; every macro ranges over 0..=1.
  struct Macro {
    MappingValue value;
  };
  struct Global {
    const ControlDescriptor* descriptor = nullptr;
  };
  std::variant<Parameter, Macro, Global> kind;
};

AutomationResult<AutomationTargetDescriptor> resolve_automation_target_descriptor(
    const IndexedTimeline& index, const LaneAddress& address);

struct AutomationTargetBinding {
  TrackGeneration generation;
  std::uint64_t project_end_frame = 0;
};
AutomationResult<AutomationTargetBinding> resolve_automation_target_binding(
    const IndexedTimeline& index, const LaneAddress& address);

// A macro's name; a parameter's or control's label; "Macro value" when a
// descriptor has none.
AutomationResult<std::string> automation_target_label(const IndexedTimeline& index,
                                                      const LaneAddress& address);
// Whether the target takes binary64 values.
AutomationResult<bool> automation_target_precision(const IndexedTimeline& index,
                                                   const LaneAddress& address);
// Track and generation, frame range, descriptor, then every point's
// precision, bounds, integrality and curve.
AutomationResult<void> check_automation_lane_binding(const IndexedTimeline& index,
                                                     const AutomationLane& lane);

// The target's value in the instrument as authored, normalised; nothing for
// a built-in model or a target the patch lacks.
std::optional<AutomationValue> automation_target_value_from_patch(
    const SceneSourceSettings& instrument, const AutomationTarget& target,
    std::uint32_t sample_rate);
// The value as the instrument would take it, or nothing when it cannot.
std::optional<AutomationValue> normalize_automation_value(const SceneSourceSettings& instrument,
                                                          const AutomationTarget& target,
                                                          const AutomationValue& value,
                                                          std::uint32_t sample_rate);

struct TargetValue {
  AutomationTarget target;
  AutomationValue value;
};
// The target and value of a recorded parameter, macro or single global
// control change; nothing for every other change.
std::optional<TargetValue> automation_target_of_params_change(const ModularParamChange& change);

// --- Target sets (the control replay's view) ------------------------------

// Every target of every modular generation of a project's tracks, sorted by
// track, then target, then generation.
struct AutomationTargetSet {
  IndexedTimeline index;
  std::vector<LaneAddress> targets;
};

AutomationTargetSet collect_automation_targets(const PerformanceProject& project);
AutomationResult<AutomationTargetDescriptor> resolve_automation_parameter_target(
    const AutomationTargetSet& set, const LaneAddress& key);
AutomationResult<AutomationTargetBinding> resolve_automation_target_binding(
    const AutomationTargetSet& set, const LaneAddress& key);

}  // namespace veltrane::synth
