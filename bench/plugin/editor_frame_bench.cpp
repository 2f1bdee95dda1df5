// The hosted editor's frame in its X11 child window: the GUI pass and the
// CPU render of the frame (header and status line, which is all the hosted
// frame draws so far), idle and with the pointer moving, at 1024 × 720 and
// 2048 × 1440; and presenting a frame by MIT-SHM against banded puts, in µs
// a frame, as a ratio in the same run. Also the bytes one attachment holds
// for its pixels. Needs a display (scripts/bench starts a virtual one); each
// row checks that its work was done before it reports.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/plugin/view/frame_pass.hpp"
#include "app/plugin/view/hosted_frame.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "platform/vst3/x11/native_child.hpp"

namespace {

using namespace veltrane;
using plugin::view::FramePassPtr;
using plugin::view::FrameRunInput;

// A host's top-level window on the display.
struct HostWindow {
  xcb_connection_t* connection = nullptr;
  xcb_window_t window = 0;
  HostWindow(std::uint16_t width, std::uint16_t height) {
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, width, height,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(connection, window);
    // Made before the child, on its own connection, looks for it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  }
  ~HostWindow() {
    if (window != 0) xcb_destroy_window(connection, window);
    xcb_disconnect(connection);
  }
  bool ok() const { return window != 0; }
};

bool has_display() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

void BM_EditorPresent(benchmark::State& state) {
  if (!has_display()) {
    state.SkipWithError("no display (scripts/bench starts a virtual one)");
    return;
  }
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const bool shared = state.range(2) != 0;
  HostWindow host(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
  x11::ChildOptions options;
  options.allow_shared_memory = shared;
  auto child = x11::NativeChild::create_in_parent(host.window, width, height, options);
  if (!host.ok() || !child) {
    state.SkipWithError(child ? "no host window" : child.error().message().c_str());
    return;
  }
  if (shared && (*child)->present_path() != x11::PresentPath::SharedMemory) {
    state.SkipWithError("the server offers no MIT-SHM");
    return;
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  std::uint32_t colour = 0;
  for (std::uint32_t& pixel : pixels) pixel = 0xff000000u | ++colour;
  for (auto _ : state) {
    if (!(*child)->present(pixels)) {
      state.SkipWithError("present failed");
      return;
    }
    // Until the server has drawn it: a frame is done when it is on screen.
    (*child)->wait_for_server();
  }
  const auto frame = (*child)->frame();
  if (!frame || frame->pixels.size() != pixels.size()) state.SkipWithError("no frame shown");
  state.counters["bytes_per_editor"] =
      static_cast<double>(pixels.size() * 4 * (shared ? 3 : 2));  // buffer, frame, segment
}
BENCHMARK(BM_EditorPresent)
    ->ArgNames({"w", "h", "shm"})
    ->Args({1024, 720, 1})
    ->Args({1024, 720, 0})
    ->Args({2048, 1440, 1})
    ->Args({2048, 1440, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_EditorHostedFrame(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const bool hover = state.range(2) != 0;
  FramePassPtr pass = plugin::view::frame_pass_new();
  plugin::view::HostedFrameData data;
  data.sound_name = "Modular warm poly";
  data.sample_rate = 48000;
  std::vector<std::uint32_t> pixels;
  double time = 0.0;
  float x = 0.0f;
  std::uint64_t changed = 0;
  for (auto _ : state) {
    FrameRunInput input;
    input.width = width;
    input.height = height;
    input.time = time += 0.03;
    if (hover) {
      x = x > 300.0f ? 0.0f : x + 7.0f;
      input.events.push_back(input::PointerMoved{{x, 60.0f}});
    }
    changed += plugin::view::frame_pass_run(*pass, std::move(input), data, pixels).pixels_changed;
  }
  if (pixels.size() != static_cast<std::size_t>(width) * height || changed == 0) {
    state.SkipWithError("nothing rendered");
  }
}
BENCHMARK(BM_EditorHostedFrame)
    ->ArgNames({"w", "h", "hover"})
    ->Args({1024, 720, 0})
    ->Args({1024, 720, 1})
    ->Args({2048, 1440, 0})
    ->Args({2048, 1440, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // A virtual server resets when its last client leaves, taking the next
  // row's windows with it: one connection stays open for the whole run.
  xcb_connection_t* keeper = has_display() ? xcb_connect(nullptr, nullptr) : nullptr;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_EditorPresent/w:1024/h:720/shm:1/real_time",
                       "BM_EditorPresent/w:1024/h:720/shm:0/real_time");
  reporter.print_ratio("BM_EditorPresent/w:2048/h:1440/shm:1/real_time",
                       "BM_EditorPresent/w:2048/h:1440/shm:0/real_time");
  benchmark::Shutdown();
  if (keeper != nullptr) xcb_disconnect(keeper);
  return 0;
}
