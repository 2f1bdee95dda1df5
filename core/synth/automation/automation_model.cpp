/*
 * Binds automation lanes to the project they belong to and converts control values between
 * patches, recorded changes and lanes. The timeline index is built first; a lane address is then
 * resolved through it to an instrument, from the instrument to its patch, and from the patch to
 * the descriptor that governs the target. That descriptor and the patch's precisions decide which
 * lane points are accepted. An instrument that is not modular has no patch, so lookups on it end
 * in TargetUnavailable or in no value. Resolved instrument and parameter pointers are borrowed, so
 * the project's scenes must stay alive while they are used.
 */
#include "core/synth/automation/automation_model.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"
#include "core/synth/params/parameter_values.hpp"

namespace veltrane::synth {
namespace automation_model_detail {

using Kind = AutomationError::Kind;

// Null marks a built-in model. The pointer leads into the argument, so it must not outlive the
// instrument passed in.
const Patch* modular_patch(const SceneSourceSettings& instrument) noexcept {
  const auto* modular = std::get_if<ModularSceneSource>(&instrument);
  return modular ? &modular->patch : nullptr;
}

// Scans in stored order, so the first node wins if an id occurs twice.
const NodeSpec* find_node(const Patch& patch, NodeId id) noexcept {
  for (const NodeSpec& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

const MacroSpec* find_macro(const Patch& patch, std::uint32_t id) noexcept {
  for (const MacroSpec& macro : patch.macros) {
    if (macro.id == id) return &macro;
  }
  return nullptr;
}

// The node's kind, not the key alone, decides which parameters exist: the same parameter can
// resolve on one node and give null on another. Null stands for a missing node as well as for a
// parameter without a descriptor.
const ParameterDescriptor* parameter_entry(const Patch& patch, const ParameterKey& key) noexcept {
  const NodeSpec* node = find_node(patch, key.node);
  return node ? parameter_descriptor_for(node->kind, key.parameter) : nullptr;
}

// Whole rates up to 16777216 convert to float exactly.
float rate_of(std::uint32_t sample_rate) noexcept { return static_cast<float>(sample_rate); }

// Keeps the precision tag, so a binary32 number is never silently turned into a binary64 one.
AutomationValue from_parameter_value(const ParameterValue& value) {
  if (const auto* wide = std::get_if<ParameterValue::Binary64>(&value.number)) {
    return AutomationValue::binary64(wide->value);
  }
  return AutomationValue::binary32(std::get<ParameterValue::Binary32>(value.number).value);
}

// The cast back to float loses nothing, because a binary32 value was only widened from a float.
ParameterValue to_parameter_value(const AutomationValue& value) {
  if (value.is_binary64()) return ParameterValue::binary64(value.widened());
  return ParameterValue::binary32(static_cast<float>(value.widened()));
}

AutomationValue from_mapping_value(const MappingValue& value) {
  if (value.is_binary64()) return AutomationValue::binary64(value.widened());
  return AutomationValue::binary32(static_cast<float>(value.widened()));
}

// A global control's value in the control's own precision.
AutomationValue global_in_precision(GlobalControlId id, double value) {
  // The descriptor picks the precision, whatever the caller computed in. For a binary32 control
  // 0.1 is rounded to the nearest float, about 0.10000000149. Values made here therefore pass the
  // exact precision test for global controls in normalize_automation_value.
  if (control_descriptor(id).binary64) return AutomationValue::binary64(value);
  return AutomationValue::binary32(static_cast<float>(value));
}

bool is_integral(double value) noexcept {
  // The finite test is needed because infinity rounds to itself and would otherwise count as
  // whole. 2.0 passes; 2.5 rounds to 3.0 and fails.
  return std::isfinite(value) && std::round(value) == value;
}

}  // namespace automation_model_detail

using namespace automation_model_detail;

bool automation_values_identical(const AutomationValue& a, const AutomationValue& b) noexcept {
  if (a.is_binary64() != b.is_binary64()) return false;
  if (a.is_binary64()) {
    return std::bit_cast<std::uint64_t>(a.widened()) == std::bit_cast<std::uint64_t>(b.widened());
  }
  return std::bit_cast<std::uint32_t>(std::get<AutomationValue::Binary32>(a.number).value) ==
         std::bit_cast<std::uint32_t>(std::get<AutomationValue::Binary32>(b.number).value);
}

std::strong_ordering automation_target_order(const AutomationTarget& a,
                                             const AutomationTarget& b) noexcept {
  // The variant index gives the order of the three kinds, so reordering the alternatives changes
  // every sorted target list. Past this line both targets hold the same alternative, so the
  // std::get calls on `b` cannot throw.
  if (a.kind.index() != b.kind.index()) return a.kind.index() <=> b.kind.index();
  if (const auto* pa = std::get_if<AutomationTarget::Parameter>(&a.kind)) {
    return pa->key <=> std::get<AutomationTarget::Parameter>(b.kind).key;
  }
  if (const auto* ma = std::get_if<AutomationTarget::Macro>(&a.kind)) {
    return ma->id <=> std::get<AutomationTarget::Macro>(b.kind).id;
  }
  return static_cast<std::uint8_t>(std::get<AutomationTarget::Global>(a.kind).id) <=>
         static_cast<std::uint8_t>(std::get<AutomationTarget::Global>(b.kind).id);
}

// Defined through the ordering, so equality and sort order cannot disagree.
bool automation_targets_equal(const AutomationTarget& a, const AutomationTarget& b) noexcept {
  return automation_target_order(a, b) == std::strong_ordering::equal;
}

std::string automation_error_message(const AutomationError& error) {
  switch (error.kind) {
    case Kind::InvalidPolicy:
      return "automation quantum must be at least one host frame";
    case Kind::InvalidPoints:
      return "automation points must be finite, strictly chronological, and end with Step";
    case Kind::TargetUnavailable:
      return "automation target is unavailable in its saved track generation";
    case Kind::FrameRange:
      return "automation lane crosses its track generation or project frame range";
    case Kind::InvalidValue:
      return "automation value or curve violates the shared control descriptor";
    case Kind::Overlap:
      return "automation lanes overlap on the same generation and control";
    case Kind::TooLarge:
      return "automation exceeds its lane, point, byte or baked command limit";
    case Kind::InvalidFile:
      return "automation document is invalid or its content binding differs";
    case Kind::UnsupportedVersion:
      return "unsupported automation document version";
    case Kind::Project:
      // An error built with `of(Kind::Project)` carries no project error, and its message is then
      // empty.
      return error.project ? fmt_performance_project_error(*error.project) : std::string();
    case Kind::Recording:
      return std::string(fmt_recording_error(error.recording));
  }
  // Reached only by a kind outside the enumerators; the switch has no default case.
  return {};
}

// --- Generations -----------------------------------------------------------

IndexedTimeline index_automation_timeline(const PerformanceProject& project) {
  // Each track starts with one open generation, and each replacement naming it closes the last one
  // and opens the next. A track replaced at frames 100 and 400 gets generations 0 to 100, 100 to
  // 400, and 400 with no end. The project must hold a cold scene and a take; only the timeline may
  // be absent.
  IndexedTimeline index;
  index.project = project;
  index.sample_rate = project.cold_scene->sample_rate;
  index.end_frame = project.take->metadata().end_frame;
  const std::size_t track_count = project.cold_scene->timeline.sources.size();
  index.tracks.resize(track_count);
  for (std::size_t t = 0; t < track_count; ++t) {
    // Track t plays source t of the cold scene, so the track number doubles as the instrument
    // slot.
    index.tracks[t].push_back({0, std::nullopt, TrackGeneration::Initial{t}});
  }
  if (!project.timeline) return index;
  const auto& entries = project.timeline->entries;
  // Entries are taken in stored order and not sorted here, so generation starts rise only if the
  // entries' frames do.
  for (std::size_t r = 0; r < entries.size(); ++r) {
    const auto tracks = resolve_track_source_slice(*entries[r].snapshot);
    for (std::size_t p = 0; p < tracks.size(); ++p) {
      // A track the cold scene lacks is skipped, but `p` still advances, so later tracks keep the
      // position that matches their source in the replacement's scene.
      if (tracks[p] >= track_count) continue;
      auto& list = index.tracks[tracks[p]];
      // The old generation must be closed before the push, since `back()` is the new one
      // afterwards. Two replacements of a track at the same frame leave a generation with equal
      // start and end, which still takes up a number.
      list.back().end_frame = entries[r].frame;
      list.push_back({entries[r].frame, std::nullopt, TrackGeneration::Replacement{r, p}});
    }
  }
  return index;
}

namespace {

const TrackGeneration* find_generation(const IndexedTimeline& index, std::size_t track,
                                       std::uint64_t generation) noexcept {
  // The generation number is the plain index into the track's list. The track is tested first
  // because the second test reads that list.
  if (track >= index.tracks.size() || generation >= index.tracks[track].size()) return nullptr;
  return &index.tracks[track][generation];
}

}  // namespace

// For callers that have already resolved the address: a miss ends in an internal error, where
// resolve_automation_track_slot returns TargetUnavailable. The reference points into the index.
const TrackGeneration& track_generation_source(const IndexedTimeline& index, std::size_t track,
                                               std::uint64_t generation) {
  const TrackGeneration* found = find_generation(index, track, generation);
  if (found == nullptr) base::internal_error("indexed timeline");
  return *found;
}

AutomationResult<const SceneSourceSettings*> resolve_automation_track_slot(
    const IndexedTimeline& index, std::size_t track, std::uint64_t generation) {
  const TrackGeneration* found = find_generation(index, track, generation);
  if (found == nullptr) return automation_fail(Kind::TargetUnavailable);
  if (const auto* initial = std::get_if<TrackGeneration::Initial>(&found->source)) {
    const auto& sources = index.project.cold_scene->timeline.sources;
    // The slot was taken from this same source list when the index was built, so a miss means a
    // damaged index and not a bad address.
    if (initial->instrument >= sources.size()) base::internal_error("indexed snapshot slot");
    return &sources[initial->instrument].settings;
  }
  const auto& replacement = std::get<TrackGeneration::Replacement>(found->source);
  const ReplacementSnapshot& body =
      snapshot_body(*index.project.timeline->entries.at(replacement.replacement).snapshot);
  // Here a miss can come from the project's own data: a replacement body may have no scene, or
  // fewer sources than the tracks it names. It is therefore reported as an ordinary error.
  if (!body.scene || replacement.position >= body.scene->timeline.sources.size()) {
    return automation_fail(Kind::TargetUnavailable);
  }
  return &body.scene->timeline.sources[replacement.position].settings;
}

AutomationResult<AutomationTargetDescriptor> resolve_automation_target_descriptor(
    const IndexedTimeline& index, const LaneAddress& address) {
  auto instrument = resolve_automation_track_slot(index, address.track, address.generation);
  if (!instrument) return tl::unexpected(instrument.error());
  const Patch* patch = modular_patch(**instrument);
  // Built-in models have no automation targets at all, not even global controls.
  if (patch == nullptr) return automation_fail(Kind::TargetUnavailable);
  return std::visit(
      base::Overloaded{
          [&](const AutomationTarget::Parameter& p)
              -> AutomationResult<AutomationTargetDescriptor> {
            const ParameterDescriptor* entry = parameter_entry(*patch, p.key);
            if (entry == nullptr) return automation_fail(Kind::TargetUnavailable);
            return AutomationTargetDescriptor{AutomationTargetDescriptor::Parameter{entry}};
          },
          [&](const AutomationTarget::Macro& m) -> AutomationResult<AutomationTargetDescriptor> {
            const MacroSpec* macro = find_macro(*patch, m.id);
            if (macro == nullptr) return automation_fail(Kind::TargetUnavailable);
            // Holds a copy of the macro's stored value, while the other two kinds hold a pointer
            // to their descriptor.
            return AutomationTargetDescriptor{AutomationTargetDescriptor::Macro{macro->value}};
          },
          [&](const AutomationTarget::Global& g) -> AutomationResult<AutomationTargetDescriptor> {
            // An address naming this control fails like one the patch lacks. The same exclusion is
            // made when values are normalised, when recorded changes are read and when targets are
            // collected, so the four places have to change together.
            if (g.id == GlobalControlId::PlayMode) return automation_fail(Kind::TargetUnavailable);
            return AutomationTargetDescriptor{
                AutomationTargetDescriptor::Global{&control_descriptor(g.id)}};
          },
      },
      address.target.kind);
}

AutomationResult<AutomationTargetBinding> resolve_automation_target_binding(
    const IndexedTimeline& index, const LaneAddress& address) {
  // Resolved only to prove that the target exists; after that the generation lookup below cannot
  // miss. The generation is copied into the result, so the binding does not depend on the index
  // afterwards.
  auto descriptor = resolve_automation_target_descriptor(index, address);
  if (!descriptor) return tl::unexpected(descriptor.error());
  return AutomationTargetBinding{track_generation_source(index, address.track, address.generation),
                                 index.end_frame};
}

AutomationResult<std::string> automation_target_label(const IndexedTimeline& index,
                                                      const LaneAddress& address) {
  auto descriptor = resolve_automation_target_descriptor(index, address);
  if (!descriptor) return tl::unexpected(descriptor.error());
  if (const auto* m = std::get_if<AutomationTarget::Macro>(&address.target.kind)) {
    // Neither lookup can fail here, because the descriptor was just resolved through the same slot
    // and the same macro id.
    const Patch* patch =
        modular_patch(**resolve_automation_track_slot(index, address.track, address.generation));
    return find_macro(*patch, m->id)->name;
  }
  std::string_view label;
  if (const auto* p = std::get_if<AutomationTargetDescriptor::Parameter>(&descriptor->kind)) {
    label = p->descriptor->label.text();
  } else if (const auto* g = std::get_if<AutomationTargetDescriptor::Global>(&descriptor->kind)) {
    label = g->descriptor->label;
  }
  // Only parameters and global controls get this far; a macro's name has been returned as it is,
  // even when empty.
  if (label.empty()) return std::string("Macro value");
  return std::string(label);
}

AutomationResult<bool> automation_target_precision(const IndexedTimeline& index,
                                                   const LaneAddress& address) {
  auto descriptor = resolve_automation_target_descriptor(index, address);
  if (!descriptor) return tl::unexpected(descriptor.error());
  // The patch has two independent precisions: one for node parameters, one for macros. Global
  // controls ignore both and follow their own descriptor, so one patch can mix binary32 and
  // binary64 targets.
  const Patch* patch =
      modular_patch(**resolve_automation_track_slot(index, address.track, address.generation));
  if (patch == nullptr) base::internal_error("validated modular target");
  if (std::holds_alternative<AutomationTarget::Parameter>(address.target.kind)) {
    return patch->target_precision == NumericPrecision::Binary64;
  }
  if (std::holds_alternative<AutomationTarget::Macro>(address.target.kind)) {
    return patch->mapping_precision == NumericPrecision::Binary64;
  }
  return std::get<AutomationTargetDescriptor::Global>(descriptor->kind).descriptor->binary64;
}

AutomationResult<void> check_automation_lane_binding(const IndexedTimeline& index,
                                                     const AutomationLane& lane) {
  const LaneAddress& address = lane.address;
  const TrackGeneration* generation = find_generation(index, address.track, address.generation);
  if (generation == nullptr) return automation_fail(Kind::TargetUnavailable);
  if (lane.points.empty()) return automation_fail(Kind::InvalidPoints);
  // Only the first and last frames are compared with the range, which covers the points between
  // them only if the frames are increasing. The order itself is not checked here.
  const std::uint64_t first = lane.points.front().frame;
  const std::uint64_t last = lane.points.back().frame;
  // The last point may lie exactly on the generation's end. For a generation from 100 to 400,
  // points from 100 to 400 pass, while 99 or 401 gives FrameRange.
  if (first < generation->start_frame || last > index.end_frame ||
      (generation->end_frame && *generation->end_frame < last)) {
    return automation_fail(Kind::FrameRange);
  }
  auto descriptor = resolve_automation_target_descriptor(index, address);
  if (!descriptor) return tl::unexpected(descriptor.error());
  auto precision = automation_target_precision(index, address);
  if (!precision) return tl::unexpected(precision.error());

  // These starting values are the macro range. A macro matches neither branch below and keeps
  // them.
  double lower = 0.0;
  double upper = 1.0;
  bool integral = false;
  if (const auto* p = std::get_if<AutomationTargetDescriptor::Parameter>(&descriptor->kind)) {
    lower = p->descriptor->minimum;
    // For a frequency the upper bound is worked out with the project's sample rate, so it is not a
    // property of the descriptor alone.
    upper = p->descriptor->unit == ParameterUnit::Hertz
                ? parameter_effective_maximum(*p->descriptor, rate_of(index.sample_rate))
                : p->descriptor->maximum;
    integral = p->descriptor->scale == ParameterScale::Integer;
  } else if (const auto* g = std::get_if<AutomationTargetDescriptor::Global>(&descriptor->kind)) {
    lower = g->descriptor->minimum;
    upper = g->descriptor->maximum;
    integral = g->descriptor->scale == ControlScale::Choice;
  }
  for (const AutomationPoint& point : lane.points) {
    const double value = point.value.widened();
    // The comparisons are negated so that NaN is refused: `value < lower` would be false for NaN
    // and let it through. Precision must match exactly, so a binary32 point on a binary64 target
    // fails even though it could be widened.
    if (point.value.is_binary64() != *precision || !(value >= lower) || !(value <= upper)) {
      return automation_fail(Kind::InvalidValue);
    }
    // Whole-number targets need Step on every point, since an interpolated segment from 1 to 2
    // would pass through values such as 1.5.
    if (integral && (!is_integral(value) || point.curve != AutomationCurve::Step)) {
      return automation_fail(Kind::InvalidValue);
    }
  }
  return {};
}

// --- Values of a patch ----------------------------------------------------

std::optional<AutomationValue> normalize_automation_value(const SceneSourceSettings& instrument,
                                                          const AutomationTarget& target,
                                                          const AutomationValue& value,
                                                          std::uint32_t sample_rate) {
  // Parameters and macros are brought into range, while a global control outside its range gives
  // nothing. No value is ever rounded down to a narrower patch.
  const Patch* patch = modular_patch(instrument);
  if (patch == nullptr) return std::nullopt;
  if (const auto* p = std::get_if<AutomationTarget::Parameter>(&target.kind)) {
    const ParameterDescriptor* entry = parameter_entry(*patch, p->key);
    if (entry == nullptr) return std::nullopt;
    const bool wide_patch = patch->target_precision == NumericPrecision::Binary64;
    // Widening is exact and allowed; a binary64 value for a binary32 patch is refused, because
    // narrowing could change it.
    if (value.is_binary64() && !wide_patch) return std::nullopt;
    const ParameterValue given =
        wide_patch ? ParameterValue::binary64(value.widened()) : to_parameter_value(value);
    return from_parameter_value(parameter_descriptor_clamp(*entry, given, rate_of(sample_rate)));
  }
  if (const auto* m = std::get_if<AutomationTarget::Macro>(&target.kind)) {
    const MacroSpec* macro = find_macro(*patch, m->id);
    if (macro == nullptr) return std::nullopt;
    const bool wide_patch = patch->mapping_precision == NumericPrecision::Binary64;
    if (value.is_binary64() && !wide_patch) return std::nullopt;
    double number = value.widened();
    // Anything not finite falls back to the macro's stored value, and to 0 if that is not finite
    // either. 1.7 becomes 1.0, but infinity with a stored 0.25 becomes 0.25 and not 1.0.
    if (!std::isfinite(number)) number = macro->value.widened();
    number = std::isfinite(number) ? std::clamp(number, 0.0, 1.0) : 0.0;
    if (wide_patch) return AutomationValue::binary64(number);
    return AutomationValue::binary32(std::clamp(static_cast<float>(number), 0.0f, 1.0f));
  }
  const GlobalControlId id = std::get<AutomationTarget::Global>(target.kind).id;
  if (id == GlobalControlId::PlayMode) return std::nullopt;
  const ControlDescriptor& descriptor = control_descriptor(id);
  // Stricter than the cases above: a binary32 value is not widened for a binary64 control.
  if (value.is_binary64() != descriptor.binary64) return std::nullopt;
  if (!control_descriptor_accepts(descriptor, value.widened())) return std::nullopt;
  return value;
}

std::optional<AutomationValue> automation_target_value_from_patch(
    const SceneSourceSettings& instrument, const AutomationTarget& target,
    std::uint32_t sample_rate) {
  const Patch* patch = modular_patch(instrument);
  if (patch == nullptr) return std::nullopt;
  std::optional<AutomationValue> value;
  if (const auto* p = std::get_if<AutomationTarget::Parameter>(&target.kind)) {
    // The node is needed for its authored values and the descriptor for the default, so both
    // lookups must succeed.
    const NodeSpec* node = find_node(*patch, p->key.node);
    const ParameterDescriptor* entry = parameter_entry(*patch, p->key);
    if (node == nullptr || entry == nullptr) return std::nullopt;
    if (auto authored = parameter_values_get(node->parameters, p->key.parameter)) {
      value = from_parameter_value(*authored);
    } else if (node->parameters.domain() == ParameterDomain::Binary64) {
      // The default takes the precision of the node's own value store, so the normalisation below
      // treats it just like an authored value.
      value = AutomationValue::binary64(entry->default_value);
    } else {
      value = AutomationValue::binary32(entry->default_value);
    }
  } else if (const auto* m = std::get_if<AutomationTarget::Macro>(&target.kind)) {
    const MacroSpec* macro = find_macro(*patch, m->id);
    if (macro == nullptr) return std::nullopt;
    value = from_mapping_value(macro->value);
  } else {
    const GlobalControlId id = std::get<AutomationTarget::Global>(target.kind).id;
    // The patch's global controls are projected as a whole and one is read by id. "Play mode" is
    // not filtered here; normalize_automation_value turns it away at the end.
    value = global_in_precision(id, global_control_value(project_global_controls(*patch), id));
  }
  // An authored value gets the same treatment as a given one, so a macro stored as 1.2 reads as
  // 1.0. The result can still be empty, for example when the descriptor refuses a global value.
  return normalize_automation_value(instrument, target, *value, sample_rate);
}

// No patch is at hand here, so parameter and macro values pass through unclamped and their targets
// may not exist in the instrument playing. Only global controls are tested, as their descriptors
// do not depend on a patch.
std::optional<TargetValue> automation_target_of_params_change(const ModularParamChange& change) {
  if (const auto* p = std::get_if<ParameterChange>(&change)) {
    return TargetValue{AutomationTarget::parameter(p->key), AutomationValue::binary32(p->value)};
  }
  if (const auto* p = std::get_if<ParameterChange64>(&change)) {
    return TargetValue{AutomationTarget::parameter(p->key), AutomationValue::binary64(p->value)};
  }
  if (const auto* m = std::get_if<MacroChange>(&change)) {
    return TargetValue{AutomationTarget::macro(m->id), AutomationValue::binary32(m->value)};
  }
  if (const auto* m = std::get_if<MacroChange64>(&change)) {
    return TargetValue{AutomationTarget::macro(m->id), AutomationValue::binary64(m->value)};
  }
  if (const auto* g = std::get_if<GlobalControlChange>(&change)) {
    if (g->id == GlobalControlId::PlayMode ||
        !control_descriptor_accepts(control_descriptor(g->id), g->value)) {
      return std::nullopt;
    }
    return TargetValue{AutomationTarget::global(g->id), global_in_precision(g->id, g->value)};
  }
  return std::nullopt;
}

// --- Target sets ------------------------------------------------------------

AutomationTargetSet collect_automation_targets(const PerformanceProject& project) {
  AutomationTargetSet set;
  set.index = index_automation_timeline(project);
  // A lane address stores its track in one byte. Stopping after track 255 keeps the cast below
  // from wrapping, which would file track 256 under track 0.
  for (std::size_t t = 0; t < set.index.tracks.size() && t <= 0xFF; ++t) {
    for (std::uint64_t g = 0; g < set.index.tracks[t].size(); ++g) {
      auto instrument = resolve_automation_track_slot(set.index, t, g);
      const Patch* patch = instrument ? modular_patch(**instrument) : nullptr;
      // The generation is passed over but its number still counts, so the stored numbers agree
      // with the index.
      if (patch == nullptr) continue;
      const auto track = static_cast<std::uint8_t>(t);
      for (const NodeSpec& node : patch->nodes) {
        for (const ParameterDescriptor& entry : parameter_catalog_for_node(node.kind)) {
          set.targets.push_back({track, g, AutomationTarget::parameter({node.id, entry.key})});
        }
      }
      for (const MacroSpec& macro : patch->macros) {
        set.targets.push_back({track, g, AutomationTarget::macro(macro.id)});
      }
      // Relies on each number below the count being a valid control, since the optional is
      // dereferenced without a test.
      for (std::uint8_t id = 0; id < kGlobalControlCount; ++id) {
        if (id == static_cast<std::uint8_t>(GlobalControlId::PlayMode)) continue;
        set.targets.push_back(
            {track, g, AutomationTarget::global(*global_control_id_from_index(id))});
      }
    }
  }
  // Targets are gathered generation by generation; sorting by target before generation puts the
  // successive generations of one control side by side. Macro 1 and macro 2 of generation 0
  // followed by macro 1 of generation 1 become macro 1 in generations 0 and 1, then macro 2.
  std::stable_sort(set.targets.begin(), set.targets.end(),
                   [](const LaneAddress& a, const LaneAddress& b) {
                     if (a.track != b.track) return a.track < b.track;
                     const auto order = automation_target_order(a.target, b.target);
                     if (order != std::strong_ordering::equal) return order < 0;
                     return a.generation < b.generation;
                   });
  return set;
}

// The sorted target list is not searched: the key is resolved afresh against the set's index, and
// a key absent from the list fails only if that lookup does.
AutomationResult<AutomationTargetDescriptor> resolve_automation_parameter_target(
    const AutomationTargetSet& set, const LaneAddress& key) {
  return resolve_automation_target_descriptor(set.index, key);
}

AutomationResult<AutomationTargetBinding> resolve_automation_target_binding(
    const AutomationTargetSet& set, const LaneAddress& key) {
  return resolve_automation_target_binding(set.index, key);
}

}  // namespace veltrane::synth
