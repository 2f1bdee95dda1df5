// The application object the native loop drives: it owns the application
// state, runs the per-frame update, stores the preferences from the save
// hook and tells the window system where the borderless window may be
// dragged.
#pragma once

#include <memory>
#include <vector>

#include "app/program_state/app_state.hpp"
#include "kit/ui/native/native_loop.hpp"

namespace veltrane::app {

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
