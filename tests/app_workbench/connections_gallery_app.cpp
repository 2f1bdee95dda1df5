// The connections gallery's application: factory sound 0 in its default
// connections window, in one mode and language, shown as the canvas first
// appears, at 100 % from its top-left corner or with the add-module palette
// open. Writes "ready" into its work folder after a few frames and closes on "done".
#include "connections_gallery_app.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/program_shell/program_theme.hpp"
#include "app/state/app_records.hpp"
#include "app/workbench/graph/context_menus.hpp"
#include "app/workbench/graph/window.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "kit/ui/menu/menu_navigation.hpp"
#include "kit/ui/native/native_loop.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/menu.hpp"

namespace veltrane::test {
namespace {

// Leaves eleven frames after the change made in frame 3, so the zoomed canvas or the open palette
// has been drawn by the time "ready" appears.
constexpr int kFramesBeforeReady = 14;
// Closes the window even when nobody writes "done", so an abandoned run ends by itself.
constexpr double kGiveUpSeconds = 60.0;

sound::SoundEditSession gallery_session(const synth::Patch& patch) {
  auto session = sound::admit_patch_with_default_reservations(patch, 0, 0);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

class ConnectionsGalleryApp : public ui::NativeApp {
 public:
  ConnectionsGalleryApp(std::filesystem::path work, bool dark, bool chinese, std::string shown)
      : work_(std::move(work)),
        dark_(dark),
        chinese_(chinese),
        shown_(std::move(shown)),
        session_(gallery_session(sound::build_factory_sound_document(0, std::nullopt))),
        patch_(sound::program_patch(*session_.current.patch())),
        hooks_(workbench::graph_canvas_menu_hooks(
            [this]() -> const synth::Patch& { return patch_; })) {}

  // Draws the whole window first and only then does the bookkeeping, so a change made in frame 3
  // shows from the next drawing on.
  void update(ui::Context& context) override {
    // The theme is installed once, on the first call, because it needs a context; the palette and
    // language below are set on each call.
    if (!installed_) {
      app::install_program_theme(context);
      installed_ = true;
    }
    app::apply_program_palette(
        context, kit::KitThemeOptions::pack(
                     true, false, dark_ ? app::kAppearanceDark : app::kAppearanceLight, 1));
    workbench::set_interface_language(
        context, chinese_ ? kit::Language::SimplifiedChinese : kit::Language::English);
    const kit::KitTheme theme = kit::kit_theme_for_ctx(context);
    ui::Painter background(context.graphics(), ui::LayerId::background(), context.screen_rect());
    background.rect_filled(context.screen_rect(), {}, theme.background);

    workbench::WorkbenchFrameEdits edits;
    // The null pointer takes the place of a preview, so the window shows patch_.
    const workbench::ConnectionsWindowContext window{session_, patch_, nullptr, false,
                                                     48000.0f, false,  false,   theme.dark};
    workbench::connections_window_show(record_, context, window, state_, inspector_, edits, hooks_);
    // A frame may take more than one pass. Counting only the first keeps frames_ a count of frames
    // and runs the steps below once for each.
    if (context.pass_index() != 0) return;
    ++frames_;
    if (frames_ == 3 && shown_ == "detail") {
      state_.zoom = 1.0f;
      state_.pan = {};
    }
    if (frames_ == 3 && shown_ == "palette") {
      // The popup's id derives from the id the heading got in this very frame, so it is looked up
      // among the names just recorded. Without a heading of that name nothing opens.
      for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
        if (record.name == "graph-palette") {
          ui::open_menu_popup(context, kit::kit_menu_heading_popup_id(record.id));
        }
      }
    }
    // Equality makes this happen once. The temporary stream closes at the end of the statement, so
    // the text is flushed by then.
    if (frames_ == kFramesBeforeReady) std::ofstream(work_ / "ready") << "ready\n";
    if (std::filesystem::exists(work_ / "done") || context.time() > kGiveUpSeconds) {
      context.send_viewport_command(ui::ViewportCommand::Close);
    }
    // Asks for the next frame 0.05 seconds ahead. An idle window would otherwise stop updating and
    // notice neither "done" nor the time limit.
    context.request_repaint_after(0.05);
  }

 private:
  std::filesystem::path work_;
  bool dark_;
  bool chinese_;
  std::string shown_;
  bool installed_ = false;
  int frames_ = 0;
  // Must stay above patch_, which the constructor reads from the session.
  sound::SoundEditSession session_;
  synth::Patch patch_;
  workbench::GraphCanvasState state_;
  workbench::ConnectionsInspectorState inspector_;
  workbench::ConnectionsWindowRecord record_;
  // Its callback returns patch_ through this, so the menus work on the patch that is drawn.
  workbench::GraphCanvasHooks hooks_;
};

}  // namespace

std::unique_ptr<ui::NativeApp> make_connections_gallery_app(std::filesystem::path work, bool dark,
                                                            bool chinese, std::string shown) {
  return std::make_unique<ConnectionsGalleryApp>(std::move(work), dark, chinese, std::move(shown));
}

}  // namespace veltrane::test
