/*
 * Connects the shell's workspace seam to the sound editor view. Each show picks the patch to draw,
 * reads the committed session, rebuilds the callbacks for parameter menus and floating windows,
 * and passes all of it on in one frame record. install_sound_workspace puts the seam into the
 * state and registers the draft reset and the factory grid. Several callbacks hold a reference to
 * the application state, so it has to outlive them and keep its address.
 */
#include "app/program/shell/workspace_seam.hpp"

#include <optional>
#include <vector>

#include "app/program/state/app_state.hpp"
#include "app/program/state/close_protocol.hpp"
#include "app/state/shell/gui_memory_state.hpp"
#include "app/views/modulation/parameter_modulation_window.hpp"
#include "app/views/module_inspector/parameter_actions.hpp"
#include "app/views/workspace/sound_editor_view.hpp"
#include "app/workbench/graph/context_menus.hpp"
#include "app/workbench/panels/connection_selection.hpp"
#include "app/workbench/panels/factory_menu.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {
namespace {

class SoundWorkspaceSeam : public WorkspaceSeam {
 public:
  // The menu hooks capture `this` and fetch the patch when they are called. The object therefore
  // has to stay at one address, which make_shared gives it, and the hooks may ask for the patch
  // only after show has set the pointer.
  SoundWorkspaceSeam()
      : hooks_(workbench::graph_canvas_menu_hooks(
            [this]() -> const synth::Patch& { return *shown_patch_; })) {
    hooks_.connection_inspector = workbench::handle_canvas_selection;
  }

  void show(AppState& state, ui::Context& context, FrameOutput& output) override {
    SoundEditorViewState& editor = state.sound_editor.view;
    // Set anew before anything is drawn, because the menu hooks dereference it and the editor may
    // show a different patch than in the last frame.
    shown_patch_ = &sound_editor_patch(editor, state.sound);
    const CommittedFrame& committed = state.shell.view.snapshot(kViewInstalledInvariant);
    const engine::PlaybackSessionState& session = committed.session;
    const std::uint8_t language = interface_language_from_memory(context);
    const kit::Language shown_language = language == kLanguageSimplifiedChinese
                                             ? kit::Language::SimplifiedChinese
                                             : kit::Language::English;
    const bool replay = session.replay_active;
    // Rebuilt in each frame because the language and the replay flag are captured by value; an
    // older callback would keep their old values.
    parameter_actions_ = [&state, shown_language, replay](ui::Ui& menu,
                                                          const workbench::ParameterActionsRow& row,
                                                          FrameOutput& out) {
      // Looked up when the menu body runs, so it does not rely on the pointer kept for the canvas.
      const synth::Patch& patch = sound_editor_patch(state.sound_editor.view, state.sound);
      // Stays false when no node of the patch has the row's id.
      bool binary64 = false;
      for (const synth::NodeSpec& node : patch.nodes) {
        if (node.id == row.node) {
          binary64 = node.parameters.domain() == synth::ParameterDomain::Binary64;
        }
      }
      const ParameterActionsCaptures captures{synth::ParameterKey{row.node, row.key},
                                              row.descriptor,
                                              binary64,
                                              state.signals,
                                              state.views,
                                              state.modulation_route,
                                              state.sound_editor.view.body_canvas,
                                              replay,
                                              shown_language,
                                              out,
                                              row.popup};
      parameter_actions_plain_popup_body(menu, captures);
    };
    // Voice performance is drawn by the shell; the modulation window comes next.
    // A jack picked on the graph becomes the new route's target.
    const std::optional<synth::ParameterKey> focused = editor.body_canvas.focused_target;
    // Only a change of focus moves the target. If jack A stays focused, a target chosen elsewhere
    // is kept; going from A to B sets B. Losing the focus leaves the target alone but clears the
    // remembered jack, so picking A again counts as new.
    if (focused && focused != last_focused_target_) state.modulation_route.target = focused;
    last_focused_target_ = focused;
    // Replaces the hook of the last frame, so the list holds one entry and does not grow from
    // frame to frame.
    floating_windows_.assign(1, [&state](ui::Context& window, FrameOutput& out) {
      const ParameterModulationWindowInputs inputs{
          state.sound, sound_editor_patch(state.sound_editor.view, state.sound),
          state.shell.seams.authoring->job_pending(state)};
      parameter_modulation_window_show(window, state.views.modulations_open, inputs,
                                       state.modulation_route, out);
    });
    // The members are filled by position, so their order has to follow SoundEditorFrame. The scope
    // pointer is null when the session has no scope snapshot.
    SoundEditorFrame frame{
        shown_language,
        output,
        state.sound,
        editor,
        state.views,
        state.shell.windows.document_open,
        state.shell.close_prompt_open,
        state.pending_sound_open.has_value(),
        sound_has_unsaved_changes(state),
        state.shell.seams.authoring->job_pending(state),
        session.audio_running,
        static_cast<float>(session.sample_rate),
        workbench::OutputScopeInput{session.scope.snapshot ? &*session.scope.snapshot : nullptr,
                                    session.scope.active},
        hooks_,
        &floating_windows_,
        nullptr,
        &parameter_actions_};
    sound_editor_workspace_show(context, frame);
  }

 private:
  // Not owned, and null until the first show.
  const synth::Patch* shown_patch_ = nullptr;
  workbench::GraphCanvasHooks hooks_;
  // Filled by the views that bring floating windows.
  std::vector<FloatingWindowHook> floating_windows_;
  // The focus seen by the previous show, empty if there was none.
  std::optional<synth::ParameterKey> last_focused_target_;
  ParameterActionsHook parameter_actions_;
};

}  // namespace

std::shared_ptr<WorkspaceSeam> make_sound_workspace_seam() {
  return std::make_shared<SoundWorkspaceSeam>();
}

void install_sound_workspace(AppState& state) {
  // Takes the place of the seam set before; the other seams stay as they are.
  state.shell.seams.workspace = make_sound_workspace_seam();
  // The inspector's exact fields forget their drafts whenever the sound
  // changes under them; the state outlives its own store list.
  register_draft_store(state.drafts,
                       DraftStore{"module-parameters", DraftStoreReach::ParameterOrPanel,
                                  [&state] { state.sound_editor.view.parameter_drafts = {}; }});
  // Captures nothing: the catalogue is found through the context of the menu being drawn.
  state.shell.menu_seams.factory_grid = [](ui::Ui& ui, FrameOutput& output, std::uint32_t columns,
                                           std::uint32_t rows_per_column) {
    workbench::factory_sound_grid_show(ui, output, workbench::workbench_catalogue(ui.ctx()),
                                       columns, rows_per_column);
  };
}

}  // namespace veltrane::app
