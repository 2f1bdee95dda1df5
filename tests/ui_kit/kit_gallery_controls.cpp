/*
 * Draws one page of sample controls, each at a fixed place, so that variants, sizes and states can
 * be compared in a single picture. show_controls_page() paints the background and then calls one
 * function per group; these put their samples into cells placed relative to the page. Only the
 * toggles and one setting live in the caller's state and keep their values between frames. All
 * other samples are built again on each frame with the same values. The cells reach to 1260 by
 * 810, so a smaller window cuts some of them off.
 */
#include "kit_gallery_controls.hpp"

#include <array>
#include <string>

#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/callout.hpp"
#include "kit/ui/controls/numeric.hpp"
#include "kit/ui/controls/palette_row.hpp"
#include "kit/ui/controls/progress_bar.hpp"
#include "kit/ui/controls/settings_row.hpp"
#include "kit/ui/controls/toggle.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::kit::gallery {
namespace {

using ui::Rect;
using ui::Ui;

// Runs parallel to kVariantNames: both are read with the same index, so a new variant needs an
// entry at the same place in each.
constexpr std::array kVariants{ButtonVariant::Primary, ButtonVariant::Secondary,
                               ButtonVariant::Ghost, ButtonVariant::DangerSoft,
                               ButtonVariant::Danger};
constexpr std::array<const char*, 5> kVariantNames{"Primary", "Secondary", "Ghost", "Danger soft",
                                                   "Danger"};

// Runs `body` in a cell of `ui` at (x, y) relative to the page, `w` wide.
template <class Body>
void cell(Ui& ui, std::string_view name, float x, float y, float w, float h, Body&& body) {
  // The origin is that of the given ui, so a cell inside a cell is placed relative to the outer
  // one. The id is made from the name alone, which is why each caller builds a name that no other
  // cell on the page has.
  const ui::Vec2 o = ui.max_rect().min;
  ui.scope(ui::Id::make(name), Rect{{o.x + x, o.y + y}, {o.x + x + w, o.y + y + h}}, body);
}

// One row for each variant, 40 apart from y = 20 to 180, and seven columns 175 apart. The last
// column runs from 1070 to 1240.
void button_rows(Ui& ui) {
  input::Modifiers ctrl;
  ctrl.ctrl = true;
  ctrl.command = true;
  for (std::size_t v = 0; v < kVariants.size(); ++v) {
    const float y = 20.0f + 40.0f * static_cast<float>(v);
    const std::string row = kVariantNames[v];
    // Takes the button by value, so setting the variant here leaves the caller's copy alone and
    // the same button can be shown again at another size.
    const auto show = [&](int i, KitButton b, bool disabled = false) {
      b.variant = kVariants[v];
      cell(ui, row + std::to_string(i), 20.0f + 175.0f * static_cast<float>(i), y, 170.0f, 36.0f,
           [&](Ui& c) {
             // Called for enabled samples too, with false, so that each begin has its end. An
             // unpaired call would carry over to the controls after it.
             c.ctx().begin_disabled(disabled);
             kit_button_show(c, b);
             c.ctx().end_disabled();
           });
    };
    KitButton b;
    b.label = row;
    b.size = ButtonSize::Small;
    show(0, b);
    b.size = ButtonSize::Medium;
    show(1, b);
    b.size = ButtonSize::Large;
    show(2, b);
    KitButton icon;
    icon.label = "Add";
    icon.leading_icon = KitIcon::Plus;
    icon.indicator = KitStatus::Success;
    show(3, icon);
    KitButton selected;
    selected.label = "Selected";
    selected.selected = true;
    selected.trailing_icon = KitIcon::ChevronDown;
    show(4, selected);
    KitButton disabled;
    disabled.label = "Disabled";
    disabled.leading_icon = KitIcon::Lock;
    show(5, disabled, true);
    KitButton shortcut;
    shortcut.label = "Save";
    shortcut.shortcut = KitShortcut{ctrl, input::keys::kS};
    // Stretches the button to the cell's 170, which leaves room between the label and the
    // shortcut.
    shortcut.full_width = true;
    show(6, shortcut);
  }
}

// All 25 pairs of variant and size in one line. A button takes 44 and a group 16 more, so groups
// start 5 · 44 + 16 = 236 apart and the last button starts at 1140.
void icon_button_row(Ui& ui) {
  constexpr std::array kSizes{IconButtonSize::Small, IconButtonSize::Medium, IconButtonSize::Wide,
                              IconButtonSize::Large, IconButtonSize::Auto};
  constexpr std::array kIcons{KitIcon::Settings, KitIcon::Search, KitIcon::Bell, KitIcon::Star,
                              KitIcon::Close};
  float x = 20.0f;
  for (std::size_t v = 0; v < kVariants.size(); ++v) {
    for (std::size_t s = 0; s < kSizes.size(); ++s) {
      KitIconButton b;
      // Also serves as the cell's name, so it must differ for each pair: "Primary 0", "Primary 1"
      // and so on.
      b.tooltip = std::string(kVariantNames[v]) + " " + std::to_string(s);
      b.icon = kIcons[s];
      b.variant = kVariants[v];
      b.size = kSizes[s];
      // States are tied to the size's index to spread them without extra rows: the second of each
      // group is selected, the third has a badge, and only the very last of the primary group is
      // disabled.
      b.selected = s == 1;
      b.badge = s == 2 ? KitStatus::Danger : KitStatus::None;
      cell(ui, b.tooltip, x, 230.0f, 40.0f, 40.0f, [&](Ui& c) {
        c.ctx().begin_disabled(s == 4 && v == 0);
        kit_icon_button_show(c, b);
        c.ctx().end_disabled();
      });
      x += 44.0f;
    }
    x += 16.0f;
  }
}

// Six toggles on the left, ending at 20 + 5 · 120 + 118 = 738, then the badges from 760 on the
// same line.
void toggles_and_badges(Ui& ui, std::array<bool, 6>& toggles) {
  constexpr std::array kSizes{KitControlSize::Small, KitControlSize::Medium, KitControlSize::Large};
  for (std::size_t i = 0; i < toggles.size(); ++i) {
    cell(ui, "toggle" + std::to_string(i), 20.0f + 120.0f * static_cast<float>(i), 280.0f, 118.0f,
         40.0f, [&](Ui& c) {
           c.ctx().begin_disabled(i == 5);
           // Labels alternate and repeat, so the numbered cell name is what keeps the toggles
           // apart. Sizes go round every three, and each toggle works on its own entry of the
           // page's state.
           kit_toggle_show(c, {i % 2 == 0 ? "Loop" : "Sync", toggles[i], kSizes[i % 3], i < 4});
           c.ctx().end_disabled();
         });
  }
  constexpr std::array kStatuses{KitStatus::Neutral, KitStatus::Accent, KitStatus::Success,
                                 KitStatus::Warning, KitStatus::Danger};
  // Parallel to kStatuses, and used as cell names too, so the texts must stay distinct.
  constexpr std::array<const char*, 5> kTexts{"Draft", "New", "Ready", "Slow", "Failed"};
  for (std::size_t i = 0; i < kStatuses.size(); ++i) {
    cell(ui, kTexts[i], 760.0f + 80.0f * static_cast<float>(i), 286.0f, 78.0f, 30.0f, [&](Ui& c) {
      kit_badge_show(c, {kTexts[i], kStatuses[i]});
    });
  }
}

void left_column(Ui& ui, const KitTheme& theme, bool& setting) {
  cell(ui, "palette", 20.0f, 330.0f, 300.0f, 120.0f, [&](Ui& c) {
    kit_palette_row_show(c, KitIcon::Bolt, Color32::opaque(255, 214, 10), "Oscillator", true,
                         std::string_view("Adds an oscillator"));
    // White is the hard case for an icon colour on a light theme, so it gets a row of its own.
    kit_palette_row_show(c, KitIcon::Sparkles, Color32::white(), "White icon kept readable", true,
                         std::nullopt);
    kit_palette_row_show(c, KitIcon::Heart, Color32::opaque(220, 40, 60), "Filter", true,
                         std::nullopt);
    kit_palette_row_show(c, KitIcon::Lock, Color32::opaque(60, 180, 90), "Disabled row", false,
                         std::string_view("Not available"));
  });
  cell(ui, "progress", 340.0f, 330.0f, 280.0f, 240.0f, [&](Ui& c) {
    // One bar is changed and shown three times, so fields not set again carry over: the third
    // still has the value 1 and the percent flag of the second. The salts must differ, since all
    // the bars share a cell.
    KitProgressBar bar;
    bar.label = std::string("Rendering");
    bar.show_percent = true;
    bar.value = 0.45f;
    bar.id_salt = 1;
    kit_progress_bar_show(c, bar);
    bar.status = KitStatus::Success;
    bar.value = 1.0f;
    bar.label = std::string("Done");
    bar.id_salt = 2;
    kit_progress_bar_show(c, bar);
    bar.status = KitStatus::Warning;
    bar.busy = true;
    bar.label = std::string("Scanning plug-ins");
    bar.value_text = std::string("12 found");
    bar.id_salt = 3;
    kit_progress_bar_show(c, bar);
    KitProgressBar thin;
    // A nearly empty bar: 0.001 of a width of 280 is 0.28, much less than the bar's own height of
    // 4.
    thin.value = 0.001f;
    thin.height = 4.0f;
    thin.status = KitStatus::Danger;
    thin.id_salt = 4;
    kit_progress_bar_show(c, thin);
  });
  cell(ui, "faders", 20.0f, 460.0f, 300.0f, 110.0f, [&](Ui& c) {
    ui::Painter painter = c.painter();
    // The three tracks are claimed before anything is painted, so they stack in this order and
    // each handle is drawn on its own line.
    const Rect track0 = c.allocate({280.0f, 24.0f});
    const Rect track1 = c.allocate({280.0f, 24.0f});
    const Rect track2 = c.allocate({280.0f, 24.0f});
    // Made-up responses: the handle's resting, hovered and dragged looks appear side by side
    // without a pointer. The dragged one is a copy of the hovered one, so it has both flags.
    ui::Response hovered;
    hovered.hovered = true;
    ui::Response dragged = hovered;
    dragged.dragged = true;
    const std::array<std::pair<Rect, ui::Response>, 3> faders{
        {{track0, {}}, {track1, hovered}, {track2, dragged}}};
    float value = 0.2f;
    for (const auto& [track, response] : faders) {
      const float cy = track.center().y;
      painter.rect_filled({{track.min.x, cy - 2.0f}, {track.max.x - 80.0f, cy + 2.0f}},
                          ui::CornerRadius::same(2), theme.border);
      // The right 80 of the track are kept for the number, so the handle moves over 280 − 80 =
      // 200. The values 0.2, 0.5 and 0.8 put it at 40, 100 and 160.
      const float x = track.min.x + value * (track.width() - 80.0f);
      kit_paint_fader_handle(painter, theme,
                             {{track.min.x, cy - 2.0f}, {track.max.x - 80.0f, cy + 2.0f}}, cy, x,
                             response);
      ValueFormat format;
      format.decimals = 2;
      format.unit = "dB";
      format.show_plus = true;
      // Maps 0 to 1 onto −12 to 12, so the three faders read about −7.2, 0 and 7.2, which shows
      // both signs and the middle. The text is anchored by its right edge to the end of the track.
      kit_paint_centered_text(painter, {track.max.x, cy}, {KitAlign::Max, KitAlign::Center},
                              kit_format_value((value - 0.5f) * 24.0f, format),
                              ui::FontId{12.0f, "proportional"}, theme.text);
      value += 0.3f;
    }
  });
  cell(ui, "settings", 20.0f, 590.0f, 600.0f, 160.0f, [&](Ui& c) {
    kit_settings_row_show(
        c, KitIcon::Bolt, "Low-latency mode", "Smaller buffers, more CPU", [&](Ui& inner) {
          // Bound to the page's state, so a flip is still there on the next frame.
          kit_toggle_show(inner, {"Low-latency mode", setting, KitControlSize::Auto, false});
        });
    kit_separator_show(c);
    // No icon and an empty description, to show the row's layout with both absent.
    kit_settings_row_show(c, KitIcon::None, "Language", "", [&](Ui& inner) {
      KitButton b;
      b.label = "English";
      b.trailing_icon = KitIcon::ChevronDown;
      kit_button_show(inner, b);
    });
  });
}

void callouts(Ui& ui) {
  cell(ui, "callouts", 660.0f, 330.0f, 600.0f, 480.0f, [&](Ui& c) {
    KitCallout done;
    done.title = "Update installed";
    done.body = "Restart Veltrane to use the new version.";
    done.action_label = std::string("Restart");
    done.close_label = "Dismiss";
    done.status = KitStatus::Success;
    done.closable = true;
    done.id_salt = 1;
    kit_callout_show(c, done);
    // An empty allocation used as a gap of 8 between callouts.
    c.allocate({1.0f, 8.0f});
    KitCallout warning;
    warning.title = "The audio device is busy";
    warning.body =
        "Another program holds it. Veltrane plays through the null device until it is free.";
    warning.status = KitStatus::Warning;
    warning.id_salt = 2;
    kit_callout_show(c, warning);
    c.allocate({1.0f, 8.0f});
    KitCallout neutral;
    neutral.title = "Tip";
    neutral.body = "Drag a module from the palette onto the graph.";
    neutral.closable = true;
    neutral.close_label = "Hide";
    neutral.id_salt = 3;
    kit_callout_show(c, neutral);
    c.allocate({1.0f, 8.0f});
    // Placed inside the callouts cell, so it lands at 660, 630 on the page. The width of 150 makes
    // the title, the action and the close button share a tight space.
    cell(c, "narrow", 0.0f, 300.0f, 150.0f, 170.0f, [&](Ui& n) {
      KitCallout error;
      error.title = "Download failed";
      error.action_label = std::string("Retry");
      error.status = KitStatus::Danger;
      error.closable = true;
      error.close_label = "Dismiss";
      error.id_salt = 4;
      kit_callout_show(n, error);
    });
  });
}

}  // namespace

// The state must outlive the call and be passed again on each frame, or the toggles would fall
// back to their starting values.
void show_controls_page(ui::Context& context, ControlsPageState& state) {
  ui::central_panel(context, "controls", [&] {
    const Rect screen = context.screen_rect();
    // Covers the whole screen instead of the panel's area, so cell positions count from the
    // screen's corner.
    Ui ui(context, ui::LayerId::foreground(), ui::Id::make("gallery-controls"), screen);
    const KitTheme theme = kit_theme_for_ui(ui);
    // Comes before the groups, as later shapes are painted over earlier ones on the same layer.
    ui.painter().rect_filled(screen, {}, theme.background);
    button_rows(ui);
    icon_button_row(ui);
    toggles_and_badges(ui, state.toggles);
    left_column(ui, theme, state.setting);
    callouts(ui);
  });
}

}  // namespace veltrane::kit::gallery
