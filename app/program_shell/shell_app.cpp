/*
 * Connects the native loop's hooks to the functions that work on the owned state, and reports
 * which parts of the borderless title bar drag the window.
 */
#include "app/program_shell/shell_app.hpp"

#include "app/program_shell/render_frame.hpp"
#include "app/program_state/preferences.hpp"
#include "kit/ui/chrome/chrome.hpp"

namespace veltrane::app {

void ShellApp::update(ui::Context& context) { app_update(*state_, context); }

void ShellApp::save(ui::KeyValueStore& store) { app_save(*state_, store); }

// A rectangle the context does not have adds no region, so the list may be empty.
std::vector<window::HitRect> ShellApp::hit_regions(const ui::Context& context) {
  std::vector<window::HitRect> regions;
  if (auto bar = kit::title_bar_rect(context)) {
    regions.push_back({bar->min, bar->max, window::HitRegion::Drag});
  }
  // Later rects win: the brand and the controls stay the application's.
  if (auto controls = kit::window_controls_rect(context)) {
    regions.push_back({controls->min, controls->max, window::HitRegion::Normal});
  }
  return regions;
}

}  // namespace veltrane::app
