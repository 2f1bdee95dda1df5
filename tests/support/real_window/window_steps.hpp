// The steps of a real-window case, in what a user does and sees: a click on
// a named widget, a hover, a key; a menu drawn below its heading, a dialog
// shown or gone, the window brighter, a note sounding, the save dialog's
// process and window, the program ended and its preferences kept. Each
// step's input is one real X event (a click: the pointer moves there first
// and the window settles); its expectations are then polled on captures of
// the window with no further input. Widgets are found through the probe's
// frame dump, menus from the kit's own menu measures.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/real_window/real_window.hpp"

namespace veltrane::test::real_window {

// What an expectation looks at while it is polled.
struct Observation {
  RealWindow& window;
  // The settled window as the case began, and right before the step's input.
  const Image& start;
  const Image& before;
  // The latest capture (empty once the window is gone).
  const Image& now;
  // The frame dumps of the same moments; none without the probe.
  const std::optional<FrameDump>& start_dump;
  const std::optional<FrameDump>& before_dump;
  const std::optional<FrameDump>& now_dump;
  // When the step's input was sent, and when the latest capture was taken.
  Clock::time_point input;
  Clock::time_point taken;
};

struct Verdict {
  bool met = false;
  // What was seen, for the failure message.
  std::string seen;
  // Set when what was seen proves nothing on this machine (the measured
  // reason): the case ends there as skipped.
  std::string skip = {};
};

struct Expectation {
  std::string what;
  std::function<Verdict(const Observation&)> check;
};

using StepAction = std::function<tl::expected<void, std::string>(RealWindow&)>;

// A frame that an event asks for must be on screen within this, with no
// further input, beside the time the program waited for a CPU meanwhile; it
// normally is within a few tens of milliseconds, and a loaded machine must
// not fail the case.
inline constexpr Clock::duration kFrameBound = std::chrono::seconds(5);
// What a user expects to see at once.
inline constexpr Clock::duration kPromptFrame = std::chrono::milliseconds(100);

struct Step {
  std::string what;
  // Input that comes first and is let settle (the pointer moving onto a
  // widget before it is clicked); may be empty.
  StepAction prepare;
  // The input whose effect the expectations look for.
  StepAction act;
  std::vector<Expectation> expect;
  // The expectations not met within this, beside the time the program and
  // what it started waited for a CPU, fail the case.
  Clock::duration bound = kFrameBound;
  // The time the program promises (an end within 2 s of SIGTERM). Met later
  // while a thread of the program waited that long for a CPU, the case is
  // skipped with the measured wait; met later without such a wait, it fails.
  std::optional<Clock::duration> promise = std::nullopt;
  // Within this a user expects the answer; a later one is reported.
  std::optional<Clock::duration> prompt = kPromptFrame;
};

// ---- input --------------------------------------------------------------------------

// The pointer moves onto the named widget, the window settles, then a
// primary click.
Step click(const std::string& widget, std::vector<Expectation> expect);
// The same with the secondary button (a context menu).
Step secondary_click(const std::string& widget, std::vector<Expectation> expect);
// The pointer moves onto the named widget: one motion event.
Step hover(const std::string& widget, std::vector<Expectation> expect);
// A key pressed and released (X key names: "Escape", "Right", "Return", "s").
Step press(const std::string& key, std::vector<Expectation> expect, KeyModifiers held = {});
// The pointer clicks the named widget and the window settles; then each
// character of `text` is typed on its key ("\n" is Return).
Step type_into(const std::string& widget, const std::string& text, std::vector<Expectation> expect);
// The same keys into whatever holds the keyboard focus, with no click first
// (a click into a field that already types places its caret).
Step type_text(const std::string& text, std::vector<Expectation> expect);
// A key pressed and held.
Step hold(const std::string& key, std::vector<Expectation> expect);
// No input at all: the user waits and watches.
Step rest(std::vector<Expectation> expect);
// The primary button pressed and kept down at the point of `widget` that
// lies the fractions `fx` and `fy` across and down it.
Step press_pointer(const std::string& widget, float fx, float fy, std::vector<Expectation> expect);
// The save dialog gets the keyboard and Escape, as a user cancels it.
Step cancel_save_dialog(std::vector<Expectation> expect);
// SIGTERM to the program.
Step terminate(std::vector<Expectation> expect);
// The primary button pressed on the named widget, the pointer moved by
// (dx, dy) in a few steps with the button held, then released.
Step drag(const std::string& widget, float dx, float dy, std::vector<Expectation> expect);
// The same gesture sent while the program is stopped (SIGSTOP), then let
// run (SIGCONT): its press, moves and release all arrive at once.
Step drag_while_stopped(const std::string& widget, float dx, float dy,
                        std::vector<Expectation> expect);
// The program ended with SIGTERM and started again with the same folders.
Step restart(std::vector<Expectation> expect);
// The window resized to `width` × `height` points.
Step resize_window(int width, int height, std::vector<Expectation> expect);
// The pointer moves to the point of `widget` that lies the fractions `fx`
// and `fy` across and down it, the window settles, then a primary click.
Step click_at(const std::string& widget, float fx, float fy, std::vector<Expectation> expect);
// The pointer moves as for `click_at`, then the wheel turns `notches`
// notches: down (towards the end of a list or strip) when positive, up
// when negative.
Step wheel_at(const std::string& widget, float fx, float fy, int notches,
              std::vector<Expectation> expect);
// A key pressed and released while the program is stopped (SIGSTOP), then
// let run (SIGCONT): the modifiers, the key and their releases all arrive
// at once, as they do for a frame held up by a busy machine.
Step press_while_stopped(const std::string& key, std::vector<Expectation> expect,
                         KeyModifiers held = {});
// A key held by an earlier step is let go.
Step release(const std::string& key, std::vector<Expectation> expect);

// ---- what the user sees -------------------------------------------------------------

// The menu of the heading (its widget name: "menu-file") is drawn below it,
// no other menu is drawn, and the frame dump says the same.
Expectation menu_open(const std::string& heading);
// No menu is drawn below the bar.
Expectation menus_closed();
// The frame dump moves the keyboard focus from one named widget to another,
// and the picture changes at the widget that gained it.
Expectation focus_moved(const std::string& from, const std::string& to);
// The named widget holds the keyboard focus and its place changed.
Expectation focused(const std::string& widget);
// The named widget holds the keyboard focus as a text field being edited:
// the keys typed next go to it. A number field is focused by the press of
// its click but takes typed keys only once the release has opened it.
Expectation editing(const std::string& widget);
// The named widget is listed and drawn over what the window showed at the start.
Expectation shown(const std::string& widget);
// The frame names the widget, whatever it draws (a mark that shows only
// while some state holds).
Expectation listed(const std::string& widget);
// The named widget, shown before the step, is no longer listed and its
// place changed.
Expectation closed(const std::string& widget);
// The about dialog is drawn at the middle of the window; and gone again.
Expectation about_shown();
Expectation about_gone();
// The window's mean brightness rose by at least `rise` (of 255).
Expectation brighter(double rise);
// The engine sounds at least one voice and the status line shows it.
Expectation note_sounding();
// Audio runs and the widget's pixels changed since the step's input.
Expectation sounding_and_changed(const std::string& widget);
// The window draws no frame for `quiet` on end: with nothing moving and
// nothing asking, the program sleeps.
Expectation draws_nothing_for(Clock::duration quiet);
// Over `watched` of the program's own frame clock (the probe's frame
// times), the window draws at most one frame per period of `rate` Hz beyond
// the few the loop lets follow each other at once: it keeps to the display's
// rate however fast the machine could draw. A loaded machine only draws fewer.
Expectation keeps_to_frame_rate(double rate, std::chrono::duration<double> watched);
// A released note's tail dies away: audio still runs (the device plays
// silence), no voice sounds and the output is silent, as the program's own
// frames show it; once the frames that show this have settled, the window
// draws no frame at all over `watched`. Any frame in that span fails.
Expectation rests_after_the_tail(Clock::duration watched);
// A zenity process of the program shows its window; none is left.
Expectation save_dialog_shown();
Expectation save_dialog_gone();
// The named widget is listed and its pixels are not all one colour.
Expectation varied(const std::string& widget);
// The named widget lies wholly inside the named pane (within a point):
// a scrolled pane shows the whole of it.
Expectation lies_within(const std::string& widget, const std::string& pane);
// Some pixels of the widget differ from the capture right before the step.
Expectation repainted(const std::string& widget);
// Every text the frame's controls and the program's own painting drew (the
// probe started with --record-texts) fits its control, and no control is
// cut at an edge of its pane that the pane cannot scroll far enough to
// show, nor at its top and bottom at once.
Expectation texts_fit();
// The frame's texts (recorded by the probe) all show above `height`: the
// program laid the frame out at the window's new height (`width` names the
// size; floating windows may reach past the right edge).
Expectation laid_out_within(int width, int height);
// Nothing is left outside the window's `width` × `height` points: each
// listed widget of `windows` (the floating windows open in the frame) lies
// inside it, and so does the shown part of every text the frame's controls
// drew (the probe started with --record-texts), whose control also keeps
// within the window's sides.
Expectation inside_viewport(int width, int height, std::vector<std::string> windows);
// The latest capture of the window is `width` × `height`.
Expectation window_size_is(int width, int height);
// The named widget's left edge moved by `dx` (within a point) in this step.
Expectation moved_by(const std::string& widget, float dx);
// The named widget is where it was before the step (within a point).
Expectation kept_place(const std::string& widget);
// The widget's upper left corner stands at (x, y) in window points.
Expectation stands_at(const std::string& widget, float x, float y);
// The window and its status line look as they did at the start.
Expectation unchanged_since_start();
// The status line reads this text.
Expectation status_is(const std::string& text);
// The open sound's name as the name field shows it (the probe's dump).
Expectation sound_is(const std::string& name);
// The status line begins with this text.
Expectation status_starts_with(const std::string& text);
// The open sound's effect document, as JSON text, holds this text.
Expectation effects_hold(const std::string& text);
// The status reads `text`; a status that starts with `lost_to_load` (work
// the loaded machine could not do in time) skips the case with it.
Expectation status_is_unless(const std::string& text, const std::string& lost_to_load);
// The first named widget whose name starts with `prefix` and is none of
// `known`: a row the program added.
Step click_new(const std::string& prefix, std::vector<std::string> known,
               std::vector<Expectation> expect);
// The program ended by itself with this exit status.
Expectation exited_with(int status);
// The store holds the preferences with this appearance ("dark", "light").
Expectation preferences_saved(const std::string& appearance);

// ---- a case -------------------------------------------------------------------------

enum class ProgramKind {
  // The program's own entry and shell, with the frame dump.
  Probe,
  // `veltrane` itself: only keys and signals, nothing read from its frames.
  Product,
};

struct ProgramPaths {
  std::filesystem::path probe;
  std::filesystem::path product;
};

struct StepTiming {
  std::string what;
  // From the input to the capture that met the expectations.
  Clock::duration latency{};
  // How long a thread of the program waited for a CPU meanwhile (the
  // longest wait of one thread).
  Clock::duration cpu_wait{};
  // The step's prompt answer, if it has one.
  std::optional<Clock::duration> prompt;
};

struct CaseReport {
  // The steps met, in order.
  std::vector<StepTiming> timings;
  // Empty when every step met its expectations.
  std::string failure;
  // Why the case proves nothing on this machine: a promise kept too late
  // while the program waited for a CPU. Empty otherwise.
  std::string skipped;
  // The processes of the case (the X server, the program and what it
  // started), as seen after the start and after each step; none of them may
  // outlive the case.
  std::vector<ProcessEntry> processes;
};

// Starts the program in its window under `folder`, runs the steps in order
// and stops at the first whose expectations are not all met within its
// bound. The failing moment's captures are kept in `folder` as PNG files
// beside the program's output.
// `prepare` runs on the emptied folder before the program starts; the
// program is given `arguments` (after the probe's own) and `environment`
// ("NAME=value") beside its XDG folders.
CaseReport run_window_case(ProgramKind kind, const ProgramPaths& programs,
                           const std::vector<Step>& steps, const std::filesystem::path& folder,
                           const std::function<void(const std::filesystem::path&)>& prepare = {},
                           std::vector<std::string> arguments = {},
                           std::vector<std::string> environment = {});

}  // namespace veltrane::test::real_window
