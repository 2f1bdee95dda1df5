/*
 * Builds one frame of window chrome and a dialog from fixed texts. show_dialogs_page paints the
 * title bar, the status strip and the workspace background, then the toasts, and last the one
 * dialog that its argument names. The helpers fill their descriptions afresh on each call and pass
 * them to the kit's show functions, so the code here keeps no state between frames. The modal
 * dialog and the sheet share text_lines for their bodies, while the about dialog is described by
 * its fields alone.
 */
#include "kit_gallery_dialogs.hpp"

#include <string>
#include <vector>

#include "kit/ui/chrome/chrome.hpp"
#include "kit/ui/chrome/status_strip.hpp"
#include "kit/ui/chrome/toast_stack.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::kit::gallery {
namespace {

void title_bar(ui::Context& context) {
  app_title_bar_show(
      context, kit_palette_from_ctx(context), true, window_control_labels(Language::English), {},
      [&](ui::Ui& row, TitleContentArgs& args) {
        ui::Painter painter = row.painter();
        // The anchor is the middle of the row's left edge. Min and Center make the text start at
        // that x and lie evenly above and below that y, so a change of row height needs no new
        // offset.
        kit_paint_centered_text(painter, {row.max_rect().min.x, row.max_rect().center().y},
                                {KitAlign::Min, KitAlign::Center}, "Veltrane",
                                ui::FontId{15.0f, "proportional"}, args.palette.text);
        kit_window_controls_show(row, args.palette, args.maximized, true, args.labels);
      });
}

void status_strip(ui::Context& context) {
  StatusStrip strip;
  strip.id = ui::Id::make("gallery-status");
  strip.kind = StatusKind::Warning;
  strip.message = "Audio output fell behind twice";
  strip.side_parts = {"12 voices", "48000 Hz", "3.1 ms"};
  kit_status_strip(context, strip);
}

void toasts(ui::Context& context) {
  // Sized up front so that indexes 0 to 2 below exist; a fourth toast needs a larger count. The
  // three differ on purpose in their optional parts: the first is not marked dismissible, the
  // second has an action and a line break, and the third has no message. Their ids must stay
  // distinct.
  std::vector<Toast> list(3);
  list[0].title = "Sound saved";
  list[0].message = "Bright Pad.kzpreset";
  list[0].kind = ToastKind::Success;
  list[0].id = 1;
  list[1].title = "MIDI input lost";
  list[1].message = "The keyboard was unplugged.\r\nPlug it in again to play.";
  list[1].action = "Retry";
  list[1].kind = ToastKind::Warning;
  list[1].dismissible = true;
  list[1].id = 2;
  list[2].title = "Render failed";
  list[2].kind = ToastKind::Error;
  list[2].dismissible = true;
  list[2].id = 3;
  toast_stack_show({"Dismiss", std::nullopt, 0x6a11e7, 340.0f, ToastPlacement::TopRight}, context,
                   list);
}

void text_lines(ui::Ui& ui, const std::vector<std::string>& lines) {
  ui::Painter painter = ui.painter();
  for (const std::string& line : lines) {
    // Each allocation takes a row 20 points high and moves the layout on, which is what puts the
    // next line below this one. Two lines therefore use 40 points plus any spacing the layout
    // adds.
    const ui::Rect r = ui.allocate({ui.max_rect().width(), 20.0f});
    kit_paint_centered_text(painter, {r.min.x, r.center().y}, {KitAlign::Min, KitAlign::Center},
                            line, ui::FontId{12.5f, "proportional"}, kit_theme_for_ui(ui).text);
  }
}

void modal(ui::Context& context) {
  ModalDialog dialog;
  dialog.id = ui::Id::make("gallery-modal");
  dialog.title = "Rename sound";
  dialog.subtitle = "The name shows in the library and the title bar.";
  dialog.close_label = "Close";
  dialog.icon = KitIcon::Info;
  dialog.intent = DialogIntent::Accent;
  dialog.width = 440.0f;
  kit_modal_show(
      context, dialog,
      [](ui::Ui& body) {
        text_lines(body, {"Bright Pad", "Saved sounds keep their old names in projects."});
      },
      [](ui::Ui& footer) {
        KitButton save;
        save.label = "Save";
        save.variant = ButtonVariant::Primary;
        // The button is built and shown again on each frame, and nothing in this footer acts on a
        // press.
        kit_button_show(footer, save);
      });
}

void sheet(ui::Context& context) {
  SheetDialog dialog;
  dialog.id = ui::Id::make("gallery-sheet");
  dialog.header = SheetHeader{DialogIntent::Warning, KitIcon::Warning, "Replace existing item?",
                              std::string("A sound with this name is in the library.")};
  dialog.close_label = "Close";
  dialog.width = 460.0f;
  kit_sheet_show(
      context, dialog,
      [](ui::Ui& body) {
        text_lines(body, {"Replacing it cannot be undone.", "The old file goes to the trash."});
        // The sheet's body has to return flags, unlike the modal's; a default value leaves them at
        // their initial settings.
        return SheetFlags{};
      },
      [](ui::Ui& footer) {
        KitButton replace;
        replace.label = "Replace";
        replace.variant = ButtonVariant::Danger;
        kit_button_show(footer, replace);
      });
}

void about(ui::Context& context) {
  AboutDialog dialog;
  dialog.id = ui::Id::make("gallery-about");
  dialog.icon = KitIcon::Info;
  dialog.product_slug = "veltrane";
  dialog.product_name = "Veltrane";
  dialog.version = "0.9.0";
  dialog.description = "A modular software synthesizer for the desktop and VST3 hosts.";
  dialog.company = "Ostrim Software";
  dialog.facts = {{"Engine", "binary64 · AVX2", true}, {"Audio", "PulseAudio, 48000 Hz", false}};
  dialog.path_row = AboutPathRow{"Library", "/home/alex/Music/Veltrane"};
  dialog.show_notices = true;
  dialog.show_shortcuts = true;
  kit_about_show(context, dialog);
}

}  // namespace

void show_dialogs_page(ui::Context& context, std::string_view dialog) {
  title_bar(context);
  status_strip(context);
  ui::central_panel(context, "gallery-dialogs-workspace", [&] {
    // This painter is made for the background layer and the whole screen instead of taken from the
    // panel, so the fill is not limited to the panel's own rectangle.
    ui::Painter painter(context.graphics(), ui::LayerId::background(), context.screen_rect());
    painter.rect_filled(context.screen_rect(), {}, kit_theme_for_ctx(context).background);
  });
  toasts(context);
  // Names other than "sheet" and "about", the empty one included, end in the modal dialog, so a
  // misspelt name shows a page and reports no error.
  if (dialog == "sheet") {
    sheet(context);
  } else if (dialog == "about") {
    about(context);
  } else {
    modal(context);
  }
}

}  // namespace veltrane::kit::gallery
