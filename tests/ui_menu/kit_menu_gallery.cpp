// The kit's menus in a real window, for the smoke screenshot and for a person
// to look at: a bar of three headings with the first menu open and its
// submenu open beside it, in one mode per run ("dark" or "light"). Writes
// "ready" after a few frames and closes on "done".
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kit/ui/menu/menu.hpp"
#include "kit/ui/native/native_loop.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/menu.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace {

using namespace veltrane;
using kit::KitIcon;
using kit::MenuBodyContext;
using kit::MenuRow;

// Counted in first passes. The menu is opened in frame 2 and the submenu in frame 4, so eight more
// frames run before "ready" tells the outside that the picture can be taken.
constexpr int kFramesBeforeReady = 12;
// Compared with the context's clock, so a run whose "done" file never appears still ends by
// itself.
constexpr double kGiveUpSeconds = 60.0;

MenuRow row(const char* label, KitIcon icon = KitIcon::None) {
  MenuRow r = kit::kit_menu_row_new(label);
  r.icon = icon;
  return r;
}

// Draws the whole gallery again in update() and keeps the ids it learns there. Those ids drive the
// scripted opening at the end of update(), because a popup can only be addressed once the heading
// or row that owns it has been drawn.
class KitMenuGalleryApp : public ui::NativeApp {
 public:
  KitMenuGalleryApp(std::filesystem::path work, bool dark) : work_(std::move(work)), dark_(dark) {}

  void update(ui::Context& context) override {
    // The fonts need a context, which the constructor does not have, so they go in at the first
    // update, and the flag keeps later updates from installing them again. The theme is installed
    // on each update.
    if (!fonts_installed_) {
      kit::install_kit_fonts(context);
      fonts_installed_ = true;
    }
    // The third argument carries the mode: 2 when dark_ is set, otherwise 1.
    const kit::KitThemeOptions options = kit::KitThemeOptions::pack(true, false, dark_ ? 2 : 1, 0);
    kit::install_kit_theme(context, kit::kit_theme_new(options, context));
    const kit::KitTheme theme = kit::kit_theme_for_ctx(context);
    // Painted on the background layer, so the bar and the open menus lie above the fill.
    ui::Painter background(context.graphics(), ui::LayerId::background(), context.screen_rect());
    background.rect_filled(context.screen_rect(), {}, theme.background);
    ui::AreaOptions bar_area;
    bar_area.default_size = ui::Vec2{context.screen_rect().width(), 34.0f};
    ui::area(context, "gallery-bar", bar_area, [&](ui::Ui& root) {
      ui::menu_bar(root, [&](ui::Ui& bar) {
        kit::kit_menu_bar_show(bar, {}, [&](ui::Ui& headings) {
          // Keeps the heading's own id, not the popup's. The popup id is derived from it when the
          // menu is opened in frame 2.
          file_ = kit::kit_menu_button_show(
                      headings, "File",
                      [&](ui::Ui& menu, const MenuBodyContext& m) {
                        // Known only once this body has run, which needs the menu open. It stays
                        // the empty id until then.
                        file_popup_ = m.popup_id;
                        MenuRow open = row("Open…", KitIcon::Folder);
                        open.shortcut = ui::KeyboardShortcut{ctrl(), input::keys::kO};
                        kit::kit_menu_item_paint(open, menu);
                        MenuRow save = row("Save", KitIcon::Download);
                        save.shortcut = ui::KeyboardShortcut{ctrl(), input::keys::kS};
                        kit::kit_menu_item_paint(save, menu);
                        MenuRow disabled = row("Revert", KitIcon::Refresh);
                        disabled.enabled = false;
                        kit::kit_menu_item_paint(disabled, menu);
                        const ui::Response sub = kit::kit_menu_button_show(
                            menu, "Export", [&](ui::Ui& inner, const MenuBodyContext& s) {
                              submenu_ = s.popup_id;
                              kit::kit_menu_item_paint(row("WAV audio", KitIcon::Music), inner);
                              kit::kit_menu_item_paint(row("MIDI file"), inner);
                              MenuRow checked = row("Normalise");
                              checked.check_mark = true;
                              kit::kit_menu_item_paint(checked, inner);
                            });
                        // This is the id of the "Export" row. The id of its submenu is derived
                        // from it below, and a non-empty value also shows that the row has been
                        // drawn.
                        submenu_button_ = sub.id;
                        MenuRow reset = row("Reset all");
                        // Intent 1 is the warning look. It is a field apart from the danger flag
                        // used for the next row.
                        reset.intent = 1;
                        kit::kit_menu_item_paint(reset, menu);
                        MenuRow remove = row("Delete", KitIcon::Trash);
                        remove.danger = true;
                        kit::kit_menu_item_paint(remove, menu);
                      })
                      .id;
          kit::kit_menu_button_show(headings, "Edit", [&](ui::Ui& menu, const MenuBodyContext&) {
            kit::kit_menu_item_paint(row("Undo"), menu);
          });
          // The begin and end calls bracket the "View" heading alone, so "File" and "Edit" stay
          // enabled. The body is empty because a disabled heading has no menu to show.
          headings.ctx().begin_disabled(true);
          kit::kit_menu_button_show(headings, "View", [](ui::Ui&, const MenuBodyContext&) {});
          headings.ctx().end_disabled();
        });
      });
    });
    // One frame can run update() in several passes when a layout is discarded. Counting and
    // scripting in pass 0 alone makes each step below happen once per frame; counting every pass
    // could skip past the screenshot's timing.
    if (context.pass_index() != 0) return;
    ++frames_;
    // Open the first menu, then its submenu as the keyboard would.
    if (frames_ == 2) ui::open_menu_popup(context, kit::kit_menu_heading_popup_id(file_));
    // Two frames after the menu opened, its rows have had time to record submenu_button_. The step
    // is tried in frame 4 alone, so an id that is still empty then leaves the submenu closed for
    // the whole run.
    if (frames_ == 4 && submenu_button_ != ui::Id{}) {
      const ui::Id submenu = kit::kit_menu_submenu_id(submenu_button_);
      // Asks for the focus to land on the first row, then opens the submenu as a child of the File
      // popup. Both calls need the same submenu id.
      kit::kit_menu_begin_keyboard_open(context, submenu, kit::MenuFocusEnd::First);
      ui::set_open_submenu(context, file_popup_, submenu);
    }
    // The stream is a temporary, so the file is written and closed when this statement ends.
    if (frames_ == kFramesBeforeReady) std::ofstream(work_ / "ready") << "ready\n";
    if (std::filesystem::exists(work_ / "done") || context.time() > kGiveUpSeconds) {
      context.send_viewport_command(ui::ViewportCommand::Close);
    }
    // Nobody may be moving the pointer, so the app asks for its next frame itself, about 20 a
    // second. Without that the frame count and the check for "done" could stand still.
    context.request_repaint_after(0.05);
  }

 private:
  // Sets both flags, the same pair that the test fixture uses for its shortcuts.
  static ui::Modifiers ctrl() {
    ui::Modifiers m;
    m.ctrl = true;
    m.command = true;
    return m;
  }

  std::filesystem::path work_;
  bool dark_;
  bool fonts_installed_ = false;
  int frames_ = 0;
  ui::Id file_;
  ui::Id file_popup_;
  ui::Id submenu_;
  ui::Id submenu_button_;
};

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first, so argv[2] is read only when it exists.
  if (argc != 3 || (std::strcmp(argv[2], "dark") != 0 && std::strcmp(argv[2], "light") != 0)) {
    std::fprintf(stderr, "usage: vt_kit_menu_gallery WORK_FOLDER dark|light\n");
    return 2;
  }
  std::filesystem::path work = argv[1];
  const bool dark = std::strcmp(argv[2], "dark") == 0;
  ui::NativeOptions options;
  options.window.title = "Veltrane menu gallery";
  options.window.app_id = "veltrane-kit-menu-gallery-test";
  // The callback holds work and dark by reference. Both live in main() until the loop has
  // returned, and the app keeps its own copies.
  auto result = ui::run_native_loop(
      "veltrane-kit-menu-gallery-test", options,
      [&](ui::CreationContext&) { return std::make_unique<KitMenuGalleryApp>(work, dark); });
  // Exit code 1 means that the window loop failed, 2 that the arguments were wrong.
  if (!result) {
    std::fprintf(stderr, "kit menu gallery: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}
