// The sound editor's output effects: the pane under the graph and the
// effect page the inspector shows while the editor's page is the effects.
#include <utility>

#include "app/views/workspace/sound_editor_view.hpp"
#include "app/workbench/effects/chain_pane.hpp"
#include "app/workbench/effects/effect_edits.hpp"

namespace veltrane::app {
namespace {

workbench::EffectPageContext effect_page_context(const SoundEditorFrame& frame) {
  // No page keeps a multi-value draft yet, so no draft node list is passed.
  return workbench::EffectPageContext{frame.session, std::nullopt, frame.views.preview_export_rate,
                                      frame.view_only};
}

// A slot selection raises the effect-selection request: the inspector turns
// to the effect in the same frame.
void take_effect_selection(SoundEditorFrame& frame) {
  if (std::exchange(frame.effects->selection_changed, false)) {
    frame.views.editor_page = SoundEditorPage::OutputEffects;
  }
}

}  // namespace

void draw_sound_effects_body(ui::Ui& ui, SoundEditorFrame& frame) {
  if (frame.effects == nullptr) return;
  take_effect_selection(frame);
  workbench::WorkbenchFrameEdits edits;
  workbench::output_effects_pane_show(ui, effect_page_context(frame), *frame.effects, edits);
  route_gesture_intents(frame, std::move(edits));
  take_effect_selection(frame);
}

bool inspector_shows_effect(SoundEditorFrame& frame) {
  // The last choice wins: a module chosen in the graph after an effect slot.
  if (std::exchange(frame.editor.body_canvas.module_chosen, false)) {
    frame.views.editor_page = SoundEditorPage::Graph;
  }
  if (frame.views.editor_page != SoundEditorPage::OutputEffects || frame.effects == nullptr) {
    return false;
  }
  // An effect page without its effect (another sound was loaded, or the
  // effect was deleted) gives the inspector back to the modules.
  const workbench::EffectsEditorState& effects = *frame.effects;
  return effects.details_present &&
         workbench::find_effect_node(workbench::shown_effect_nodes(effect_page_context(frame)),
                                     effects.details_effect) != nullptr;
}

void effect_inspector_show(ui::Ui& ui, SoundEditorFrame& frame) {
  if (frame.effects == nullptr) return;
  workbench::WorkbenchFrameEdits edits;
  workbench::effect_details_panel_show(ui, effect_page_context(frame), *frame.effects, edits);
  route_gesture_intents(frame, std::move(edits));
}

}  // namespace veltrane::app
