/*
 * Turns automation lanes, lists of points joined by curves, into timed parameter commands inside a
 * performance project. build_automated_performance checks the lanes first; bake_automation_lanes
 * then removes the recorded changes they cover and feeds their values through bake_automation_lane
 * into a composer that yields the new timeline. A BakeSchedule carries what the per-value callback
 * needs and the error it leaves when it returns false. evaluate_automation_lane gives the value at
 * a single frame, using the same interpolation at the same quantum starts. The checks must come
 * before the bake, which treats an empty lane or a malformed segment as an internal error.
 */
#include "core/synth/automation/automation_bake.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/base/internal_error.hpp"
#include "core/math/exact_math.hpp"
#include "core/synth/automation/automation_global.hpp"

namespace veltrane::synth {
namespace automation_bake_detail {

using Kind = AutomationError::Kind;

// Interpolation runs in double; narrowing happens only here, so a binary32 lane yields binary32
// values and is rounded once.
AutomationValue in_precision_of(const AutomationValue& like, double value) {
  if (like.is_binary64()) return AutomationValue::binary64(value);
  return AutomationValue::binary32(static_cast<float>(value));
}

// The interpolated value at fraction `u` of a segment from v to w.
double interpolate(AutomationCurve curve, double v, double w, double u) {
  // The exponential curve is linear in the logarithm, so both ends must be above zero. Halfway
  // from 100 to 400 it gives 200, where the linear curve gives 250.
  const double x = curve == AutomationCurve::Exponential
                       ? math::exact::exp((1.0 - u) * math::exact::log(v) + u * math::exact::log(w))
                       : (1.0 - u) * v + u * w;
  // Rounding in exp and log can land just outside the segment. Taking the min and max of the ends
  // makes the clamp work for falling segments too.
  return std::clamp(x, std::min(v, w), std::max(v, w));
}

// The test comes before the sum, so a total too large for 64 bits sticks at the maximum and still
// fails a later limit check instead of wrapping to a small number.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Counts the start frame and each quantum step after it, but not the end frame, which the next
// point supplies. With a quantum of 4, frames 0 to 10 give 9 / 4 + 1 = 3 entries (0, 4, 8), and 0
// to 8 give 2 (0, 4). Needs a nonzero quantum and an end after the start.
std::uint64_t segment_entries(const AutomationPoint& start, const AutomationPoint& end,
                              std::uint32_t quantum) noexcept {
  if (start.curve == AutomationCurve::Step) return 1;
  return (end.frame - start.frame - 1) / quantum + 1;
}

// The key lanes must not overlap under: target, generation, track.
struct LaneKey {
  AutomationTarget target;
  std::uint64_t generation = 0;
  std::uint8_t track = 0;
};

struct LaneKeyLess {
  bool operator()(const LaneKey& a, const LaneKey& b) const noexcept {
    const auto order = automation_target_order(a.target, b.target);
    if (order != std::strong_ordering::equal) return order < 0;
    if (a.generation != b.generation) return a.generation < b.generation;
    return a.track < b.track;
  }
};

using LaneInterval = std::pair<std::uint64_t, std::uint64_t>;

// A baked value's engine change, by target kind and precision.
ModularParamChange baked_change(const AutomationTarget& target, const AutomationValue& value) {
  if (const auto* p = std::get_if<AutomationTarget::Parameter>(&target.kind)) {
    if (value.is_binary64()) return ParameterChange64{p->key, value.widened()};
    return ParameterChange{p->key, static_cast<float>(value.widened())};
  }
  if (const auto* m = std::get_if<AutomationTarget::Macro>(&target.kind)) {
    if (value.is_binary64()) return MacroChange64{m->id, value.widened()};
    return MacroChange{m->id, static_cast<float>(value.widened())};
  }
  // Only a global target may reach this line, since std::get throws for another kind. The value is
  // passed widened whatever the lane's precision.
  return GlobalControlChange{std::get<AutomationTarget::Global>(target.kind).id, value.widened()};
}

// Sort rank used when global lanes are reordered: within one track and generation, GlideMode is
// baked first, ReferenceEnabled second and the remaining controls after them by id.
int global_rank(GlobalControlId id) noexcept {
  if (id == GlobalControlId::GlideMode) return 0;
  if (id == GlobalControlId::ReferenceEnabled) return 1;
  return 2;
}

// What placing one baked value needs.
struct BakeSchedule {
  PerformanceComposer* composer = nullptr;
  const PerformanceProject* project = nullptr;
  std::vector<ComposerEntryPoint> entry_points;
  const AutomationLane* lane = nullptr;
  const TrackGeneration* generation = nullptr;
  // Recorded commands still live after the covered ones are removed. It stays fixed while the
  // composer's added list grows, and the two together are held under the entry limit.
  std::uint64_t live_count = 0;
  // Set before the callback returns false; bake_automation_lanes dereferences it on that path.
  std::optional<AutomationError> failure;
};

}  // namespace automation_bake_detail

using namespace automation_bake_detail;

// Gives no value for non-finite ends, mixed precision, an empty or reversed segment, or a frame
// outside it. Both end frames are accepted and return the stored points untouched, so they stay
// bit-exact.
std::optional<AutomationValue> evaluate_automation_segment(const AutomationPoint& start,
                                                           const AutomationPoint& end,
                                                           std::uint64_t frame) {
  const double v = start.value.widened();
  const double w = end.value.widened();
  if (!std::isfinite(v) || !std::isfinite(w) ||
      start.value.is_binary64() != end.value.is_binary64() || frame < start.frame ||
      frame > end.frame || start.frame >= end.frame) {
    return std::nullopt;
  }
  if (start.curve == AutomationCurve::Exponential && (v <= 0.0 || w <= 0.0)) return std::nullopt;
  if (frame == start.frame) return start.value;
  if (frame == end.frame) return end.value;
  // Identical ends skip the arithmetic, so a flat exponential segment cannot drift through
  // rounding in log and exp.
  if (start.curve == AutomationCurve::Step || automation_values_identical(start.value, end.value)) {
    return start.value;
  }
  // The frames are subtracted as integers before conversion, so large absolute frame numbers do
  // not cost precision in the fraction.
  const double u =
      static_cast<double>(frame - start.frame) / static_cast<double>(end.frame - start.frame);
  return in_precision_of(start.value, interpolate(start.curve, v, w, u));
}

std::optional<AutomationValue> evaluate_automation_lane(std::span<const AutomationPoint> points,
                                                        std::uint32_t quantum,
                                                        std::uint64_t frame) {
  // Finds the first point strictly after the frame, so the point before it governs, including when
  // the frame falls exactly on a point. No value exists before the first point or after the last
  // one's frame.
  const auto after = std::upper_bound(
      points.begin(), points.end(), frame,
      [](std::uint64_t f, const AutomationPoint& point) { return f < point.frame; });
  if (after == points.begin()) return std::nullopt;
  if (after == points.end() && frame > points.back().frame) return std::nullopt;
  const AutomationPoint& point = *(after - 1);
  if (after == points.end() || point.curve == AutomationCurve::Step || quantum == 0) {
    return point.value;
  }
  // Rounds down to the quantum grid, which restarts at each point. With a point at 100, a quantum
  // of 64 and frame 250, 150 % 64 is 22, so the value is taken at 228.
  const std::uint64_t quantum_start = frame - ((frame - point.frame) % quantum);
  return evaluate_automation_segment(point, *after, quantum_start);
}

// Starts at one for the final point, then adds each segment's entries. Linear points at frames 0,
// 10 and 12 with a quantum of 4 give 1 + 3 + 1 = 5. Unlike the bake, it tolerates a zero quantum
// or unordered frames, counting such a segment as one.
std::uint64_t baked_entry_count(std::span<const AutomationPoint> points, std::uint32_t quantum) {
  if (points.size() < 2) return 1;
  std::uint64_t count = 1;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (quantum == 0 || points[i + 1].frame <= points[i].frame) {
      count = saturating_add(count, 1);
      continue;
    }
    count = saturating_add(count, segment_entries(points[i], points[i + 1], quantum));
  }
  return count;
}

// Sends the values to the sink in rising frame order and stops at the first false, which it passes
// on. For a valid lane the number of calls equals baked_entry_count, which is what lets the caller
// check limits and reserve space beforehand.
bool bake_automation_lane(std::span<const AutomationPoint> points, std::uint32_t quantum,
                          const BakedValueSink& sink) {
  if (points.empty()) base::internal_error("validated nonempty lane");
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const AutomationPoint& start = points[i];
    const AutomationPoint& end = points[i + 1];
    if (quantum == 0 || end.frame <= start.frame ||
        start.value.is_binary64() != end.value.is_binary64()) {
      base::internal_error("validated segment");
    }
    const std::uint64_t n = segment_entries(start, end, quantum);
    const double v = start.value.widened();
    const double w = end.value.widened();
    const bool flat = automation_values_identical(start.value, end.value);
    const double length = static_cast<double>(end.frame - start.frame);
    for (std::uint64_t k = 0; k < n; ++k) {
      const std::uint64_t frame = start.frame + k * quantum;
      // The first entry is the stored value itself. A Step segment has only this entry, so its
      // curve never reaches interpolate.
      if (k == 0 || flat) {
        if (!sink(frame, start.value)) return false;
        continue;
      }
      const double m = static_cast<double>(frame - start.frame) / length;
      if (!sink(frame, in_precision_of(start.value, interpolate(start.curve, v, w, m)))) {
        return false;
      }
    }
  }
  // Each segment leaves out its end frame, so the last point has to be sent separately. This also
  // covers a lane with a single point.
  return sink(points.back().frame, points.back().value);
}

AutomationResult<void> validate_global_automation_lanes(std::span<const AutomationLane> lanes) {
  for (const AutomationLane& lane : lanes) {
    const auto* global = std::get_if<AutomationTarget::Global>(&lane.address.target.kind);
    if (global == nullptr) continue;
    if (global->id == GlobalControlId::PlayMode) return automation_fail(Kind::TargetUnavailable);
    const ControlDescriptor& descriptor = control_descriptor(global->id);
    const auto within = [&](double value) {
      return std::isfinite(value) && value >= descriptor.minimum && value <= descriptor.maximum;
    };
    for (const AutomationPoint& point : lane.points) {
      const double value = point.value.widened();
      // ReferenceHz must be stored in binary64 and is tested against the range only in that
      // precision, so the single-precision rules below are skipped.
      if (global->id == GlobalControlId::ReferenceHz) {
        if (!point.value.is_binary64() || !within(value))
          return automation_fail(Kind::InvalidValue);
        continue;
      }
      if (point.value.is_binary64() && !descriptor.binary64)
        return automation_fail(Kind::InvalidValue);
      // The range must hold after rounding to single precision as well. Against a double maximum
      // of 0.1, the value 0.1 would pass the first test but round up to about 0.1000000015 and be
      // refused.
      if (!within(value) || !within(static_cast<float>(value)))
        return automation_fail(Kind::InvalidValue);
      // A choice takes whole numbers, and only Step keeps a segment from producing fractions
      // between them.
      if (descriptor.scale == ControlScale::Choice &&
          (std::round(value) != value || point.curve != AutomationCurve::Step)) {
        return automation_fail(Kind::InvalidValue);
      }
    }
  }
  return {};
}

// Establishes what the bake relies on: a nonzero quantum, nonempty lanes, finite values, strictly
// rising frames and one precision per lane. The size limits apply to the lanes together, not to
// each one alone.
AutomationResult<void> validate_automation_lanes(std::span<const AutomationLane> lanes,
                                                 std::uint32_t quantum) {
  if (quantum == 0) return automation_fail(Kind::InvalidPolicy);
  if (lanes.size() > kMostAutomationLanes) return automation_fail(Kind::TooLarge);
  std::uint64_t points_total = 0;
  std::uint64_t baked_total = 0;
  for (const AutomationLane& lane : lanes) {
    const auto& points = lane.points;
    points_total += points.size();
    if (points_total > kMostAutomationPoints) return automation_fail(Kind::TooLarge);
    if (points.empty()) return automation_fail(Kind::InvalidPoints);
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (!std::isfinite(points[i].value.widened())) return automation_fail(Kind::InvalidPoints);
      if (i > 0 && (points[i].frame <= points[i - 1].frame ||
                    points[i].value.is_binary64() != points[i - 1].value.is_binary64())) {
        return automation_fail(Kind::InvalidPoints);
      }
    }
    // No segment follows the last point, so a curve that needs a second end is refused there.
    if (points.back().curve != AutomationCurve::Step) return automation_fail(Kind::InvalidPoints);
    if (std::holds_alternative<AutomationTarget::Macro>(lane.address.target.kind)) {
      for (const AutomationPoint& point : points) {
        const double value = point.value.widened();
        if (value < 0.0 || value > 1.0) return automation_fail(Kind::InvalidValue);
      }
    }
    // Both ends of an exponential segment must be positive for the logarithm. Points that start a
    // Step or linear segment are not held to this unless they end an exponential one.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      if (points[i].curve == AutomationCurve::Exponential &&
          !(points[i].value.widened() > 0.0 && points[i + 1].value.widened() > 0.0)) {
        return automation_fail(Kind::InvalidValue);
      }
    }
    // Frames and quantum have been checked by now, so this count is exact for the lane.
    baked_total = saturating_add(baked_total, baked_entry_count(points, quantum));
    if (baked_total > kMostBakedEntries) return automation_fail(Kind::TooLarge);
  }
  return {};
}

namespace {

// Places one baked value of the lane being baked.
bool schedule_baked_automation_value(BakeSchedule& state, std::uint64_t frame,
                                     const AutomationValue& value) {
  const PerformanceProject& project = *state.project;
  const std::uint64_t end_frame = project.take->metadata().end_frame;
  std::uint64_t position = 0;
  const auto* replacement = std::get_if<TrackGeneration::Replacement>(&state.generation->source);
  // A value on the frame where a replacement starts the generation must come after that
  // replacement, or it would act on the older graph. The position counts the commands before it,
  // the earlier replacements and the replacement itself: index 2 with command_index 5 gives 2 + 5
  // + 1 = 8. Other values get their position from the frame.
  if (replacement != nullptr && frame == state.generation->start_frame) {
    if (!project.timeline || replacement->replacement >= project.timeline->entries.size()) {
      state.failure = AutomationError::of_recording(RecordingError::InvalidTake);
      return false;
    }
    const SavedGraphReplacement& saved = project.timeline->entries[replacement->replacement];
    if (saved.frame > end_frame) {
      state.failure = AutomationError::of_recording(RecordingError::FrameOutOfRange);
      return false;
    }
    position = replacement->replacement + saved.command_index + 1;
  } else {
    if (frame > end_frame) {
      state.failure = AutomationError::of_recording(RecordingError::FrameOutOfRange);
      return false;
    }
    position = composer_order_key(project.take->commands(), state.entry_points, frame);
  }
  // Tested before the add, so the live and added commands together reach at most
  // kMostBakedEntries.
  if (state.composer->added.size() + state.live_count > kMostBakedEntries - 1) {
    state.failure = AutomationError::of_recording(RecordingError::TooLarge);
    return false;
  }
  const engine_command::Params command{
      state.lane->address.track, InstrumentParams{baked_change(state.lane->address.target, value)}};
  auto added = composer_add_keyed_command(*state.composer, frame, position, command);
  if (!added) {
    state.failure = AutomationError::of_recording(added.error());
    return false;
  }
  return true;
}

}  // namespace

AutomationResult<PerformanceProject> bake_automation_lanes(const PerformanceProject& project,
                                                           std::span<const AutomationLane> lanes,
                                                           std::uint32_t quantum) {
  if (lanes.empty()) return project;
  const IndexedTimeline index = index_automation_timeline(project);

  // Closed frame intervals, from first to last point, grouped by the target, generation and track
  // they automate. The overlap check and the removal of recorded changes both use this map.
  std::map<LaneKey, std::vector<LaneInterval>, LaneKeyLess> intervals;
  for (const AutomationLane& lane : lanes) {
    if (auto bound = check_automation_lane_binding(index, lane); !bound) {
      return tl::unexpected(bound.error());
    }
    intervals[{lane.address.target, lane.address.generation, lane.address.track}].emplace_back(
        lane.points.front().frame, lane.points.back().frame);
  }
  for (auto& [key, list] : intervals) {
    std::sort(list.begin(), list.end());
    // After sorting, comparing neighbours is enough. The ends are inclusive, so 0 to 100 followed
    // by 100 to 200 is an overlap, while 101 to 200 is not.
    for (std::size_t i = 1; i < list.size(); ++i) {
      if (list[i - 1].second >= list[i].first) return automation_fail(Kind::Overlap);
    }
  }

  // Silence the recorded changes an automated interval covers.
  auto shared = std::make_shared<const PerformanceProject>(project);
  PerformanceComposer composer = open_performance_composer(shared);
  const auto& commands = project.take->commands();
  std::vector<ComposerEntryPoint> entry_points;
  if (project.timeline) {
    for (const auto& entry : project.timeline->entries) {
      entry_points.push_back({entry.frame, entry.command_index});
    }
  }
  const std::size_t track_count = index.tracks.size();
  // The generation each track has reached at the current command. It starts at zero and rises when
  // a replacement's snapshot includes the track, so a recorded change is matched only with lanes
  // of its own generation.
  std::vector<std::uint64_t> generations(track_count, 0);
  std::size_t next_entry = 0;
  for (std::size_t d = 0; d < commands.size(); ++d) {
    // Replacements take effect before the command at their index: with command_index 3, commands 0
    // to 2 belong to the earlier generation and command 3 to the new one. Several replacements may
    // share an index, hence the loop.
    while (project.timeline && next_entry < project.timeline->entries.size() &&
           project.timeline->entries[next_entry].command_index <= d) {
      for (std::uint32_t track :
           resolve_track_source_slice(*project.timeline->entries[next_entry].snapshot)) {
        if (track < track_count) ++generations[track];
      }
      ++next_entry;
    }
    const auto* params = std::get_if<engine_command::Params>(&commands[d].command);
    if (params == nullptr || params->track >= track_count) continue;
    const auto* change = std::get_if<ModularParamChange>(&params->params);
    if (change == nullptr) continue;
    const auto mapped = automation_target_of_params_change(*change);
    if (!mapped) continue;
    const auto found = intervals.find({mapped->target, generations[params->track], params->track});
    if (found == intervals.end()) continue;
    const std::uint64_t frame = commands[d].frame;
    const auto& list = found->second;
    // The intervals are disjoint, so only the last one starting at or before the frame can cover
    // it. With 0 to 100 and 200 to 300, a change at frame 100 is removed and one at 150 stays.
    const auto after = std::upper_bound(
        list.begin(), list.end(), frame,
        [](std::uint64_t f, const LaneInterval& interval) { return f < interval.first; });
    if (after != list.begin() && (after - 1)->second >= frame) {
      composer_remove_command(composer, d);
    }
  }
  // Besides enforcing the limit, this keeps the unsigned subtraction below from wrapping.
  if (composer.live_base_count > kMostBakedEntries) {
    return tl::unexpected(AutomationError::of_recording(RecordingError::TooLarge));
  }

  std::uint64_t entries_total = 0;
  for (const AutomationLane& lane : lanes) {
    entries_total = saturating_add(entries_total, baked_entry_count(lane.points, quantum));
  }
  if (entries_total > kMostBakedEntries - composer.live_base_count)
    return automation_fail(Kind::TooLarge);
  composer.added.reserve(static_cast<std::size_t>(entries_total));

  // Global lanes fill the global slots in (track, generation, rank, id) order.
  std::vector<const AutomationLane*> order;
  std::vector<const AutomationLane*> globals;
  for (const AutomationLane& lane : lanes) {
    order.push_back(&lane);
    if (std::holds_alternative<AutomationTarget::Global>(lane.address.target.kind)) {
      globals.push_back(&lane);
    }
  }
  std::stable_sort(globals.begin(), globals.end(),
                   [](const AutomationLane* a, const AutomationLane* b) {
                     const auto ida = std::get<AutomationTarget::Global>(a->address.target.kind).id;
                     const auto idb = std::get<AutomationTarget::Global>(b->address.target.kind).id;
                     const auto key = [](const AutomationLane* lane, GlobalControlId id) {
                       return std::tuple(lane->address.track, lane->address.generation,
                                         global_rank(id), static_cast<int>(id));
                     };
                     return key(a, ida) < key(b, idb);
                   });
  std::size_t next_global = 0;
  // Only the places held by global lanes are refilled, in sorted order, and other lanes stay where
  // they were. Global B, a parameter lane, global A becomes A, the parameter lane, B.
  for (const AutomationLane*& slot : order) {
    if (std::holds_alternative<AutomationTarget::Global>(slot->address.target.kind)) {
      slot = globals[next_global++];
    }
  }

  BakeSchedule schedule;
  schedule.composer = &composer;
  schedule.project = &project;
  schedule.entry_points = entry_points;
  schedule.live_count = composer.live_base_count;
  for (const AutomationLane* lane : order) {
    schedule.lane = lane;
    // Lane and generation change together here, because the callback reads both for each value it
    // places.
    schedule.generation =
        &track_generation_source(index, lane->address.track, lane->address.generation);
    const bool baked = bake_automation_lane(
        lane->points, quantum, [&](std::uint64_t frame, const AutomationValue& value) {
          return schedule_baked_automation_value(schedule, frame, value);
        });
    if (!baked) return tl::unexpected(*schedule.failure);
  }

  auto composed = compose_performance_timeline(composer);
  if (!composed) return tl::unexpected(AutomationError::of_project(composed.error()));
  return project_global_automation(*composed, lanes, quantum);
}

// The global checks run first, so a lane that breaks both sets of rules reports the global error.
// The result keeps the unbaked project next to the baked one, with the lanes and quantum that
// produced it; the lanes are moved only after the bake has finished reading them.
AutomationResult<AutomatedPerformance> build_automated_performance(
    const PerformanceProject& project, std::vector<AutomationLane> lanes, std::uint32_t quantum) {
  if (auto checked = validate_global_automation_lanes(lanes); !checked) {
    return tl::unexpected(checked.error());
  }
  if (auto checked = validate_automation_lanes(lanes, quantum); !checked) {
    return tl::unexpected(checked.error());
  }
  auto baked = bake_automation_lanes(project, lanes, quantum);
  if (!baked) return tl::unexpected(baked.error());
  return AutomatedPerformance{project, std::move(*baked), std::move(lanes), quantum};
}

}  // namespace veltrane::synth
