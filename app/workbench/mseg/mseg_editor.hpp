// The function segment editor inside the module inspector: the header row
// with its "All parameters" and segment selectors, an overview of the whole
// envelope, the selected segment's plot with its point, time and curve
// handles, and three exact fields. It never writes the patch: a finished
// drag or a committed field comes back as one `MsegSegmentEdit`. UI thread
// only.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "app/state/shell/frame_output.hpp"
#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/mseg/mseg_state.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::synth {
struct NodeSpec;
}

namespace veltrane::workbench {

inline constexpr std::string_view kEditFunctionSegmentLabel = "Edit function segment";

// Textures an envelope editor may keep between frames. This editor paints
// shapes only, so its handles stay absent; a present one is freed through
// the toolkit's texture deltas once the cache is invalidated.
struct EnvelopeEditorTextures {
  std::array<std::optional<ui::TextureId>, 3> handles;
  std::vector<ui::Vec2> geometry;
  bool invalidated = false;
};

void release_envelope_editor_textures(EnvelopeEditorTextures& cache, ui::Context& context);

// When the state is dirty: drops the typed text and the focus of the three
// exact fields last drawn and the field drafts, then clears the flag.
void flush_mseg_editor_state(MsegEditorState& state, ui::Context& context);

struct MsegEditorOutput {
  std::optional<MsegSegmentEdit> edit;
  // The inspector goes on with its plain parameter list.
  bool show_parameter_list = false;
};

// Draws the editor of `node` (a function generator). A module whose segment
// values cannot be modelled shows nothing here and keeps its plain list, so
// a stored value outside its range can still be corrected.
MsegEditorOutput draw_mseg_editor_window(ui::Ui& ui, const PanelContext& context,
                                         const synth::NodeSpec& node, MsegEditorState& state,
                                         EnvelopeEditorTextures& textures,
                                         WorkbenchFrameEdits& edits);

// One parameter design edit per change, in the change's domain.
std::vector<sound::DesignEdit> mseg_segment_design_edits(const MsegSegmentEdit& edit);
// Queues the edit as one guarded design edit in the background (app action
// 22) labelled "Edit function segment", with the edit's own transaction and
// base revision; nothing without a transaction or changes.
void queue_mseg_segment_edit(app::FrameOutput& lists, MsegSegmentEdit edit);

}  // namespace veltrane::workbench
