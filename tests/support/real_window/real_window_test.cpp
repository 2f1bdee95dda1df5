// The program in a real window, driven by real X input under a virtual X
// server: one table of cases, each a short session of a user. Every step's
// picture must come with no further input (a frame the toolkit asks for is
// drawn without waiting for the pointer to move); each step's delay is
// reported. A failing case keeps its screenshots in its output folder.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/real_window/window_steps.hpp"

namespace veltrane::test::real_window {
namespace {

struct WindowCase {
  std::string name;
  ProgramKind program = ProgramKind::Probe;
  std::vector<Step> steps;
  // The case starts the desktop's save dialog.
  bool needs_zenity = false;
};

// The headings of the bar, left to right, with their frame names.
const std::vector<std::string> kHeadings{"menu-file",    "menu-edit", "menu-sound", "menu-design",
                                         "menu-perform", "menu-view", "menu-help"};

// A click on each heading of a closed bar opens its menu; Escape closes it.
void add_heading_clicks(std::vector<WindowCase>& cases) {
  for (const std::string& heading : kHeadings) {
    cases.push_back({"click_" + heading,
                     ProgramKind::Probe,
                     {click(heading, {menu_open(heading)}), press("Escape", {menus_closed()})}});
  }
}

// With a menu open, the pointer moving onto the next heading (from the last,
// onto the one before) switches to that heading's menu.
void add_hover_switches(std::vector<WindowCase>& cases) {
  for (std::size_t i = 0; i < kHeadings.size(); ++i) {
    const std::string& from = kHeadings[i];
    const std::string& to = i + 1 < kHeadings.size() ? kHeadings[i + 1] : kHeadings[i - 1];
    cases.push_back({"hover_" + from + "_to_" + to,
                     ProgramKind::Probe,
                     {click(from, {menu_open(from)}), hover(to, {menu_open(to)})}});
  }
}

std::vector<WindowCase> window_cases() {
  std::vector<WindowCase> cases;
  add_heading_clicks(cases);
  add_hover_switches(cases);
  cases.push_back({"escape_then_click_another_heading",
                   ProgramKind::Probe,
                   {click("menu-file", {menu_open("menu-file")}), press("Escape", {menus_closed()}),
                    click("menu-perform", {menu_open("menu-perform")})}});
  cases.push_back({"escape_then_click_the_heading_again",
                   ProgramKind::Probe,
                   {click("menu-view", {menu_open("menu-view")}), press("Escape", {menus_closed()}),
                    click("menu-view", {menu_open("menu-view")})}});
  // The bar by keyboard: Escape leaves the focus on the heading, Right moves
  // it along the bar, Down opens the menu with its first enabled row
  // focused (Settings in the Edit menu), Enter activates that row.
  cases.push_back({"keyboard_heading_to_settings",
                   ProgramKind::Probe,
                   {click("menu-file", {menu_open("menu-file")}), press("Escape", {menus_closed()}),
                    press("Right", {focus_moved("menu-file", "menu-edit"), menus_closed()}),
                    press("Down", {menu_open("menu-edit"), focused("settings-open")}),
                    press("Return", {shown("settings-dialog")}),
                    press("Escape", {closed("settings-dialog")})}});
  // Inside an open menu: Down and Up move between rows, Right and Left step
  // to the neighbouring menus of the bar, Escape closes.
  cases.push_back({"keyboard_rows_and_bar_steps",
                   ProgramKind::Probe,
                   {click("menu-file", {menu_open("menu-file")}), press("Escape", {menus_closed()}),
                    press("Down", {menu_open("menu-file"), focused("open")}),
                    press("Down", {focus_moved("open", "save"), menu_open("menu-file")}),
                    press("Up", {focus_moved("save", "open"), menu_open("menu-file")}),
                    press("Right", {menu_open("menu-edit"), focused("settings-open")}),
                    press("Left", {menu_open("menu-file"), focused("open")}),
                    press("Escape", {menus_closed()})}});
  // Enter on a focused heading opens its menu; Right on the last heading
  // wraps to the first; Up opens a menu with its last enabled row focused,
  // and Down from there wraps to the first row.
  cases.push_back(
      {"keyboard_enter_up_and_wrap",
       ProgramKind::Probe,
       {click("menu-help", {menu_open("menu-help")}), press("Escape", {menus_closed()}),
        press("Return", {menu_open("menu-help")}), press("Escape", {menus_closed()}),
        press("Right", {focus_moved("menu-help", "menu-file"), menus_closed()}),
        press("Up", {menu_open("menu-file"), focused("export-preview")}),
        press("Down", {focus_moved("export-preview", "open"), menu_open("menu-file")})}});
  // With nothing moving and nothing asking the window sleeps: after a menu
  // opened and closed, a second passes without a frame.
  cases.push_back({"idle_window_draws_no_frames",
                   ProgramKind::Probe,
                   {click("menu-file", {menu_open("menu-file")}), press("Escape", {menus_closed()}),
                    rest({draws_nothing_for(std::chrono::seconds(1))})}});
  cases.push_back({"settings_light_appearance",
                   ProgramKind::Probe,
                   {click("menu-edit", {menu_open("menu-edit")}),
                    click("settings-open", {shown("settings-dialog")}),
                    click("preferences-theme:light", {brighter(40.0)}),
                    click("preferences-close", {closed("settings-dialog")})}});
  cases.push_back({"help_about_opens_and_closes",
                   ProgramKind::Probe,
                   {click("menu-help", {menu_open("menu-help")}),
                    click("about-open", {about_shown()}), press("Escape", {about_gone()})}});
  // Saving a sound that has no file asks where; cancelling leaves the
  // window as it was, and it still answers.
  {
    Step save = press("s", {save_dialog_shown()}, KeyModifiers{true, false, false});
    // zenity itself may take long to start on a loaded machine, and its
    // start is no answer of the window's.
    save.bound = std::chrono::seconds(30);
    save.prompt.reset();
    cases.push_back({"ctrl_s_save_dialog_cancelled",
                     ProgramKind::Probe,
                     {save, cancel_save_dialog({save_dialog_gone(), unchanged_since_start()}),
                      click("menu-file", {menu_open("menu-file")})},
                     true});
  }
  cases.push_back(
      {"computer_keyboard_plays_a_note", ProgramKind::Probe, {hold("z", {note_sounding()})}});
  cases.push_back({"sigterm_saves_the_chosen_appearance",
                   ProgramKind::Probe,
                   {click("menu-edit", {menu_open("menu-edit")}),
                    click("settings-open", {shown("settings-dialog")}),
                    click("preferences-theme:light", {brighter(40.0)}),
                    terminate({exited_with(0), preferences_saved("light")})}});
  cases.push_back({"sigterm_ends_the_program",
                   ProgramKind::Product,
                   {terminate({exited_with(0), preferences_saved("dark")})}});
  // The program opens on the first sound's workspace, dark and then light:
  // the toolbar, the name field, the sound header, the graph's modules, the
  // output monitor and both handles are drawn, none in a single colour.
  {
    const std::vector<std::string> workspace{"transport-toolbar",
                                             "patch-name",
                                             "sound-header",
                                             "graph-node:1",
                                             "output-oscilloscope",
                                             "workspace-sidebar-resize",
                                             "workspace-monitor-resize"};
    std::vector<Expectation> dark;
    std::vector<Expectation> light{brighter(20.0)};
    for (const std::string& widget : workspace) {
      dark.push_back(varied(widget));
      light.push_back(varied(widget));
    }
    cases.push_back({"sound_workspace_dark_then_light",
                     ProgramKind::Probe,
                     {rest(std::move(dark)), click("menu-edit", {menu_open("menu-edit")}),
                      click("settings-open", {shown("settings-dialog")}),
                      click("preferences-theme:light", std::move(light)),
                      click("preferences-close", {closed("settings-dialog")})}});
  }
  // A dragged column handle keeps its place when the program starts again.
  cases.push_back({"sound_workspace_column_survives_a_restart",
                   ProgramKind::Probe,
                   {drag("workspace-sidebar-resize", -100.0f, 0.0f,
                         {moved_by("workspace-sidebar-resize", -100.0f)}),
                    restart({kept_place("workspace-sidebar-resize"),
                             kept_place("workspace-monitor-resize")})}});
  // The header's "Choose sound" menu shows the factory list, which closes
  // with a choice.
  cases.push_back(
      {"sound_choose_menu_lists_the_factory_sounds",
       ProgramKind::Probe,
       {click("sound-choose", {shown("sound-factory-list"), varied("sound-factory-list")}),
        click("sound-factory:init", {closed("sound-factory-list")})}});
  // View › Patch JSON opens the window with the sound's text.
  cases.push_back(
      {"view_patch_json",
       ProgramKind::Probe,
       {click("menu-view", {menu_open("menu-view")}),
        click("document-open", {shown("patch-json-inspector"), varied("patch-json-text")})}});
  // A click on a graph port leaves the computer keyboard playing.
  cases.push_back({"computer_keyboard_plays_after_a_port_click",
                   ProgramKind::Probe,
                   {click("graph-out:1:0", {}), hold("z", {note_sounding()})}});
  // The output-effects strip under the graph, dark and then light: a click
  // on the input's slot turns the inspector to its page.
  {
    const std::vector<std::string> effects{"effect-chain", "effect-preview-node:0",
                                           "effect-details-panel"};
    std::vector<Expectation> opened;
    std::vector<Expectation> light{brighter(20.0)};
    for (const std::string& widget : effects) {
      opened.push_back(varied(widget));
      light.push_back(varied(widget));
    }
    cases.push_back({"output_effects_slot_opens_its_page_dark_then_light",
                     ProgramKind::Probe,
                     {rest({varied("effect-chain"), varied("effect-preview-node:0")}),
                      click("effect-preview-node:0", std::move(opened)),
                      click("menu-edit", {menu_open("menu-edit")}),
                      click("settings-open", {shown("settings-dialog")}),
                      click("preferences-theme:light", std::move(light)),
                      click("preferences-close", {closed("settings-dialog")})}});
  }
  // Each view adds its row here: its window opens from its menu entry or
  // button in the real window and shows its named widgets, e.g.
  //   {"view_voice_performance", ProgramKind::Probe,
  //    {click("menu-perform", {menu_open("menu-perform")}),
  //     click("voice-performance-open", {shown("voice-performance-window")})}}
  return cases;
}

const std::vector<WindowCase>& all_cases() {
  static const std::vector<WindowCase> cases = window_cases();
  return cases;
}

class RealWindowTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RealWindowTest, ShowsWhatTheUserAskedFor) {
  const WindowCase& window_case = all_cases()[GetParam()];
  for (const char* tool : {"Xvfb"}) {
    ASSERT_TRUE(find_executable(tool)) << tool << " is missing (scripts/setup installs it)";
  }
  if (window_case.needs_zenity) {
    ASSERT_TRUE(find_executable("zenity")) << "zenity is missing (scripts/setup installs it)";
  }
  const std::filesystem::path folder =
      std::filesystem::path(VT_REAL_WINDOW_OUTPUT) / window_case.name;
  const CaseReport report = run_window_case(
      window_case.program, {VT_WINDOW_PROBE, VT_WINDOW_PROGRAM}, window_case.steps, folder);
  for (const StepTiming& timing : report.timings) {
    const auto ms = [](Clock::duration d) {
      return static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    const std::string late =
        timing.prompt && timing.latency > *timing.prompt
            ? fmt::format(" (later than {} ms; the program waited {} ms for a CPU)",
                          ms(*timing.prompt), ms(timing.cpu_wait))
            : "";
    std::printf("real window: %s: %s: seen after %lld ms%s\n", window_case.name.c_str(),
                timing.what.c_str(), ms(timing.latency), late.c_str());
  }
  // Whatever the case started has ended with it (killed, so at once; the
  // bound is for a loaded machine).
  const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  for (const ProcessEntry& process : report.processes) {
    while (process_running(process) && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(process_running(process))
        << process.name << " (" << process.pid << ") outlived the case";
  }
  ASSERT_TRUE(report.failure.empty()) << report.failure;
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (!report.skipped.empty()) GTEST_SKIP() << report.skipped;
}

INSTANTIATE_TEST_SUITE_P(Cases, RealWindowTest,
                         ::testing::Range<std::size_t>(0, all_cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = all_cases()[info.param].name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace veltrane::test::real_window
