// The editor inside Ardour's own GUI: Debian's Ardour runs under the test
// program's virtual X server on its Dummy engine with a saved session; a
// double-click on the instrument in the mixer strip (real X input) opens
// its plug-in window, which must hold our child window showing the editor;
// closed and opened again, it shows it again. With a held note sounding,
// its Live signals window shows the note's values moving, and an added
// Echo's page fits the window.
#include "tests/plugin/ardour_gui.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sanitizers.hpp"
#include "tests/support/vst3_host/ardour/ardour_scanner.hpp"
#include "tests/vst3/x11/virtual_display.hpp"

namespace veltrane::test::vst3_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where the plug-in window goes, so the processor box stays visible.
constexpr int kWindowX = 560;
constexpr int kWindowY = 200;

// For a person to look at: VT_VIEW_SCREENSHOT names a PPM file prefix.
void save_picture(const ArdourScreen& screen, xcb_window_t window, std::uint16_t width,
                  std::uint16_t height, const std::string& suffix) {
  const char* path = std::getenv("VT_VIEW_SCREENSHOT");
  if (path == nullptr) return;
  const std::vector<std::uint32_t> pixels = screen.pixels(window, width, height);
  if (pixels.empty()) return;
  if (FILE* out = std::fopen((std::string(path) + suffix).c_str(), "wb")) {
    std::fprintf(out, "P6\n%u %u\n255\n", unsigned{width}, unsigned{height});
    for (const std::uint32_t pixel : pixels) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                    static_cast<unsigned char>(pixel >> 8),
                                    static_cast<unsigned char>(pixel)};
      std::fwrite(rgb, 1, 3, out);
    }
    std::fclose(out);
  }
}

// The plug-in window's state: shown, with our child at the editor's size
// showing more than one colour.
struct Shown {
  xcb_window_t window = 0;
  xcb_window_t child = 0;
  std::size_t colours = 0;
};

std::optional<Shown> shown_editor(const ArdourScreen& screen) {
  const std::optional<xcb_window_t> window = screen.top_level("Veltrane: ");
  if (!window || !screen.viewable(*window)) return std::nullopt;
  const std::optional<xcb_window_t> child = screen.foreign_descendant(*window, *window);
  if (!child || !screen.viewable(*child)) return std::nullopt;
  const auto size = screen.size(*child);
  if (!size || size->first != 1024 || size->second != 720) return std::nullopt;
  std::set<std::uint32_t> colours;
  for (const std::uint32_t pixel : screen.pixels(*child, 1024, 720))
    colours.insert(pixel & 0xffffff);
  return Shown{*window, *child, colours.size()};
}

TEST(ArdourGui, TheEditorOpensInArdoursPluginWindowClosesAndReopens) {
#ifdef VT_TEST_SANITIZED
  GTEST_SKIP() << "sanitizer build: Ardour cannot load an instrumented module";
#endif
  if (test::virtual_display().empty()) GTEST_SKIP() << "Xvfb could not start";
  if (std::system("command -v ardour > /dev/null 2>&1") != 0 ||
      std::system("command -v xdotool > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Ardour's GUI or xdotool is missing (scripts/setup installs them)";
  }
  auto workspace = ArdourWorkspace::make(VT_VST3_BUNDLE);
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  const fs::path session = workspace->root() / "session";
  ASSERT_NO_FATAL_FAILURE(make_ardour_gui_session(
      *workspace, fs::path(VT_ARDOUR_FIXTURES) / "gui_session.lua", session));
  write_ardour_gui_config(*workspace);

  ArdourScreen screen;
  ASSERT_TRUE(screen.usable());
  ArdourGui ardour(*workspace, session / "gui-check.ardour");
  ASSERT_TRUE(ardour.started());
  // Ardour's main window, its engine running (no Audio/MIDI dialog).
  wait_for_ardour_session_window(screen, *workspace, "gui-check");
  if (IsSkipped() || HasFatalFailure()) return;

  // Opened by a double-click in the mixer strip.
  const xcb_window_t main = *screen.top_level("gui-check");
  const auto open = [&]() -> std::optional<Shown> {
    std::optional<Shown> shown;
    open_editor_from_mixer(screen, main,
                           [&] { return (shown = shown_editor(screen)).has_value(); });
    return shown;
  };
  std::optional<Shown> first = open();
  if (!first) save_picture(screen, screen.root(), 1600, 1000, "-ardour-failed.ppm");
  ASSERT_TRUE(first.has_value()) << "no plug-in window with our child; ardour running "
                                 << ardour.running();
  // The editor draws its frames: more than a handful of colours.
  EXPECT_TRUE(ardour_poll_until(
      [&] {
        first = shown_editor(screen);
        return first && first->colours > 16;
      },
      30s))
      << "our child shows " << (first ? first->colours : 0) << " colours";
  save_picture(screen, first->child, 1024, 720, "-ardour-editor.ppm");
  save_picture(screen, screen.root(), 1600, 1000, "-ardour-screen.ppm");

  // Closed by the same double-click (the window moved aside so the strip
  // shows), then opened again.
  ASSERT_EQ(test::run_tool({"xdotool", "windowmove", std::to_string(first->window),
                            std::to_string(kWindowX), std::to_string(kWindowY)})
                .status,
            0);
  std::this_thread::sleep_for(500ms);
  bool closed = false;
  for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
    ardour_double_click_processor();
    closed = ardour_poll_until(
        [&] {
          const auto window = screen.top_level("Veltrane: ");
          return !window || !screen.viewable(*window);
        },
        30s);
  }
  ASSERT_TRUE(closed) << "the plug-in window did not close";
  const std::optional<Shown> again = open();
  ASSERT_TRUE(again.has_value()) << "the editor did not come back";
  std::optional<Shown> drawn = again;
  EXPECT_TRUE(ardour_poll_until(
      [&] {
        drawn = shown_editor(screen);
        return drawn && drawn->colours > 16;
      },
      30s));
  EXPECT_TRUE(ardour.running()) << "Ardour kept running";
}

// The pixels of a rectangle of the child's 1024-wide frame.
std::vector<std::uint32_t> region(const std::vector<std::uint32_t>& pixels, int left, int top,
                                  int right, int bottom) {
  std::vector<std::uint32_t> out;
  if (pixels.size() < 1024u * 720u) return out;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) out.push_back(pixels[y * 1024 + x] & 0xffffff);
  }
  return out;
}

// A left click at a point of the child window (real X input).
void click_in(const ArdourScreen& screen, xcb_window_t child, int x, int y) {
  const auto origin = screen.origin(child);
  ASSERT_TRUE(origin.has_value());
  ASSERT_EQ(run_tool({"xdotool", "mousemove", std::to_string(origin->first + x),
                      std::to_string(origin->second + y), "click", "1"})
                .status,
            0);
}

TEST(ArdourGui, LiveSignalsShowAHeldNotesValuesMoving) {
#ifdef VT_TEST_SANITIZED
  GTEST_SKIP() << "sanitizer build: Ardour cannot load an instrumented module";
#endif
  if (test::virtual_display().empty()) GTEST_SKIP() << "Xvfb could not start";
  if (std::system("command -v ardour > /dev/null 2>&1") != 0 ||
      std::system("command -v xdotool > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Ardour's GUI or xdotool is missing (scripts/setup installs them)";
  }
  auto workspace = ArdourWorkspace::make(VT_VST3_BUNDLE);
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  const fs::path fixtures = VT_ARDOUR_FIXTURES;
  fs::copy_file(fixtures / "veltrane_held_note.lua",
                workspace->scripts_folder() / "veltrane_held_note.lua");
  const fs::path session = workspace->root() / "session";
  ASSERT_NO_FATAL_FAILURE(
      make_ardour_gui_session(*workspace, fixtures / "gui_note_session.lua", session));
  write_ardour_gui_config(*workspace);

  ArdourScreen screen;
  ASSERT_TRUE(screen.usable());
  ArdourGui ardour(*workspace, session / "gui-check.ardour");
  ASSERT_TRUE(ardour.started());
  wait_for_ardour_session_window(screen, *workspace, "gui-check");
  if (IsSkipped() || HasFatalFailure()) return;

  // The instrument is the second entry, after the held-note script.
  const xcb_window_t main = *screen.top_level("gui-check");
  std::optional<Shown> shown;
  open_editor_from_mixer(
      screen, main, [&] { return (shown = shown_editor(screen)).has_value(); }, 1);
  if (!shown) save_picture(screen, screen.root(), 1600, 1000, "-ardour-failed.ppm");
  ASSERT_TRUE(shown.has_value()) << "no plug-in window with our child";
  ASSERT_TRUE(ardour_poll_until(
      [&] {
        shown = shown_editor(screen);
        return shown && shown->colours > 16;
      },
      30s));
  // Design › Live signals, at the editor's default size. The window's
  // values sit below its controls, where the circuit's empty background
  // was: they show, and move while the note sounds.
  const xcb_window_t child = shown->child;
  const auto values = [&] { return region(screen.pixels(child, 1024, 720), 180, 370, 508, 490); };
  const std::vector<std::uint32_t> closed = values();
  ASSERT_NO_FATAL_FAILURE(click_in(screen, child, 195, 22));
  std::this_thread::sleep_for(1s);
  ASSERT_NO_FATAL_FAILURE(click_in(screen, child, 284, 55));
  std::vector<std::uint32_t> first;
  EXPECT_TRUE(ardour_poll_until(
      [&] {
        first = values();
        return !first.empty() && first != closed;
      },
      20s))
      << "the Live signals window did not open over the circuit";
  save_picture(screen, child, 1024, 720, "-ardour-signals.ppm");
  EXPECT_TRUE(ardour_poll_until([&] { return values() != first; }, 20s))
      << "the Live signals pane shows no moving values while the note holds";

  // An Echo added from the strip and selected there: its page's last row,
  // the Width field and its Reset button, is drawn inside the window where
  // the inspector column was empty before.
  const auto colours_at = [&](int left, int top, int right, int bottom) {
    const std::vector<std::uint32_t> pixels =
        region(screen.pixels(child, 1024, 720), left, top, right, bottom);
    return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size();
  };
  constexpr int kWidthRow[] = {848, 585, 1009, 609};
  ASSERT_NO_FATAL_FAILURE(click_in(screen, child, 516, 76));  // Live signals' close
  std::this_thread::sleep_for(1s);
  const std::size_t empty = colours_at(kWidthRow[0], kWidthRow[1], kWidthRow[2], kWidthRow[3]);
  ASSERT_NO_FATAL_FAILURE(click_in(screen, child, 276, 610));  // Add effect
  std::this_thread::sleep_for(1s);
  ASSERT_NO_FATAL_FAILURE(click_in(screen, child, 344, 364));  // Echo
  std::this_thread::sleep_for(2s);
  ASSERT_NO_FATAL_FAILURE(click_in(screen, child, 218, 658));  // the Echo in the strip
  EXPECT_TRUE(ardour_poll_until(
      [&] {
        return colours_at(kWidthRow[0], kWidthRow[1], kWidthRow[2], kWidthRow[3]) > empty + 2;
      },
      20s))
      << "the Echo page's last row is not drawn inside the window";
  save_picture(screen, child, 1024, 720, "-ardour-echo.ppm");
  EXPECT_TRUE(ardour.running());
}

// Ardour sizes the window it embeds itself, to its own widget, and calls
// onSize with that size. Within the editor's bounds the editor is laid out
// at that size; below them it is laid out at its minimum (640 × 400), which
// Ardour's smaller window clips, not the default frame cropped; back at a
// size within bounds it follows again.
TEST(ArdourGui, TheEditorFollowsResizesOfArdoursPluginWindow) {
#ifdef VT_TEST_SANITIZED
  GTEST_SKIP() << "sanitizer build: Ardour cannot load an instrumented module";
#endif
  if (test::virtual_display().empty()) GTEST_SKIP() << "Xvfb could not start";
  if (std::system("command -v ardour > /dev/null 2>&1") != 0 ||
      std::system("command -v xdotool > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Ardour's GUI or xdotool is missing (scripts/setup installs them)";
  }
  auto workspace = ArdourWorkspace::make(VT_VST3_BUNDLE);
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  const fs::path session = workspace->root() / "session";
  ASSERT_NO_FATAL_FAILURE(make_ardour_gui_session(
      *workspace, fs::path(VT_ARDOUR_FIXTURES) / "gui_session.lua", session));
  write_ardour_gui_config(*workspace);
  ArdourScreen screen;
  ASSERT_TRUE(screen.usable());
  ArdourGui ardour(*workspace, session / "gui-check.ardour");
  ASSERT_TRUE(ardour.started());
  wait_for_ardour_session_window(screen, *workspace, "gui-check");
  if (IsSkipped() || HasFatalFailure()) return;
  const xcb_window_t main = *screen.top_level("gui-check");
  std::optional<Shown> shown;
  open_editor_from_mixer(screen, main, [&] { return (shown = shown_editor(screen)).has_value(); });
  ASSERT_TRUE(shown.has_value()) << "no plug-in window with our child";
  ASSERT_TRUE(ardour_poll_until(
      [&] {
        shown = shown_editor(screen);
        return shown && shown->colours > 16;
      },
      30s));
  const xcb_window_t window = shown->window;
  const xcb_window_t child = shown->child;
  // The default frame's top-left corner once settled (the same twice in a
  // row), as a cropped default frame would show it in a small window.
  std::vector<std::uint32_t> corner;
  std::vector<std::uint32_t> previous;
  ASSERT_TRUE(ardour_poll_until(
      [&] {
        previous = std::exchange(corner, screen.pixels(child, 500, 266));
        return !corner.empty() && corner == previous;
      },
      20s));

  struct Case {
    int width, height;          // Ardour's window
    std::pair<int, int> child;  // our window in it
    bool minimum;               // laid out at the minimum
  };
  // Ardour's window adds 34 rows of its own above ours.
  const Case cases[] = {
      {600, 380, {600, 346}, true},    {500, 300, {500, 266}, true},
      {640, 434, {640, 400}, false},   {1400, 900, {1400, 866}, false},
      {1024, 754, {1024, 720}, false},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.width) + " × " + std::to_string(c.height);
    ASSERT_EQ(run_tool({"xdotool", "windowsize", std::to_string(window), std::to_string(c.width),
                        std::to_string(c.height)})
                  .status,
              0);
    const auto sized = [&] {
      const auto size = screen.size(child);
      return size && size->first == c.child.first && size->second == c.child.second;
    };
    EXPECT_TRUE(ardour_poll_until(sized, 20s)) << what << ": our window follows Ardour's";
    // Drawn and settled: the same picture twice in a row, half a second apart.
    std::vector<std::uint32_t> last;
    std::vector<std::uint32_t> now;
    const auto w = static_cast<std::uint16_t>(std::min(c.child.first, 1400));
    const auto h = static_cast<std::uint16_t>(std::min(c.child.second, 866));
    EXPECT_TRUE(ardour_poll_until(
        [&] {
          last = std::exchange(now, screen.pixels(child, w, h));
          std::set<std::uint32_t> colours;
          for (const std::uint32_t pixel : now) colours.insert(pixel & 0xffffff);
          return colours.size() > 16 && now == last;
        },
        20s))
        << what << ": the editor draws a settled frame";
    save_picture(screen, child, w, h, "-ardour-resize-" + std::to_string(c.width) + ".ppm");
    if (c.minimum) {
      EXPECT_TRUE(screen.pixels(child, 500, 266) != corner)
          << what << ": laid out at the minimum, not the default frame cropped";
    }
  }
  // Back at the default size: the default frame again.
  EXPECT_TRUE(ardour_poll_until([&] { return screen.pixels(child, 500, 266) == corner; }, 20s))
      << "the default size shows the default frame again";
  EXPECT_TRUE(ardour.running());
}

}  // namespace
}  // namespace veltrane::test::vst3_host
