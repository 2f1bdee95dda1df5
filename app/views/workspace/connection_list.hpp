// The cable list of the Connections window: one row per cable with its two
// ends, scale, offset, a button that shows it on the graph and one that
// removes it, then the editor of a new cable between an output and an
// input. Nothing changes while drawing: mapping changes and removals leave
// as guarded labelled edits (they address cables by index), a new cable as
// a labelled edit once the patch accepts the pair. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "app/workbench/graph/window.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/patch/patch.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

inline constexpr float kConnectionRowHeight = 28.0f;
inline constexpr float kConnectionEditorHeight = 132.0f;
// The list's share of the Connections window's body height.
inline constexpr float kConnectionListShare = 0.4f;

// The ends the new-cable editor offers, kept across frames.
struct ConnectionListState {
  synth::NodeId output_node = 0;
  std::uint8_t output_port = 0;
  synth::NodeId input_node = 0;
  std::uint8_t input_port = 0;
};

struct ConnectionListInputs {
  const sound::SoundEditSession& session;
  // The session document's patch.
  const synth::Patch& patch;
  // A design edit is being prepared: the list is disabled.
  bool busy = false;
};

// "#3.audio": the node number, a point and the port's catalogue name ("?"
// when the node or the port does not exist).
std::string format_endpoint_label(const kit::Catalogue& catalogue,
                                  std::span<const synth::NodeSpec> nodes,
                                  const sound::PortRef& endpoint);

// The node and port choice for one direction. A node without ports of that
// direction gives way to the first node that has some (port 0); a port
// index past the node's ports becomes 0.
void draw_endpoint_picker(ui::Ui& ui, std::span<const synth::NodeSpec> nodes, synth::NodeId& node,
                          std::uint8_t& port, sound::PortDirection direction,
                          workbench::WorkbenchFrameEdits& edits);

// The height the list's rows and editor take for `cables` cables.
float connection_list_content_height(std::size_t cables, float spacing);
// The list's height under a body `body_height` high: what it needs, at most
// kConnectionListShare of the body.
float connection_list_height(float body_height, float content_height);

// The list in a scroll area filling `ui`'s available width and `height`.
// `record` holds the new cable's scale and offset; "Graph" selects the
// cable on `canvas`.
void connection_list_show(ui::Ui& ui, float height, const ConnectionListInputs& inputs,
                          ConnectionListState& state, workbench::ConnectionsWindowRecord& record,
                          workbench::GraphCanvasState& canvas,
                          workbench::WorkbenchFrameEdits& edits);

}  // namespace veltrane::app
