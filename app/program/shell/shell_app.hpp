// The application object the native loop drives: it owns the application
// state, draws each frame, stores the preferences from the save hook and
// tells the window system where the borderless window may be dragged.
#pragma once

#include <memory>

#include "app/program/state/app_state.hpp"
#include "kit/ui/native/native_loop.hpp"

namespace veltrane::app {

// One pass of the shell's frame: settings applied to the context, title
// bar, status bar, the empty workspace, and the close of the window.
void render_shell_frame(AppState& state, ui::Context& context);

class ShellApp : public ui::NativeApp {
 public:
  explicit ShellApp(std::unique_ptr<AppState> state) : state_(std::move(state)) {}

  void update(ui::Context& context) override;
  void save(ui::KeyValueStore& store) override;
  std::vector<window::HitRect> hit_regions(const ui::Context& context) override;

  AppState& state() { return *state_; }

 private:
  std::unique_ptr<AppState> state_;
};

}  // namespace veltrane::app
