// The editor inside Ardour's own GUI: Debian's Ardour runs under the test
// program's virtual X server on its Dummy engine with a saved session; a
// double-click on the instrument in the mixer strip (real X input) opens
// its plug-in window, which must hold our child window showing the editor;
// closed and opened again, it shows it again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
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

extern char** environ;

namespace veltrane::test::vst3_host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Ardour's GUI opens the session on its Dummy engine without asking: the
// first-run marker and the engine state the Audio/MIDI dialog would save.
constexpr const char* kArdourConfig = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
)xml";
// In Ardour's 1348 × 713 main window at the origin: the "Mix" button, and
// the instrument's entry (the first) in the track's processor box of the
// mixer.
constexpr int kMixX = 1326;
constexpr int kMixY = 72;
constexpr int kProcessorX = 328;
constexpr int kProcessorY = 187;
// Where the plug-in window goes, so the processor box stays visible.
constexpr int kWindowX = 560;
constexpr int kWindowY = 200;

// Ardour as a child of the test, ended with it.
class ArdourGui {
 public:
  ArdourGui(const ArdourWorkspace& workspace, const fs::path& session) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      const std::string name = text.substr(0, text.find('='));
      if (name != "HOME" && name != "XDG_CACHE_HOME" && name != "XDG_CONFIG_HOME" &&
          name != "VST3_PATH" && name != "DISPLAY") {
        environment.push_back(text);
      }
    }
    const fs::path root = workspace.root();
    environment.push_back("HOME=" + (root / "home").string());
    environment.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
    environment.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    environment.push_back("VST3_PATH=" + workspace.vst3_folder().string());
    environment.push_back("DISPLAY=" + test::virtual_display());
    std::vector<std::string> arguments{"ardour", "-n", "-a", session.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (root / "ardour.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid_, "ardour", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ArdourGui() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(100ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ArdourGui(const ArdourGui&) = delete;
  ArdourGui& operator=(const ArdourGui&) = delete;
  bool started() const { return pid_ > 0; }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

// The virtual display's windows as the test sees them.
class Screen {
 public:
  Screen() : connection_(xcb_connect(test::virtual_display().c_str(), nullptr)) {}
  ~Screen() { xcb_disconnect(connection_); }
  bool usable() const { return xcb_connection_has_error(connection_) == 0; }
  xcb_window_t root() const {
    return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }

  std::vector<xcb_window_t> children(xcb_window_t window) const {
    std::vector<xcb_window_t> found;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
    if (tree == nullptr) return found;
    const xcb_window_t* list = xcb_query_tree_children(tree);
    found.assign(list, list + xcb_query_tree_children_length(tree));
    std::free(tree);
    return found;
  }
  std::string name(xcb_window_t window) const {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                               nullptr);
    if (reply == nullptr) return {};
    std::string text(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return text;
  }
  bool viewable(xcb_window_t window) const {
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr);
    if (reply == nullptr) return false;
    const bool shown = reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
  }
  std::optional<std::pair<std::uint16_t, std::uint16_t>> size(xcb_window_t window) const {
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (reply == nullptr) return std::nullopt;
    const std::pair<std::uint16_t, std::uint16_t> found{reply->width, reply->height};
    std::free(reply);
    return found;
  }
  // The top-level window whose title starts with `prefix`.
  std::optional<xcb_window_t> top_level(const std::string& prefix) const {
    for (const xcb_window_t window : children(root())) {
      if (name(window).rfind(prefix, 0) == 0) return window;
    }
    return std::nullopt;
  }
  // A window below `window` made by another client than the one that made
  // `window` (X gives each client its own range of identities).
  std::optional<xcb_window_t> foreign_descendant(xcb_window_t top, xcb_window_t window) const {
    const std::uint32_t mask = xcb_get_setup(connection_)->resource_id_mask;
    for (const xcb_window_t child : children(window)) {
      if ((child & ~mask) != (top & ~mask)) return child;
      if (auto deeper = foreign_descendant(top, child)) return deeper;
    }
    return std::nullopt;
  }
  std::vector<std::uint32_t> pixels(xcb_window_t window, std::uint16_t width,
                                    std::uint16_t height) const {
    std::vector<std::uint32_t> out;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u),
        nullptr);
    if (image == nullptr) return out;
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
    out.assign(data, data + static_cast<std::size_t>(width) * height);
    std::free(image);
    return out;
  }

 private:
  xcb_connection_t* connection_;
};

// For a person to look at: VT_VIEW_SCREENSHOT names a PPM file prefix.
void save_picture(const Screen& screen, xcb_window_t window, std::uint16_t width,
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

bool poll_until(const std::function<bool()>& done, Clock::duration limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(250ms);
  }
  return done();
}

void show_mixer() {
  (void)test::run_tool(
      {"xdotool", "mousemove", std::to_string(kMixX), std::to_string(kMixY), "click", "1"});
}

void double_click_processor() {
  (void)test::run_tool({"xdotool", "mousemove", std::to_string(kProcessorX),
                        std::to_string(kProcessorY), "click", "--repeat", "2", "--delay", "80",
                        "1"});
}

// The plug-in window's state: shown, with our child at the editor's size
// showing more than one colour.
struct Shown {
  xcb_window_t window = 0;
  xcb_window_t child = 0;
  std::size_t colours = 0;
};

std::optional<Shown> shown_editor(const Screen& screen) {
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
  auto scan = workspace->scan();
  ASSERT_TRUE(scan.has_value()) << scan.error();
  ASSERT_EQ(scan->exit_status, 0) << scan->standard_error;
  const fs::path session = workspace->root() / "session";
  auto made = workspace->run_lua(fs::path(VT_ARDOUR_FIXTURES) / "gui_session.lua",
                                 {"VT_ARDOUR_SESSION=" + session.string()});
  ASSERT_TRUE(made.has_value()) << made.error();
  ASSERT_NE(made->standard_output.find("session saved"), std::string::npos)
      << made->standard_output << made->standard_error;
  const fs::path config = workspace->root() / "config" / "ardour7";
  fs::create_directories(config);
  std::ofstream(config / ".a7").flush();
  std::ofstream(config / "config") << kArdourConfig;

  Screen screen;
  ASSERT_TRUE(screen.usable());
  ArdourGui ardour(*workspace, session / "gui-check.ardour");
  ASSERT_TRUE(ardour.started());
  // Ardour's main window, its engine running (no Audio/MIDI dialog).
  const bool main_window = poll_until(
      [&] {
        const auto window = screen.top_level("gui-check");
        return window && screen.viewable(*window);
      },
      180s);
  if (!main_window) {
    if (screen.top_level("Audio/MIDI Setup")) {
      GTEST_SKIP() << "Ardour asked for an audio engine instead of starting its Dummy engine";
    }
    FAIL() << "Ardour's session window did not appear; see " << workspace->root() / "ardour.log";
  }

  // Opened by a double-click in the mixer strip; one more if the first came
  // before the strip was drawn.
  const auto open = [&]() -> std::optional<Shown> {
    std::optional<Shown> shown;
    for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
      show_mixer();
      std::this_thread::sleep_for(1s);
      double_click_processor();
      poll_until([&] { return (shown = shown_editor(screen)).has_value(); }, 45s);
    }
    return shown;
  };
  std::optional<Shown> first = open();
  if (!first) save_picture(screen, screen.root(), 1600, 1000, "-ardour-failed.ppm");
  ASSERT_TRUE(first.has_value()) << "no plug-in window with our child; ardour running "
                                 << ardour.running();
  // The editor draws its frames: more than a handful of colours.
  EXPECT_TRUE(poll_until(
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
    double_click_processor();
    closed = poll_until(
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
  EXPECT_TRUE(poll_until(
      [&] {
        drawn = shown_editor(screen);
        return drawn && drawn->colours > 16;
      },
      30s));
  EXPECT_TRUE(ardour.running()) << "Ardour kept running";
}

}  // namespace
}  // namespace veltrane::test::vst3_host
