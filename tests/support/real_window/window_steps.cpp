/*
 * Builds the steps and expectations that window tests are written from, and runs a list of them
 * against the program in a real window. A step holds an optional prepare action, an act that sends
 * the input, and expectations that judge an Observation: pictures and frame dumps from the start
 * of the case, from just before the act and from the current poll. run_window_case takes the steps
 * in order, settles the window before each act, then polls until one observation meets all of the
 * step's expectations or its time bound passes. The factories only build closures, so nothing
 * touches the window until that loop runs.
 */
#include "tests/support/real_window/window_steps.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/program_state/preferences.hpp"
#include "app/views/menu_bar/menu_titles.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/menu/menu_navigation.hpp"
#include "kit/ui/native/frame_schedule.hpp"
#include "kit/ui/toolkit/key_value_store.hpp"

namespace veltrane::test::real_window {
namespace {

// A drawn menu covers most of its first row's band; an area left alone
// keeps all but a few pixels (a neighbour's shadow).
constexpr double kDrawnShare = 0.3;
// Read both ways: an area counts as unchanged up to this share, and painted() wants more than this
// share of pixels to differ from the first one.
constexpr double kUntouchedShare = 0.01;
// A focus outline is a thin stroke around the widget.
constexpr double kOutlineShare = 0.03;
// A dialog that closes takes its text, controls and borders with it; its
// surface may be as light as the window under it (the light appearance),
// while a picture left stale changes nowhere.
constexpr double kGoneShare = 0.05;
// Room around a menu for its frame and shadow.
constexpr float kMenuShadow = 16.0f;
// How far below the bar a menu of the bar reaches at most (the Design
// menu's nine rows with their margins).
constexpr float kMenuReach = 10.0f * kit::kMenuRowHeight;

PixelRect pixels(const PointRect& rect) {
  return {static_cast<int>(std::floor(rect.x0)), static_cast<int>(std::floor(rect.y0)),
          static_cast<int>(std::ceil(rect.x1)), static_cast<int>(std::ceil(rect.y1))};
}

// For the report texts only; a share of 0.034 reads "3.4 %".
std::string share_text(double share) { return fmt::format("{:.1f} %", share * 100.0); }

// An unmet verdict is not final: run_window_case polls again until the step's bound has passed,
// and `seen` goes into the failure text if nothing better came by then.
Verdict unmet(std::string seen) { return {false, std::move(seen)}; }

// The result points into the optional it was given, so it must not outlive it; null stands for a
// poll without a dump.
const FrameDump* dump_of(const std::optional<FrameDump>& dump) { return dump ? &*dump : nullptr; }

// The heading's rectangle as the first frame laid it out.
std::optional<PointRect> heading_rect(const Observation& seen, const std::string& heading) {
  // Nothing comes back both when there is no start dump and when the dump does not list the
  // heading; menu_open treats the two alike.
  if (const FrameDump* dump = dump_of(seen.start_dump)) return dump->widget(heading);
  return std::nullopt;
}

// The first row of the heading's menu: the toolkit puts the menu right
// below its heading, every menu has a row, and no row is narrower than the
// kit's least row width.
PointRect first_row_band(const PointRect& heading) {
  // The band keeps 4 points clear of the menu's left and top edges and of the least row's right
  // end. For a heading with x0 = 100 and y1 = 30 it starts at 104, 34 and ends one row height
  // below 30.
  return {heading.x0 + 4.0f, heading.y1 + 4.0f, heading.x0 + kit::kMenuRowMinimumWidth - 4.0f,
          heading.y1 + kit::kMenuRowHeight};
}

// Everything below the bar where a menu of the bar could be drawn.
std::optional<PointRect> below_bar(const Observation& seen) {
  // Laid out from the start dump because the strip is compared with the start picture.
  const FrameDump* dump = dump_of(seen.start_dump);
  if (dump == nullptr) return std::nullopt;
  // Grows to the union of the columns the headings' menus may take. The top and bottom come from
  // the first heading alone, which relies on the headings sharing one bottom edge.
  std::optional<PointRect> strip;
  for (const app::MenuTitle& title : app::kMenuTitles) {
    const auto heading = dump->widget(title.name);
    // One missing heading voids the whole strip: a strip with a gap could let a menu drawn there
    // go unseen.
    if (!heading) return std::nullopt;
    // Starts one point below the heading, so a highlight on the heading itself does not count as a
    // menu. To the right it allows twice the least menu width, as menus may be wider than the
    // least.
    const PointRect reach{heading->x0 - kMenuShadow, heading->y1 + 1.0f,
                          heading->x0 + 2.0f * kit::kMenuMinimumWidth, heading->y1 + kMenuReach};
    if (!strip) {
      strip = reach;
      continue;
    }
    strip->x0 = std::min(strip->x0, reach.x0);
    strip->x1 = std::max(strip->x1, reach.x1);
  }
  return strip;
}

// The columns the heading's menu takes: its laid-out area when the frame
// dump has one, else the kit's least menu width.
std::pair<float, float> menu_columns(const Observation& seen, const std::string& heading,
                                     const PointRect& rect) {
  // The fallback matters while the dump lists no area for this menu; a menu wider than the least
  // width would otherwise have its own right part counted as a change beside it.
  float right = rect.x0 + kit::kMenuMinimumWidth;
  if (const FrameDump* dump = dump_of(seen.now_dump)) {
    const auto menu = dump->menus.find(heading);
    if (menu != dump->menus.end() && menu->second.area) right = menu->second.area->x1;
  }
  // Widened by the shadow's room on both sides, since the menu's frame and shadow belong to it and
  // must not count as drawing elsewhere.
  return {rect.x0 - kMenuShadow, right + kMenuShadow};
}

// The share of changed pixels of `strip` outside the columns, against `reference`.
double changed_outside(const Image& now, const Image& reference, const PixelRect& strip,
                       std::pair<float, float> columns) {
  // What remains of the strip on either side of the columns. Where the columns reach past the
  // strip's edge the piece turns out empty or inverted, which the code below counts as no area.
  const PixelRect left{strip.x0, strip.y0, static_cast<int>(columns.first), strip.y1};
  const PixelRect right{static_cast<int>(columns.second), strip.y0, strip.x1, strip.y1};
  // The areas weigh the two shares. With 100 x 50 pixels on the left changed by 2 % and 300 x 50
  // on the right unchanged, the result is 100 of 20000 pixels, 0.5 %, and not the plain mean of 1
  // %.
  const double left_area = std::max(0, left.width()) * static_cast<double>(left.height());
  const double right_area = std::max(0, right.width()) * static_cast<double>(right.height());
  // Columns that cover the whole strip leave nothing to compare; this counts as no change and
  // avoids a division by zero.
  if (left_area + right_area <= 0.0) return 0.0;
  // An empty side is left out of the comparison and adds zero to the sum.
  const double left_changed = left.empty() ? 0.0 : changed_share(now, reference, left) * left_area;
  const double right_changed =
      right.empty() ? 0.0 : changed_share(now, reference, right) * right_area;
  return (left_changed + right_changed) / (left_area + right_area);
}

// menu_open and menus_closed compare the whole string, so it doubles as a test for exactly one
// open menu: with two open it holds both names and equals neither heading, and with none open it
// is "none".
std::string open_menus(const FrameDump& dump) {
  std::string names;
  for (const auto& [name, menu] : dump.menus) {
    if (!menu.open) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names.empty() ? "none" : names;
}

// The middle of the window, which the centred about dialog covers whole.
PixelRect about_band(const Image& image) {
  // A band 360 pixels wide and 80 high around the centre; in a picture of 1280 x 800 it spans 460
  // to 820 across and 360 to 440 down.
  const int cx = image.width / 2;
  const int cy = image.height / 2;
  return {cx - 180, cy - 40, cx + 180, cy + 40};
}

// More than one colour: something was painted into the window.
bool painted(const Image& image) {
  // Must come first, as front() needs at least one pixel.
  if (image.empty()) return false;
  // The first pixel stands for the background. A picture of 400 x 300 has 120000 pixels, so more
  // than 1200 must differ from it before the window counts as painted.
  const std::uint32_t first = image.pixels.front();
  const auto other = std::count_if(image.pixels.begin(), image.pixels.end(),
                                   [first](std::uint32_t pixel) { return pixel != first; });
  return static_cast<double>(other) > kUntouchedShare * static_cast<double>(image.pixels.size());
}

// Searches the desktop's top-level windows by class name and not by process, so a zenity window
// from elsewhere on the same display would match as well. Windows that are not viewable are passed
// over. The entry is returned as a copy, which stays usable after the list is gone.
std::optional<TopLevel> dialog_window(RealWindow& window) {
  for (TopLevel& top : window.desktop().top_levels()) {
    if (top.viewable && top.class_name == "zenity") return top;
  }
  return std::nullopt;
}

// Looks at the program's child processes and not at windows, so it also notices a dialog that has
// started but shows no window yet, or one whose window has gone while the process lingers.
bool has_zenity_child(RealWindow& window) {
  for (const ProcessEntry& child : child_processes(window.process().pid())) {
    if (child.name == "zenity") return true;
  }
  return false;
}

// Reads a fresh dump on each call, so two calls in one action can see different frames. The error
// text tells a missing dump from a widget the frame does not list.
tl::expected<PointRect, std::string> widget_now(RealWindow& window, const std::string& widget) {
  auto dump = window.dump();
  if (!dump) return tl::unexpected(dump.error());
  auto rect = dump->widget(widget);
  if (!rect) return tl::unexpected<std::string>("the frame lists no widget " + widget);
  return *rect;
}

// The pointer onto the widget's middle as a frame that has read the pointer
// there lays it out. The previous step's expectations may have been met by
// a frame that had not read all of its input yet (the last notches of a
// wheel), so the widget can still move once the program catches up; a frame
// that has read the pointer's move has read everything sent before it, so
// the pointer is aimed again until that frame shows the widget where the
// pointer went.
StepAction pointer_onto(const std::string& widget) {
  // The widget's name is captured by value, because the action runs long after the factory has
  // returned.
  return [widget](RealWindow& window) -> tl::expected<void, std::string> {
    // A widget that moves under the pointer each time (a hover that
    // rearranges) keeps the last aim.
    constexpr int kAims = 4;
    // If the widget was at y 300 when aimed at and the caught-up frame shows it at 260, the second
    // round aims at 260 and finds it there. Running out of rounds is no error.
    for (int aim = 0; aim < kAims; ++aim) {
      auto rect = widget_now(window, widget);
      if (!rect) return tl::unexpected(rect.error());
      const float x = rect->center_x();
      const float y = rect->center_y();
      window.move_pointer(x, y);
      // The settle has to stand between the move and the second look: without it the dump could
      // still be the one the aim came from, and would confirm any aim.
      if (auto settled = window.settle(); !settled) return tl::unexpected(settled.error());
      auto now = widget_now(window, widget);
      if (!now) return tl::unexpected(now.error());
      // Half a point on each axis allows for rounding in the layout.
      if (std::abs(now->center_x() - x) <= 0.5f && std::abs(now->center_y() - y) <= 0.5f) break;
    }
    return {};
  };
}

// The pointer onto the point of the widget that lies the fractions `fx`
// and `fy` across and down it.
StepAction pointer_at(const std::string& widget, float fx, float fy) {
  // Aims once and does not check again, unlike pointer_onto. As a prepare action it is followed by
  // the settle in run_window_case. For a widget at x0 = 200 that is 80 wide, fx = 0.25 puts the
  // pointer at x 220.
  return [widget, fx, fy](RealWindow& window) -> tl::expected<void, std::string> {
    auto rect = widget_now(window, widget);
    if (!rect) return tl::unexpected(rect.error());
    window.move_pointer(rect->x0 + fx * rect->width(), rect->y0 + fy * rect->height());
    return {};
  };
}

}  // namespace

// ---- input --------------------------------------------------------------------------

Step click(const std::string& widget, std::vector<Expectation> expect) {
  // The pointer moves in the prepare action, so the hover's redraw is already part of the before
  // picture; what changes afterwards is put down to the click alone.
  return {"click " + widget, pointer_onto(widget),
          [](RealWindow& window) -> tl::expected<void, std::string> {
            window.click();
            return {};
          },
          std::move(expect)};
}

// Button 3 is X's secondary button; the pointer is placed in advance just as for click().
Step secondary_click(const std::string& widget, std::vector<Expectation> expect) {
  return {"secondary click " + widget, pointer_onto(widget),
          [](RealWindow& window) -> tl::expected<void, std::string> {
            window.click(3);
            return {};
          },
          std::move(expect)};
}

// The move is the act here and not the preparation, so the before picture shows the widget without
// the pointer on it. The action settles the window itself, and the step's clock starts only after
// that.
Step hover(const std::string& widget, std::vector<Expectation> expect) {
  return {"pointer onto " + widget, {}, pointer_onto(widget), std::move(expect)};
}

// Sent to whatever holds the focus, with no pointer involved. The modifiers are put in front one
// by one, so all three held read "Ctrl+Alt+Shift+key"; this name serves the reports only.
Step press(const std::string& key, std::vector<Expectation> expect, KeyModifiers held) {
  std::string name = key;
  if (held.shift) name = "Shift+" + name;
  if (held.alt) name = "Alt+" + name;
  if (held.ctrl) name = "Ctrl+" + name;
  return {"key " + name,
          {},
          [key, held](RealWindow& window) { return window.tap_key(key, held); },
          std::move(expect)};
}

// Takes the ready step from press() and replaces its act, keeping the name, the expectations and
// the default times.
Step press_while_stopped(const std::string& key, std::vector<Expectation> expect,
                         KeyModifiers held) {
  Step step = press(key, std::move(expect), held);
  step.what += " while the program is stopped";
  step.act = [key, held](RealWindow& window) -> tl::expected<void, std::string> {
    // While the process is stopped the key's press and release pile up unread, so the program
    // finds both waiting when it runs on.
    window.process().signal(SIGSTOP);
    auto sent = window.tap_key(key, held);
    // The key's result is kept and returned only after SIGCONT; returning at once on an error
    // would leave the program stopped for the rest of the case.
    window.process().signal(SIGCONT);
    return sent;
  };
  return step;
}

namespace {

// Each character on its key; "\n" is Return.
StepAction type_keys(const std::string& text) {
  // Goes through the text byte by byte, one key tap each, so it suits plain ASCII; a character of
  // several bytes would be split.
  return [text](RealWindow& window) -> tl::expected<void, std::string> {
    for (const char c : text) {
      // Most keys are asked for by the character itself; the ones listed here are asked for by
      // their X key names.
      std::string name(1, c);
      if (c == '-') name = "minus";
      if (c == '.') name = "period";
      if (c == ' ') name = "space";
      if (c == '\n') name = "Return";
      // The first key that cannot be sent ends the typing, with the characters before it already
      // in the program.
      if (auto typed = window.tap_key(name); !typed) return typed;
    }
    return {};
  };
}

// Keeps line breaks out of the step's name: "abc\n" gives "abc". Without a break find() returns
// npos and the whole text is kept.
std::string typed_text(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

// The pointer and the click belong to the prepare action, so the before picture already shows the
// field as the click left it, and the act is the typing alone.
Step type_into(const std::string& widget, const std::string& text,
               std::vector<Expectation> expect) {
  StepAction onto = pointer_onto(widget);
  return {"type '" + typed_text(text) + "' into " + widget,
          [onto](RealWindow& window) -> tl::expected<void, std::string> {
            // A click after a failed move would land on whatever lies under the old pointer
            // position.
            if (auto moved = onto(window); !moved) return moved;
            window.click();
            return {};
          },
          type_keys(text), std::move(expect)};
}

// Goes to the field that has the focus already; a step before it has to have put it there.
Step type_text(const std::string& text, std::vector<Expectation> expect) {
  return {"type '" + typed_text(text) + "'", {}, type_keys(text), std::move(expect)};
}

// Leaves the key down when the step ends, so the steps that follow run with it held until
// release() lets it go.
Step hold(const std::string& key, std::vector<Expectation> expect) {
  return {"key " + key + " held",
          {},
          [key](RealWindow& window) { return window.key(key, true); },
          std::move(expect)};
}

// Presses without releasing, so the button is still down when the expectations are checked and
// when the next step begins. The point is given as fractions of the widget, as for pointer_at.
Step press_pointer(const std::string& widget, float fx, float fy, std::vector<Expectation> expect) {
  return {"primary button held on " + widget, pointer_at(widget, fx, fy),
          [](RealWindow& window) -> tl::expected<void, std::string> {
            window.desktop().button(1, true);
            return {};
          },
          std::move(expect)};
}

// Gives the expectations a step of their own when nothing is to be sent: the act succeeds at once,
// and the step's clock starts from there.
Step rest(std::vector<Expectation> expect) {
  Step step{"no input",
            {},
            [](RealWindow&) -> tl::expected<void, std::string> { return {}; },
            std::move(expect)};
  // Nothing was sent that the program could answer promptly, so the recorded timing carries no
  // prompt value.
  step.prompt.reset();
  return step;
}

// Works on the dialog's window, which belongs to another process; the program's own window gets no
// key from this step.
Step cancel_save_dialog(std::vector<Expectation> expect) {
  return {"Escape in the save dialog",
          {},
          [](RealWindow& window) -> tl::expected<void, std::string> {
            const auto dialog = dialog_window(window);
            if (!dialog) return tl::unexpected<std::string>("no save dialog window to cancel");
            // Keys go to the focused window, so the dialog must get the focus before Escape is
            // sent.
            window.desktop().focus(dialog->id);
            auto sent = window.desktop().key("Escape", true);
            // The release is sent only if the press went out, and the error of whichever failed
            // first is returned.
            if (sent) sent = window.desktop().key("Escape", false);
            return sent;
          },
          std::move(expect)};
}

// Polling is bounded by 20 s and the promise is 2 s. Ending after 3 s with 1.5 s spent waiting for
// a CPU leaves 1.5 s and marks the case skipped; with only 0.5 s of waiting, 2.5 s remain and the
// case fails.
Step terminate(std::vector<Expectation> expect) {
  // The program must be gone well within the time a session's end grants
  // it; a loaded machine may hold it up longer, which the wait explains.
  Step step{"SIGTERM",
            {},
            [](RealWindow& window) -> tl::expected<void, std::string> {
              // Only sends the signal; whether and how the process ended is for exited_with to
              // find out in the polls that follow.
              window.process().signal(SIGTERM);
              return {};
            },
            std::move(expect),
            std::chrono::seconds(20),
            std::chrono::seconds(2)};
  step.prompt.reset();
  return step;
}

// The prepare action has already put the pointer on the widget, so the hover is in the before
// picture. The step's clock starts after the release, so the pauses in the gesture do not count as
// the program's delay.
Step drag(const std::string& widget, float dx, float dy, std::vector<Expectation> expect) {
  return {fmt::format("drag {} by ({}, {})", widget, dx, dy), pointer_onto(widget),
          [widget, dx, dy](RealWindow& window) -> tl::expected<void, std::string> {
            // Read again here, as the window has settled since the prepare action and the widget's
            // place in the latest frame is the one to press.
            auto rect = widget_now(window, widget);
            if (!rect) return tl::unexpected(rect.error());
            const float x = rect->center_x();
            const float y = rect->center_y();
            // The pauses only space the real events out as a hand would;
            // the program reads them in order whatever the load, so the
            // drag's result does not depend on them. The press goes where
            // the motions start from.
            window.move_pointer(x, y);
            window.desktop().button(1, true);
            constexpr int kSteps = 6;
            // Moves in equal parts of the whole way: dx = 60 gives offsets 10, 20 and so on to 60.
            // The last part has t = 1, so the release happens at the full offset.
            for (int step = 1; step <= kSteps; ++step) {
              std::this_thread::sleep_for(std::chrono::milliseconds(40));
              const float t = static_cast<float>(step) / kSteps;
              window.move_pointer(x + dx * t, y + dy * t);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            window.desktop().button(1, false);
            return {};
          },
          std::move(expect)};
}

// The same path as drag(), but without pauses, since a stopped program could not tell them apart
// anyway.
Step drag_while_stopped(const std::string& widget, float dx, float dy,
                        std::vector<Expectation> expect) {
  return {fmt::format("drag {} by ({}, {}) while the program is stopped", widget, dx, dy),
          pointer_onto(widget),
          [widget, dx, dy](RealWindow& window) -> tl::expected<void, std::string> {
            // The lookup comes before the stop on purpose: it can return early, and an early
            // return after SIGSTOP would leave the program stopped. From the stop to SIGCONT there
            // is no way out of the action.
            auto rect = widget_now(window, widget);
            if (!rect) return tl::unexpected(rect.error());
            const float x = rect->center_x();
            const float y = rect->center_y();
            // Stopped, the program reads the whole gesture in one go when it
            // runs again, as it does after a frame held up by a busy machine.
            window.process().signal(SIGSTOP);
            window.move_pointer(x, y);
            window.desktop().button(1, true);
            constexpr int kSteps = 6;
            for (int step = 1; step <= kSteps; ++step) {
              const float t = static_cast<float>(step) / kSteps;
              window.move_pointer(x + dx * t, y + dy * t);
            }
            window.desktop().button(1, false);
            // Sent only after the button's release, so that the complete gesture is waiting when
            // the program continues.
            window.process().signal(SIGCONT);
            return {};
          },
          std::move(expect)};
}

// The before picture and dump come from the run that is ended here, and the start ones remain
// those of the case's first settle, so expectations can compare the new run with the old. The
// bound of 30 s leaves room for a whole program start.
Step restart(std::vector<Expectation> expect) {
  Step step{"restart",
            {},
            [](RealWindow& window) { return window.restart(); },
            std::move(expect),
            std::chrono::seconds(30)};
  step.prompt.reset();
  return step;
}

// Only asks for the new size; the program follows in its own time, so a step needs expectations
// such as window_size_is to know that it did.
Step resize_window(int width, int height, std::vector<Expectation> expect) {
  Step step{fmt::format("resize to {} x {}", width, height),
            {},
            [width, height](RealWindow& window) -> tl::expected<void, std::string> {
              window.desktop().resize(window.window().id, width, height);
              return {};
            },
            std::move(expect)};
  step.prompt.reset();
  return step;
}

// For widgets where the place of the click matters, such as a canvas; the pointer is aimed once,
// in the prepare action, through pointer_at.
Step click_at(const std::string& widget, float fx, float fy, std::vector<Expectation> expect) {
  return {fmt::format("click {} at {:.2f}, {:.2f}", widget, fx, fy), pointer_at(widget, fx, fy),
          [](RealWindow& window) -> tl::expected<void, std::string> {
            window.click();
            return {};
          },
          std::move(expect)};
}

// The sign of `notches` gives the direction: 3 sends three clicks of button 5, which is down, and
// -2 sends two of button 4. Zero sends nothing.
Step wheel_at(const std::string& widget, float fx, float fy, int notches,
              std::vector<Expectation> expect) {
  return {fmt::format("wheel turned {} notches over {}", notches, widget),
          pointer_at(widget, fx, fy),
          [notches](RealWindow& window) -> tl::expected<void, std::string> {
            // X reports the wheel as buttons: 4 turns it up, 5 down.
            const unsigned button = notches > 0 ? 5 : 4;
            // Each notch is a full press and release, which is how X delivers one step of the
            // wheel.
            for (int i = 0; i < std::abs(notches); ++i) {
              window.desktop().button(button, true);
              window.desktop().button(button, false);
            }
            return {};
          },
          std::move(expect)};
}

// The counterpart of hold(); the key has to be down from an earlier step for the release to mean
// anything.
Step release(const std::string& key, std::vector<Expectation> expect) {
  return {"key " + key + " released",
          {},
          [key](RealWindow& window) { return window.key(key, false); },
          std::move(expect)};
}

// ---- what the user sees -------------------------------------------------------------

Expectation menu_open(const std::string& heading) {
  return {
      "the menu of " + heading + " is drawn below it, and no other menu",
      [heading](const Observation& seen) {
        // The places come from the start dump, since the picture comparison below is made against
        // the start.
        const auto rect = heading_rect(seen, heading);
        const auto strip = below_bar(seen);
        const FrameDump* dump = dump_of(seen.now_dump);
        if (!rect || !strip || dump == nullptr) return unmet("no frame dump of the bar");
        // Compared with the start picture and not the one before the step, so the check also works
        // when the step switches from one open menu to another. It needs a start at which no menu
        // was open.
        const double band = changed_share(seen.now, seen.start, pixels(first_row_band(*rect)));
        const double outside = changed_outside(seen.now, seen.start, pixels(*strip),
                                               menu_columns(seen, heading, *rect));
        const std::string open = open_menus(*dump);
        const std::string text = fmt::format(
            "its first row changed {}, beside it changed {}, the frame's open menus: {}",
            share_text(band), share_text(outside), open);
        // Three things must agree: the menu's first row is drawn, next to nothing is drawn beside
        // it, and the dump names this menu as the only one open. The dump alone would accept a
        // menu that never reached the screen, and the picture alone could not tell which menu it
        // is.
        return Verdict{band >= kDrawnShare && outside <= kUntouchedShare && open == heading, text};
      }};
}

// Asks for both the dump's word and the pixels: a menu that is closed in the program's state but
// still left in the picture keeps the changed share above the limit.
Expectation menus_closed() {
  return {"no menu is drawn below the bar", [](const Observation& seen) {
            const auto strip = below_bar(seen);
            const FrameDump* dump = dump_of(seen.now_dump);
            if (!strip || dump == nullptr) return unmet("no frame dump of the bar");
            // Measured against the start over the whole strip, so anything else that has changed
            // below the bar since then, not just a menu, keeps this unmet.
            const double changed = changed_share(seen.now, seen.start, pixels(*strip));
            const std::string open = open_menus(*dump);
            return Verdict{changed <= kUntouchedShare && open == "none",
                           fmt::format("below the bar changed {}, the frame's open menus: {}",
                                       share_text(changed), open)};
          }};
}

// Needs both dumps, as the focus must have been on `from` right before the step and on `to` now;
// arriving at `to` from elsewhere does not count.
Expectation focus_moved(const std::string& from, const std::string& to) {
  return {"the keyboard focus moves from " + from + " to " + to + ", whose place is redrawn",
          [from, to](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            const FrameDump* earlier = dump_of(seen.before_dump);
            if (dump == nullptr || earlier == nullptr) return unmet("no frame dump");
            const auto target = dump->widget(to);
            if (!target) return unmet("the frame lists no " + to);
            // Measured against the before picture, because the outline has to appear in this step.
            // For a target of 100 x 24 pixels, 72 of the 2400 must change.
            const double gained = changed_share(seen.now, seen.before, pixels(*target));
            // The widget left may have been hovered, which shows no outline.
            return Verdict{earlier->focus == from && dump->focus == to && gained >= kOutlineShare,
                           fmt::format("the focus was on '{}', is on '{}'; {} changed {}",
                                       earlier->focus, dump->focus, to, share_text(gained))};
          }};
}

// The widget must also change its look in this step, so one that had the focus before and looks
// the same does not meet this.
Expectation focused(const std::string& widget) {
  return {widget + " holds the keyboard focus and is drawn", [widget](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            const auto rect = dump->widget(widget);
            if (!rect) return unmet("the frame lists no " + widget);
            const double changed = changed_share(seen.now, seen.before, pixels(*rect));
            return Verdict{dump->focus == widget && changed >= kOutlineShare,
                           fmt::format("the focus is on '{}'; {} changed {}", dump->focus, widget,
                                       share_text(changed))};
          }};
}

// Judged from the dump alone: the widget has the focus and the toolkit wants keyboard input. The
// second part tells a field open for typing from one that is merely focused.
Expectation editing(const std::string& widget) {
  return {widget + " is being edited", [widget](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            if (!dump->widget(widget)) return unmet("the frame lists no " + widget);
            return Verdict{dump->focus == widget && dump->editing,
                           fmt::format("the focus is on '{}', {}", dump->focus,
                                       dump->editing ? "a field is being edited"
                                                     : "no field is being edited")};
          }};
}

// Compared with the start picture, so it suits things that were not there at the start; a widget
// that was already visible then and looks the same stays at 0 % and is not met.
Expectation shown(const std::string& widget) {
  return {widget + " is shown", [widget](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            const auto rect = dump->widget(widget);
            if (!rect) return unmet("the frame lists no " + widget);
            const double changed = changed_share(seen.now, seen.start, pixels(*rect));
            return Verdict{changed >= kDrawnShare,
                           fmt::format("its place changed {}", share_text(changed))};
          }};
}

// Trusts the dump's list and looks at no pixels, so unlike shown() it also holds for a widget that
// has been there from the start.
Expectation listed(const std::string& widget) {
  return {widget + " is in the frame", [widget](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            return Verdict{dump->widget(widget).has_value(),
                           dump->widget(widget) ? "listed" : "the frame lists no " + widget};
          }};
}

// The place is taken from the before dump, as the current frame no longer knows the widget. A
// widget that was not listed before the step cannot be seen to go, and stays unmet.
Expectation closed(const std::string& widget) {
  return {widget + " is gone", [widget](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            const FrameDump* earlier = dump_of(seen.before_dump);
            if (dump == nullptr || earlier == nullptr) return unmet("no frame dump");
            const auto rect = earlier->widget(widget);
            if (!rect) return unmet(widget + " was not shown before the step");
            // Being off the list is not enough by itself; the pixels at its old place must have
            // changed as well.
            const bool listed = dump->widget(widget).has_value();
            const double changed = changed_share(seen.now, seen.before, pixels(*rect));
            return Verdict{
                !listed && changed >= kGoneShare,
                fmt::format("{}, its place changed {}", listed ? "still listed" : "not listed",
                            share_text(changed))};
          }};
}

// Uses pictures only and no dump, so it also serves cases run with the product, for which no frame
// dump is asked.
Expectation about_shown() {
  return {"the about dialog is drawn in the middle", [](const Observation& seen) {
            const double changed = changed_share(seen.now, seen.start, about_band(seen.now));
            return Verdict{changed >= kDrawnShare,
                           fmt::format("the middle changed {}", share_text(changed))};
          }};
}

// The middle has to look as it did at the start again, so a case that uses this must not have
// changed that part of the window in other ways.
Expectation about_gone() {
  return {"the about dialog is gone", [](const Observation& seen) {
            // A capture that failed gives an empty picture; the verdict asks for a filled one so
            // that this cannot pass for a closed dialog.
            const double changed = changed_share(seen.now, seen.start, about_band(seen.now));
            return Verdict{
                !seen.now.empty() && changed <= kUntouchedShare,
                fmt::format("the middle differs from the start by {}", share_text(changed))};
          }};
}

// Compares the means of the whole window before the step and now. With a rise of 20, going from 60
// to 80 is met and from 60 to 79 is not; a darker window gives a negative difference.
Expectation brighter(double rise) {
  return {fmt::format("the window's mean brightness rises by {} or more", rise),
          [rise](const Observation& seen) {
            const double before = mean_brightness(seen.before);
            const double now = mean_brightness(seen.now);
            return Verdict{now - before >= rise,
                           fmt::format("mean brightness {:.1f} before, {:.1f} now", before, now)};
          }};
}

// Joins what the engine reports, through the dump, with what is on the screen, through the pixels
// of the status panel.
Expectation note_sounding() {
  return {"a voice sounds and the status line shows it", [](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            const auto status = dump->widget("status-panel");
            if (!status) return unmet("the frame lists no status-panel");
            const double changed = changed_share(seen.now, seen.before, pixels(*status));
            // A single changed pixel is enough, since a new number in the status line touches only
            // a small part of the panel.
            return Verdict{dump->audio_running && dump->voices >= 1 && changed > 0.0,
                           fmt::format("audio {}, {} voices, the status line changed {}",
                                       dump->audio_running ? "running" : "stopped", dump->voices,
                                       share_text(changed))};
          }};
}

// Asks for running audio but not for a voice, and for some change of the widget's pixels since
// before the step, however small.
Expectation sounding_and_changed(const std::string& widget) {
  return {"audio runs and " + widget + " changed", [widget](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            const auto rect = dump->widget(widget);
            if (!rect) return unmet("the frame lists no " + widget);
            const double changed = changed_share(seen.now, seen.before, pixels(*rect));
            return Verdict{
                dump->audio_running && changed > 0.0,
                fmt::format("audio {}, {} changed {}", dump->audio_running ? "running" : "stopped",
                            widget, share_text(changed))};
          }};
}

// Must be polled repeatedly to be met, since it measures the time between observations. A frame
// restarts the wait and is no failure, so the step's bound has to be longer than `quiet`.
Expectation draws_nothing_for(Clock::duration quiet) {
  // The frame number seen last and since when, over the polls of one step.
  struct Quiet {
    Clock::time_point input;
    std::optional<std::uint64_t> frame;
    Clock::time_point since;
    std::uint64_t frames = 0;
  };
  // Shared through a pointer because the check is a const closure that may be copied: the copies
  // go on counting in the same record.
  const auto state = std::make_shared<Quiet>();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count();
  return {fmt::format("no frame is drawn for {} ms", ms), [state, quiet](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            // The input time marks the step. A new one means the expectation is being used again,
            // and counts from an earlier step must not carry over.
            if (state->input != seen.input) {
              *state = Quiet{};
              state->input = seen.input;
            }
            const Clock::time_point now = seen.taken;
            // Also true on the first poll, when no frame is noted yet, so the quiet time runs from
            // the first poll and not from the last frame's own time.
            if (state->frame != dump->frame) {
              // Adds the difference of the frame numbers, so frames drawn between two polls are
              // counted too: 10 followed by 13 adds 3. The first frame seen only sets the base.
              if (state->frame) state->frames += dump->frame - *state->frame;
              state->frame = dump->frame;
              state->since = now;
            }
            const auto still =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - state->since);
            return Verdict{now - state->since >= quiet,
                           fmt::format("{} frames drawn while watched, the last {} ms ago",
                                       state->frames, still.count())};
          }};
}

// Goes through three stages: wait for the voices and the output to fall silent, let the last
// frames pass, then watch. A frame in the first two stages only restarts the settling time, while
// one during the watch fails the step for good.
Expectation rests_after_the_tail(Clock::duration watched) {
  struct Tail {
    Clock::time_point input;
    std::optional<std::uint64_t> frame;  // the last frame seen, and since when
    Clock::time_point since;
    std::optional<std::uint64_t> watched_from;  // the frame the watch began on
    Clock::time_point watch_began;
    std::string failed;
  };
  const auto state = std::make_shared<Tail>();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(watched).count();
  return {fmt::format("the tail dies away, then no frame is drawn for {} ms", ms),
          [state, watched](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            if (state->input != seen.input) {
              *state = Tail{};
              state->input = seen.input;
            }
            // Once set, the failure is repeated at each later poll of the step, so a quiet stretch
            // afterwards cannot make up for the frame that was drawn.
            if (!state->failed.empty()) return unmet(state->failed);
            const Clock::time_point now = seen.taken;
            if (state->frame != dump->frame) {
              // Only when the watch has begun does a new frame count against the program; before
              // that it is part of the tail and merely moves `since` on.
              if (state->watched_from) {
                const auto into =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - state->watch_began);
                state->failed =
                    fmt::format("{} frames drawn after the tail, seen {} ms into the watch",
                                dump->frame - *state->watched_from, into.count());
                return unmet(state->failed);
              }
              state->frame = dump->frame;
              state->since = now;
            }
            // Audio must still be running: an engine that has stopped is silent as well, but shows
            // nothing about how the tail ended.
            if (!dump->audio_running || dump->voices != 0 || dump->sounding) {
              return unmet(fmt::format("audio {}, {} voices, the output {}",
                                       dump->audio_running ? "running" : "stopped", dump->voices,
                                       dump->sounding ? "sounding" : "silent"));
            }
            if (!state->watched_from) {
              // Frames that show the tail's end (the voice count, the silent
              // monitor) come first; once none has come for a while the
              // watch begins.
              if (now - state->since < std::chrono::milliseconds(500)) {
                return unmet("the tail ended; its frames settle");
              }
              // The watch starts here and not at the last frame. With `watched` at 1000 ms and the
              // output silent from the last frame on, the watch begins 500 ms after that frame and
              // is met at about 1500 ms.
              state->watched_from = dump->frame;
              state->watch_began = now;
            }
            const auto still =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - state->watch_began);
            return Verdict{now - state->watch_began >= watched,
                           fmt::format("audio running, no voice, the output silent; no frame for "
                                       "{} ms after frame {}",
                                       still.count(), *state->watched_from)};
          }};
}

// Counts frames by their numbers and time by the program's own frame clock, so the pace of the
// polling has no part in the result. It is met by a long enough span within the rate, or by a
// window that stops drawing.
Expectation keeps_to_frame_rate(double rate, std::chrono::duration<double> watched) {
  // The first frame seen in the step, the frames counted since and the
  // worst excess over the rate, over the polls of one step.
  struct Count {
    Clock::time_point input;
    std::optional<FrameDump> first;
    std::uint64_t frames = 0;
    double span = 0.0;
    bool over = false;
    std::string over_seen;
    Clock::time_point last_new;  // when a new frame was last seen
  };
  const auto state = std::make_shared<Count>();
  return {fmt::format("at most {} frames a second over {:.1f} s of the frame clock", rate,
                      watched.count()),
          [state, rate, watched](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            if (state->input != seen.input) {
              *state = Count{};
              state->input = seen.input;
            }
            // Counted from the first frame drawn after the input: the one
            // before it may be long ago.
            const FrameDump* before = dump_of(seen.before_dump);
            // A frame number no higher than the before dump's means that nothing has been drawn
            // since; such a frame must not become the base of the count.
            if (!state->first && before != nullptr && dump->frame <= before->frame) {
              // A window that rests from the input on meets any rate too.
              if (seen.taken - seen.input >= watched) {
                return Verdict{true, "no frame since the input: it rests"};
              }
              return unmet("no frame since the input yet");
            }
            // `frames` still holds the count of the previous poll here, so the sum is the number
            // of the last frame seen. This test therefore has to come before the count is updated
            // below.
            if (!state->first || dump->frame != state->first->frame + state->frames) {
              state->last_new = seen.taken;
            }
            if (!state->first) state->first = *dump;
            // The base frame itself is not counted: first seen at 100 and now at 130 makes 30
            // frames, which matches the number of periods between the two.
            state->frames = dump->frame - state->first->frame;
            state->span = dump->time - state->first->time;
            // The frames between two frame starts are at most the periods
            // between them, beyond the few the loop lets follow each other
            // at once.
            const double allowed = state->span * rate + ui::FrameSchedule::kBurstFrames + 1e-6;
            // The first excess is kept, with its numbers. A later slow stretch would bring the
            // average down again, but must not hide that the limit was broken.
            if (static_cast<double>(state->frames) > allowed && !state->over) {
              state->over = true;
              state->over_seen = fmt::format("{} frames in {:.3f} s of the frame clock",
                                             state->frames, state->span);
            }
            if (state->over) return unmet(state->over_seen);
            // A window that rests meets any rate.
            if (seen.taken - state->last_new >= watched) {
              return Verdict{true, fmt::format("{} frames, then none", state->frames)};
            }
            // Within the rate so far, but met only when the frame clock has covered the whole
            // watched time; until then the polls go on.
            return Verdict{state->span >= watched.count(),
                           fmt::format("{} frames in {:.3f} s of the frame clock", state->frames,
                                       state->span)};
          }};
}

// Looks for the process and the window separately, so the report can tell a dialog that never
// started from one that is slow to appear.
Expectation save_dialog_shown() {
  return {"the save dialog's zenity process shows its window, drawn", [](const Observation& seen) {
            const bool process = has_zenity_child(seen.window);
            const std::optional<TopLevel> dialog = dialog_window(seen.window);
            // Drawn, so the dialog reads its events and takes the keys sent next.
            bool drawn = false;
            if (dialog) {
              // A capture that fails leaves `drawn` false, and the next poll tries again.
              if (auto shot = seen.window.desktop().capture(dialog->id)) drawn = painted(*shot);
            }
            return Verdict{process && drawn, fmt::format("zenity process {}, its window {}",
                                                         process ? "running" : "missing",
                                                         !dialog ? "missing"
                                                         : drawn ? "drawn"
                                                                 : "not drawn yet")};
          }};
}

// Both must be gone: a closed window whose process still runs does not meet this, nor does a
// window that outlasts the child.
Expectation save_dialog_gone() {
  return {"the save dialog and its process are gone", [](const Observation& seen) {
            const bool process = has_zenity_child(seen.window);
            const bool window = dialog_window(seen.window).has_value();
            return Verdict{!process && !window,
                           fmt::format("zenity process {}, its window {}",
                                       process ? "running" : "gone", window ? "shown" : "gone")};
          }};
}

// The whole line must match; for a line whose end varies there is status_starts_with.
Expectation status_is(const std::string& text) {
  return {"the status reads \"" + text + "\"", [text](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            return Verdict{dump->status == text, "the status reads \"" + dump->status + "\""};
          }};
}

// Compares with the name the program shows for the open sound, as the dump recorded it.
Expectation sound_is(const std::string& name) {
  return {"the open sound is shown as \"" + name + "\"", [name](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            return Verdict{dump->sound == name, "it is shown as \"" + dump->sound + "\""};
          }};
}

Expectation status_starts_with(const std::string& text) {
  return {
      "the status begins \"" + text + "\"", [text](const Observation& seen) {
        const FrameDump* dump = dump_of(seen.now_dump);
        if (dump == nullptr) return unmet("no frame dump");
        return Verdict{dump->status.starts_with(text), "the status reads \"" + dump->status + "\""};
      }};
}

// A plain search in the JSON text of the effect document, so `text` must match its spacing and the
// order of its keys. The probe leaves the text empty when the document cannot be written, and then
// no fragment is found.
Expectation effects_hold(const std::string& text) {
  return {"the sound's effects hold " + text, [text](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            return Verdict{dump->effects.find(text) != std::string::npos,
                           "the effects read " + dump->effects};
          }};
}

// Besides the wanted status, a second one, recognised by its beginning, stands for work lost to a
// loaded machine. It ends the case as skipped and not as failed.
Expectation status_is_unless(const std::string& text, const std::string& lost_to_load) {
  return {"the status reads \"" + text + "\"", [text, lost_to_load](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            Verdict verdict{dump->status == text, "the status reads \"" + dump->status + "\""};
            // rfind with position 0 can only match at the start, which makes this a prefix test.
            // run_window_case looks at `skip` before `met`, so the case ends there without running
            // its later steps.
            if (dump->status.rfind(lost_to_load, 0) == 0) {
              verdict.skip = "the status reads \"" + dump->status + "\" (a loaded machine)";
            }
            return verdict;
          }};
}

// For a row whose full name cannot be known beforehand: it takes a listed widget that begins with
// `prefix` and is not in `known`. With the prefix "row:" and "row:1" known, "row:2" is chosen.
Step click_new(const std::string& prefix, std::vector<std::string> known,
               std::vector<Expectation> expect) {
  return {"click the new " + prefix + " row",
          [prefix, known](RealWindow& window) -> tl::expected<void, std::string> {
            auto dump = window.dump();
            if (!dump) return tl::unexpected(dump.error());
            for (const auto& [name, rect] : dump->widgets) {
              if (name.rfind(prefix, 0) != 0) continue;
              // Takes the first name that passes both tests, so `known` should hold all the rows
              // that were there before, or an old one may be clicked.
              if (std::find(known.begin(), known.end(), name) != known.end()) continue;
              window.move_pointer(rect.center_x(), rect.center_y());
              return {};
            }
            return tl::unexpected("the frame lists no new " + prefix + " row");
          },
          [](RealWindow& window) -> tl::expected<void, std::string> {
            window.click();
            return {};
          },
          std::move(expect)};
}

// Looks at the current picture alone, so it tells a filled area from a blank one without asking
// what changed.
Expectation varied(const std::string& widget) {
  return {
      widget + " is drawn in more than one colour", [widget](const Observation& seen) {
        const FrameDump* dump = dump_of(seen.now_dump);
        if (dump == nullptr) return unmet("no frame dump");
        const auto rect = dump->widget(widget);
        if (!rect) return unmet("the frame lists no " + widget);
        // Clipped to the picture, since the loops below read single pixels and a widget may reach
        // past the window's edge.
        const PixelRect area = intersect(pixels(*rect), seen.now.bounds());
        if (area.empty()) return unmet(widget + " lies outside the window");
        std::set<std::uint32_t> colours;
        // Both loops stop at the second colour; only a widget of one colour is read to its end.
        for (int y = area.y0; y < area.y1 && colours.size() < 2; ++y) {
          for (int x = area.x0; x < area.x1 && colours.size() < 2; ++x) {
            colours.insert(seen.now.at(x, y));
          }
        }
        return Verdict{colours.size() >= 2, colours.size() >= 2 ? "several colours" : "one colour"};
      }};
}

// Both rectangles come from the same frame, and each side may stick out by up to one point for
// rounding. The text gives the vertical extents only, though all four sides are tested.
Expectation lies_within(const std::string& widget, const std::string& pane) {
  return {widget + " lies wholly inside " + pane, [widget, pane](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            const auto inner = dump->widget(widget);
            if (!inner) return unmet("the frame lists no " + widget);
            const auto outer = dump->widget(pane);
            if (!outer) return unmet("the frame lists no " + pane);
            const bool met = inner->x0 >= outer->x0 - 1.0f && inner->y0 >= outer->y0 - 1.0f &&
                             inner->x1 <= outer->x1 + 1.0f && inner->y1 <= outer->y1 + 1.0f;
            return Verdict{met, fmt::format("{} at {}..{} of {} at {}..{}", widget, inner->y0,
                                            inner->y1, pane, outer->y0, outer->y1)};
          }};
}

// Takes the size from the captured picture and not from a request, so a resize counts only once a
// capture of the new size arrives.
Expectation window_size_is(int width, int height) {
  return {fmt::format("the window is {} x {}", width, height),
          [width, height](const Observation& seen) {
            const bool met = seen.now.width == width && seen.now.height == height;
            return Verdict{met, fmt::format("{} x {}", seen.now.width, seen.now.height)};
          }};
}

// Rests on the recorded texts, so the case has to run the probe with --record-texts; an empty list
// is unmet, which keeps a case without them from passing. The width appears in the texts of the
// expectation only.
Expectation laid_out_within(int width, int height) {
  return {fmt::format("the frame is laid out within {} x {}", width, height),
          [width, height](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            if (dump->texts.empty()) return unmet("the frame lists no drawn texts");
            for (const DrawnText& text : dump->texts) {
              // Floating windows may hang past the right edge; the
              // workspace and its bottom rows follow the window's height.
              if (text.visible.y1 > static_cast<float>(height) + 1.0f) {
                return unmet(fmt::format("\"{}\" shows up to {} x {}", text.text, text.visible.x1,
                                         text.visible.y1));
              }
            }
            return Verdict{true, "every text within the window"};
          }};
}

// Checks the windows named in the list by their rectangles and everything else through the
// recorded texts and their controls, so it too needs --record-texts.
Expectation inside_viewport(int width, int height, std::vector<std::string> windows) {
  return {fmt::format("every window and control inside {} x {}", width, height),
          [width, height, windows](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            if (dump->texts.empty()) return unmet("the frame lists no drawn texts");
            constexpr float kSlack = 1.0f;
            const float right = static_cast<float>(width) + kSlack;
            const float bottom = static_cast<float>(height) + kSlack;
            // The same slack of one point on all four sides: for a width of 800 a right edge at
            // 801 passes and one at 801.5 does not.
            const auto outside = [&](const PointRect& rect) {
              return rect.x0 < -kSlack || rect.y0 < -kSlack || rect.x1 > right || rect.y1 > bottom;
            };
            std::vector<std::string> out;
            for (const std::string& name : windows) {
              const auto found = dump->widgets.find(name);
              // A window the frame does not list is passed over, so a caller can name windows that
              // may be closed at the time.
              if (found == dump->widgets.end()) continue;
              if (outside(found->second)) {
                out.push_back(fmt::format("window {} at [{:.0f} {:.0f} {:.0f} {:.0f}]", name,
                                          found->second.x0, found->second.y0, found->second.x1,
                                          found->second.y1));
              }
            }
            for (const DrawnText& text : dump->texts) {
              const PointRect& shown = text.visible;
              // Nothing of this text is visible at present, for example because it is scrolled out
              // of its pane, so it cannot stick out of the window.
              if (shown.width() <= 0.0f || shown.height() <= 0.0f) continue;
              // A control past a side of the window is out of reach unless
              // its pane scrolls (or pans) that way far enough.
              const bool left_out =
                  text.control.x0 < -kSlack && text.scroll_left + kSlack < -text.control.x0;
              // With `right` at 801 and a control ending at 851, 50 points are hidden. A pane that
              // scrolls right by 50 can reach them, but one that scrolls by 40 cannot, as 41 is
              // less than 50.
              const bool right_out =
                  text.control.x1 > right && text.scroll_right + kSlack < text.control.x1 - right;
              if (outside(shown) || left_out || right_out) {
                out.push_back(fmt::format("\"{}\" in [{:.0f} {:.0f}] shown to {:.0f} x {:.0f}",
                                          text.text, text.control.x0, text.control.x1, shown.x1,
                                          shown.y1));
              }
            }
            if (out.empty()) return Verdict{true, "every window and control inside the window"};
            std::string list;
            // Names the first eight only, to keep the message short; the count in front of the
            // list covers them all.
            for (std::size_t i = 0; i < out.size() && i < 8; ++i) {
              list += (i == 0 ? "" : "; ") + out[i];
            }
            return unmet(fmt::format("{} outside: {}", out.size(), list));
          }};
}

// Needs the recorded texts. The tests below run from the text's width to its control's sides, then
// to its top and bottom, and the first that applies gives the one fault reported for that text.
Expectation texts_fit() {
  return {"every text fits its control and its pane", [](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            if (dump->texts.empty()) return unmet("the frame lists no drawn texts");
            // Half a point of rounding either way is no cut.
            constexpr float kSlack = 1.0f;
            std::vector<std::string> cut;
            for (const DrawnText& text : dump->texts) {
              const PointRect& room = text.control;
              const PointRect& shown = text.visible;
              if (shown.width() <= 0.0f || shown.height() <= 0.0f) continue;
              // A part of the control past an edge of its pane is cut
              // unless the pane scrolls that way far enough to show it.
              const auto cut_at = [&](float hidden, float scroll) {
                // For 20 hidden points a scroll range of 19 is enough with the slack, while a
                // range of 10 is a cut. Up to one hidden point is ignored altogether.
                return hidden > kSlack && scroll + kSlack < hidden;
              };
              std::string fault;
              // Compares the text with its own control; the tests after it compare the control
              // with the part its pane lets through.
              if (text.drawn_width > room.width() + kSlack) {
                fault = fmt::format("drawn {:.1f} wide in {:.1f}", text.drawn_width, room.width());
              } else if (cut_at(shown.x0 - room.x0, text.scroll_left) ||
                         cut_at(room.x1 - shown.x1, text.scroll_right)) {
                fault = fmt::format("its control [{:.1f} {:.1f}] leaves its pane [{:.1f} {:.1f}]",
                                    room.x0, room.x1, shown.x0, shown.x1);
              } else if (shown.y0 > room.y0 + kSlack && shown.y1 < room.y1 - kSlack) {
                // Cut at the top and the bottom at once: no scrolling of its
                // pane reveals it (a row at a pane's edge is cut on one side).
                fault = fmt::format("its control [{:.1f} {:.1f}] is cut to [{:.1f} {:.1f}]",
                                    room.y0, room.y1, shown.y0, shown.y1);
              } else if (cut_at(shown.y0 - room.y0, text.scroll_up) ||
                         cut_at(room.y1 - shown.y1, text.scroll_down)) {
                fault = fmt::format(
                    "its control [{:.1f} {:.1f}] is cut to [{:.1f} {:.1f}] by a pane that "
                    "scrolls {:.0f} up and {:.0f} down",
                    room.y0, room.y1, shown.y0, shown.y1, text.scroll_up, text.scroll_down);
              }
              // Stops collecting after 40 to bound the report. One entry is enough to make the
              // verdict unmet, so the limit does not affect the outcome.
              if (!fault.empty() && cut.size() < 40)
                cut.push_back("\"" + text.text + "\": " + fault);
            }
            if (cut.empty()) return Verdict{true, fmt::format("{} texts fit", dump->texts.size())};
            std::string seen_text;
            for (const std::string& line : cut) seen_text += "\n  " + line;
            return unmet("cut texts:" + seen_text);
          }};
}

// Any change since the before picture will do, even of one pixel; how much or what was drawn is
// not judged.
Expectation repainted(const std::string& widget) {
  return {widget + " is drawn anew", [widget](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            const auto rect = dump->widget(widget);
            if (!rect) return unmet("the frame lists no " + widget);
            const PixelRect area = intersect(pixels(*rect), seen.now.bounds());
            // Without a before picture or a visible part there is nothing to compare, so this
            // waits for a later poll instead of judging.
            if (area.empty() || seen.before.empty()) return unmet(widget + " is not captured");
            const double changed = changed_share(seen.now, seen.before, area);
            return Verdict{changed > 0.0, changed > 0.0 ? "its pixels changed" : "the same pixels"};
          }};
}

// Compares the left edges in the before dump and in the current one, so `dx` is signed and
// negative means to the left. For -20, a move of -19.2 is close enough.
Expectation moved_by(const std::string& widget, float dx) {
  return {fmt::format("{} moves by {}", widget, dx), [widget, dx](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            const FrameDump* earlier = dump_of(seen.before_dump);
            if (dump == nullptr || earlier == nullptr) return unmet("no frame dump");
            const auto now = dump->widget(widget);
            const auto before = earlier->widget(widget);
            if (!now || !before) return unmet("the frame lists no " + widget);
            const float moved = now->x0 - before->x0;
            return Verdict{std::abs(moved - dx) <= 1.0f, fmt::format("it moved by {}", moved)};
          }};
}

// Only the top-left corner is compared, with one point of room on each axis; the widget may change
// its size or its looks. As it holds from the first poll on, it is best joined with an expectation
// that shows the step has taken effect.
Expectation kept_place(const std::string& widget) {
  return {widget + " keeps its place", [widget](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            const FrameDump* earlier = dump_of(seen.before_dump);
            if (dump == nullptr || earlier == nullptr) return unmet("no frame dump");
            const auto now = dump->widget(widget);
            const auto before = earlier->widget(widget);
            if (!now || !before) return unmet("the frame lists no " + widget);
            const bool same =
                std::abs(now->x0 - before->x0) <= 1.0f && std::abs(now->y0 - before->y0) <= 1.0f;
            return Verdict{same, fmt::format("at {} {}, before at {} {}", now->x0, now->y0,
                                             before->x0, before->y0)};
          }};
}

// Takes a position in the window's own points and looks at the current frame alone, whatever the
// widget's place was before.
Expectation stands_at(const std::string& widget, float x, float y) {
  return {fmt::format("{} stands at {} {}", widget, x, y), [widget, x, y](const Observation& seen) {
            const FrameDump* dump = dump_of(seen.now_dump);
            if (dump == nullptr) return unmet("no frame dump");
            const auto now = dump->widget(widget);
            if (!now) return unmet("the frame lists no " + widget);
            const bool there = std::abs(now->x0 - x) <= 1.0f && std::abs(now->y0 - y) <= 1.0f;
            return Verdict{there, fmt::format("at {} {}", now->x0, now->y0)};
          }};
}

// Far stricter than kUntouchedShare: in a window of 1280 x 800 at most 1024 of the 1024000 pixels
// may differ from the start.
Expectation unchanged_since_start() {
  return {"the window and its status line are as at the start", [](const Observation& seen) {
            const double changed = changed_share(seen.now, seen.start, seen.start.bounds());
            const FrameDump* dump = dump_of(seen.now_dump);
            const FrameDump* first = dump_of(seen.start_dump);
            // The status is compared only when both dumps exist, so a case without frame dumps is
            // judged by its pictures alone.
            const bool status =
                dump == nullptr || first == nullptr || dump->status == first->status;
            return Verdict{!seen.now.empty() && changed <= 0.001 && status,
                           fmt::format("the window changed {}, the status reads '{}'",
                                       share_text(changed), dump != nullptr ? dump->status : "")};
          }};
}

// Needs neither picture nor dump, which matters because the window is gone by the time this can be
// met.
Expectation exited_with(int status) {
  return {
      fmt::format("the program ends with status {}", status), [status](const Observation& seen) {
        // A wait of zero only asks whether the process has ended and returns at once, so the
        // polling loop and its bound stay in charge.
        const std::optional<int> ended = seen.window.process().wait_exit(Clock::duration::zero());
        if (!ended) return unmet("still running");
        // Must precede WEXITSTATUS, which has a meaning only for a process that ended by itself
        // and was not killed by a signal.
        if (WIFSIGNALED(*ended)) return unmet(fmt::format("ended by signal {}", WTERMSIG(*ended)));
        const int code = WEXITSTATUS(*ended);
        return Verdict{code == status, fmt::format("ended with status {}", code)};
      }};
}

// The stored text is compared as a string, so the order of the fields and the missing spaces
// matter. The doubled braces are how fmt writes a single brace.
Expectation preferences_saved(const std::string& appearance) {
  const std::string expected =
      fmt::format(R"({{"version":1,"appearance":"{}","language":"en"}})", appearance);
  return {"the store holds " + expected, [expected](const Observation& seen) {
            const std::filesystem::path file =
                seen.window.config_folder() / "Veltrane" / ui::KeyValueStore::kFileName;
            // Checked on its own so that a store not yet written is reported as such and the next
            // poll looks again.
            if (!std::filesystem::exists(file)) return unmet("no " + file.string());
            const ui::KeyValueStore store = ui::KeyValueStore::open_file(file);
            const std::optional<std::string> saved = store.get(app::kPreferencesKey);
            // Comparing an empty optional with a string gives false, so a store without this key
            // is simply unmet.
            return Verdict{saved == expected, "it holds " + saved.value_or("no preferences")};
          }};
}

// ---- a case -------------------------------------------------------------------------

CaseReport run_window_case(ProgramKind kind, const ProgramPaths& programs,
                           const std::vector<Step>& steps, const std::filesystem::path& folder,
                           const std::function<void(const std::filesystem::path&)>& prepare,
                           std::vector<std::string> arguments,
                           std::vector<std::string> environment) {
  CaseReport report;
  // Adds the present descendants of the test's own process to the report, once per pid. It is
  // called at several points because a short-lived process, such as a dialog, may be gone by the
  // end of the case.
  auto note_processes = [&report] {
    for (ProcessEntry& process : descendant_processes(::getpid())) {
      const bool known =
          std::any_of(report.processes.begin(), report.processes.end(),
                      [&](const ProcessEntry& seen) { return seen.pid == process.pid; });
      if (!known) report.processes.push_back(std::move(process));
    }
  };
  RealWindowOptions options;
  options.program = kind == ProgramKind::Probe ? programs.probe : programs.product;
  // Without a dump, as with the product, the expectations that need one stay unmet, so such a case
  // has to be built from those that read pictures or processes.
  options.frame_dump = kind == ProgramKind::Probe;
  options.folder = folder;
  options.prepare = prepare;
  options.arguments = std::move(arguments);
  options.environment = std::move(environment);
  auto started = RealWindow::start(options);
  if (!started) {
    report.failure = started.error();
    return report;
  }
  // A reference into `started`, which owns the window and has to stay in scope until the function
  // returns.
  RealWindow& window = **started;
  note_processes();
  // The pointer rests at the window's bottom-left corner, on the status
  // line, as a user's would before acting: at the screen's middle it would
  // lie over the graph and show its hover help in the first picture.
  window.move_pointer(4.0f, static_cast<float>(window.window().rect.height() - 4));
  // Turns a dump that cannot be read into an empty optional: during polling this is no error, just
  // something the expectations report as not seen.
  auto optional_dump = [&window]() -> std::optional<FrameDump> {
    auto dump = window.dump();
    if (!dump) return std::nullopt;
    return std::move(*dump);
  };
  auto first = window.settle();
  if (!first) {
    report.failure = first.error();
    return report;
  }
  // Taken once and kept for the whole case, so a comparison with the start means the state before
  // the first step, however many steps have run.
  const Image start = std::move(*first);
  const std::optional<FrameDump> start_dump = optional_dump();

  for (std::size_t index = 0; index < steps.size(); ++index) {
    const Step& step = steps[index];
    const std::string label = fmt::format("step {} ({})", index + 1, step.what);
    // A prepare action puts the scene in place, for instance the pointer on a widget; if it fails
    // the case ends, as the act would hit the wrong thing.
    if (step.prepare) {
      if (auto prepared = step.prepare(window); !prepared) {
        report.failure = label + ": " + prepared.error();
        return report;
      }
    }
    // Settling after the preparation and before the before picture keeps late drawing, from the
    // preparation or the step before, from being put down to this step's act.
    auto settled = window.settle();
    if (!settled) {
      report.failure = label + ": " + settled.error();
      return report;
    }
    const Image before = std::move(*settled);
    const std::optional<FrameDump> before_dump = optional_dump();
    if (auto acted = step.act(window); !acted) {
      report.failure = label + ": " + acted.error();
      return report;
    }
    // Taken when the act has returned, so its own duration is not part of the latency: a drag's
    // pauses of six times 40 ms and 80 ms cost the program nothing. The expectations that keep
    // state also use this value to recognise a new step.
    const Clock::time_point input = Clock::now();
    RunQueueWait cpu_wait;
    // A first sample before the polling starts; the loop samples again on each round to keep up
    // with the time the program spends waiting for a CPU.
    cpu_wait.sample(window.process().pid());
    for (;;) {
      cpu_wait.sample(window.process().pid());
      // Read before the capture and the dump, so the time these take is not added to the latency.
      const Clock::time_point taken = Clock::now();
      // A failed capture becomes an empty picture and not an error, because after SIGTERM there is
      // no window left and exited_with must still be asked.
      Image now = window.capture().value_or(Image{});
      const std::optional<FrameDump> now_dump = optional_dump();
      const Observation seen{window,      start,    before, now,  start_dump,
                             before_dump, now_dump, input,  taken};
      std::string unmet_text;
      // All expectations are asked in each round, even after one is unmet: they must hold in the
      // same observation, those that keep state need each poll, and the failure text should list
      // all that is missing.
      for (const Expectation& expectation : step.expect) {
        const Verdict verdict = expectation.check(seen);
        // Ends the whole case at once, before the verdict's `met` is looked at and whatever the
        // other expectations say.
        if (!verdict.skip.empty()) {
          note_processes();
          report.skipped = label + ": " + verdict.skip;
          return report;
        }
        if (!verdict.met)
          unmet_text += "\n  not seen: " + expectation.what + " (" + verdict.seen + ")";
      }
      // Empty when all are met, and also when the step has no expectations; such a step is done
      // after its first round.
      if (unmet_text.empty()) {
        const StepTiming timing{step.what, taken - input, cpu_wait.total(), step.prompt};
        report.timings.push_back(timing);
        note_processes();
        // Later than promised by no more than the wait for a CPU: the
        // program would have kept it on a machine of its own.
        if (step.promise && timing.latency > *step.promise) {
          const auto ms = [](Clock::duration d) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
          };
          const std::string late = fmt::format(
              "{}: met after {} ms, later than the {} ms promised, while the "
              "program waited {} ms for a CPU",
              label, ms(timing.latency), ms(*step.promise), ms(timing.cpu_wait));
          // The time spent waiting for a CPU is taken off first. With 2000 ms promised and 2600 ms
          // needed, a wait of 400 ms leaves 2200 and fails, while a wait of 700 ms leaves 1900 and
          // only notes a skip.
          if (timing.latency - timing.cpu_wait > *step.promise) {
            report.failure = late;
            return report;
          }
          // The case goes on after this note, so a later step can still fail it; the first late
          // step is the one that stays named.
          if (report.skipped.empty()) report.skipped = late + " (a loaded machine)";
        }
        break;
      }
      // The bound counts the time the program could run: a loaded machine
      // that kept it (or the dialog it started) waiting for a CPU only
      // moves the bound on, while a program that draws nothing, blocked or
      // busy, still misses it.
      if (Clock::now() - input > step.bound + cpu_wait.total()) {
        // The program's descendants are sampled only when the bound seems to have passed, and the
        // test below is then made anew with their waiting included. With a bound of 5 s and 1.2 s
        // of waiting, the step is given up after 6.2 s.
        for (const ProcessEntry& child : descendant_processes(window.process().pid())) {
          cpu_wait.sample(child.pid);
        }
      }
      if (Clock::now() - input > step.bound + cpu_wait.total()) {
        const auto ms = [](Clock::duration d) {
          return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        };
        note_processes();
        report.failure = fmt::format(
            "{}: after {} ms with no further input (the program waited {} ms for a "
            "CPU):{}",
            label, ms(Clock::now() - input), ms(cpu_wait.total()), unmet_text);
        // Numbered from 1 like the label, so the pictures of the third step begin with "step3-".
        const std::string prefix = fmt::format("step{}-", index + 1);
        (void)write_png(start, folder / (prefix + "start.png"));
        (void)write_png(before, folder / (prefix + "before.png"));
        // The latest capture may have failed, and an empty picture is not written. The results of
        // the writes are ignored, since the case has already failed and its message matters more.
        if (!now.empty()) (void)write_png(now, folder / (prefix + "seen.png"));
        report.failure += "\n  screenshots and the program's output: " + folder.string();
        return report;
      }
      // Spaces the polls without taking a whole CPU from the program under test.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // An empty `failure` means that all steps were met; `skipped` may still hold the note of a step
  // that was late on a loaded machine.
  return report;
}

}  // namespace veltrane::test::real_window
