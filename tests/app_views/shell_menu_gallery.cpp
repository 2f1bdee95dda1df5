// The program's menus and settings sheet in a real window, for the smoke
// screenshot and for a person to look at: one menu (or the settings sheet)
// open, in one mode ("dark" or "light") and one language ("en" or
// "zh-CN"). Writes "ready" after a few frames and closes on "done".
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/program_shell/program_theme.hpp"
#include "app/state/app_action.hpp"
#include "app/state/shell/gui_memory_state.hpp"
#include "app/views/menu_bar/main_menu.hpp"
#include "app/views/settings/settings_window.hpp"
#include "kit/ui/i18n/language_state.hpp"
#include "kit/ui/native/native_loop.hpp"
#include "kit/ui/toolkit/menu.hpp"

namespace {

using namespace veltrane;

// Runs a native window that draws the menu bar and settings sheet from fixed state, so that
// another process can take a picture of it. The command line picks the mode, the language and the
// menu; the app object then redraws everything on each update. The heading's widget id is known
// only after the bar has been drawn, so a menu is opened from inside the frame loop by looking up
// its name in that frame's output. Two files in the work folder coordinate the run: one is written
// here, the other is waited for.
constexpr int kFramesBeforeReady = 14;
// Compared with the context's clock, so the window closes by itself when no "done" file appears.
constexpr double kGiveUpSeconds = 60.0;

// Everything the menu frame refers to is a member, so menu and settings state carries over from
// one update to the next. The output alone is rebuilt each time.
class ShellMenuGalleryApp : public ui::NativeApp {
 public:
  ShellMenuGalleryApp(std::filesystem::path work, bool dark, bool chinese, std::string shown)
      : work_(std::move(work)), dark_(dark), chinese_(chinese), shown_(std::move(shown)) {
    shell_.sound_name = "Modular spectral voice";
    shell_.undo_steps = 1;
    shell_.has_library_folder = true;
    shell_.library_entry_selected = true;
    settings_.language = chinese_ ? app::kLanguageSimplifiedChinese : app::kLanguageEnglish;
    settings_.appearance = dark_ ? app::kAppearanceDark : app::kAppearanceLight;
    settings_.preferences_status = app::kPreferencesChangedElsewhere;
  }

  void update(ui::Context& context) override {
    // The theme is installed on the first update, when a context is available, and not again; the
    // palette below is applied every time.
    if (!installed_) {
      app::install_program_theme(context);
      installed_ = true;
    }
    // The palette and language go into the context before the theme is read back and the views are
    // drawn, so that all of them use the chosen mode and language in this same pass.
    app::apply_program_palette(context,
                               kit::KitThemeOptions::pack(true, false, settings_.appearance, 1));
    const kit::Language language =
        chinese_ ? kit::Language::SimplifiedChinese : kit::Language::English;
    app::store_interface_language(context, language);
    kit::store_language_selection(context, language);
    const kit::KitTheme theme = kit::kit_theme_for_ctx(context);
    // This paints on the background layer across the whole screen, before the bar and the sheet
    // are shown.
    ui::Painter background(context.graphics(), ui::LayerId::background(), context.screen_rect());
    background.rect_filled(context.screen_rect(), {}, theme.background);

    // A fresh output per pass means the widget names searched below belong to what was just drawn.
    app::FrameOutput output;
    app::MenuFrame frame{language, output,    shell_,
                         views_,   settings_, {document_, variations_, performances_},
                         seams_};
    ui::AreaOptions bar_area;
    bar_area.default_size = ui::Vec2{context.screen_rect().width(), 44.0f};
    ui::area(context, "gallery-bar", bar_area, [&](ui::Ui& root) {
      root.allocate({0.0f, 8.0f});
      root.scope([&](ui::Ui& row) { app::main_menu_bar_show(row, frame); });
    });
    if (shown_ == "settings") settings_.overlay_first = 1;
    app::settings_window_show(context, settings_, output);
    // A frame can be laid out in more than one pass. Only the first pass goes on, so frames_
    // counts frames and the popup and file steps are not repeated.
    if (context.pass_index() != 0) return;
    ++frames_;
    // The popup is opened once, on the second frame. A name that matches no widget opens nothing,
    // and the run still reaches "ready".
    if (frames_ == 2 && shown_ != "settings") {
      for (const ui::NamedWidgetRecord& record : output.named_widgets) {
        if (record.name == shown_) {
          ui::open_menu_popup(context, kit::kit_menu_heading_popup_id(record.id));
        }
      }
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file. Testing for equality writes it on one frame only.
    if (frames_ == kFramesBeforeReady) std::ofstream(work_ / "ready") << "ready\n";
    if (std::filesystem::exists(work_ / "done") || context.time() > kGiveUpSeconds) {
      context.send_viewport_command(ui::ViewportCommand::Close);
    }
    // Asking for another frame after 0.05 seconds keeps the counter and the check for "done"
    // moving when the window gets no input.
    context.request_repaint_after(0.05);
  }

 private:
  std::filesystem::path work_;
  bool dark_;
  bool chinese_;
  std::string shown_;
  bool installed_ = false;
  int frames_ = 0;
  app::ShellFrameContext shell_;
  app::ShellViewState views_;
  app::AppSettings settings_;
  app::MenuSeams seams_;
  bool document_ = false;
  bool variations_ = false;
  bool performances_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first, so argv[2] and argv[3] are read only when they exist. The last
  // argument is not checked against a list.
  if (argc != 5 || (std::strcmp(argv[2], "dark") != 0 && std::strcmp(argv[2], "light") != 0) ||
      (std::strcmp(argv[3], "en") != 0 && std::strcmp(argv[3], "zh-CN") != 0)) {
    std::fprintf(
        stderr,
        "usage: vt_shell_menu_gallery WORK_FOLDER dark|light en|zh-CN menu-NAME|settings\n");
    return 2;
  }
  std::filesystem::path work = argv[1];
  const bool dark = std::strcmp(argv[2], "dark") == 0;
  const bool chinese = std::strcmp(argv[3], "zh-CN") == 0;
  const std::string shown = argv[4];
  ui::NativeOptions options;
  options.window.title = "Veltrane menu gallery";
  options.window.app_id = "veltrane-shell-menu-gallery-test";
  auto result =
      ui::run_native_loop("veltrane-shell-menu-gallery-test", options, [&](ui::CreationContext&) {
        return std::make_unique<ShellMenuGalleryApp>(work, dark, chinese, shown);
      });
  // A failed loop exits with 1 and its message, which a caller can tell from the 2 of a wrong
  // command line.
  if (!result) {
    std::fprintf(stderr, "shell menu gallery: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
