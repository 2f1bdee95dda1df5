// The automation editor's curve draft: the text rows of one lane's points,
// the sampling-step text and the tempo rows, kept apart from the performance
// until "Apply changes" turns them into one list of performance edits. The
// draft follows the open performance (by its identity and revision) while it
// is clean, keeps the user's place across an applied edit, and refuses to
// apply against a performance other than the one it was taken from. Rows are
// parsed only to preview, to change the lane's target and to apply. Also the
// lane target selector's normalisation and the plots' drag rules, as pure
// functions of the draft. GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/rhythm/clock/tempo_map.hpp"
#include "core/sound/performance/performance_edit_session.hpp"
#include "core/synth/automation/automation_bake.hpp"
#include "core/synth/automation/automation_model.hpp"
#include "core/synth/tempo_map/tempo_automation.hpp"
#include "kit/ui/i18n/catalogue.hpp"

namespace veltrane::app {

inline constexpr std::string_view kPerformanceChangedText =
    "The performance changed; discard this draft before editing the new document";
inline constexpr std::string_view kSamplingStepText =
    "Sampling step must be a positive frame count";
inline constexpr std::string_view kTargetUnavailableText = "The selected target is unavailable";
inline constexpr std::string_view kPointFrameText = "Point frame must be an unsigned integer";
inline constexpr std::string_view kPointValueText = "Point value must be a physical number";
inline constexpr std::string_view kTempoPositionText = "Position must be a quarter-note number";
inline constexpr std::string_view kTempoBpmText = "Tempo must be a positive BPM number";
inline constexpr std::string_view kTempoSamplingText =
    "Tempo sampling step must be a positive frame count";
inline constexpr std::string_view kEditCurvesLabel = "Edit performance curves";
inline constexpr std::string_view kRemoveLaneLabel = "Remove automation lane";

inline constexpr std::size_t kMostEditorLanes = 4096;
inline constexpr std::size_t kMostTempoRows = 4096;
// The curve is sampled at most this often per frame.
inline constexpr std::size_t kMostCurveSamples = 2048;
// The step "Add point" falls back to when the sampling step does not parse.
inline constexpr std::uint32_t kFallbackAddStep = 64;

// What the program shows the editor each frame: the open performance's
// identity and documents, the task and the audio session.
struct AutomationView {
  std::uint64_t identity = 0;
  std::uint64_t revision = 0;
  // Null when no performance with an automation document is open.
  const synth::AutomatedPerformance* automation = nullptr;
  const synth::TempoAutomation* tempo = nullptr;
  const synth::IndexedTimeline* timeline = nullptr;
  std::uint32_t sample_rate = 0;
  bool task_running = false;
  std::optional<std::string> stage_text;
  // The service holds a curve update the audio has not confirmed.
  bool update_not_confirmed = false;
  bool undo_available = false;
  bool redo_available = false;
  std::optional<std::string> undo_label;
  std::optional<std::string> redo_label;
  bool audio_running = false;
  // Starting or stopping.
  bool changing = false;
  bool busy = false;
  // The running session replays this performance and takes curve changes.
  bool live_changes = false;
};

struct PointRow {
  std::string frame_text;
  std::string value_text;
  std::uint8_t curve = 0;
  friend bool operator==(const PointRow&, const PointRow&) = default;
};

struct PlotRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  friend bool operator==(const PlotRect&, const PlotRect&) = default;
};

// One vertex drag, kept across frames.
struct PlotDrag {
  std::uint64_t updated_frame = 0;
  std::uint64_t widget = 0;
  synth::LaneAddress target;
  PlotRect inner;
  std::size_t index = 0;
  std::size_t count = 0;
  std::uint64_t lowest = 0;
  std::uint64_t highest = 0;
  float start_x = 0.0f;
  float start_y = 0.0f;
  synth::AutomationPoint start;
  std::uint64_t frame = 0;
  synth::AutomationValue value;
};

struct LaneDraft {
  std::vector<PointRow> rows;
  std::optional<std::vector<synth::AutomationPoint>> preview;
  std::optional<PlotDrag> drag;
  synth::LaneAddress target;
  std::size_t selected = 0;
  bool points_edited = false;
  bool binary64 = false;
  bool preview_stale = true;
};

struct TempoRow {
  std::string beat_text;
  std::string bpm_text;
  std::uint8_t curve = 0;
  friend bool operator==(const TempoRow&, const TempoRow&) = default;
};

struct TempoDraft {
  std::vector<TempoRow> rows;
  std::string sampling_step_text;
  std::size_t selected = 0;
  std::optional<synth::TempoAutomation> preview;
  // The map the preview builds, for the plot.
  std::optional<rhythm::TempoMap> preview_map;
  bool enabled = false;
  bool dirty = false;
  bool preview_stale = true;
};

struct AutomationEditorState {
  // 0: a new lane the document does not hold yet; 1: an existing lane.
  std::uint64_t draft_lane_kind = 0;
  std::uint64_t draft_lane_index = 0;
  bool bound = false;
  std::uint64_t bound_identity[2] = {0, 0};
  std::string sampling_step_text;
  std::string target_filter_text;
  TempoDraft tempo;
  std::optional<LaneDraft> lane;
  std::optional<std::string> message;
  bool open = false;
  // 0 Controls, 1 Tempo.
  std::uint8_t tab = 0;
  bool raise_requested = false;
  bool dirty = false;
};

// --- Texts -----------------------------------------------------------------

// An optional "+" and decimal digits only, without overflow.
std::optional<std::uint64_t> parse_frame_count_u64(std::string_view text);
std::optional<std::uint32_t> parse_frame_count_u32(std::string_view text);
// A decimal floating-point number after trimming white space (a leading "+"
// allowed); none when the text is not one.
std::optional<double> parse_physical_f64(std::string_view text);
std::optional<float> parse_physical_f32(std::string_view text);
// The shortest decimal text that reads back to `value` in its precision.
std::string format_automation_value(const synth::AutomationValue& value);
std::string format_tempo_number(double value);
std::string_view curve_name(std::uint8_t curve) noexcept;

// --- Lane points -----------------------------------------------------------

PointRow format_automation_point_fields(const synth::AutomationPoint& point);
tl::expected<synth::AutomationPoint, std::string> parse_automation_point_value(const PointRow& row,
                                                                               bool binary64);
tl::expected<std::vector<synth::AutomationPoint>, std::string> lane_points_for_apply(
    const LaneDraft& lane);
// The edited rows of a lane moved to a target of another law: each row is
// read in the lane's own precision and written again in the target's. A
// value a binary32 target cannot hold exactly refuses the move with its
// text, as does the first row that does not parse; the curves stay.
tl::expected<std::vector<PointRow>, std::string> check_retargeted_point_values(
    std::span<const PointRow> rows, bool rows_binary64, bool target_binary64);
// Rebuilt only when stale; none unless every row parses into finite values
// at strictly increasing frames.
const std::optional<std::vector<synth::AutomationPoint>>& lane_preview(LaneDraft& lane);
// Marks the rows changed: the drag ends and the preview is rebuilt.
void mark_lane_rows_changed(LaneDraft& lane);

// The frames a target's lane may cover, the first and last included.
struct TargetRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};
std::optional<TargetRange> automation_target_range(const synth::IndexedTimeline& timeline,
                                                   const synth::LaneAddress& target);

// Appends a Step point `step` frames (at least 1) after the last one, kept
// within the target's range; false when there is no room or the last row
// does not parse.
bool add_automation_point(LaneDraft& lane, const synth::IndexedTimeline& timeline,
                          std::uint32_t step);
// Removes the selected point; the new last point becomes Step. Never the
// only point.
bool remove_automation_point(LaneDraft& lane);

// --- Tempo -----------------------------------------------------------------

TempoDraft default_tempo_draft();
tl::expected<rhythm::TempoPoint, std::string> parse_tempo_row(const TempoRow& row);
// None when the map is off (the edit removes the map).
tl::expected<std::optional<synth::TempoAutomation>, std::string> build_tempo_automation(
    const TempoDraft& tempo);
const std::optional<synth::TempoAutomation>& tempo_preview(TempoDraft& tempo);
// A row one quarter note after the last one, same tempo, Step; false when
// the last row does not parse or the position would leave 2^53.
bool add_tempo_point(TempoDraft& tempo);
// Never the first point.
bool remove_tempo_point(TempoDraft& tempo);
void mark_tempo_changed(TempoDraft& tempo);

// --- Targets ---------------------------------------------------------------

// Same track, sound and target (for parameters the same key).
bool lane_targets_equal(const synth::LaneAddress& a, const synth::LaneAddress& b) noexcept;
// A target the patch offers: the first module parameter, else the first
// macro, else "Attack".
synth::AutomationTarget first_patch_target(const synth::Patch& patch);
std::optional<synth::AutomationTarget> first_parameter_target(const synth::Patch& patch);
std::optional<synth::AutomationTarget> first_macro_target(const synth::Patch& patch);
// The target made valid for the patch (the selector's normalisation).
synth::AutomationTarget normalise_automation_target(const synth::Patch& patch,
                                                    const synth::AutomationTarget& target);
// The patch the (track, generation) plays, or null when it is no modular
// sound.
const synth::Patch* modular_patch_at(const synth::IndexedTimeline& timeline, std::size_t track,
                                     std::uint64_t generation);

// The lane list's row text and hover text.
struct LaneLabel {
  std::string text;
  std::optional<std::string> hover;
};
LaneLabel automation_lane_label(const synth::IndexedTimeline& timeline,
                                const synth::AutomationLane& lane,
                                kit::Language language = kit::Language::English);

// --- Draft operations ------------------------------------------------------

void adopt_performance(AutomationEditorState& editor, const AutomationView& view);
void discard_curve_draft(AutomationEditorState& editor);
void select_curve_lane(AutomationEditorState& editor, const synth::AutomatedPerformance& automation,
                       std::uint64_t index);
tl::expected<LaneDraft, std::string> initial_lane_draft(const synth::LaneAddress& target,
                                                        const synth::IndexedTimeline& timeline,
                                                        std::uint32_t sample_rate);
bool select_saved_controls(AutomationEditorState& editor, const synth::IndexedTimeline& timeline,
                           std::uint32_t sample_rate);
// True when the target changed; a refusal's text otherwise. The draft is
// untouched by a refusal.
tl::expected<bool, std::string> change_lane_target(LaneDraft& lane,
                                                   const synth::LaneAddress& target,
                                                   const synth::IndexedTimeline& timeline,
                                                   std::uint32_t sample_rate);
tl::expected<std::vector<sound::PerformanceEdit>, std::string> build_curve_edits(
    const AutomationEditorState& editor, const AutomationView& view);
void reconcile_after_curve_edit(AutomationEditorState& editor, const AutomationView& view);

// Whether the window takes input this frame: no task, no session change,
// and audio stopped or taking live changes (never the Tempo tab with audio).
bool automation_editor_editable(const AutomationEditorState& editor, const AutomationView& view);

// --- Plots -----------------------------------------------------------------

// The lane's value mapping at the performance's rate.
struct LaneMapping {
  synth::AutomationTargetDescriptor descriptor;
  TargetRange range;
  float sample_rate = 0.0f;
  bool binary64 = false;
};
std::optional<LaneMapping> lane_mapping(const synth::IndexedTimeline& timeline,
                                        const synth::LaneAddress& target, bool binary64,
                                        std::uint32_t sample_rate);
double lane_value_to_unit(const LaneMapping& mapping, const synth::AutomationValue& value);
synth::AutomationValue lane_value_from_unit(const LaneMapping& mapping, double unit);

// The indices whose vertices are drawn: multiples of the stride, then the
// selected and the last point when they are not among them.
std::vector<std::size_t> plot_vertex_indices(std::size_t count, std::size_t selected);

// Starts a drag of point `index` of `points`.
PlotDrag start_plot_drag(const LaneMapping& mapping, std::span<const synth::AutomationPoint> points,
                         std::size_t index, const synth::LaneAddress& target, PlotRect inner,
                         std::uint64_t widget, std::uint64_t frame_number, float x, float y);
// One frame of a drag at pointer (x, y): false when the drag ends.
bool update_plot_drag(PlotDrag& drag, const LaneMapping& mapping, float x, float y,
                      std::uint64_t frame_number);

// The tempo plot's scales.
struct TempoScales {
  double end = 4.0;
  double lower = 0.0;
  double upper = 0.0;
};
TempoScales tempo_plot_scales(std::span<const rhythm::TempoPoint> points);
struct TempoDragUpdate {
  std::size_t index = 0;
  double beat = 0.0;
  double bpm = 0.0;
};
// The dragged point at pointer (x, y), or none when it would leave its
// neighbours (the first point keeps its position).
std::optional<TempoDragUpdate> tempo_drag_update(std::span<const rhythm::TempoPoint> points,
                                                 std::size_t index, const TempoScales& scales,
                                                 PlotRect inner, float x, float y);

}  // namespace veltrane::app
