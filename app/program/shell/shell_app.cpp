/*
 * Draws one shell frame from the application state and adapts it to the hooks of the native loop.
 * The theme is rebuilt from the settings first, then title bar, status bar and workspace panel are
 * shown, and a close from the bar or from the window system ends in the same CloseWindow action.
 */
#include "app/program/shell/shell_app.hpp"

#include "app/program/shell/status_bar.hpp"
#include "app/program/shell/title_bar.hpp"
#include "app/program/state/app_actions.hpp"
#include "app/program/state/preferences.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::app {

void render_shell_frame(AppState& state, ui::Context& context) {
  const AppSettings& settings = state.settings;
  const kit::KitThemeOptions options = kit::KitThemeOptions::pack(
      settings.kit_flag_first != 0, settings.kit_flag_second != 0, settings.appearance,
      settings.accent);
  // Installed in every frame before anything is drawn, so a changed setting shows at once. The
  // palette below is read back from the context and has to follow this step.
  kit::install_kit_theme(context, kit::kit_theme_new(options, context));
  const kit::KitPalette palette = kit::kit_palette_from_ctx(context);
  const auto language = settings.language == kLanguageSimplifiedChinese
                            ? kit::Language::SimplifiedChinese
                            : kit::Language::English;
  bool close = program_title_bar_show(context, palette, kit::window_control_labels(language));

  const engine::PlaybackSessionState snapshot = state.client().snapshot_session_state();
  const ui::Response status =
      status_bar_show(context, state.status_message, status_voices_text(snapshot));
  context.record_named_widget("status-message", status);
  context.record_named_widget("status-panel", status);

  ui::central_panel(context, "veltrane-workspace", [] {});

  if (context.viewport().close_requested) close = true;
  // A close that is already confirmed does not raise the action again, and a pass that will be
  // discarded is left out so that its repetition does not act twice.
  if (close && !state.close_confirmed && !context.will_discard()) {
    apply_app_action(state, app_action(AppActionKind::CloseWindow), context);
  }
}

void ShellApp::update(ui::Context& context) { render_shell_frame(*state_, context); }

void ShellApp::save(ui::KeyValueStore& store) { app_save(*state_, store); }

std::vector<window::HitRect> ShellApp::hit_regions(const ui::Context& context) {
  std::vector<window::HitRect> regions;
  // Either rectangle can be absent, and its region is then left out of the list.
  if (auto bar = kit::title_bar_rect(context)) {
    regions.push_back({bar->min, bar->max, window::HitRegion::Drag});
  }
  // Later rects win: the controls stay buttons.
  if (auto controls = kit::window_controls_rect(context)) {
    regions.push_back({controls->min, controls->max, window::HitRegion::Normal});
  }
  return regions;
}

}  // namespace veltrane::app
