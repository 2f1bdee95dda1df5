// The settings sheet and the about dialog through the headless program, and
// the program palette that the frame installs for each appearance.
#include <gtest/gtest.h>

#include <string>

#include "app/program_shell/program_theme.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/state/shell/gui_memory_state.hpp"
#include "app/views/settings/settings_window.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/i18n/language_state.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/app_shell/shell_fixture.hpp"

namespace veltrane::app {
namespace {

using shell_test::HarnessApp;
using shell_test::make_harness_app;

// Runs the program without a window and works it as a user would, by clicking widgets found by
// name. A test changes a settings field or clicks, lets frames run, and then compares the recorded
// widget names, the settings state and the theme or language held by the context. The sheet is
// open while settings.overlay_first is 1 and the about dialog while settings.overlay_second is 1.
// A field written directly shows on screen only after a frame has been drawn, so such writes are
// followed by settling frames before a widget is looked up. The palette tests compare the
// installed colours and the identity of the style object.
bool settings_named(HarnessApp& h, std::string_view name) {
  return ui::acceptance_find_named_entry(h.app.ui, name).has_value();
}

// ASSERT needs a function that returns void and leaves only this helper, so after a failed click
// the calling test goes on and may report further failures that follow from it.
void settings_click(HarnessApp& h, std::string_view name) {
  auto clicked = ui::acceptance_click_widget_center(h.app.ui, name);
  ASSERT_TRUE(clicked.has_value()) << clicked.error();
}

// Opens the sheet by writing its flag instead of going through the menu. The settling frames draw
// it, so callers can look up and click its controls at once.
std::unique_ptr<HarnessApp> settings_app_open() {
  auto h = make_harness_app();
  h->state().settings.overlay_first = 1;
  acceptance_settle_frames(h->app);
  return h;
}

TEST(ShellSettings, SheetRecordsItsControlsAndAppearanceTakesEffect) {
  auto h = make_harness_app();
  acceptance_settle_frames(h->app);
  EXPECT_FALSE(settings_named(*h, "settings-dialog"));
  // The settings entry is inside this menu, so the menu has to be opened before "settings-open"
  // can be clicked.
  auto clicked = ui::acceptance_click_widget_center(h->app.ui, "menu-edit");
  ASSERT_TRUE(clicked.has_value());
  settings_click(*h, "settings-open");
  for (const char* name :
       {"settings-dialog", "preferences-close", "preferences-theme:system",
        "preferences-theme:light", "preferences-theme:dark", "preferences-language"}) {
    EXPECT_TRUE(settings_named(*h, name)) << name;
  }
  // The notice depends on the preferences status, which nothing has set here; the replace button
  // test below sets it and expects the button.
  EXPECT_FALSE(settings_named(*h, "preferences-replace-unreadable")) << "no problem, no notice";
  const auto sheet = ui::acceptance_find_named_entry(h->app.ui, "settings-dialog");
  EXPECT_EQ(sheet->id, ui::Id::make("veltrane-settings"));
  EXPECT_FLOAT_EQ(sheet->rect.width(), 520.0f);

  // Light is listed twice on purpose: the second click meets an appearance that is already chosen
  // and must leave it chosen instead of toggling it.
  const struct {
    const char* segment;
    std::uint8_t appearance;
    bool dark;
  } cases[] = {{"preferences-theme:light", kAppearanceLight, false},
               {"preferences-theme:light", kAppearanceLight, false},
               {"preferences-theme:dark", kAppearanceDark, true}};
  for (const auto& c : cases) {
    settings_click(*h, c.segment);
    EXPECT_EQ(h->state().settings.appearance, c.appearance) << c.segment;
    // Reads the theme back from the context, so a choice that is stored in the settings but never
    // installed as a palette fails here.
    const kit::KitTheme theme = kit::kit_theme_for_ctx(h->context());
    EXPECT_EQ(theme.dark, c.dark) << c.segment;
    EXPECT_EQ(theme.background, c.dark ? ui::Color32::opaque(0x0D, 0x10, 0x15)
                                       : ui::Color32::opaque(0xF4, 0xF5, 0xF8))
        << c.segment;
  }
  EXPECT_EQ(h->state().settings.overlay_first, 1) << "choices keep the sheet open";
  settings_click(*h, "preferences-close");
  EXPECT_EQ(h->state().settings.overlay_first, 0);
  EXPECT_FALSE(settings_named(*h, "settings-dialog"));
}

TEST(ShellSettings, LanguagePopupOptionsAndAChoiceThatSwitchesEveryText) {
  auto h = settings_app_open();
  EXPECT_FALSE(settings_named(*h, "preferences-language:en"))
      << "options only while the popup is open";
  settings_click(*h, "preferences-language");
  const auto english = ui::acceptance_find_named_entry(h->app.ui, "preferences-language:en");
  const auto chinese = ui::acceptance_find_named_entry(h->app.ui, "preferences-language:zh-CN");
  ASSERT_TRUE(english.has_value());
  ASSERT_TRUE(chinese.has_value());
  // Rows are 28 high and start 30 apart, which leaves a gap of 2 between the options.
  EXPECT_FLOAT_EQ(chinese->rect.min.y - english->rect.min.y, 30.0f);
  EXPECT_FLOAT_EQ(chinese->rect.height(), 28.0f);
  EXPECT_FLOAT_EQ(chinese->rect.min.x, english->rect.min.x);

  settings_click(*h, "preferences-language:zh-CN");
  EXPECT_EQ(h->state().settings.language, kLanguageSimplifiedChinese);
  // One choice has to arrive in three places: the settings, the shell's own GUI memory entry, and
  // the language that the toolkit's texts are drawn in.
  EXPECT_EQ(interface_language_from_memory(h->context()), kLanguageSimplifiedChinese);
  EXPECT_EQ(kit::active_language_from_memory(h->context()), kit::Language::SimplifiedChinese);
  EXPECT_TRUE(settings_named(*h, "settings-dialog")) << "the sheet stays open in the new language";
}

TEST(ShellSettings, ReplaceButtonQueuesOneActionPerPress) {
  auto h = make_harness_app();
  // The status is held twice, by the settings sheet and by the preferences. Both are set before
  // the first frame so that they agree when the sheet is drawn.
  h->state().settings.preferences_status = kPreferencesChangedElsewhere;
  h->state().preferences.status = kPreferencesChangedElsewhere;
  h->state().settings.overlay_first = 1;
  acceptance_settle_frames(h->app);
  ASSERT_TRUE(settings_named(*h, "preferences-replace-unreadable"));
  EXPECT_EQ(preferences_status_text(kPreferencesChangedElsewhere),
            "Saved settings changed. Review them before replacing them.");
  // Frames already drawn may have drained actions of their own, so the check is on the difference.
  // Exactly one more means that the press was neither lost nor queued again by a later frame of
  // the same click.
  const std::uint64_t before = h->state().shell->view.actions.counters.actions_drained;
  settings_click(*h, "preferences-replace-unreadable");
  EXPECT_EQ(h->state().shell->view.actions.counters.actions_drained, before + 1);
  // Approving the replacement clears the status that the sheet shows, which takes the notice away,
  // and leaves the approval recorded with the preferences.
  EXPECT_EQ(h->state().settings.preferences_status, kPreferencesNone);
  EXPECT_TRUE(h->state().preferences.replacement_approved);
  EXPECT_FALSE(settings_named(*h, "preferences-replace-unreadable")) << "the notice goes";
}

TEST(ShellSettings, AboutReplacesTheSheetAndClosingItDoesNotReopenIt) {
  auto h = settings_app_open();
  settings_click(*h, "about-open-settings");
  EXPECT_EQ(h->state().settings.overlay_first, 0);
  EXPECT_EQ(h->state().settings.overlay_second, 1);
  EXPECT_FALSE(settings_named(*h, "settings-dialog"));
  // Both the press and the release of Escape arrive in one frame; the settling frames after it let
  // the dialog finish closing before the flags are read.
  acceptance_run_frame_with_input(h->app, {shell_test::key(input::keys::kEscape, true),
                                           shell_test::key(input::keys::kEscape, false)});
  acceptance_settle_frames(h->app);
  EXPECT_EQ(h->state().settings.overlay_second, 0);
  // The sheet was open before the about dialog took its place, so this would be 1 if closing the
  // dialog went back to it.
  EXPECT_EQ(h->state().settings.overlay_first, 0);
}

TEST(ShellSettings, AnUnofferedLanguageShowsTheFirstOptionAndChangesNothing) {
  auto h = make_harness_app();
  // The value 7 stands for no offered option. It is set before the first frame, so the popup and
  // the language entry both have to cope with it while drawing.
  h->state().settings.language = 7;
  h->state().settings.overlay_first = 1;
  acceptance_settle_frames(h->app);
  EXPECT_EQ(h->state().settings.language, 7) << "drawing the popup chooses nothing";
  // The language in use falls back to English while the setting keeps its 7: the fallback is
  // applied on the way out and not written back.
  EXPECT_EQ(interface_language_from_memory(h->context()), kLanguageEnglish);
}

TEST(ShellSettings, LanguageOptionRectangles) {
  const ui::Rect popup{{100.0f, 200.0f}, {320.0f, 280.0f}};
  // The index counts from 0, so this is the second row. Rows are inset by 6 at the sides and the
  // top: x runs from 100 + 6 to 320 - 6, and y starts at 200 + 6 + 30 = 236.
  const ui::Rect second = language_option_rect(popup, 1);
  EXPECT_FLOAT_EQ(second.min.x, 106.0f);
  EXPECT_FLOAT_EQ(second.max.x, 314.0f);
  EXPECT_FLOAT_EQ(second.min.y, 236.0f);
  EXPECT_FLOAT_EQ(second.height(), 28.0f);
}

TEST(ProgramPalette, EachModeInstallsTheProgramColours) {
  // The order has to match what kit_palette_colors returns, since the arrays are compared element
  // by element. The first colour is the background that the sheet test also checks.
  const std::array<ui::Color32, 14> dark{
      ui::Color32::opaque(0x0D, 0x10, 0x15), ui::Color32::opaque(0x13, 0x17, 0x1E),
      ui::Color32::opaque(0x1B, 0x20, 0x2A), ui::Color32::opaque(0xF1, 0xF4, 0xF9),
      ui::Color32::opaque(0x94, 0x9E, 0xB0), ui::Color32::opaque(0x2B, 0x33, 0x42),
      ui::Color32::opaque(0x14, 0xB8, 0xA6), ui::Color32::opaque(0x5E, 0xEA, 0xD4),
      ui::Color32::opaque(0x09, 0x14, 0x16), ui::Color32::opaque(0x16, 0x2E, 0x34),
      ui::Color32::opaque(0x21, 0x28, 0x35), ui::Color32::opaque(0xF8, 0x71, 0x71),
      ui::Color32::opaque(0x34, 0xD3, 0x99), ui::Color32::opaque(0xFB, 0xBF, 0x24)};
  const std::array<ui::Color32, 14> light{
      ui::Color32::opaque(0xF4, 0xF5, 0xF8), ui::Color32::opaque(0xEC, 0xEF, 0xF4),
      ui::Color32::opaque(0xFF, 0xFF, 0xFF), ui::Color32::opaque(0x15, 0x19, 0x21),
      ui::Color32::opaque(0x5A, 0x62, 0x72), ui::Color32::opaque(0xD4, 0xDA, 0xE4),
      ui::Color32::opaque(0x0D, 0x94, 0x88), ui::Color32::opaque(0x0F, 0x76, 0x6E),
      ui::Color32::opaque(0xFF, 0xFF, 0xFF), ui::Color32::opaque(0xDA, 0xF2, 0xEE),
      ui::Color32::opaque(0xE2, 0xE7, 0xEE), ui::Color32::opaque(0xC4, 0x1A, 0x38),
      ui::Color32::opaque(0x0A, 0x72, 0x48), ui::Color32::opaque(0xA4, 0x48, 0x00)};
  // Ends on dark again, so a switch has to work in both directions and not only away from the
  // starting palette.
  const struct {
    std::uint8_t appearance;
    const std::array<ui::Color32, 14>* colours;
  } cases[] = {{kAppearanceDark, &dark}, {kAppearanceLight, &light}, {kAppearanceDark, &dark}};
  auto h = make_harness_app();
  // Read before this test runs any frame, so the dark palette has to come from setting up the
  // context and not from drawing.
  EXPECT_EQ(kit_palette_colors(kit::kit_theme_for_ctx(h->context())), dark)
      << "installed with the headless context";
  for (const auto& c : cases) {
    h->state().settings.appearance = c.appearance;
    // The palette is installed by the frame, so the theme would still be the old one if it were
    // read straight after the setting is written.
    acceptance_settle_frames(h->app);
    const kit::KitTheme theme = kit::kit_theme_for_ctx(h->context());
    EXPECT_EQ(kit_palette_colors(theme), *c.colours) << int(c.appearance);
    EXPECT_TRUE(theme.comfortable);
  }
}

TEST(ProgramPalette, InstallingTheSameSettingsTwiceKeepsTheStyle) {
  ui::Context context;
  install_program_theme(context);
  const ui::StyleHandle first = context.style();
  apply_program_palette(context, kProgramThemeOptions);
  // Compares addresses: the same options must leave the very same style object in place, not
  // install an equal copy.
  EXPECT_EQ(context.style().get(), first.get());
  apply_program_palette(context, kit::KitThemeOptions::pack(true, false, 1, 1));
  // These options differ, and the theme read back is light, so another style object has to be in
  // place.
  EXPECT_NE(context.style().get(), first.get());
  EXPECT_FALSE(kit::kit_theme_for_ctx(context).dark);
  // Pins the packed options as one number, so a change to an option or to the way options are
  // packed is noticed.
  EXPECT_EQ(kProgramThemeOptions.bits, 0x1020001u);
}

// A click on a sheet's control after the pointer has rested on it: the press
// and the release are frames of their own and nothing moves after them, so
// the frame that opens or closes a dialog must ask for the frame that shows it.
TEST(ShellSettings, AClickThatOpensOrClosesADialogAsksForTheFrameThatShowsIt) {
  const struct {
    const char* widget;
    // A pointer to member lets one loop read a different flag per row: settings.*c.overlay is
    // overlay_first for the close button and overlay_second for the about button.
    std::uint8_t AppSettings::*overlay;
    std::uint8_t after;
  } cases[] = {{"preferences-close", &AppSettings::overlay_first, 0},
               {"about-open-settings", &AppSettings::overlay_second, 1}};
  for (const auto& c : cases) {
    auto h = settings_app_open();
    const auto widget = ui::acceptance_find_named_entry(h->app.ui, c.widget);
    ASSERT_TRUE(widget.has_value()) << c.widget;
    // Taken once and used for the move, the press and the release, so the pointer does not move
    // during the click.
    const ui::Vec2 at = widget->rect.center();
    ui::FrameOutput output = ui::acceptance_run_frame(h->app.ui, {input::PointerMoved{at}}, {});
    // Runs frames until none asks for another, which lets hover effects finish. The limit of 100
    // keeps a sheet that repaints without end from hanging the test.
    for (int frame = 0; frame < 100 && output.repaint_after; ++frame) {
      output = ui::acceptance_run_frame(h->app.ui, {}, {});
    }
    // Without this rest, a repaint asked for by the hover could pass for the one that the click
    // has to request.
    ASSERT_FALSE(output.repaint_after) << c.widget << ": the hovered sheet never rests";
    using input::PointerButton;
    using input::PointerButtonEvent;
    ui::acceptance_run_frame(h->app.ui, {PointerButtonEvent{at, PointerButton::Primary, true, {}}},
                             {});
    // Only the output of the release frame counts, because that is the frame in which the flag
    // changes.
    output = ui::acceptance_run_frame(
        h->app.ui, {PointerButtonEvent{at, PointerButton::Primary, false, {}}}, {});
    EXPECT_EQ(h->state().settings.*c.overlay, c.after) << c.widget;
    EXPECT_TRUE(output.repaint_after.has_value()) << c.widget;
  }
}

}  // namespace
}  // namespace veltrane::app
