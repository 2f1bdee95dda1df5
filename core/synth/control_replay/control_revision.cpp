/*
 * Turns an edited take into control changes for a replay that is already playing the old take,
 * then applies them. Preparation projects both takes into rows, refuses the revision if notes,
 * timing or other non-control rows differ, and collects the differences per track generation under
 * a cost budget. Application checks the revision number and position first, sends the engine the
 * values that differ at the current frame, then swaps in the new take, slots, project and
 * timeline. The old owners and the spent difference lists leave in the result, so the caller
 * decides when they are freed.
 */
#include "core/synth/control_replay/control_revision.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <utility>

#include "core/base/enum_names.hpp"
#include "core/base/internal_error.hpp"
#include "core/binary/binary_document.hpp"
#include "core/synth/automation/automation_global.hpp"
#include "core/synth/automation/automation_model.hpp"
#include "core/synth/control_replay/global_rebase.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/replay/graph_replay.hpp"

namespace veltrane::synth {
namespace control_revision_detail {

using Err = ControlRevisionError;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

tl::unexpected<Err> refuse(Err error) { return tl::unexpected(error); }

// A text's position is its error code, so the order must follow the enum: code 7, for example,
// reads the eighth text.
constexpr auto kTexts = base::enum_names<ControlRevisionError>(
    "control revision exceeds its preparation or command-density budget",
    "control revision does not retain exact original source/graph owners",
    "control revision changes a note, expression, transport or other non-control event",
    "preserve-time continuation requires unchanged MusicalTime rows",
    "control revision references an unavailable control or generation",
    "control revision belongs to another replay or an older revision",
    "control revision requires a complete successful source boundary before EOF",
    "the saved source no longer accepts control revisions",
    "the previous control request must be reclaimed first",
    "control request or plan belongs to another saved source stream",
    "control request identifiers are exhausted",
    "control preparation must reserve the actual source block size",
    "source claimed this request without completing an owner receipt; application is unknown");

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  // The test subtracts instead of adding, so it cannot wrap itself. A sum too large for 64 bits
  // then stays at the ceiling and cannot pass as a small cost.
  return a > kNoLimit - b ? kNoLimit : a + b;
}

// One generation of a track: what plays and the frames it spans.
struct GenerationSpan {
  // Points into the project's scene or a saved snapshot, so a span must not outlive the project it
  // came from.
  const SceneSource* source = nullptr;
  std::uint64_t start = 0;
  std::optional<std::uint64_t> end;
};

struct GlobalGeneration {
  // Absent for a generation that does not play a modular mapping.
  std::optional<GlobalControlState> base;
  // Each entry is the whole state after an accepted change, not the change itself, so a lookup
  // needs no replaying of earlier entries.
  std::vector<GlobalControlPoint> changes;
};

using SeriesPoints = std::map<std::uint64_t, std::vector<ControlPoint>>;

// A take seen as its MusicalTime rows, its other non-control rows, the
// points of each control per generation and the global-control states of
// each track generation.
struct TakeProjection {
  binary::DocumentBuffer musical;
  binary::DocumentBuffer other;
  std::map<ControlTarget, SeriesPoints> series;
  // The project's generations as automation sees them; each control's start
  // value comes from there.
  IndexedTimeline index;
  // Indexed by track, then generation. Generation 0 comes from the cold scene and each replacement
  // of the track adds one.
  std::vector<std::vector<GenerationSpan>> generations;
  std::vector<std::vector<GlobalGeneration>> globals;
};

const ModularSceneSource* modular_of(const SceneSource* source) noexcept {
  return source == nullptr ? nullptr : std::get_if<ModularSceneSource>(&source->settings);
}

// The row of a command that is not a control of a modular track: its
// encoding, its frame and the number of saved boundaries before it.
bool write_row(binary::DocumentBuffer& out, const RecordedCommand& recorded,
               std::uint64_t boundaries) {
  // The boundary count catches a command that moved across a graph replacement without changing
  // its frame: the same note with 1 boundary before it in one take and 2 in the other gives
  // different bytes.
  return write_engine_command(recorded.command, out).has_value() &&
         binary::binary_put_i64(out, recorded.frame).has_value() &&
         binary::binary_put_i64(out, boundaries).has_value();
}

// Enters one saved boundary: every replaced track moves to its next
// generation, with the global controls it continues with.
bool enter_boundary(TakeProjection& p, std::vector<std::optional<GlobalControlState>>& live,
                    const SavedGraphReplacement& entry) {
  if (!entry.snapshot) return false;
  const ReplacementSnapshot& body = snapshot_body(*entry.snapshot);
  // An effect setup starts no new generation, so the spans and live controls stay as they are.
  if (body.kind == SnapshotKind::EffectSetup) return true;
  // Sources, tracks and, for a rebind, track controls are parallel lists read by the same k, so
  // unequal lengths are refused before the loop.
  if (!body.scene || body.scene->timeline.sources.size() != body.tracks.size()) return false;
  const bool rebind = body.kind == SnapshotKind::PatchTracks;
  if (rebind && body.track_controls.size() != body.tracks.size()) return false;
  for (std::size_t k = 0; k < body.tracks.size(); ++k) {
    const std::uint32_t track = body.tracks[k];
    if (track >= p.generations.size()) return false;
    const SceneSource* source = &body.scene->timeline.sources[k];
    // The controls of the new generation have three origins: a replaced source starts from its
    // patch, a rebind takes the state saved with it, and a rebind without one carries on with what
    // the track was playing. A source that is not modular leaves this empty.
    std::optional<GlobalControlState> next;
    if (const ModularSceneSource* modular = modular_of(source)) {
      if (!rebind) {
        next = project_global_controls(modular->patch);
      } else if (body.track_controls[k].global_controls) {
        next = body.track_controls[k].global_controls->to;
      } else {
        next = live[track];
      }
    }
    // The old generation ends at the frame where the next one starts; with half-open spans no
    // frame belongs to both.
    p.generations[track].back().end = entry.frame;
    p.generations[track].push_back({source, entry.frame, std::nullopt});
    p.globals[track].push_back({next, {}});
    live[track] = std::move(next);
  }
  return true;
}

// A parameter or macro change of a modular track as a series point.
std::optional<std::pair<ControlTarget, ControlPoint>> series_point(std::uint32_t track,
                                                                   const ModularParamChange& change,
                                                                   std::uint64_t frame) {
  ControlTarget target;
  target.track = track;
  ControlPoint point{frame, 0};
  if (const auto* p = std::get_if<ParameterChange>(&change)) {
    target.parameter = p->key;
    // The width is part of the target, so binary32 and binary64 changes of one parameter form two
    // series. Narrow bits sit in the low half: 0.5f is stored as 0x3F000000.
    point.bits = std::bit_cast<std::uint32_t>(p->value);
  } else if (const auto* p64 = std::get_if<ParameterChange64>(&change)) {
    target.parameter = p64->key;
    target.binary64 = true;
    point.bits = std::bit_cast<std::uint64_t>(p64->value);
  } else if (const auto* m = std::get_if<MacroChange>(&change)) {
    target.kind = ControlTarget::Kind::Macro;
    target.macro = m->id;
    point.bits = std::bit_cast<std::uint32_t>(m->value);
  } else if (const auto* m64 = std::get_if<MacroChange64>(&change)) {
    target.kind = ControlTarget::Kind::Macro;
    target.macro = m64->id;
    target.binary64 = true;
    point.bits = std::bit_cast<std::uint64_t>(m64->value);
  } else {
    return std::nullopt;
  }
  return std::pair{target, point};
}

// Walks the commands once, tracking for each track the generation in force and the global controls
// it plays with. A command is judged by the source its track has at that moment, so the same kind
// of change can be a control in one generation and a non-control row in the next. Fails with
// Unavailable on a boundary it cannot enter and with Budget when a row cannot be written.
tl::expected<TakeProjection, Err> project_take_control_rows(const PerformanceProject& project) {
  const ColdScene& scene = *project.cold_scene;
  const RecordedTake& take = *project.take;
  const std::size_t tracks = scene.timeline.sources.size();
  const float rate = static_cast<float>(take.metadata().sample_rate);
  TakeProjection p;
  p.index = index_automation_timeline(project);
  p.generations.resize(tracks);
  p.globals.resize(tracks);
  std::vector<std::optional<GlobalControlState>> live(tracks);
  for (std::size_t t = 0; t < tracks; ++t) {
    const SceneSource* source = &scene.timeline.sources[t];
    p.generations[t].push_back({source, take.metadata().start_frame, std::nullopt});
    if (const ModularSceneSource* modular = modular_of(source)) {
      live[t] = project_global_controls(modular->patch);
    }
    p.globals[t].push_back({live[t], {}});
  }
  static const std::vector<SavedGraphReplacement> kNone;
  const std::vector<SavedGraphReplacement>& entries =
      project.timeline ? project.timeline->entries : kNone;
  std::size_t boundary = 0;
  const auto& commands = take.commands();
  // The loop runs one step past the last command so that boundaries after it are entered too.
  for (std::size_t i = 0; i <= commands.size(); ++i) {
    // A boundary with command_index 3 is entered before command 3 is read, so that command already
    // meets the new source.
    while (boundary < entries.size() &&
           (i == commands.size() || entries[boundary].command_index <= i)) {
      if (!enter_boundary(p, live, entries[boundary])) return refuse(Err::Unavailable);
      ++boundary;
    }
    if (i == commands.size()) break;
    const RecordedCommand& recorded = commands[i];
    if (std::holds_alternative<MusicalTime>(recorded.command)) {
      if (!write_row(p.musical, recorded, boundary)) return refuse(Err::Budget);
      continue;
    }
    const auto* params = std::get_if<engine_command::Params>(&recorded.command);
    const ModularParamChange* change =
        params != nullptr ? std::get_if<ModularParamChange>(&params->params) : nullptr;
    const bool modular = change != nullptr && params->track < tracks &&
                         modular_of(p.generations[params->track].back().source) != nullptr;
    if (!modular || std::holds_alternative<Expression>(*change)) {
      if (!write_row(p.other, recorded, boundary)) return refuse(Err::Budget);
      continue;
    }
    const std::uint32_t track = params->track;
    const std::uint64_t generation = p.generations[track].size() - 1;
    if (auto point = series_point(track, *change, recorded.frame)) {
      p.series[point->first][generation].push_back(point->second);
      continue;
    }
    // The global controls the track plays with after the change; a change
    // the state refuses leaves it, and the track, as they were.
    const std::optional<GlobalControlsChange> global = to_global_controls_change(*change);
    if (!global || !live[track]) continue;
    // The change is tried on a copy, so a refused one cannot leave the live state half altered.
    GlobalControlState next = *live[track];
    if (apply_global_controls_change(next, *global, rate)) {
      live[track] = next;
      p.globals[track].back().changes.push_back({recorded.frame, std::move(next)});
    }
  }
  return p;
}

// The value a control starts a generation with, in the width its changes
// were recorded in.
std::optional<std::uint64_t> target_start_value(const IndexedTimeline& index,
                                                const ControlTarget& target,
                                                std::uint64_t generation) {
  // A lane address holds the track in eight bits; a larger number would be cut to some other
  // track.
  if (target.track > 0xFF) return std::nullopt;
  LaneAddress address;
  address.track = static_cast<std::uint8_t>(target.track);
  address.generation = generation;
  address.target = target.kind == ControlTarget::Kind::Parameter
                       ? AutomationTarget::parameter(target.parameter)
                       : AutomationTarget::macro(target.macro);
  const auto start = automation_target_start_value(index, address);
  if (!start) return std::nullopt;
  // The start value is widened and then brought to the target's width, so it compares by bits with
  // the recorded points. For 0.5 a binary32 target gets 0x3F000000, a binary64 one
  // 0x3FE0000000000000.
  const double value = start->widened();
  return target.binary64 ? std::bit_cast<std::uint64_t>(value)
                         : std::uint64_t{std::bit_cast<std::uint32_t>(static_cast<float>(value))};
}

// The series of a target within one generation: its start value and the
// recorded points, at most `budget` points (Budget beyond).
tl::expected<ControlSeries, Err> series_for_generation(const TakeProjection& p,
                                                       const ControlTarget& target,
                                                       std::uint64_t generation,
                                                       std::uint64_t budget) {
  if (target.track >= p.generations.size() || generation >= p.generations[target.track].size()) {
    return refuse(Err::Unavailable);
  }
  auto start = target_start_value(p.index, target, generation);
  if (!start) return refuse(Err::Unavailable);
  ControlSeries series;
  series.binary64 = target.binary64;
  series.initial = *start;
  if (auto key = p.series.find(target); key != p.series.end()) {
    if (auto points = key->second.find(generation); points != key->second.end()) {
      // The test precedes the copy, so an oversized series is never duplicated. A budget of 4
      // admits up to 3 points.
      if (points->second.size() >= budget) return refuse(Err::Budget);
      series.points = points->second;
    }
  }
  return series;
}

bool same_global_generation(const GlobalGeneration& a, const GlobalGeneration& b) noexcept {
  if (a.base.has_value() != b.base.has_value()) return false;
  if (a.base && !global_controls_equal(*a.base, *b.base)) return false;
  if (a.changes.size() != b.changes.size()) return false;
  for (std::size_t i = 0; i < a.changes.size(); ++i) {
    if (a.changes[i].frame != b.changes[i].frame ||
        !global_controls_equal(a.changes[i].state, b.changes[i].state)) {
      return false;
    }
  }
  return true;
}

bool budgets_hold(const ControlRevisionRequest& request, const RecordedTake& old_take,
                  const RecordedTake& new_take) noexcept {
  const std::uint64_t commands =
      saturating_add(old_take.commands().size(), new_take.commands().size());
  // The command budget must cover the commands of both takes together, since preparation walks
  // both. Takes of 300 and 320 commands need at least 620. The caller's limits are themselves
  // capped, and a zero block size or limit is refused.
  return request.command_budget <= kControlRevisionCommandBudget &&
         request.command_budget >= commands && request.block_frames != 0 &&
         request.max_changes >= 1 && request.max_changes <= kControlRevisionMaxChanges &&
         request.max_cost >= 1 && request.max_cost <= kControlRevisionMaxCost;
}

bool retains_owners(const PerformanceProject& old_project,
                    const PerformanceProject& new_project) noexcept {
  // One scene whatever record holds it: the shared canonical bytes.
  if (old_project.cold_scene != new_project.cold_scene &&
      (!old_project.cold_scene->document ||
       old_project.cold_scene->document != new_project.cold_scene->document)) {
    return false;
  }
  const TakeMetadata& a = old_project.take->metadata();
  const TakeMetadata& b = new_project.take->metadata();
  if (a.start_frame != b.start_frame || a.end_frame != b.end_frame) return false;
  static const std::vector<SavedGraphReplacement> kNone;
  const auto& old_entries = old_project.timeline ? old_project.timeline->entries : kNone;
  const auto& new_entries = new_project.timeline ? new_project.timeline->entries : kNone;
  if (old_entries.size() != new_entries.size()) return false;
  for (std::size_t i = 0; i < old_entries.size(); ++i) {
    // command_index is left out of the comparison, because adding or removing control commands
    // shifts it. The boundary count in the projected rows catches other commands that change
    // sides.
    if (old_entries[i].snapshot != new_entries[i].snapshot ||
        old_entries[i].frame != new_entries[i].frame) {
      return false;
    }
  }
  return true;
}

bool owner_active(const GlobalControlOwner& owner, std::uint64_t position) noexcept {
  // The start counts, the end does not. For spans 0 to 960 and 960 onward, frame 960 belongs to
  // the second; a span of zero length is never active.
  return owner.start <= position && (!owner.end || position < *owner.end);
}

bool change_active(const ControlChange& change, std::uint64_t position) noexcept {
  return change.start <= position && (!change.end || position < *change.end);
}

// The live controls with the revision's changes at `position`, or nothing
// when the owner changes nothing there. Fails when the track cannot take
// them.
enum class OwnerMerge : std::uint8_t { Unchanged, Merged, Refused };
OwnerMerge merge_owner(const GraphReplay& replay, const GlobalControlOwner& owner,
                       std::uint64_t position, GlobalControlState& merged) {
  const GlobalControlState& old_state =
      global_controls_at(owner.old_base, owner.old_changes, position);
  const GlobalControlState& new_state =
      global_controls_at(owner.new_base, owner.new_changes, position);
  // Both takes are looked up at one position, so edits elsewhere that leave the state equal here
  // cause no command.
  if (global_controls_equal(old_state, new_state)) {
    return OwnerMerge::Unchanged;
  }
  if (owner.track >= replay.engine.tracks.size() || !replay.engine.tracks[owner.track].source) {
    return OwnerMerge::Refused;
  }
  // The live state comes from the engine, not the old take, so controls that have drifted from the
  // recording take part in the merge.
  const std::optional<GlobalControlState> live =
      replay.engine.tracks[owner.track].source->global_controls();
  if (!live) return OwnerMerge::Refused;
  merged = diff_global_control_states(old_state, *live, new_state);
  // A merge is turned down if it is invalid, if it would switch the track between monophonic and
  // polyphonic play, or if it would alter the inherited reference, which is compared by bits.
  if (!global_controls_are_valid(merged) ||
      merged.play_mode.is_monophonic() != live->play_mode.is_monophonic() ||
      std::bit_cast<std::uint64_t>(merged.inherited_reference) !=
          std::bit_cast<std::uint64_t>(live->inherited_reference)) {
    return OwnerMerge::Refused;
  }
  return OwnerMerge::Merged;
}

engine_command::Params control_command(const ControlTarget& target, std::uint64_t bits) {
  ModularParamChange change;
  const auto narrow = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
  if (target.kind == ControlTarget::Kind::Parameter) {
    if (target.binary64) {
      change = ParameterChange64{target.parameter, std::bit_cast<double>(bits)};
    } else {
      change = ParameterChange{target.parameter, narrow};
    }
  } else if (target.binary64) {
    change = MacroChange64{target.macro, std::bit_cast<double>(bits)};
  } else {
    change = MacroChange{target.macro, narrow};
  }
  return engine_command::Params{static_cast<std::uint8_t>(target.track), InstrumentParams{change}};
}

}  // namespace control_revision_detail

using namespace control_revision_detail;

std::string_view control_revision_error_text(ControlRevisionError error) noexcept {
  const auto code = static_cast<std::size_t>(error);
  return code < kTexts.size() ? kTexts[code] : std::string_view{};
}

void fmt_control_revision_error(ControlRevisionError error, std::string& sink) {
  sink.append(control_revision_error_text(error));
}

// Orders by track, kind, width and then the id of that kind. Width must count here: without it the
// map would join the 32-bit and 64-bit series of one control, though their bits cannot be
// compared.
bool operator<(const ControlTarget& a, const ControlTarget& b) noexcept {
  if (a.track != b.track) return a.track < b.track;
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.binary64 != b.binary64) return !a.binary64;
  if (a.kind == ControlTarget::Kind::Macro) return a.macro < b.macro;
  return a.parameter < b.parameter;
}

// Returns the last point at or before the frame, or the initial value if there is none. For points
// at 100, 100 and 200, frame 99 gives the initial value and frames 100 to 199 the second point.
// Points must be in frame order.
std::uint64_t control_series_value_at(const ControlSeries& series, std::uint64_t frame) noexcept {
  const auto after =
      std::upper_bound(series.points.begin(), series.points.end(), frame,
                       [](std::uint64_t f, const ControlPoint& point) { return f < point.frame; });
  return after == series.points.begin() ? series.initial : std::prev(after)->bits;
}

const GlobalControlState& global_controls_at(const GlobalControlState& base,
                                             const std::vector<GlobalControlPoint>& changes,
                                             std::uint64_t frame) noexcept {
  const auto after = std::upper_bound(
      changes.begin(), changes.end(), frame,
      [](std::uint64_t f, const GlobalControlPoint& point) { return f < point.frame; });
  return after == changes.begin() ? base : std::prev(after)->state;
}

// Works in stages that stop at the first refusal: budgets and owners, then the projections, then
// the control series, then the global controls, and last the filling of the result. No replay is
// touched, so a refusal needs no undoing.
tl::expected<PreparedControlRevision, ControlRevisionError> prepare_control_revision(
    const ControlRevisionBase& base, std::shared_ptr<const PerformanceProject> project,
    const ControlRevisionRequest& request) {
  if (!base.project || !base.project->cold_scene || !base.project->take || !project ||
      !project->cold_scene || !project->take) {
    return refuse(Err::Owners);
  }
  const PerformanceProject& old_project = *base.project;
  const PerformanceProject& new_project = *project;
  if (!budgets_hold(request, *old_project.take, *new_project.take)) return refuse(Err::Budget);
  if (!retains_owners(old_project, new_project)) return refuse(Err::Owners);
  const std::uint64_t density = take_commands_per_block(*new_project.take, request.block_frames);
  if (density > kControlRevisionBlockCommands) return refuse(Err::Budget);

  auto old_rows = project_take_control_rows(old_project);
  if (!old_rows) return refuse(old_rows.error());
  auto new_rows = project_take_control_rows(new_project);
  if (!new_rows) return refuse(new_rows.error());
  if (old_rows->musical.bytes() != new_rows->musical.bytes()) return refuse(Err::MusicalTime);
  if (old_rows->other.bytes() != new_rows->other.bytes()) return refuse(Err::NonControl);

  PreparedControlRevision prepared;
  std::uint64_t cost = 0;
  // The union of both takes' control keys, in order.
  std::vector<ControlTarget> keys;
  keys.reserve(old_rows->series.size() + new_rows->series.size());
  for (const auto& entry : old_rows->series) keys.push_back(entry.first);
  for (const auto& entry : new_rows->series) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  // A key present in both takes is in the list twice and must be visited once, or its changes and
  // cost would double. unique drops only neighbours, hence the sort before it.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  static const SeriesPoints kEmpty;
  for (const ControlTarget& key : keys) {
    const auto old_it = old_rows->series.find(key);
    const auto new_it = new_rows->series.find(key);
    // A control may have points in one take alone, for example when the edit adds its first point.
    // The empty series stands in for the other side, whose start value still comes from its
    // project.
    const SeriesPoints& old_points = old_it == old_rows->series.end() ? kEmpty : old_it->second;
    const SeriesPoints& new_points = new_it == new_rows->series.end() ? kEmpty : new_it->second;
    if (old_points == new_points) continue;
    if (key.track >= new_rows->generations.size()) return refuse(Err::Unavailable);
    // Generations without points on either side keep their start value and
    // need no visit.
    std::vector<std::uint64_t> generations;
    for (const auto& entry : old_points) generations.push_back(entry.first);
    for (const auto& entry : new_points) generations.push_back(entry.first);
    std::sort(generations.begin(), generations.end());
    generations.erase(std::unique(generations.begin(), generations.end()), generations.end());
    for (const std::uint64_t generation : generations) {
      const std::uint64_t remaining = request.max_cost > cost ? request.max_cost - cost : 0;
      auto old_series = series_for_generation(*old_rows, key, generation, remaining);
      if (!old_series) return refuse(old_series.error());
      // Old and new points share what is left. With 10 left and 4 old points the new side may have
      // 6, since the limit passed on is 7 and must not be reached.
      auto new_series = series_for_generation(*new_rows, key, generation,
                                              remaining - old_series->points.size() + 1);
      if (!new_series) return refuse(new_series.error());
      if (*old_series == *new_series) continue;
      // A changed generation costs its points in both takes plus 2: 4 old and 3 new points add 9.
      // This can pass the budget even where the two series fitted, so the total is tested again.
      cost = saturating_add(
          cost,
          saturating_add(saturating_add(old_series->points.size(), new_series->points.size()), 2));
      if (cost > request.max_cost || prepared.changes.size() + 1 > request.max_changes) {
        return refuse(Err::Budget);
      }
      // The span can be taken from the new rows, since both projects were shown to have the same
      // boundaries.
      const GenerationSpan& span = new_rows->generations[key.track][generation];
      ControlChange change;
      change.target = key;
      change.generation = generation;
      change.start = span.start;
      change.end = span.end;
      change.old_series = std::move(*old_series);
      change.new_series = std::move(*new_series);
      prepared.changes.push_back(std::move(change));
    }
  }
  // The next revision number is this one plus one, which would wrap to zero.
  if (base.revision == kNoLimit) return refuse(Err::Budget);

  // Global controls: one owner per track generation whose states differ.
  for (std::size_t track = 0; track < new_rows->globals.size(); ++track) {
    const auto& old_generations = old_rows->globals[track];
    const auto& new_generations = new_rows->globals[track];
    const std::size_t count = std::max(old_generations.size(), new_generations.size());
    for (std::size_t generation = 0; generation < count; ++generation) {
      if (generation >= old_generations.size() || generation >= new_generations.size()) {
        return refuse(Err::Unavailable);
      }
      const GlobalGeneration& a = old_generations[generation];
      const GlobalGeneration& b = new_generations[generation];
      if (same_global_generation(a, b)) continue;
      if (!a.base || !b.base) return refuse(Err::Unavailable);
      // Owners and series changes draw on one allowance: with max_changes 8 and 6 series changes,
      // a third owner is refused.
      if (prepared.changes.size() + prepared.owners.size() + 1 > request.max_changes) {
        return refuse(Err::Budget);
      }
      cost = saturating_add(cost,
                            saturating_add(saturating_add(a.changes.size(), b.changes.size()), 2));
      const GenerationSpan& span = new_rows->generations[track][generation];
      GlobalControlOwner owner;
      owner.start = span.start;
      owner.end = span.end;
      owner.old_base = *a.base;
      owner.old_changes = a.changes;
      owner.new_base = *b.base;
      owner.new_changes = b.changes;
      owner.track = static_cast<std::uint32_t>(track);
      prepared.owners.push_back(std::move(owner));
    }
  }
  if (cost > request.max_cost) return refuse(Err::Budget);

  prepared.replay = base.replay;
  prepared.take = new_project.take;
  // An empty timeline becomes null, so that its presence matches whether the replay has
  // boundaries.
  prepared.timeline = new_project.timeline && !new_project.timeline->entries.empty()
                          ? new_project.timeline
                          : nullptr;
  prepared.project = std::move(project);
  // The slots are allocated here, so applying the revision can swap them in without allocating.
  prepared.slots.resize(static_cast<std::size_t>(density));
  prepared.revision = base.revision;
  prepared.next_revision = base.revision + 1;
  prepared.cost = cost;
  return prepared;
}

tl::expected<void, ControlRevisionError> preflight_global_control_owners(
    const GraphReplay& replay, const std::vector<GlobalControlOwner>& owners) {
  const std::uint64_t position = replay.cursor.next_frame;
  for (const GlobalControlOwner& owner : owners) {
    if (!owner_active(owner, position)) continue;
    GlobalControlState merged;
    // Runs the same merge as the application and throws the result away, so a refusal is found
    // while the engine is still untouched.
    if (merge_owner(replay, owner, position, merged) == OwnerMerge::Refused) {
      return refuse(Err::Unavailable);
    }
  }
  return {};
}

std::uint64_t apply_global_control_owners(GraphReplay& replay,
                                          const std::vector<GlobalControlOwner>& owners) {
  const std::uint64_t position = replay.cursor.next_frame;
  std::uint64_t applied = 0;
  for (const GlobalControlOwner& owner : owners) {
    if (!owner_active(owner, position)) continue;
    GlobalControlState merged;
    // Merged anew rather than kept from the preflight, since parameter and macro changes may have
    // gone to the engine in between.
    const OwnerMerge merge = merge_owner(replay, owner, position, merged);
    base::ensure(merge != OwnerMerge::Refused, "preflight global owner");
    if (merge == OwnerMerge::Unchanged) continue;
    const std::optional<GlobalControlState> live =
        replay.engine.tracks[owner.track].source->global_controls();
    base::ensure(live.has_value(), "preflight global owner");
    // The live state may already hold what the revision asks for, for instance if the same edit
    // was made live; no command is sent or counted then.
    if (global_controls_equal(merged, *live)) continue;
    engine_apply_command(replay.engine,
                         engine_command::Params{static_cast<std::uint8_t>(owner.track),
                                                InstrumentParams{ModularParamChange{merged}}});
    ++applied;
  }
  return applied;
}

// Checks in an order that leaves the replay untouched on any refusal: revision, source position,
// then owners. From the first engine command on, no error is returned.
tl::expected<AppliedControlRevision, ControlRevisionError> replay_control_revision(
    GraphReplay& replay, PreparedControlRevision& revision) {
  if (revision.replay != replay.identity || revision.revision != replay.control_revision) {
    return refuse(Err::StaleRevision);
  }
  const RecordedTake& playing = *replay.cursor.take;
  const std::uint64_t position = replay.cursor.next_frame;
  const bool at_end = position == playing.metadata().end_frame &&
                      replay.cursor.next_command == playing.commands().size();
  if (replay.failed || !replay.last_block_complete || at_end) return refuse(Err::SourceBoundary);
  if (auto checked = preflight_global_control_owners(replay, revision.owners); !checked) {
    return tl::unexpected(checked.error());
  }
  base::ensure(revision.take != nullptr && revision.project != nullptr,
               "a prepared revision holds its take and project");

  AppliedControlRevision out;
  for (const ControlChange& change : revision.changes) {
    if (!change_active(change, position)) continue;
    const std::uint64_t before = control_series_value_at(change.old_series, position);
    const std::uint64_t after = control_series_value_at(change.new_series, position);
    // Compares the two takes, not the engine: a control whose recorded value here is the same in
    // both gets no command, even when later points differ. Those come from the new take as it
    // plays on.
    if (before == after) continue;
    engine_apply_command(replay.engine, control_command(change.target, after));
    ++out.applied_commands;
  }
  out.applied_commands += apply_global_control_owners(replay, revision.owners);

  if (replay.boundaries.has_value() != (revision.timeline != nullptr)) {
    base::internal_error(
        "internal error: entered unreachable code: cold admission preserves graph sequence");
  }
  // Every command up to and including the position went in with the last
  // block; the new take continues after them.
  const auto& commands = revision.take->commands();
  // For commands at 0, 480, 480 and 960 with position 480 this gives index 3, past both commands
  // at 480. The new take may hold a different number of commands, so the old index cannot be kept.
  const auto next = std::upper_bound(
      commands.begin(), commands.end(), position,
      [](std::uint64_t frame, const RecordedCommand& command) { return frame < command.frame; });
  // Swapping leaves the old take in the revision, so its last reference is not dropped here. The
  // same goes for the slots, project and timeline.
  std::swap(replay.cursor.take, revision.take);
  std::swap(replay.cursor.slots, revision.slots);
  replay.cursor.next_command = static_cast<std::uint64_t>(next - commands.begin());
  std::swap(replay.project, revision.project);
  replay.control_revision = revision.next_revision;
  if (replay.boundaries) std::swap(replay.boundaries->timeline, revision.timeline);

  out.retired.take = std::move(revision.take);
  out.retired.slots = std::move(revision.slots);
  out.retired.project = std::move(revision.project);
  out.retired.timeline = std::move(revision.timeline);
  out.retired.changes = std::move(revision.changes);
  out.retired.owners = std::move(revision.owners);
  return out;
}

}  // namespace veltrane::synth
