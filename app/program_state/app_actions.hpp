// Applying the frame's queued actions: the shell applies the replacement of
// the saved settings and the window close itself and hands every other kind
// to the program's dispatch (or to a layer installed in its place).
#pragma once

#include <memory>

namespace veltrane::ui {
class Context;
}

namespace veltrane::app {

// Named only; app/state/app_action.hpp defines it.
struct AppAction;

struct AppState;

class AppActionLayer {
 public:
  virtual ~AppActionLayer() = default;
  // Applies one action of a kind the shell does not apply itself.
  virtual void apply(AppState& state, const AppAction& action, ui::Context& context) = 0;
};

// A layer that takes every other kind in place of the program's dispatch.
void install_app_action_layer(AppState& state, std::shared_ptr<AppActionLayer> layer);

// Kind 0 approves replacing the saved settings; kind 2 runs the close
// protocol, which lets the window close or keeps it open and says why. No action (68) does nothing.
// Every other kind goes to the installed layer, else to `dispatch_app_action`.
void apply_app_action(AppState& state, const AppAction& action, ui::Context& context);

}  // namespace veltrane::app
