/*
 * Runs the real Ardour program against a virtual X display and lets a test watch and drive it.
 * Setup comes first: a session is made by script and a configuration is written into the
 * workspace, because the spawned process reads both when it starts. From then on the test and
 * Ardour share only the display, the session file and the log. One side reads windows and pixels
 * over its own X connection, the other sends pointer and key input through xdotool. Neither
 * reports when Ardour has reacted, so the waiting helpers poll for a visible or on-disk effect.
 */
#include "tests/plugin/ardour_gui.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tests/vst3/x11/virtual_display.hpp"

extern char** environ;

namespace veltrane::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Ardour's GUI opens the session on its Dummy engine without asking: the
// engine state the Audio/MIDI dialog would save.
constexpr const char* kArdourGuiConfig = R"xml(<?xml version="1.0" encoding="UTF-8"?>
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

}  // namespace

// The ASSERT macros return from this function only, so a caller has to check for a fatal failure
// itself, for instance with ASSERT_NO_FATAL_FAILURE, before it uses the session.
void make_ardour_gui_session(const vst3_host::ArdourWorkspace& workspace, const fs::path& script,
                             const fs::path& session) {
  auto scan = workspace.scan();
  ASSERT_TRUE(scan.has_value()) << scan.error();
  ASSERT_EQ(scan->exit_status, 0) << scan->standard_error;
  auto made = workspace.run_lua(script, {"VT_ARDOUR_SESSION=" + session.string()});
  ASSERT_TRUE(made.has_value()) << made.error();
  // The script's own message is the proof of success here; the exit status of the Lua run is not
  // looked at.
  ASSERT_NE(made->standard_output.find("session saved"), std::string::npos)
      << made->standard_output << made->standard_error;
}

void write_ardour_gui_config(const vst3_host::ArdourWorkspace& workspace) {
  // Must stay below the folder that the ArdourGui constructor passes as XDG_CONFIG_HOME, or the
  // spawned program would not read these settings.
  const fs::path config = workspace.root() / "config" / "ardour7";
  fs::create_directories(config);
  // Opening the stream is what creates this file; it stays empty.
  std::ofstream(config / ".a7").flush();
  std::ofstream(config / "config") << kArdourGuiConfig;
}

ArdourGui::ArdourGui(const vst3_host::ArdourWorkspace& workspace, const fs::path& session) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // An entry without '=' gives npos, so the whole text counts as its name and the entry is kept.
    const std::string name = text.substr(0, text.find('='));
    // These five are dropped from the inherited environment because they are added again below; a
    // name listed twice would leave it to the reader which value wins.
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
  environment.push_back("DISPLAY=" + virtual_display());
  std::vector<std::string> arguments{"ardour", "-n", "-a", session.string()};
  std::vector<char*> argv;
  // argv and envp hold pointers into the strings, so neither string vector may grow or change
  // between here and the spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (root / "ardour.log").string();
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added: stdout is opened on the log first, then stderr
  // becomes a copy of it. Both share one file offset, so neither overwrites the other's lines.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // posix_spawnp returns the error number instead of setting errno. On failure pid_ goes back to
  // -1, which makes started() false and the destructor do nothing.
  if (posix_spawnp(&pid_, "ardour", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ArdourGui::~ArdourGui() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Gives Ardour about ten seconds (100 waits of 100 ms) to end after SIGTERM. The waitpid that
  // sees it end also reaps it; otherwise SIGKILL follows and a blocking wait reaps it.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(100ms);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

// With WNOHANG, waitpid returns 0 while the child exists but has not ended.
bool ArdourGui::running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

// xcb_connect returns a connection object even when it fails, so the error shows up in usable()
// and the destructor can disconnect in either case.
ArdourScreen::ArdourScreen() : connection_(xcb_connect(virtual_display().c_str(), nullptr)) {}

ArdourScreen::~ArdourScreen() { xcb_disconnect(connection_); }

bool ArdourScreen::usable() const { return xcb_connection_has_error(connection_) == 0; }

// Needs a connection that usable() accepts, since xcb_get_setup returns null on one in error.
// Takes the first screen of the display.
xcb_window_t ArdourScreen::root() const {
  return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

std::vector<xcb_window_t> ArdourScreen::children(xcb_window_t window) const {
  return window_children(connection_, window);
}

std::string ArdourScreen::name(xcb_window_t window) const {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
      nullptr);
  if (reply == nullptr) return {};
  // Property data has no terminating null, so the string is built from the reported length. A
  // window without a title gives an empty string.
  std::string text(static_cast<const char*>(xcb_get_property_value(reply)),
                   static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  std::free(reply);
  return text;
}

bool ArdourScreen::viewable(xcb_window_t window) const {
  xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
      connection_, xcb_get_window_attributes(connection_, window), nullptr);
  if (reply == nullptr) return false;
  // A mapped window whose ancestor is unmapped is reported as unviewable, so this also covers the
  // parents.
  const bool shown = reply->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(reply);
  return shown;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> ArdourScreen::size(
    xcb_window_t window) const {
  xcb_get_geometry_reply_t* reply =
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
  if (reply == nullptr) return std::nullopt;
  const std::pair<std::uint16_t, std::uint16_t> found{reply->width, reply->height};
  std::free(reply);
  return found;
}

std::optional<std::pair<int, int>> ArdourScreen::origin(xcb_window_t window) const {
  // Translates the window's own (0, 0) into root coordinates, which gives the screen position
  // however deeply the window is nested.
  xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
      connection_, xcb_translate_coordinates(connection_, window, root(), 0, 0), nullptr);
  if (reply == nullptr) return std::nullopt;
  const std::pair<int, int> found{reply->dst_x, reply->dst_y};
  std::free(reply);
  return found;
}

std::optional<xcb_window_t> ArdourScreen::top_level(const std::string& prefix) const {
  for (const xcb_window_t window : children(root())) {
    // rfind with position 0 can match only at the start, so this is a prefix test. Only direct
    // children of the root are searched.
    if (name(window).rfind(prefix, 0) == 0) return window;
  }
  return std::nullopt;
}

std::optional<xcb_window_t> ArdourScreen::foreign_descendant(xcb_window_t top,
                                                             xcb_window_t window) const {
  const std::uint32_t mask = xcb_get_setup(connection_)->resource_id_mask;
  for (const xcb_window_t child : children(window)) {
    // The bits outside the mask identify the client. With a mask of 0x1fffff, 0x400007 and
    // 0x400123 both reduce to 0x400000, while 0x600003 gives 0x600000 and is foreign. The search
    // goes depth first, and `top` stays the same through the recursion as the reference.
    if ((child & ~mask) != (top & ~mask)) return child;
    if (auto deeper = foreign_descendant(top, child)) return deeper;
  }
  return std::nullopt;
}

std::vector<std::uint32_t> ArdourScreen::pixels(xcb_window_t window, std::uint16_t width,
                                                std::uint16_t height) const {
  return window_pixels(connection_, window, width, height);
}

void wait_for_ardour_session_window(const ArdourScreen& screen,
                                    const vst3_host::ArdourWorkspace& workspace,
                                    const std::string& title) {
  const bool main_window = ardour_poll_until(
      [&] {
        const auto window = screen.top_level(title);
        return window && screen.viewable(*window);
      },
      180s);
  if (!main_window) {
    if (screen.top_level("Audio/MIDI Setup")) {
      // GTEST_SKIP and FAIL leave only this function, so the caller must test IsSkipped() and
      // HasFatalFailure() before going on.
      GTEST_SKIP() << "Ardour asked for an audio engine instead of starting its Dummy engine";
    }
    FAIL() << "Ardour's session window did not appear; see " << workspace.root() / "ardour.log";
  }
}

bool ardour_poll_until(const std::function<bool()>& done,
                       std::chrono::steady_clock::duration limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(250ms);
  }
  // Asked once more after the deadline, so a condition that came true during the last sleep still
  // counts, and a zero limit still gets one check.
  return done();
}

bool ardour_wait_for_settled_change(const std::function<std::vector<std::uint32_t>()>& shown,
                                    const std::vector<std::uint32_t>& before,
                                    std::chrono::steady_clock::duration limit) {
  std::vector<std::uint32_t> last;
  return ardour_poll_until(
      [&] {
        std::vector<std::uint32_t> now = shown();
        // `last` starts empty, so at least two polls are needed. With `before` A and captures A,
        // B, C, C, the fourth poll succeeds. An empty capture never counts and restarts the
        // comparison.
        const bool settled = !now.empty() && now != before && now == last;
        last = std::move(now);
        return settled;
      },
      limit);
}

bool ardour_save_until(xcb_window_t main, const fs::path& session_file,
                       const std::function<bool()>& done,
                       std::chrono::steady_clock::duration limit) {
  const auto written_at = [&] {
    std::error_code error;
    // The error overload does not throw: a missing file yields the minimum time, so its first
    // appearance counts as a write.
    return fs::last_write_time(session_file, error);
  };
  const std::string main_id = std::to_string(main);
  const auto end = std::chrono::steady_clock::now() + limit;
  auto written = written_at();
  while (std::chrono::steady_clock::now() < end) {
    (void)run_tool({"xdotool", "windowfocus", main_id});
    (void)run_tool({"xdotool", "key", "ctrl+s"});
    // Pressed again every two seconds until Ardour has written the file;
    // an extra save changes nothing.
    const bool saved = ardour_poll_until([&] { return written_at() != written; }, 2s);
    // `written` keeps its old value here, so a save that lands after the two seconds is still
    // noticed in the next round.
    if (!saved) continue;
    written = written_at();
    if (done()) return true;
  }
  return done();
}

void ardour_click_at(int x, int y) {
  EXPECT_EQ(
      run_tool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}).status, 0);
  EXPECT_EQ(run_tool({"xdotool", "click", "1"}).status, 0);
}

void ardour_double_click_processor(int entry) {
  constexpr int kProcessorX = 328;
  constexpr int kProcessorY = 187;
  // Entries are stacked 20 pixels apart, so entry 1 is clicked at y = 187 + 20 = 207.
  constexpr int kEntryHeight = 20;
  (void)run_tool({"xdotool", "mousemove", std::to_string(kProcessorX),
                  std::to_string(kProcessorY + entry * kEntryHeight), "click", "--repeat", "2",
                  "--delay", "80", "1"});
}

bool open_editor_from_mixer(const ArdourScreen& screen, xcb_window_t main,
                            const std::function<bool()>& shown, int entry) {
  // The "Mix" button of the session window.
  constexpr int kMixX = 1326;
  constexpr int kMixY = 72;
  for (int attempt = 0; attempt < 4; ++attempt) {
    (void)run_tool(
        {"xdotool", "mousemove", std::to_string(kMixX), std::to_string(kMixY), "click", "1"});
    // Drawn once the window has shown the same pixels for 4, 8, 16 then 32
    // polls in a row; a loaded machine draws late, and the wait follows it.
    const int polls = 4 << attempt;
    std::vector<std::uint32_t> last;
    int unchanged = 0;
    (void)ardour_poll_until(
        [&] {
          std::vector<std::uint32_t> now = screen.pixels(main, 1348, 713);
          // The first capture is compared with an empty `last` and counts as 0, so n unchanged
          // polls take n + 1 captures. Any difference or failed capture starts the count again.
          unchanged = !now.empty() && now == last ? unchanged + 1 : 0;
          last = std::move(now);
          return unchanged >= polls;
        },
        120s);
    // Sent even if the window never settled within 120 s; whether the attempt worked is decided by
    // `shown` alone. Polling stops at the first true, so a callback may store what it found for
    // its caller.
    ardour_double_click_processor(entry);
    if (ardour_poll_until(shown, 45s)) return true;
  }
  return false;
}

}  // namespace veltrane::test
