/*
 * Keeps a draft of one automation lane and of the tempo curve as text rows, and converts between
 * these rows, the document's points and positions in the plots. A performance is adopted into the
 * draft, edited there and turned into a list of edits; afterwards the draft is rebuilt from the
 * new document. The previews are cached, so whatever changes rows has to set the stale flag,
 * usually through the two mark functions. Adopting a performance or selecting a lane does nothing
 * while the draft is dirty, so replacing such a draft takes a discard first.
 */
#include "app/views/automation/automation_editor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "app/views/common/view_text.hpp"
#include "app/views/tempo_map/tempo_handles.hpp"
#include "app/workbench/text/number_text.hpp"
#include "core/synth/automation/automation_bake.hpp"
#include "core/synth/automation/automation_target_values.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "core/synth/tempo_map/musical_time_error.hpp"
#include "kit/ui/i18n/format.hpp"

namespace veltrane::app {
namespace {

// The blanks are compared directly, so the result depends on no locale. Text made of blanks alone
// gives an empty view.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Takes digits after at most one plus and, unlike parse_physical, trims no blanks. "+64" gives 64;
// "", "-1" and " 64" give none, and so does a number too large for T, such as 4294967296 for 32
// bits.
template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value = 0;
  const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads directly in T, so text for a float is rounded once and not by way of a double. from_chars
// also accepts "inf" and "nan", so a parsed value need not be finite.
template <class T>
std::optional<T> parse_physical(std::string_view text) {
  text = trim(text);
  // from_chars takes no leading plus.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    // Only a plus without another sign after it is dropped; otherwise "+-5" would be read as -5.
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  T value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  // An out-of-range number still moves ptr past its digits, so trailing text is refused here
  // before the range error is looked at.
  if (ptr != end) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Too large rounds to infinity and too small to zero, keeping the sign.
    const bool tiny =
        text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos;
    const T magnitude = tiny ? T(0) : std::numeric_limits<T>::infinity();
    return text.front() == '-' ? -magnitude : magnitude;
  }
  if (error != std::errc{}) return std::nullopt;
  return value;
}

// format_automation_point_fields stores the enumerator's own number in the row, so these cases
// have to keep matching it. A number without a case becomes Step.
synth::AutomationCurve curve_of(std::uint8_t curve) {
  switch (curve) {
    case 1:
      return synth::AutomationCurve::Linear;
    case 2:
      return synth::AutomationCurve::Exponential;
    default:
      return synth::AutomationCurve::Step;
  }
}

rhythm::TempoCurve tempo_curve_of(std::uint8_t curve) {
  switch (curve) {
    case 1:
      return rhythm::TempoCurve::Linear;
    case 2:
      return rhythm::TempoCurve::Exponential;
    default:
      return rhythm::TempoCurve::Step;
  }
}

const std::vector<synth::AutomationLane>* document_lanes(const AutomationView& view) {
  return view.automation != nullptr ? &view.automation->lanes : nullptr;
}

// The bound flag is tested as well, so a discarded editor matches no performance even if the old
// identity and revision are still stored.
bool same_identity(const AutomationEditorState& editor, const AutomationView& view) {
  return editor.bound && editor.bound_identity[0] == view.identity &&
         editor.bound_identity[1] == view.revision;
}

// Wants at least one point, finite values and strictly rising frames: 0, 480, 480 is refused
// because of the repeated frame.
bool points_valid_for_preview(std::span<const synth::AutomationPoint> points) {
  if (points.empty()) return false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!std::isfinite(points[i].value.widened())) return false;
    if (i > 0 && points[i].frame <= points[i - 1].frame) return false;
  }
  return true;
}

// Narrowing to binary32 rounds. Where the value must survive exactly, the caller tests that first,
// as check_retargeted_point_values does.
synth::AutomationValue in_precision(double value, bool binary64) {
  return binary64 ? synth::AutomationValue::binary64(value)
                  : synth::AutomationValue::binary32(static_cast<float>(value));
}

double clamp01(double value) {
  // Written as a negated comparison so that NaN ends up at 0 too.
  if (!(value > 0.0)) return 0.0;
  return value < 1.0 ? value : 1.0;
}

}  // namespace

// --- Texts -----------------------------------------------------------------

std::optional<std::uint64_t> parse_frame_count_u64(std::string_view text) {
  return parse_unsigned<std::uint64_t>(text);
}
std::optional<std::uint32_t> parse_frame_count_u32(std::string_view text) {
  return parse_unsigned<std::uint32_t>(text);
}
std::optional<double> parse_physical_f64(std::string_view text) {
  return parse_physical<double>(text);
}
std::optional<float> parse_physical_f32(std::string_view text) {
  return parse_physical<float>(text);
}

std::string format_automation_value(const synth::AutomationValue& value) {
  return workbench::format_value_adaptive_precision(value.widened(), value.is_binary64());
}

std::string format_tempo_number(double value) { return workbench::format_shortest_f64(value); }

std::string_view curve_name(std::uint8_t curve) noexcept {
  switch (curve) {
    case 1:
      return "Linear";
    case 2:
      return "Exponential";
    default:
      return "Step";
  }
}

// --- Lane points -----------------------------------------------------------

PointRow format_automation_point_fields(const synth::AutomationPoint& point) {
  PointRow row;
  row.frame_text = std::to_string(point.frame);
  row.value_text = format_automation_value(point.value);
  row.curve = static_cast<std::uint8_t>(point.curve);
  return row;
}

tl::expected<synth::AutomationPoint, std::string> parse_automation_point_value(const PointRow& row,
                                                                               bool binary64) {
  // The frame is read before the value, so a row in which both texts are wrong reports its frame.
  const std::optional<std::uint64_t> frame = parse_frame_count_u64(row.frame_text);
  if (!frame) return tl::unexpected(std::string(kPointFrameText));
  synth::AutomationPoint point;
  point.frame = *frame;
  point.curve = curve_of(row.curve);
  if (binary64) {
    const std::optional<double> value = parse_physical_f64(row.value_text);
    if (!value) return tl::unexpected(std::string(kPointValueText));
    point.value = synth::AutomationValue::binary64(*value);
  } else {
    const std::optional<float> value = parse_physical_f32(row.value_text);
    if (!value) return tl::unexpected(std::string(kPointValueText));
    point.value = synth::AutomationValue::binary32(*value);
  }
  return point;
}

// Stops at the first row that does not parse and returns its text. Rows are read one by one; how
// their frames follow each other is looked at in points_valid_for_preview.
tl::expected<std::vector<synth::AutomationPoint>, std::string> lane_points_for_apply(
    const LaneDraft& lane) {
  std::vector<synth::AutomationPoint> points;
  points.reserve(lane.rows.size());
  for (const PointRow& row : lane.rows) {
    auto point = parse_automation_point_value(row, lane.binary64);
    if (!point) return tl::unexpected(std::move(point.error()));
    points.push_back(*point);
  }
  return points;
}

// Reads the rows in their old precision and writes them anew for the target's. The result is a
// separate list, so a refusal leaves the caller's rows as they were.
tl::expected<std::vector<PointRow>, std::string> check_retargeted_point_values(
    std::span<const PointRow> rows, bool rows_binary64, bool target_binary64) {
  std::vector<PointRow> checked;
  checked.reserve(rows.size());
  for (const PointRow& row : rows) {
    auto point = parse_automation_point_value(row, rows_binary64);
    if (!point) return tl::unexpected(std::move(point.error()));
    const double value = point->value.widened();
    // The value has to survive a trip through float. 0.5 does; a binary64 0.1 does not, as the
    // nearest float is about 0.1000000015. Going to a binary64 target needs no test, since it
    // holds every binary32 value.
    if (!target_binary64 && static_cast<double>(static_cast<float>(value)) != value) {
      std::string message = "Value ";
      message.append(format_automation_value(point->value));
      message.append(
          " cannot be represented exactly by this target's binary32 law. Keep the current target "
          "or enter representable values first.");
      return tl::unexpected(std::move(message));
    }
    point->value = in_precision(value, target_binary64);
    PointRow formatted = format_automation_point_fields(*point);
    // Keeps the row's own curve number, because the parsed point went through curve_of, which
    // folds unknown numbers into Step.
    formatted.curve = row.curve;
    checked.push_back(std::move(formatted));
  }
  return checked;
}

// Parses the rows again only after a change. The reference points into the lane and its content is
// replaced by the next rebuild.
const std::optional<std::vector<synth::AutomationPoint>>& lane_preview(LaneDraft& lane) {
  if (lane.preview_stale) {
    // Dropped before parsing, so rows that fail show no curve instead of an outdated one.
    lane.preview.reset();
    auto points = lane_points_for_apply(lane);
    if (points && points_valid_for_preview(*points)) lane.preview = std::move(*points);
    // Cleared after a failure too, so unreadable text is not parsed again in each frame.
    lane.preview_stale = false;
  }
  return lane.preview;
}

// Has to follow every edit of the rows. A running drag is dropped because its index, count and
// frame limits were taken from the old rows, and points_edited makes a later change of target
// convert the rows instead of replacing them.
void mark_lane_rows_changed(LaneDraft& lane) {
  lane.drag.reset();
  lane.points_edited = true;
  lane.preview_stale = true;
}

std::optional<TargetRange> automation_target_range(const synth::IndexedTimeline& timeline,
                                                   const synth::LaneAddress& target) {
  const auto binding = synth::resolve_automation_target_binding(timeline, target);
  if (!binding) return std::nullopt;
  // A generation without an end frame reaches to the end of the project.
  return TargetRange{binding->generation.start_frame,
                     binding->generation.end_frame.value_or(binding->project_end_frame)};
}

// Appends a point one step after the last, or at the range's end if that is nearer. With the last
// point at 48000 and a step of 64 the new one is at 48064, but at 48032 if the range ends there.
// Returns false without a change if the target has no range, the last row does not parse or no
// later frame is left.
bool add_automation_point(LaneDraft& lane, const synth::IndexedTimeline& timeline,
                          std::uint32_t step) {
  const std::optional<TargetRange> range = automation_target_range(timeline, lane.target);
  if (!range || lane.rows.empty()) return false;
  const auto last = parse_automation_point_value(lane.rows.back(), lane.binary64);
  if (!last) return false;
  // A step of 0 counts as 1, since the new frame must lie after the last.
  const std::uint64_t spacing = std::max<std::uint64_t>(step, 1);
  // The sum is held at the largest frame instead of wrapping to a small one, so that the limit to
  // the range's end still applies.
  std::uint64_t frame = last->frame > UINT64_MAX - spacing ? UINT64_MAX : last->frame + spacing;
  frame = std::min(frame, range->end);
  if (frame <= last->frame) return false;
  synth::AutomationPoint point = *last;
  point.frame = frame;
  point.curve = synth::AutomationCurve::Step;
  lane.rows.push_back(format_automation_point_fields(point));
  // The point's value keeps the last row's text as typed.
  lane.rows.back().value_text = lane.rows[lane.rows.size() - 2].value_text;
  lane.selected = lane.rows.size() - 1;
  mark_lane_rows_changed(lane);
  return true;
}

// A lane keeps at least one row. A selection past the end counts as the last row, and afterwards
// the selection stays at the same index or moves to the new last row.
bool remove_automation_point(LaneDraft& lane) {
  if (lane.rows.size() <= 1) return false;
  const std::size_t index = std::min(lane.selected, lane.rows.size() - 1);
  lane.rows.erase(lane.rows.begin() + static_cast<std::ptrdiff_t>(index));
  lane.selected = std::min(lane.selected, lane.rows.size() - 1);
  // The last row is kept at Step, as add_automation_point creates it. If rows with curves 1 and 0
  // lose the second, the first becomes the last and its 1 turns into 0.
  lane.rows.back().curve = 0;
  mark_lane_rows_changed(lane);
  return true;
}

// --- Tempo -----------------------------------------------------------------

TempoDraft default_tempo_draft() {
  TempoDraft tempo;
  tempo.rows.push_back(TempoRow{"0", "120", 0});
  tempo.sampling_step_text = "64";
  return tempo;
}

tl::expected<rhythm::TempoPoint, std::string> parse_tempo_row(const TempoRow& row) {
  const std::optional<double> beat = parse_physical_f64(row.beat_text);
  if (!beat) return tl::unexpected(std::string(kTempoPositionText));
  const std::optional<double> bpm = parse_physical_f64(row.bpm_text);
  if (!bpm) return tl::unexpected(std::string(kTempoBpmText));
  return rhythm::TempoPoint{*beat, *bpm, tempo_curve_of(row.curve)};
}

// Three outcomes: an error text, an empty optional when the tempo is switched off, which is a
// success, and the validated automation. Rows are read before the sampling step, so a bad row is
// reported first.
tl::expected<std::optional<synth::TempoAutomation>, std::string> build_tempo_automation(
    const TempoDraft& tempo) {
  if (!tempo.enabled) return std::optional<synth::TempoAutomation>{};
  synth::TempoAutomation automation;
  automation.points.reserve(tempo.rows.size());
  for (const TempoRow& row : tempo.rows) {
    auto point = parse_tempo_row(row);
    if (!point) return tl::unexpected(std::move(point.error()));
    automation.points.push_back(*point);
  }
  const std::optional<std::uint32_t> quantum = parse_frame_count_u32(tempo.sampling_step_text);
  if (!quantum) return tl::unexpected(std::string(kTempoSamplingText));
  automation.sampling.quantum_frames = *quantum;
  // The parsing above checks only that the texts are numbers; the rules for the whole curve are
  // left to this call, whose error is turned into text.
  auto validated = synth::tempo_automation_validated(std::move(automation));
  if (!validated) return tl::unexpected(synth::fmt_musical_clock_error(validated.error()));
  return std::optional<synth::TempoAutomation>(std::move(*validated));
}

// Cached like lane_preview: an edit marks it stale, and the next call rebuilds it or leaves it
// empty.
const std::optional<synth::TempoAutomation>& tempo_preview(TempoDraft& tempo) {
  if (tempo.preview_stale) {
    tempo.preview.reset();
    tempo.preview_map.reset();
    // Built from a copy that is switched on, because a disabled draft yields no automation and the
    // curve could not be shown while the tempo is off.
    TempoDraft enabled = tempo;
    enabled.enabled = true;
    auto built = build_tempo_automation(enabled);
    if (built && *built) {
      auto map = synth::validate_tempo_automation(**built);
      if (map) {
        // Points and map are stored together or not at all, so a preview always has its map.
        tempo.preview = std::move(**built);
        tempo.preview_map = std::move(*map);
      }
    }
    tempo.preview_stale = false;
  }
  return tempo.preview;
}

// The tempo's own dirty flag is what makes build_curve_edits include it. The editor's dirty flag
// is out of reach here and stays with the caller.
void mark_tempo_changed(TempoDraft& tempo) {
  tempo.dirty = true;
  tempo.preview_stale = true;
}

// The new point lies one quarter note after the last and repeats its tempo: after 4 at 120 BPM
// comes 5 at 120. The last row has to parse, since both numbers come from it.
bool add_tempo_point(TempoDraft& tempo) {
  if (tempo.rows.empty() || tempo.rows.size() >= kMostTempoRows) return false;
  const auto last = parse_tempo_row(tempo.rows.back());
  if (!last) return false;
  const double next = last->beat + 1.0;
  // The first comparison fails for NaN, for infinity and for positions so large that adding 1
  // changes nothing, which would give two points at one position.
  if (!(last->beat < next && next <= synth::kMaxQuarterNotes)) return false;
  tempo.rows.push_back(TempoRow{format_tempo_number(next), format_tempo_number(last->bpm), 0});
  tempo.selected = tempo.rows.size() - 1;
  mark_tempo_changed(tempo);
  return true;
}

bool remove_tempo_point(TempoDraft& tempo) {
  // The first row cannot be removed, so the curve keeps its starting point. Unlike in a lane, a
  // selection past the end is refused and not moved to the last row.
  if (tempo.selected == 0 || tempo.selected >= tempo.rows.size()) return false;
  tempo.rows.erase(tempo.rows.begin() + static_cast<std::ptrdiff_t>(tempo.selected));
  tempo.selected = std::min(tempo.selected, tempo.rows.size() - 1);
  mark_tempo_changed(tempo);
  return true;
}

// --- Targets ---------------------------------------------------------------

bool lane_targets_equal(const synth::LaneAddress& a, const synth::LaneAddress& b) noexcept {
  return a.track == b.track && a.generation == b.generation &&
         synth::automation_targets_equal(a.target, b.target);
}

// Goes through the nodes in patch order and passes over kinds that have no parameters.
std::optional<synth::AutomationTarget> first_parameter_target(const synth::Patch& patch) {
  for (const synth::NodeSpec& node : patch.nodes) {
    const synth::ParameterCatalogue catalogue = synth::parameter_catalog_for_node(node.kind);
    if (!catalogue.empty()) {
      return synth::AutomationTarget::parameter(synth::ParameterKey{node.id, catalogue[0].key});
    }
  }
  return std::nullopt;
}

std::optional<synth::AutomationTarget> first_macro_target(const synth::Patch& patch) {
  if (patch.macros.empty()) return std::nullopt;
  return synth::AutomationTarget::macro(patch.macros.front().id);
}

// Ends with a global control, so a patch with neither parameters nor macros still gets a target.
synth::AutomationTarget first_patch_target(const synth::Patch& patch) {
  if (auto target = first_parameter_target(patch)) return *target;
  if (auto target = first_macro_target(patch)) return *target;
  return synth::AutomationTarget::global(synth::GlobalControlId::Attack);
}

// Returns the target unchanged if the patch has it, else a replacement that stays as close as it
// can: the same node for an unknown parameter, another macro for an unknown macro.
synth::AutomationTarget normalise_automation_target(const synth::Patch& patch,
                                                    const synth::AutomationTarget& target) {
  if (const auto* parameter = std::get_if<synth::AutomationTarget::Parameter>(&target.kind)) {
    const auto node =
        std::find_if(patch.nodes.begin(), patch.nodes.end(),
                     [&](const synth::NodeSpec& n) { return n.id == parameter->key.node; });
    if (node == patch.nodes.end()) return first_patch_target(patch);
    const synth::ParameterCatalogue catalogue = synth::parameter_catalog_for_node(node->kind);
    if (catalogue.empty()) return first_patch_target(patch);
    const bool known = std::any_of(
        catalogue.begin(), catalogue.end(),
        [&](const synth::ParameterDescriptor& d) { return d.key == parameter->key.parameter; });
    if (known) return target;
    return synth::AutomationTarget::parameter(synth::ParameterKey{node->id, catalogue[0].key});
  }
  if (const auto* macro = std::get_if<synth::AutomationTarget::Macro>(&target.kind)) {
    const bool known = std::any_of(patch.macros.begin(), patch.macros.end(),
                                   [&](const synth::MacroSpec& m) { return m.id == macro->id; });
    if (known) return target;
    // The order is the reverse of first_patch_target: a missing macro is replaced by a macro
    // before a parameter is tried.
    if (auto first = first_macro_target(patch)) return *first;
    if (auto first = first_parameter_target(patch)) return *first;
    return synth::AutomationTarget::global(synth::GlobalControlId::Attack);
  }
  const auto& global = std::get<synth::AutomationTarget::Global>(target.kind);
  // PlayMode is the one global control that is not kept; Attack takes its place.
  if (global.id == synth::GlobalControlId::PlayMode) {
    return synth::AutomationTarget::global(synth::GlobalControlId::Attack);
  }
  return target;
}

// Null if the slot cannot be resolved, is empty or holds a source that is not modular. The patch
// belongs to the resolved source, so the pointer must not outlive it.
const synth::Patch* modular_patch_at(const synth::IndexedTimeline& timeline, std::size_t track,
                                     std::uint64_t generation) {
  const auto slot = synth::resolve_automation_track_slot(timeline, track, generation);
  if (!slot || *slot == nullptr) return nullptr;
  const auto* modular = std::get_if<synth::ModularSceneSource>(*slot);
  return modular != nullptr ? &modular->patch : nullptr;
}

LaneLabel automation_lane_label(const synth::IndexedTimeline& timeline,
                                const synth::AutomationLane& lane, kit::Language language) {
  const synth::LaneAddress& address = lane.address;
  // Indices count from 0 and the shown numbers from 1: track 0 with generation 0 reads "T1 S1".
  const std::string track = std::to_string(address.track + 1u);
  const std::string sound = std::to_string(address.generation + 1);
  const synth::Patch* patch = modular_patch_at(timeline, address.track, address.generation);
  const auto filled = [&](std::string_view key, std::initializer_list<kit::CatalogueValue> values) {
    return kit::catalog_format_text(view_text(language, key), std::span<const kit::CatalogueValue>(
                                                                  values.begin(), values.size()));
  };
  if (const auto* parameter =
          std::get_if<synth::AutomationTarget::Parameter>(&address.target.kind)) {
    return LaneLabel{
        filled("{name} · T{track} S{sound} #{node}",
               {{"name", view_text(language, synth::parameter_name(parameter->key.parameter))},
                {"track", track},
                {"sound", sound},
                {"node", std::to_string(parameter->key.node)}}),
        std::nullopt};
  }
  if (const auto* macro = std::get_if<synth::AutomationTarget::Macro>(&address.target.kind)) {
    // Stays as it is when there is no modular patch or the patch no longer has a macro with this
    // id.
    std::string name(view_text(language, "Unavailable Macro"));
    if (patch != nullptr) {
      for (const synth::MacroSpec& spec : patch->macros) {
        if (spec.id == macro->id) name = spec.name;
      }
    }
    return LaneLabel{
        filled("Macro · {name}", {{"name", name}}),
        filled("Track {track} · Sound {sound} · Macro #{id}",
               {{"track", track}, {"sound", sound}, {"id", std::to_string(macro->id)}})};
  }
  const auto& global = std::get<synth::AutomationTarget::Global>(address.target.kind);
  const std::string_view label = view_text(language, synth::control_descriptor(global.id).label);
  // Without a patch only the title says that the control is unavailable; the detail text still
  // names it.
  const std::string_view shown =
      patch != nullptr ? label : view_text(language, "Unavailable control");
  return LaneLabel{filled("Voice & performance · {control}", {{"control", shown}}),
                   filled("Track {track} · Sound {sound} · {control} (saved instrument)",
                          {{"track", track}, {"sound", sound}, {"control", label}})};
}

// --- Draft operations ------------------------------------------------------

void adopt_performance(AutomationEditorState& editor, const AutomationView& view) {
  // Makes repeated calls harmless: the same revision is not loaded twice, and unsaved edits are
  // not overwritten by a newer one.
  if (same_identity(editor, view) || editor.dirty) return;
  editor.bound = true;
  editor.bound_identity[0] = view.identity;
  editor.bound_identity[1] = view.revision;
  // Starts from the default curve, so the previous performance's tempo does not remain when the
  // new one has none.
  editor.tempo = default_tempo_draft();
  if (view.tempo != nullptr) {
    editor.tempo.rows.clear();
    for (const rhythm::TempoPoint& point : view.tempo->points) {
      editor.tempo.rows.push_back(TempoRow{format_tempo_number(point.beat),
                                           format_tempo_number(point.bpm),
                                           static_cast<std::uint8_t>(point.curve)});
    }
    editor.tempo.sampling_step_text = std::to_string(view.tempo->sampling.quantum_frames);
    // The loaded tempo is enabled but not dirty, so applying a lane change alone sends no tempo
    // edit.
    editor.tempo.enabled = true;
  }
  editor.lane.reset();
  editor.draft_lane_kind = 0;
  if (view.automation != nullptr) {
    editor.sampling_step_text = std::to_string(view.automation->quantum);
    if (!view.automation->lanes.empty()) select_curve_lane(editor, *view.automation, 0);
  }
}

// Unbinding is what lets the next adopt_performance load the same revision again. The sampling
// step's text is kept until an automation is adopted.
void discard_curve_draft(AutomationEditorState& editor) {
  editor.dirty = false;
  editor.bound = false;
  editor.lane.reset();
  editor.draft_lane_kind = 0;
  editor.message.reset();
  editor.tempo = default_tempo_draft();
}

// Loads a saved lane as the draft. An index past the end, like a dirty draft, leaves the current
// lane selected.
void select_curve_lane(AutomationEditorState& editor, const synth::AutomatedPerformance& automation,
                       std::uint64_t index) {
  if (editor.dirty || index >= automation.lanes.size()) return;
  const synth::AutomationLane& source = automation.lanes[index];
  editor.draft_lane_kind = 1;
  editor.draft_lane_index = index;
  LaneDraft lane;
  lane.rows.reserve(source.points.size());
  for (const synth::AutomationPoint& point : source.points) {
    lane.rows.push_back(format_automation_point_fields(point));
  }
  lane.target = source.address;
  // Saved points count as edited, so that change_lane_target converts them instead of putting a
  // single new point in their place.
  lane.points_edited = true;
  // The first point's precision is taken for the whole lane; a lane without points counts as
  // binary32.
  lane.binary64 = !source.points.empty() && source.points.front().value.is_binary64();
  editor.lane = std::move(lane);
  editor.message.reset();
}

// Makes a lane of one Step point at the generation's start, holding the value the saved source has
// for the target, in that value's precision. If any lookup fails the unavailable text is returned.
tl::expected<LaneDraft, std::string> initial_lane_draft(const synth::LaneAddress& target,
                                                        const synth::IndexedTimeline& timeline,
                                                        std::uint32_t sample_rate) {
  const auto unavailable = [] { return tl::unexpected(std::string(kTargetUnavailableText)); };
  const auto binding = synth::resolve_automation_target_binding(timeline, target);
  if (!binding) return unavailable();
  const auto slot = synth::resolve_automation_track_slot(timeline, target.track, target.generation);
  if (!slot || *slot == nullptr) return unavailable();
  const std::optional<synth::AutomationValue> value =
      synth::automation_target_value_from_patch(**slot, target.target, sample_rate);
  if (!value) return unavailable();
  synth::AutomationPoint point;
  point.frame = binding->generation.start_frame;
  point.value = *value;
  point.curve = synth::AutomationCurve::Step;
  LaneDraft lane;
  lane.rows.push_back(format_automation_point_fields(point));
  lane.target = target;
  lane.binary64 = value->is_binary64();
  return lane;
}

// Starts a new lane on the first modular patch, searching track by track and each track by
// generation. Returns false if the draft is dirty or there is no such patch.
bool select_saved_controls(AutomationEditorState& editor, const synth::IndexedTimeline& timeline,
                           std::uint32_t sample_rate) {
  if (editor.dirty) return false;
  for (std::size_t track = 0; track < timeline.tracks.size(); ++track) {
    for (std::uint64_t generation = 0; generation < timeline.tracks[track].size(); ++generation) {
      const synth::Patch* patch = modular_patch_at(timeline, track, generation);
      if (patch == nullptr) continue;
      const synth::LaneAddress address{static_cast<std::uint8_t>(track), generation,
                                       first_patch_target(*patch)};
      auto lane = initial_lane_draft(address, timeline, sample_rate);
      // The first modular patch decides: if its target gives no lane, the search ends instead of
      // moving on to later ones.
      if (!lane) return false;
      // Kind 0 marks a lane that the document does not have yet, so build_curve_edits sends it
      // without an index. It is dirty from the start for the same reason.
      editor.draft_lane_kind = 0;
      editor.lane = std::move(*lane);
      editor.dirty = true;
      editor.message.reset();
      return true;
    }
  }
  return false;
}

// True means the lane was changed, false that it already had this target, and an error that the
// target was refused and the rows, target and precision are unchanged.
tl::expected<bool, std::string> change_lane_target(LaneDraft& lane,
                                                   const synth::LaneAddress& target,
                                                   const synth::IndexedTimeline& timeline,
                                                   std::uint32_t sample_rate) {
  if (lane_targets_equal(lane.target, target)) return false;
  lane.drag.reset();
  const auto precision = synth::automation_target_precision(timeline, target);
  if (!precision || !synth::resolve_automation_target_binding(timeline, target)) {
    return tl::unexpected(std::string(kTargetUnavailableText));
  }
  // An untouched lane holds just the old target's value, which means nothing for the new one, so
  // it starts again from the new target's own value.
  if (!lane.points_edited) {
    auto fresh = initial_lane_draft(target, timeline, sample_rate);
    if (!fresh) return tl::unexpected(std::move(fresh.error()));
    lane = std::move(*fresh);
    return true;
  }
  // Converted before anything is assigned, so that rows, target and precision change together or
  // not at all.
  auto rows = check_retargeted_point_values(lane.rows, lane.binary64, *precision);
  if (!rows) return tl::unexpected(std::move(rows.error()));
  lane.rows = std::move(*rows);
  lane.target = target;
  lane.binary64 = *precision;
  // The same texts may now be read in another precision.
  lane.preview_stale = true;
  return true;
}

// Collects the edits without changing the editor, so after an error the draft can be corrected and
// tried again.
tl::expected<std::vector<sound::PerformanceEdit>, std::string> build_curve_edits(
    const AutomationEditorState& editor, const AutomationView& view) {
  // The draft's lane index counts in the revision it was loaded from; in another one it could
  // point to a different lane.
  if (!same_identity(editor, view)) return tl::unexpected(std::string(kPerformanceChangedText));
  const std::optional<std::uint32_t> step = parse_frame_count_u32(editor.sampling_step_text);
  if (!step) return tl::unexpected(std::string(kSamplingStepText));
  std::vector<sound::PerformanceEdit> edits;
  // The sampling step comes first and is sent even when neither lane nor tempo follows.
  edits.push_back(sound::PerformanceEdit{sound::PerformanceEdit::SetQuantum{*step}});
  if (editor.lane) {
    auto points = lane_points_for_apply(*editor.lane);
    if (!points) return tl::unexpected(std::move(points.error()));
    sound::PerformanceEdit::SetLane set;
    // The index names the saved lane to replace and stays unset for a new one.
    if (editor.draft_lane_kind == 1) set.index = editor.draft_lane_index;
    set.lane.address = editor.lane->target;
    set.lane.points = std::move(*points);
    edits.push_back(sound::PerformanceEdit{std::move(set)});
  }
  // An untouched tempo is left out. One that was switched off is sent as SetTempo without a value.
  if (editor.tempo.dirty) {
    auto tempo = build_tempo_automation(editor.tempo);
    if (!tempo) return tl::unexpected(std::move(tempo.error()));
    edits.push_back(sound::PerformanceEdit{sound::PerformanceEdit::SetTempo{std::move(*tempo)}});
  }
  return edits;
}

// Rebuilds the draft from the document after an edit and restores the selected lane and point.
// What has to be restored is copied out first, because discarding clears it.
void reconcile_after_curve_edit(AutomationEditorState& editor, const AutomationView& view) {
  std::optional<synth::LaneAddress> target;
  std::optional<std::size_t> selected;
  std::optional<std::uint64_t> reselect;
  const std::vector<synth::AutomationLane>* lanes = document_lanes(view);
  if (editor.lane) {
    // Only the identity is compared, since an applied edit may have changed the revision.
    if (editor.bound && editor.bound_identity[0] == view.identity) {
      target = editor.lane->target;
      selected = editor.lane->selected;
    }
    if (editor.draft_lane_kind == 1) {
      reselect = editor.draft_lane_index;
    } else if (lanes != nullptr && !lanes->empty()) {
      // A new lane is looked for at the end of the list.
      reselect = lanes->size() - 1;
    }
  }
  // The discard has to come first: adopt_performance does nothing with a dirty or still matching
  // editor.
  discard_curve_draft(editor);
  adopt_performance(editor, view);
  // Adopting has already selected lane 0, which remains if the wanted index is past the end.
  if (reselect && view.automation != nullptr) {
    select_curve_lane(editor, *view.automation, *reselect);
  }
  // The point is selected again only if the lane still has the same target, and is limited to the
  // rows there are now: point 7 of a lane now holding 5 rows becomes index 4.
  if (editor.lane && target && selected && lane_targets_equal(editor.lane->target, *target) &&
      !editor.lane->rows.empty()) {
    editor.lane->selected = std::min(*selected, editor.lane->rows.size() - 1);
  }
}

bool automation_editor_editable(const AutomationEditorState& editor, const AutomationView& view) {
  if (view.task_running || view.changing || view.busy) return false;
  // While audio runs, tab 1 is locked in any case and the other tabs are open only if live changes
  // are allowed.
  if (view.audio_running && (editor.tab == 1 || !view.live_changes)) return false;
  return true;
}

// --- Plots -----------------------------------------------------------------

std::optional<LaneMapping> lane_mapping(const synth::IndexedTimeline& timeline,
                                        const synth::LaneAddress& target, bool binary64,
                                        std::uint32_t sample_rate) {
  // Descriptor and frame range must both resolve; a target with just one of them gets no mapping.
  auto descriptor = synth::resolve_automation_target_descriptor(timeline, target);
  if (!descriptor) return std::nullopt;
  const std::optional<TargetRange> range = automation_target_range(timeline, target);
  if (!range) return std::nullopt;
  return LaneMapping{std::move(*descriptor), *range, static_cast<float>(sample_rate), binary64};
}

double lane_value_to_unit(const LaneMapping& mapping, const synth::AutomationValue& value) {
  return synth::automation_target_to_position(mapping.descriptor, value, mapping.sample_rate)
      .widened();
}

synth::AutomationValue lane_value_from_unit(const LaneMapping& mapping, double unit) {
  // The position is put into the lane's precision before the descriptor's law is applied.
  return synth::automation_target_from_position(
      mapping.descriptor, in_precision(unit, mapping.binary64), mapping.sample_rate);
}

// Thins out the handles of a long curve but keeps the selected and the last point. With 10 points,
// a stride of 4 and point 6 selected the result is 0, 4, 8, 6, 9, so the list need not be in
// order.
std::vector<std::size_t> plot_vertex_indices(std::size_t count, std::size_t selected) {
  std::vector<std::size_t> indices;
  if (count == 0) return indices;
  const std::size_t stride = tempo_handle_stride(count);
  indices.reserve(count / stride + 2);
  for (std::size_t i = 0; i < count; i += stride) indices.push_back(i);
  const auto listed = [&](std::size_t i) { return i % stride == 0; };
  if (selected < count && !listed(selected)) indices.push_back(selected);
  // A selected last point was already added above and would otherwise be listed twice.
  if (!listed(count - 1) && selected != count - 1) indices.push_back(count - 1);
  return indices;
}

// Records where the drag began and how far the point may move. The index must lie within the
// points.
PlotDrag start_plot_drag(const LaneMapping& mapping, std::span<const synth::AutomationPoint> points,
                         std::size_t index, const synth::LaneAddress& target, PlotRect inner,
                         std::uint64_t widget, std::uint64_t frame_number, float x, float y) {
  PlotDrag drag;
  drag.updated_frame = frame_number;
  drag.widget = widget;
  drag.target = target;
  drag.inner = inner;
  drag.index = index;
  drag.count = points.size();
  drag.start_x = x;
  drag.start_y = y;
  drag.start = points[index];
  drag.frame = drag.start.frame;
  drag.value = drag.start.value;
  // The neighbours' frames are excluded so that frames keep rising: between points at 100 and 300
  // the limits are 101 and 299. The first and last points may go as far as the target's range.
  drag.lowest = index == 0 ? mapping.range.start : points[index - 1].frame + 1;
  drag.highest = index + 1 == points.size() ? mapping.range.end : points[index + 1].frame - 1;
  return drag;
}

// Returns false and leaves the drag untouched if the pointer is not finite, the neighbours leave
// no room or a frame was missed.
bool update_plot_drag(PlotDrag& drag, const LaneMapping& mapping, float x, float y,
                      std::uint64_t frame_number) {
  if (!std::isfinite(x) || !std::isfinite(y) || drag.lowest > drag.highest) return false;
  // Logical frames: the drag lives on only when it was updated in the
  // previous frame or in this one.
  if (frame_number != drag.updated_frame && frame_number != drag.updated_frame + 1) return false;
  drag.updated_frame = frame_number;
  const PlotRect& r = drag.inner;
  // Back at the start's x (or y) the point takes its start frame (or value)
  // again, so that a release where the drag started changes nothing.
  drag.frame = drag.start.frame;
  drag.value = drag.start.value;
  if (x != drag.start_x) {
    const std::uint64_t start = mapping.range.start;
    const std::uint64_t end = mapping.range.end;
    const double width = r.right - r.left;
    const double t = width > 0.0 ? clamp01((x - r.left) / width) : 0.0;
    // For a range from 1000 to 5000 and a pointer a quarter across the plot, the offset is 0.25 *
    // 4000 = 1000 and the frame 2000, before the neighbours limit it.
    const double offset = std::round(t * static_cast<double>(end - start));
    std::uint64_t frame = start + static_cast<std::uint64_t>(offset);
    // A double cannot hold every 64-bit count, so in a huge range the rounded offset could pass
    // the end.
    frame = std::min(frame, end);
    drag.frame = std::clamp(frame, drag.lowest, drag.highest);
  }
  if (y != drag.start_y) {
    const double height = r.bottom - r.top;
    // Screen y grows downwards, so the position is measured up from the bottom edge. A plot
    // without height gives 0.
    const double t = height > 0.0 ? clamp01((r.bottom - y) / height) : 0.0;
    drag.value = lane_value_from_unit(mapping, t);
  }
  return true;
}

TempoScales tempo_plot_scales(std::span<const rhythm::TempoPoint> points) {
  TempoScales scales;
  if (points.empty()) return scales;
  // The axis covers at least four quarter notes, so a single point at 0 still gets a width to
  // divide by.
  scales.end = std::max(points.back().beat, 4.0);
  double lo = points.front().bpm;
  double hi = points.front().bpm;
  for (const rhythm::TempoPoint& point : points) {
    lo = std::min(lo, point.bpm);
    hi = std::max(hi, point.bpm);
  }
  // The largest of three margins: for 100 and 140 BPM they are 14, 6 and 1, so the plot shows 86
  // to 154. The fixed 1 keeps the scale from collapsing at very low tempos.
  const double margin = std::max({0.1 * hi, 0.15 * (hi - lo), 1.0});
  scales.lower = std::max(lo - margin, 0.0);
  scales.upper = std::min(hi + margin, synth::kMaxTempoBpm);
  return scales;
}

// Works out a new position and tempo without changing the points; the caller gets none when the
// move is not possible.
std::optional<TempoDragUpdate> tempo_drag_update(std::span<const rhythm::TempoPoint> points,
                                                 std::size_t index, const TempoScales& scales,
                                                 PlotRect inner, float x, float y) {
  if (index >= points.size() || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const double height = inner.bottom - inner.top;
  const double width = inner.right - inner.left;
  const double v = height > 0.0 ? clamp01((inner.bottom - y) / height) : 0.0;
  double bpm = scales.lower + v * (scales.upper - scales.lower);
  // The scale may start at 0, so the bottom edge is raised to the smallest normal positive double
  // to keep the tempo above zero.
  bpm = std::max(bpm, std::numeric_limits<double>::min());
  double beat = points[index].beat;
  // The first point keeps its position and changes only its tempo.
  if (index > 0) {
    beat = (width > 0.0 ? clamp01((x - inner.left) / width) : 0.0) * scales.end;
    // Reaching a neighbour yields no update, whereas a lane's point is held one frame short of it.
    if (!(beat > points[index - 1].beat)) return std::nullopt;
  }
  if (index + 1 < points.size() && !(beat < points[index + 1].beat)) return std::nullopt;
  return TempoDragUpdate{index, beat, bpm};
}

}  // namespace veltrane::app
