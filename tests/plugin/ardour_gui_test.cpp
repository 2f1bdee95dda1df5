// The editor inside Ardour's own GUI: Debian's Ardour runs under the test
// program's virtual X server on its Dummy engine with a saved session; a
// double-click on the instrument in the mixer strip (real X input) opens
// its plug-in window, which must hold our child window showing the editor;
// closed and opened again, it shows it again. With a held note sounding,
// its Live signals window shows the note's values moving, and an added
// Echo's page fits the window.
#include "tests/plugin/ardour_gui.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
#include <utility>
#include <vector>

#include "app/plugin/controller/editor_owner.hpp"
#include "app/plugin/editor/coordinator.hpp"
#include "app/plugin/view/editor_view.hpp"
#include "app/plugin/view/view_object.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "platform/vst3/x11/native_child.hpp"
#include "tests/plugin/editor/editor_session_fixture.hpp"
#include "tests/support/sanitizers.hpp"
#include "tests/support/vst3_host/ardour/ardour_scanner.hpp"
#include "tests/vst3/x11/virtual_display.hpp"

namespace veltrane::plugin::view {
namespace {

using namespace std::chrono_literals;

// Where the Live signals and Echo steps find the editor's widgets: the
// Design menu and its Live signals entry, the window's frame, its control
// row and its close button, the strip's Add effect and its Echo entry, the
// added Echo in the strip, and its page's Width field and Reset button.
struct SignalsLayout {
  NamedRect design;
  NamedRect signals_open;
  NamedRect panel;
  NamedRect controls;
  NamedRect close;
  NamedRect add;
  NamedRect echo_entry;
  NamedRect echo_slot;
  NamedRect width;
  NamedRect width_reset;
};

// Ardour's GUI checks. The editor a session's instance shows in Ardour
// draws the same layout as the editor of a new instance at the same size in
// the test host's window, where each widget's place is learnt from the
// editor itself before Ardour starts.
class ArdourGuiFixture : public editor_test::EditorHostFixture {
 protected:
  void SetUp() override {
#ifdef VT_TEST_SANITIZED
    GTEST_SKIP() << "sanitizer build: Ardour cannot load an instrumented module";
#endif
    if (test::virtual_display().empty()) GTEST_SKIP() << "Xvfb could not start";
    if (std::system("command -v ardour > /dev/null 2>&1") != 0 ||
        std::system("command -v xdotool > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "Ardour's GUI or xdotool is missing (scripts/setup installs them)";
    }
    setenv("DISPLAY", test::virtual_display().c_str(), 1);
    EditorHostFixture::SetUp();
  }

  // The editor of a new instance in the test host's window at the origin,
  // driven by `steps` with real X input and removed again afterwards; the
  // instance is made anew for the next learner, so each sees the editor as
  // a new instance shows it.
  void learn_with_editor(const std::function<void(EditorView&)>& steps) {
    host().set_clock([this] { return now_; });
    auto handler = test::vst3_host::make_ref<test::vst3_host::ComponentHandler>();
    EXPECT_EQ(controller_->setComponentHandler(handler.get()), vst3::kResultOk);
    std::optional<test::HostWindow> window;
    window.emplace(1024, 720);
    vst3::IPlugView* plug_view = controller_->createView("editor");
    ASSERT_NE(plug_view, nullptr);
    EditorView& view = *static_cast<EditorViewObject*>(plug_view)->view();
    view_ = &view;
    handler_ = handler.get();
    const auto attach = [&] {
      EXPECT_EQ(plug_view->setFrame(handler.get()), vst3::kResultOk);
      const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->window()));
      ASSERT_EQ(plug_view->attached(parent, "X11EmbedWindowID"), vst3::kResultOk);
      ASSERT_TRUE(frames_until([&] { return coordinator().session.has_value(); }, 400));
      steps(view);
      // Away from where Ardour's windows come.
      (void)test::run_tool({"xdotool", "mousemove", "1590", "990"});
    };
    attach();
    plug_view->removed();
    plug_view->setFrame(nullptr);
    plug_view->release();
    window.reset();
    view_ = nullptr;
    handler_ = nullptr;
    EditorHostFixture::TearDown();
    controller_ = nullptr;
    processor_ = nullptr;
    EditorHostFixture::SetUp();
  }
  bool frames_until(const std::function<bool()>& done, int frames) {
    for (int i = 0; i < frames; ++i) {
      if (done()) return true;
      now_ += 30ms;
      if (x11::NativeChild* child = view_->child_for_tests()) child->wait_for_server();
      handler_->run_loop().advance(30ms);
    }
    return done();
  }
  // Shown and settled: found, then at the same place for ten frames.
  std::optional<NamedRect> widget(const std::string& name) {
    if (!frames_until([&] { return view_->named_widget(name).has_value(); }, 100)) {
      ADD_FAILURE() << "the editor shows no " << name << "; status " << view_->status_for_tests();
      return std::nullopt;
    }
    std::optional<NamedRect> last = view_->named_widget(name);
    int same = 0;
    frames_until(
        [&] {
          const std::optional<NamedRect> now = view_->named_widget(name);
          same = now && last && now->left == last->left && now->top == last->top &&
                         now->right == last->right && now->bottom == last->bottom
                     ? same + 1
                     : 0;
          last = now;
          return same >= 10;
        },
        100);
    return last;
  }
  void click(const NamedRect& rect) {
    const int x = static_cast<int>((rect.left + rect.right) / 2);
    const int y = static_cast<int>((rect.top + rect.bottom) / 2);
    EXPECT_EQ(test::run_tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}).status,
              0);
    frames_until([] { return false; }, 3);
    EXPECT_EQ(test::run_tool({"xdotool", "click", "1"}).status, 0);
    frames_until([] { return false; }, 10);
  }

  // The Live signals and Echo steps, each learnt on a new instance's editor
  // as Ardour's shows it at that step: Design › Live signals and its close;
  // Add effect, its Echo entry, the Echo in the strip and its page's Width
  // row. (A new instance in the test host processes no audio, so it never
  // confirms the end of the window's observation; the strip's steps are
  // learnt on an instance that never opened the window.)
  std::optional<SignalsLayout> learn_signals_layout() {
    SignalsLayout found;
    bool signals = false;
    learn_with_editor([&](EditorView& view) {
      const auto design = widget("workbench-menu-design");
      ASSERT_TRUE(design.has_value());
      found.design = *design;
      click(found.design);
      const auto open = widget("signals-open");
      ASSERT_TRUE(open.has_value());
      found.signals_open = *open;
      click(found.signals_open);
      ASSERT_TRUE(frames_until([&] { return view.signals_open_for_tests(); }, 40));
      const auto panel = widget("signals-panel");
      const auto controls = widget("signals-close");
      const auto close = widget("live-signals-close");
      ASSERT_TRUE(panel && controls && close);
      found.panel = *panel;
      found.controls = *controls;
      found.close = *close;
      click(found.close);
      ASSERT_TRUE(frames_until([&] { return !view.signals_open_for_tests(); }, 40));
      signals = true;
    });
    if (!signals) return std::nullopt;
    bool effects = false;
    learn_with_editor([&](EditorView&) {
      std::uint32_t echo = 0;
      for (const auto& node : coordinator().session->sound.current.effects()->nodes) {
        echo = std::max(echo, node.id + 1);
      }
      const auto add = widget("effect-add");
      ASSERT_TRUE(add.has_value());
      found.add = *add;
      click(found.add);
      std::string echo_key;
      for (const auto& entry : sound::effect_kind_catalogue()) {
        if (entry.kind.id() == fx::EffectKindId::Echo) echo_key = std::string(entry.key);
      }
      const auto entry = widget("effect-context-add:" + echo_key);
      ASSERT_TRUE(entry.has_value());
      found.echo_entry = *entry;
      click(found.echo_entry);
      const auto slot = widget(fmt::format("effect-preview-node:{}", echo));
      ASSERT_TRUE(slot.has_value());
      found.echo_slot = *slot;
      click(found.echo_slot);
      const auto width = widget(fmt::format("effect-param:{}:Width", echo));
      const auto reset = widget(fmt::format("effect-reset:{}:Width", echo));
      ASSERT_TRUE(width && reset);
      found.width = *width;
      found.width_reset = *reset;
      effects = true;
    });
    if (!effects) return std::nullopt;
    return found;
  }

  ControllerEditorHost& host() { return *core().editor; }
  EditorCoordinator& coordinator() { return *host().editor_owner().owner; }

  Instant now_ = Instant{} + 100s;
  EditorView* view_ = nullptr;
  test::vst3_host::ComponentHandler* handler_ = nullptr;
};

}  // namespace
}  // namespace veltrane::plugin::view

namespace veltrane::test::vst3_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plugin::view::NamedRect;
using ArdourGui = plugin::view::ArdourGuiFixture;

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

TEST_F(ArdourGui, TheEditorOpensInArdoursPluginWindowClosesAndReopens) {
  auto workspace = ArdourWorkspace::make(VT_VST3_BUNDLE);
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  const fs::path session = workspace->root() / "session";
  ASSERT_NO_FATAL_FAILURE(make_ardour_gui_session(
      *workspace, fs::path(VT_ARDOUR_FIXTURES) / "gui_session.lua", session));
  write_ardour_gui_config(*workspace);

  ArdourScreen screen;
  ASSERT_TRUE(screen.usable());
  test::ArdourGui ardour(*workspace, session / "gui-check.ardour");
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
  ASSERT_TRUE(ardour_poll_until(
      [&] {
        return screen.origin(first->window) == std::pair{kWindowX, kWindowY};
      },
      60s))
      << "the plug-in window did not move aside";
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
std::vector<std::uint32_t> region(const std::vector<std::uint32_t>& pixels, const NamedRect& rect) {
  std::vector<std::uint32_t> out;
  if (pixels.size() < 1024u * 720u) return out;
  const int left = std::max(0, static_cast<int>(rect.left));
  const int top = std::max(0, static_cast<int>(rect.top));
  const int right = std::min(1024, static_cast<int>(rect.right));
  const int bottom = std::min(720, static_cast<int>(rect.bottom));
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) out.push_back(pixels[y * 1024 + x] & 0xffffff);
  }
  return out;
}

// A left click in the middle of a widget of the child window (real X input).
void click_in(const ArdourScreen& screen, xcb_window_t child, const NamedRect& rect) {
  const auto origin = screen.origin(child);
  ASSERT_TRUE(origin.has_value());
  const int x = origin->first + static_cast<int>((rect.left + rect.right) / 2);
  const int y = origin->second + static_cast<int>((rect.top + rect.bottom) / 2);
  ASSERT_EQ(
      run_tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}).status,
      0);
}

// The pointer moved to the middle of a widget of the child window.
void point_at(const ArdourScreen& screen, xcb_window_t child, const NamedRect& rect) {
  const auto origin = screen.origin(child);
  ASSERT_TRUE(origin.has_value());
  const int x = origin->first + static_cast<int>((rect.left + rect.right) / 2);
  const int y = origin->second + static_cast<int>((rect.top + rect.bottom) / 2);
  ASSERT_EQ(
      run_tool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}).status, 0);
}

TEST_F(ArdourGui, LiveSignalsShowAHeldNotesValuesMoving) {
  const std::optional<plugin::view::SignalsLayout> layout = learn_signals_layout();
  if (HasFatalFailure() || HasFailure()) return;
  ASSERT_TRUE(layout.has_value());
  // The window's values sit below its control row, inside its frame; the
  // Echo page's last row is its Width field and that field's Reset button.
  const NamedRect values_rect{layout->panel.left + 10.0f, layout->controls.bottom,
                              layout->panel.right - 10.0f, layout->panel.bottom - 8.0f};
  const NamedRect width_row{std::min(layout->width.left, layout->width_reset.left),
                            std::min(layout->width.top, layout->width_reset.top),
                            std::max(layout->width.right, layout->width_reset.right),
                            std::max(layout->width.bottom, layout->width_reset.bottom)};
  ASSERT_LT(values_rect.top + 20.0f, values_rect.bottom) << "no room below the control row";
  ASSERT_TRUE(width_row.right <= 1024.0f && width_row.bottom <= 720.0f)
      << "the Echo page's last row is outside the window in the test host";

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
  test::ArdourGui ardour(*workspace, session / "gui-check.ardour");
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
  const xcb_window_t child = shown->child;
  const auto area = [&](const NamedRect& rect) {
    return region(screen.pixels(child, 1024, 720), rect);
  };
  // Each click waits for what it opens or closes, where the editor draws it,
  // however long a loaded machine takes.
  const auto changes = [&](const NamedRect& rect, const std::vector<std::uint32_t>& before) {
    return ardour_wait_for_settled_change([&] { return area(rect); }, before, 60s);
  };
  // Design › Live signals, at the editor's default size. The window's
  // values show where the circuit's empty background was, and move while
  // the note sounds.
  const auto values = [&] { return area(values_rect); };
  const std::vector<std::uint32_t> closed = values();
  const std::vector<std::uint32_t> add_idle = area(layout->add);
  std::vector<std::uint32_t> before = area(layout->signals_open);
  ASSERT_NO_FATAL_FAILURE(click_in(screen, child, layout->design));
  ASSERT_TRUE(changes(layout->signals_open, before)) << "the Design menu did not open";
  ASSERT_NO_FATAL_FAILURE(click_in(screen, child, layout->signals_open));
  std::vector<std::uint32_t> first;
  EXPECT_TRUE(ardour_poll_until(
      [&] {
        first = values();
        return !first.empty() && first != closed;
      },
      60s))
      << "the Live signals window did not open over the circuit";
  save_picture(screen, child, 1024, 720, "-ardour-signals.ppm");
  EXPECT_TRUE(ardour_poll_until([&] { return values() != first; }, 60s))
      << "the Live signals pane shows no moving values while the note holds";

  // An Echo added from the strip and selected there: its page's last row,
  // the Width field and its Reset button, is drawn inside the window where
  // the inspector column was empty before.
  const auto colours_at = [&](const NamedRect& rect) {
    const std::vector<std::uint32_t> pixels = area(rect);
    return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size();
  };
  before = area(layout->close);
  ASSERT_NO_FATAL_FAILURE(click_in(screen, child, layout->close));
  ASSERT_TRUE(changes(layout->close, before)) << "the Live signals window did not close";
  // The strip takes edits again once the instance has ended the window's
  // observation: Add effect shows as it did before the window opened.
  const bool editable = ardour_poll_until([&] { return area(layout->add) == add_idle; }, 60s);
  if (!editable) save_picture(screen, child, 1024, 720, "-ardour-add-failed.ppm");
  ASSERT_TRUE(editable) << "Add effect did not show as before once the window closed";
  const std::size_t empty = colours_at(width_row);
  before = area(layout->echo_entry);
  ASSERT_NO_FATAL_FAILURE(click_in(screen, child, layout->add));
  const bool menu = changes(layout->echo_entry, before);
  if (!menu) save_picture(screen, child, 1024, 720, "-ardour-menu-failed.ppm");
  ASSERT_TRUE(menu) << "Add effect opened no menu";
  save_picture(screen, child, 1024, 720, "-ardour-palette.ppm");
  // The pointer on the Echo entry first: the entry lights up once the
  // editor has the menu where it shows it and the pointer over the entry.
  before = area(layout->echo_entry);
  ASSERT_NO_FATAL_FAILURE(point_at(screen, child, layout->echo_entry));
  ASSERT_TRUE(changes(layout->echo_entry, before)) << "the Echo entry did not light up";
  before = area(layout->echo_slot);
  ASSERT_NO_FATAL_FAILURE(click_in(screen, child, layout->echo_entry));
  const bool joined = changes(layout->echo_slot, before);
  if (!joined) save_picture(screen, child, 1024, 720, "-ardour-strip-failed.ppm");
  ASSERT_TRUE(joined) << "the Echo did not join the strip";
  ASSERT_NO_FATAL_FAILURE(click_in(screen, child, layout->echo_slot));
  const bool row = ardour_poll_until([&] { return colours_at(width_row) > empty + 2; }, 60s);
  if (!row) save_picture(screen, child, 1024, 720, "-ardour-echo-failed.ppm");
  EXPECT_TRUE(row) << "the Echo page's last row is not drawn inside the window at ("
                   << width_row.left << ", " << width_row.top << ")-(" << width_row.right << ", "
                   << width_row.bottom << ")";
  save_picture(screen, child, 1024, 720, "-ardour-echo.ppm");
  EXPECT_TRUE(ardour.running());
}

// Ardour sizes the window it embeds itself, to its own widget, and calls
// onSize with that size. Within the editor's bounds the editor is laid out
// at that size; below them it is laid out at its minimum (640 × 400), which
// Ardour's smaller window clips, not the default frame cropped; back at a
// size within bounds it follows again.
TEST_F(ArdourGui, TheEditorFollowsResizesOfArdoursPluginWindow) {
  auto workspace = ArdourWorkspace::make(VT_VST3_BUNDLE);
  ASSERT_TRUE(workspace.has_value()) << workspace.error();
  const fs::path session = workspace->root() / "session";
  ASSERT_NO_FATAL_FAILURE(make_ardour_gui_session(
      *workspace, fs::path(VT_ARDOUR_FIXTURES) / "gui_session.lua", session));
  write_ardour_gui_config(*workspace);
  ArdourScreen screen;
  ASSERT_TRUE(screen.usable());
  test::ArdourGui ardour(*workspace, session / "gui-check.ardour");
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
