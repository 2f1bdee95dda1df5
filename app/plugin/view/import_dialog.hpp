// The hosted editor's "Choose sound" dialog: a factory sound (with its
// search) or a sound file (typed path or the system file dialog), the
// preparing row while the coordinator prepares it, then the candidate's name
// and circuit with Apply and Cancel. It only draws the coordinator's
// `ImportView` and returns the frame's `ImportAction`s. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin/editor/import.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "app/workbench/graph/window.hpp"
#include "kit/ui/i18n/catalogue.hpp"

namespace veltrane::ui {
class Context;
}
namespace veltrane::sound {
struct SoundEditSession;
}

namespace veltrane::plugin::view {

// The dialog's own state, kept by the view across frames.
struct ImportPanelState {
  workbench::GraphCanvasState preview;
  workbench::ConnectionsInspectorState inspector;
  std::string file_path;
  std::string factory_search;
  std::uint64_t seen_identity = 0;
  // None: never initialised; else whether a candidate was there.
  std::optional<bool> seen_candidate;
  std::vector<synth_host::Target> selected;
  bool expose_new = false;
  // The candidate's patch as the preview draws it.
  const void* preview_program = nullptr;
  std::shared_ptr<const synth::Patch> preview_patch;
};

// Initialises the state again for a new identity or when a candidate came
// or went: the exposed rows selected, the candidate's policy, the searches
// and the preview reset; the file path stays.
void import_panel_initialise(ImportPanelState& state, const ImportView& view);

// The factory sounds (indices in list order) whose lower-cased English name,
// else translated name, else key contains the lower-cased query.
std::vector<std::uint8_t> import_factory_matches(std::string_view query,
                                                 const kit::Catalogue& catalogue);

// The dialog for one frame while an import is open (preparing byte not 2);
// `session` is the editor's, over which the candidate's circuit is previewed.
std::vector<ImportAction> sound_import_dialog_show(ui::Context& context, const ImportView& view,
                                                   ImportPanelState& state,
                                                   const sound::SoundEditSession* session);

}  // namespace veltrane::plugin::view
