// The function generator's segment editing model: a validated, read-only
// picture of one module's segment parameters built afresh every frame, the
// plot windows and screen mapping of its curve, the handle positions, the
// mapping of a running drag onto proposed values and the parameter writes an
// edit becomes. Everything here is a pure computation on its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::synth {
struct NodeSpec;
}

namespace veltrane::workbench {

// One optional parameter value in a parameter domain.
struct DomainValue {
  static constexpr std::uint32_t kBinary32 = 0;
  static constexpr std::uint32_t kBinary64 = 1;
  static constexpr std::uint32_t kAbsent = 2;

  std::uint32_t tag = kAbsent;
  float f32_value = 0.0f;
  double f64_value = 0.0;

  static DomainValue absent() noexcept { return {}; }
  static DomainValue binary32(float value) noexcept { return {kBinary32, value, 0.0}; }
  static DomainValue binary64(double value) noexcept { return {kBinary64, 0.0f, value}; }

  bool present() const noexcept { return tag == kBinary32 || tag == kBinary64; }
  // The f32 widened for binary32, the f64 for binary64; 0 when absent.
  double number() const noexcept;
};

// Equal tags and equal payload bits (the f32 for binary32, the f64
// otherwise), so a NaN equals itself and -0 differs from +0.
bool domain_values_bit_equal(const DomainValue& a, const DomainValue& b) noexcept;

struct MsegSegment {
  DomainValue duration;  // milliseconds
  DomainValue target;
  DomainValue curve;
  const synth::ParameterDescriptor* duration_descriptor = nullptr;
  const synth::ParameterDescriptor* target_descriptor = nullptr;
  const synth::ParameterDescriptor* curve_descriptor = nullptr;
};

inline constexpr std::uint8_t kMsegBinary32Domain = 0;
inline constexpr std::uint8_t kMsegBinary64Domain = 1;

struct MsegEditorModel {
  std::vector<MsegSegment> segments;  // 1 to 64
  DomainValue initial_value;
  // Read and validated, not edited here.
  DomainValue time_scale;
  DomainValue gain;
  DomainValue offset;
  DomainValue loop_mode;
  DomainValue loop_start;
  DomainValue loop_end;
  DomainValue sustain_point;
  DomainValue release_start;
  DomainValue retrigger;
  synth::NodeKind node_kind;
  synth::NodeId node_id = 0;
  bool binary64_curves = false;
  std::uint8_t parameter_domain = kMsegBinary32Domain;

  // `initial_value` for segment 0, the previous segment's target otherwise.
  double start_level(std::size_t segment) const noexcept;
  // The sum of the durations of the segments before `segment`.
  double start_time(std::size_t segment) const noexcept;
};

struct PlotViewport {
  double time_from = 0.0;
  double time_to = 0.0;
  double value_from = 0.0;
  double value_to = 0.0;
};

enum class MsegHandleKind : std::uint8_t {
  Point = 0,  // duration and target
  Time = 1,   // duration
  Curve = 2,  // curvature
};

struct MsegHandlePositions {
  bool curve_shown = false;
  ui::Vec2 curve;
  ui::Vec2 point;
  ui::Vec2 time;
};

struct MsegDragState {
  MsegEditorModel model;
  std::uint64_t segment = 0;
  PlotViewport viewport;
  ui::Rect plot_rect;
  float start_x = 0.0f;
  float start_y = 0.0f;
  MsegHandleKind handle = MsegHandleKind::Point;
};

// Absent values leave their parameter unchanged.
struct MsegPreview {
  DomainValue duration;
  DomainValue target;
  DomainValue curve;
};

// One parameter write of a segment edit.
struct ParameterChange {
  synth::ParameterId key;
  DomainValue value;
};

std::optional<MsegEditorModel> build_mseg_editor_model(const synth::NodeSpec& node);

bool parameter_descriptor_accepts(const synth::ParameterDescriptor& descriptor,
                                  const DomainValue& value) noexcept;
// Absent for a non-finite number; a descriptor whose minimum lies above its
// maximum is a catalogue fault and raises an internal error.
DomainValue clamp_to_descriptor_domain(double x, const synth::ParameterDescriptor& descriptor,
                                       std::uint8_t domain);

// The normalised curve in the model's curve precision.
std::optional<double> mseg_curve_fraction(const MsegEditorModel& model, double u,
                                          double curvature) noexcept;

bool plot_viewport_is_valid(const PlotViewport& viewport) noexcept;
std::optional<PlotViewport> plot_viewport_with_margin(double end_time, double low,
                                                      double high) noexcept;
std::optional<PlotViewport> mseg_segment_viewport(const MsegEditorModel& model,
                                                  std::size_t segment) noexcept;
std::optional<PlotViewport> mseg_overview_viewport(const MsegEditorModel& model) noexcept;
// Clamped into the rectangle.
std::optional<ui::Vec2> plot_viewport_to_screen(const PlotViewport& viewport, const ui::Rect& rect,
                                                double time, double value) noexcept;

// Appends the segment from `start_time`; its start point is already there.
bool mseg_append_segment_polyline(std::vector<ui::Vec2>& points, const MsegEditorModel& model,
                                  std::size_t segment, double start_time, const ui::Rect& rect,
                                  const PlotViewport& viewport);
std::optional<std::vector<ui::Vec2>> mseg_selected_segment_polyline(const MsegEditorModel& model,
                                                                    std::size_t segment,
                                                                    const ui::Rect& rect,
                                                                    const PlotViewport& viewport);
std::optional<std::vector<ui::Vec2>> mseg_overview_polyline(const MsegEditorModel& model,
                                                            const ui::Rect& rect,
                                                            const PlotViewport& viewport);

std::optional<MsegHandlePositions> mseg_handle_positions(const MsegEditorModel& model,
                                                         std::size_t segment,
                                                         const ui::Rect& plot_rect,
                                                         const PlotViewport& viewport) noexcept;

std::optional<MsegDragState> mseg_begin_drag(const MsegEditorModel& model, std::size_t segment,
                                             MsegHandleKind handle, const PlotViewport& viewport,
                                             const ui::Rect& plot_rect, float x, float y);
// Relative to the drag's start: the start values plus the whole travel.
std::optional<MsegPreview> mseg_drag_preview(const MsegDragState& drag, float x, float y);

// The writes that turn the segment into the proposal, in the order duration,
// target, curve, leaving out values equal to the current ones; absent when
// the segment is not in the model or a proposal is refused.
std::optional<std::vector<ParameterChange>> mseg_segment_changes(const MsegEditorModel& model,
                                                                 std::size_t segment,
                                                                 const DomainValue& duration,
                                                                 const DomainValue& target,
                                                                 const DomainValue& curve);

}  // namespace veltrane::workbench
