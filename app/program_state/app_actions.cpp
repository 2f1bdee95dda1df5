/*
 * Sorts one action by kind before the program's dispatch sees it, so an installed layer can stand
 * in for the dispatch but can't intercept a settings replacement, a window close or the empty
 * action.
 */
#include "app/program_state/app_actions.hpp"

#include <utility>

#include "app/program_state/action_dispatch.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/preferences.hpp"
#include "app/state/app_action.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app {

// Passing null removes the layer, and later actions reach the program's dispatch again.
void install_app_action_layer(AppState& state, std::shared_ptr<AppActionLayer> layer) {
  state.action_layer = std::move(layer);
}

void apply_app_action(AppState& state, const AppAction& action, ui::Context& context) {
  switch (action.kind()) {
    case AppActionKind::NoteSettingsReplacement:
      replace_saved_settings(state);
      return;
    case AppActionKind::RequestWindowClose:
      // The close protocol, whatever layer is installed.
      dispatch_app_action(state, action, context);
      return;
    case AppActionKind::None:
      return;
    default:
      if (state.action_layer) {
        state.action_layer->apply(state, action, context);
      } else {
        dispatch_app_action(state, action, context);
      }
      return;
  }
}

}  // namespace veltrane::app
