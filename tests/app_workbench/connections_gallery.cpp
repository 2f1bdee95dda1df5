// The connections window in a real window, for the smoke screenshot and for
// a person to look at: factory sound 0 in its default window,
// in one mode ("dark" or "light") and one language ("en" or "zh-CN"), with
// the canvas as first shown ("canvas"), the canvas at 100 % from its top-left
// corner ("detail") or the add-module palette open ("palette"). Writes "ready" after a few frames
// and closes on "done".
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/program/shell/program_theme.hpp"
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

namespace {

using namespace veltrane;

constexpr int kFramesBeforeReady = 14;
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

  void update(ui::Context& context) override {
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
    const workbench::ConnectionsWindowContext window{session_, patch_, nullptr, false,
                                                     48000.0f, false,  false,   theme.dark};
    workbench::show_connections_window(record_, context, window, state_, inspector_, edits, hooks_);
    if (context.pass_index() != 0) return;
    ++frames_;
    if (frames_ == 3 && shown_ == "detail") {
      state_.zoom = 1.0f;
      state_.pan = {};
    }
    if (frames_ == 3 && shown_ == "palette") {
      for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
        if (record.name == "graph-palette") {
          ui::open_menu_popup(context, kit::kit_menu_heading_popup_id(record.id));
        }
      }
    }
    if (frames_ == kFramesBeforeReady) std::ofstream(work_ / "ready") << "ready\n";
    if (std::filesystem::exists(work_ / "done") || context.time() > kGiveUpSeconds) {
      context.send_viewport_command(ui::ViewportCommand::Close);
    }
    context.request_repaint_after(0.05);
  }

 private:
  std::filesystem::path work_;
  bool dark_;
  bool chinese_;
  std::string shown_;
  bool installed_ = false;
  int frames_ = 0;
  sound::SoundEditSession session_;
  synth::Patch patch_;
  workbench::GraphCanvasState state_;
  workbench::ConnectionsInspectorState inspector_;
  workbench::ConnectionsWindowRecord record_;
  workbench::GraphCanvasHooks hooks_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[2], "dark") != 0 && std::strcmp(argv[2], "light") != 0) ||
      (std::strcmp(argv[3], "en") != 0 && std::strcmp(argv[3], "zh-CN") != 0) ||
      (std::strcmp(argv[4], "canvas") != 0 && std::strcmp(argv[4], "detail") != 0 &&
       std::strcmp(argv[4], "palette") != 0)) {
    std::fprintf(
        stderr,
        "usage: vt_connections_gallery WORK_FOLDER dark|light en|zh-CN canvas|detail|palette\n");
    return 2;
  }
  std::filesystem::path work = argv[1];
  const bool dark = std::strcmp(argv[2], "dark") == 0;
  const bool chinese = std::strcmp(argv[3], "zh-CN") == 0;
  const std::string shown = argv[4];
  ui::NativeOptions options;
  options.window.title = "Veltrane connections gallery";
  options.window.app_id = "veltrane-connections-gallery-test";
  auto result =
      ui::run_native_loop("veltrane-connections-gallery-test", options, [&](ui::CreationContext&) {
        return std::make_unique<ConnectionsGalleryApp>(work, dark, chinese, shown);
      });
  if (!result) {
    std::fprintf(stderr, "connections gallery: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
