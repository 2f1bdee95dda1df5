// What a module's settings do, as a small plot in its card: the wave of an
// oscillator, a filter's contour, a wavefolder's static transfer, a comb's
// loop response, an envelope's timing, a function generator's curve. Each
// preview comes from the sealed document's prepared program only (never the
// node's processor) with a caption that names what is plotted and every
// value the plot read. A per-canvas cache keeps them while the program and
// the host rate stay the same. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/workbench/glyphs/response_preview.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/kinds/parameter_value.hpp"
#include "core/synth/nodes/wavefolder/wavefolder.hpp"
#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::synth {
struct Program;
struct NodeSpec;
struct Patch;
}  // namespace veltrane::synth

namespace veltrane::workbench {

struct ResolvedPreviewParameter {
  synth::ParameterId key;
  synth::ParameterDescriptor descriptor;
  synth::ParameterValue authored = synth::ParameterValue::binary32(0.0f);
  synth::ParameterValue effective = synth::ParameterValue::binary32(0.0f);
  std::uint32_t host_rate = 0;
  float effective_maximum = 0.0f;
};

// One preview's parameter reads; the list is also what the caption lists,
// in first-use order.
struct PreviewParameterReader {
  const synth::Program* program = nullptr;
  synth::NodeId node = 0;
  float host_rate = 0.0f;
  std::vector<ResolvedPreviewParameter> resolved;
};

std::optional<ResolvedPreviewParameter> read_preview_parameter(PreviewParameterReader& reader,
                                                               synth::ParameterKind kind,
                                                               std::uint8_t index = 0);
// The effective value, narrowed to binary32.
std::optional<float> preview_parameter_value(PreviewParameterReader& reader,
                                             synth::ParameterKind kind, std::uint8_t index = 0);
std::optional<double> preview_parameter_value_wide(PreviewParameterReader& reader,
                                                   synth::ParameterKind kind,
                                                   std::uint8_t index = 0);
// The effective value's control position 0..1.
std::optional<float> preview_parameter_position(PreviewParameterReader& reader,
                                                synth::ParameterKind kind, std::uint8_t index = 0);
// The effective value, rounded to binary32 first unless `binary64`.
std::optional<double> read_wide_preview_parameter(PreviewParameterReader& reader,
                                                  synth::ParameterKind kind, std::uint8_t index,
                                                  bool binary64);

// 1 decimal from 100 on, 2 from 10, else 3; trailing zeros and point dropped.
std::string preview_value_text(double x);

// The static transfer of a wavefolder over input −1..1 in the unit square.
std::vector<ui::Vec2> wavefolder_transfer_points(const synth::WavefolderSettings& settings);

// None for kinds without a preview and for settings it cannot show.
std::optional<ModuleResponsePreview> module_response_preview(const synth::Program& program,
                                                             const synth::NodeSpec& node,
                                                             const synth::Patch& patch,
                                                             std::uint32_t host_rate);

// One nominal pass of a function generator's configured segments.
std::optional<ModuleResponsePreview> function_generator_points(PreviewParameterReader& reader,
                                                               std::uint8_t segment_count,
                                                               synth::FunctionGeneratorMode mode,
                                                               bool binary64);

// Previews by node for one prepared program and host rate; any other
// program or rate empties it first. A failed preview is kept too.
struct ModulePreviewCache {
  const void* program = nullptr;
  std::uint32_t host_rate = 0;
  std::map<synth::NodeId, std::optional<ModuleResponsePreview>> previews;
  std::uint64_t builds = 0;  // previews computed so far
};

std::optional<ModuleResponsePreview> cached_module_response_preview(
    ModulePreviewCache& cache, const synth::Program& program, const void* program_identity,
    const synth::NodeSpec& node, const synth::Patch& patch, std::uint32_t host_rate);

// The LFO preview's points in the unit square, one per step i of i0..i1
// (the preview uses 0 to 64): x = i / 64, the shape at cycles x x, then
// y = 0.5 - 0.2 (shape x depth + offset).
std::vector<ui::Vec2> lfo_shape_preview_points(int i0, int i1, float cycles, bool triangle,
                                               float depth, float offset);

}  // namespace veltrane::workbench
