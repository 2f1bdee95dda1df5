// The hosted editor's frame in its X11 child window: the GUI pass and the
// CPU render of the frame, idle, with the pointer moving and dragging the
// canvas, at 1024 × 720 and 2048 × 1440, with the sound's circuit (and the
// Live signals window open on a full ring) as a ratio to a frame of only the
// header and the status line in the same run, with the vertices each draws;
// and presenting a frame by MIT-SHM against banded puts, in µs a frame, as a
// ratio in the same run. Also the bytes one attachment holds for its
// pixels, and a frame surface's input poll. The editor's own panels: the
// Host automation tab over 1,100 and 10,000 scripted rows against the
// header-and-status frame and the Parameters tab (the virtual list keeps
// the vertices flat); the import dialog with a candidate's preview against
// it closed; and the control list's filter over 10,000 rows against a
// plain lower-case-and-find loop. Needs a display (scripts/bench starts a
// virtual one); each row checks that its work was done before it reports.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin/bridge/codec/observation_wire.hpp"
#include "app/plugin/editor/signals.hpp"
#include "app/plugin/editor/signals_snapshot.hpp"
#include "app/plugin/view/frame_pass.hpp"
#include "app/plugin/view/frame_surface.hpp"
#include "app/plugin/view/hosted_frame.hpp"
#include "app/workbench/hosted/hosted_panels.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "bench/support/ratio_reporter.hpp"
#include "core/sound/factory/initial_sound.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth_host/host_state/target_debug.hpp"
#include "platform/vst3/x11/native_child.hpp"

namespace {

using namespace veltrane;
using plugin::view::FramePassPtr;
using plugin::view::FrameRunInput;
namespace bridge = plugin::bridge;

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

// The session the circuit shows: the initial sound.
const sound::SoundEditSession& bench_session() {
  static const sound::SoundEditSession session = [] {
    auto budget = storage::new_synthesis_budget({536870912, 1000000});
    if (!budget) std::abort();
    auto initial = sound::build_initial_sound(budget);
    if (!initial) std::abort();
    return sound::open_sound_edit_session(*initial, 64, 134217728);
  }();
  return session;
}

// A full ring of packets of the newest voice, two binary32 taps each, as
// the Live signals window reads it.
app::LiveSignalsSnapshot full_ring_snapshot(const sound::SoundEditSession& session) {
  bridge::ObservationProbe probe;
  probe.taps[0].target = synth::ProbeTarget::NodeOutput{1, 0};
  probe.taps[1].target = synth::ProbeTarget::NodeOutput{1, 1};
  auto ring = std::make_shared<plugin::LiveSignalsRing>();
  for (std::uint64_t i = 0; i < plugin::kLiveSignalsRingPackets; ++i) {
    bridge::ObservedSample sample;
    sample.pitch = 60;
    sample.activation = 1;
    for (std::size_t tap = 0; tap < 2; ++tap) {
      sample.values[tap] = bridge::ObservedValue{false,
                                                 std::bit_cast<std::uint64_t>(0.01 * double(i)),
                                                 std::nullopt,
                                                 std::nullopt,
                                                 bridge::ObservedPrecision::binary32,
                                                 std::nullopt};
    }
    ring->push_back(bridge::ObservedPacket{
        {5, 3}, ~std::uint64_t{0}, 2, 255 + 256 * i, 48000, 0, 11, probe, sample});
  }
  plugin::LiveSignalsView view;
  view.status = plugin::kSignalsShowing;
  view.ring = ring;
  view.selection.kind = plugin::kSelectionNewest;
  view.selection.probe = probe;
  return plugin::live_signals_snapshot(
      view, std::make_shared<const sound::SealedSoundDocument>(session.current));
}

// Kinds of frame: 0 header and status line only, 1 with the circuit, 2 with
// the Live signals window open too. Pointer: 0 idle, 1 moving, 2 dragging
// the canvas.
void BM_EditorHostedFrame(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const auto frame_kind = state.range(2);
  const auto pointer = state.range(3);
  FramePassPtr pass = plugin::view::frame_pass_new();
  plugin::view::HostedFrameData data;
  data.sound_name = "Modular warm poly";
  data.sample_rate = 48000;
  const app::LiveSignalsSnapshot signals = full_ring_snapshot(bench_session());
  if (frame_kind >= 1) data.session = &bench_session();
  if (frame_kind >= 2) {
    data.signals = &signals;
    plugin::view::frame_pass_set_signals_open(*pass, true);
  }
  std::vector<std::uint32_t> pixels;
  double time = 0.0;
  float x = 0.0f;
  std::uint64_t changed = 0;
  std::size_t vertices = 0;
  // The canvas's middle, below the header, left of the column.
  const float canvas_x = static_cast<float>(width) * 0.3f;
  const float canvas_y = static_cast<float>(height) * 0.5f;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    FrameRunInput input;
    input.width = width;
    input.height = height;
    input.time = time += 0.03;
    if (pointer == 1) {
      x = x > 300.0f ? 0.0f : x + 7.0f;
      input.events.push_back(input::PointerMoved{{x, 60.0f}});
    } else if (pointer == 2) {
      // Press, drag to and fro across the canvas, release, every 40 frames.
      const std::uint64_t step = frames % 40;
      const float offset = static_cast<float>(step < 20 ? step : 40 - step) * 6.0f;
      input.events.push_back(input::PointerMoved{{canvas_x + offset, canvas_y}});
      if (step == 0) {
        input.events.push_back(input::PointerButtonEvent{
            {canvas_x, canvas_y}, input::PointerButton::Primary, true, {}});
      } else if (step == 39) {
        input.events.push_back(input::PointerButtonEvent{
            {canvas_x + offset, canvas_y}, input::PointerButton::Primary, false, {}});
      }
    }
    const plugin::view::FrameRun run =
        plugin::view::frame_pass_run(*pass, std::move(input), data, pixels);
    changed += run.pixels_changed;
    vertices = run.vertices;
    ++frames;
  }
  if (pixels.size() != static_cast<std::size_t>(width) * height || changed == 0 || vertices == 0) {
    state.SkipWithError("nothing rendered");
  }
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_EditorHostedFrame)
    ->ArgNames({"w", "h", "frame", "pointer"})
    ->ArgsProduct({{1024}, {720}, {0, 1, 2}, {0, 1, 2}})
    ->ArgsProduct({{2048}, {1440}, {0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// A scripted Host automation view of `count` rows: module parameters and
// macros in turn, the first 1024 exposed, every tenth of the rest hidden.
workbench::HostAutomationView scripted_automation_view(std::uint32_t count) {
  workbench::HostAutomationView view;
  view.identity = {7, 1};
  view.rows.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    workbench::ExposureRow row;
    if (i % 2 == 0) {
      row.label = "Partial ratio " + std::to_string(i);
      row.target = synth_host::Target{synth_host::Target::Parameter{synth::ParameterKey{
          i / 2 + 1, synth::ParameterId::member(synth::ParameterKind::PartialRatio, 0)}}};
    } else {
      row.label = "Macro " + std::to_string(i);
      row.target = synth_host::Target{synth_host::Target::Macro{i}};
    }
    if (i < workbench::kHostParameterSlots) {
      row.exposed_slot = static_cast<std::uint16_t>(i);
      ++view.exposed;
    } else if (i % 10 == 0 && view.exposed + view.hidden < workbench::kHostParameterSlots) {
      row.reserved_slot = static_cast<std::uint16_t>(view.exposed + view.hidden);
      ++view.hidden;
    }
    view.rows.push_back(std::move(row));
  }
  view.available = workbench::kHostParameterSlots - view.exposed - view.hidden;
  return view;
}

// One frame of the pass at 1024 x 720 with `events`.
plugin::view::FrameRun bench_frame(plugin::view::FramePass& pass,
                                   const plugin::view::HostedFrameData& data,
                                   std::vector<std::uint32_t>& pixels, double& time,
                                   std::vector<input::InputEvent> events = {}) {
  FrameRunInput input;
  input.width = 1024;
  input.height = 720;
  input.time = time += 0.03;
  input.events = std::move(events);
  return plugin::view::frame_pass_run(pass, std::move(input), data, pixels);
}

// Clicks the named widget's centre: move, press, release, a frame each.
bool bench_click(plugin::view::FramePass& pass, const plugin::view::HostedFrameData& data,
                 std::vector<std::uint32_t>& pixels, double& time, const std::string& name) {
  const std::optional<plugin::view::NamedRect> rect = plugin::view::frame_pass_named(pass, name);
  if (!rect) return false;
  const input::Vec2 at{(rect->left + rect->right) / 2.0f, (rect->top + rect->bottom) / 2.0f};
  (void)bench_frame(pass, data, pixels, time, {input::PointerMoved{at}});
  (void)bench_frame(pass, data, pixels, time,
                    {input::PointerButtonEvent{at, input::PointerButton::Primary, true, {}}});
  (void)bench_frame(pass, data, pixels, time,
                    {input::PointerButtonEvent{at, input::PointerButton::Primary, false, {}}});
  return true;
}

// The inspector's tabs over a scripted view of `rows` rows, with the
// circuit: 0 the Parameters tab, 1 the Host automation tab. Idle frames.
void BM_EditorHostAutomation(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  const bool automation_tab = state.range(1) != 0;
  FramePassPtr pass = plugin::view::frame_pass_new();
  const workbench::HostAutomationView view = scripted_automation_view(rows);
  plugin::view::HostedFrameData data;
  data.sound_name = "Modular warm poly";
  data.sample_rate = 48000;
  data.session = &bench_session();
  data.automation = &view;
  std::vector<std::uint32_t> pixels;
  double time = 0.0;
  for (int i = 0; i < 3; ++i) (void)bench_frame(*pass, data, pixels, time);
  if (automation_tab &&
      !bench_click(*pass, data, pixels, time, "workbench-inspector-tab:host-automation")) {
    state.SkipWithError("no Host automation tab");
    return;
  }
  for (int i = 0; i < 3; ++i) (void)bench_frame(*pass, data, pixels, time);
  const bool panel = plugin::view::frame_pass_named(*pass, "host-automation-panel").has_value();
  const bool first_row =
      plugin::view::frame_pass_named(
          *pass, "host-automation-target:" + synth_host::target_debug_text(view.rows[0].target))
          .has_value();
  if (panel != automation_tab || first_row != automation_tab) {
    state.SkipWithError("the tab did not show as asked");
    return;
  }
  std::size_t vertices = 0;
  for (auto _ : state) {
    const plugin::view::FrameRun run = bench_frame(*pass, data, pixels, time);
    vertices = run.vertices;
  }
  if (pixels.size() != std::size_t{1024} * 720 || vertices == 0) {
    state.SkipWithError("nothing rendered");
  }
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_EditorHostAutomation)
    ->ArgNames({"rows", "tab"})
    ->ArgsProduct({{1100, 10000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The sound import dialog over the circuit, open with a prepared
// candidate whose circuit it previews (1), against no open import (0).
void BM_EditorImportDialog(benchmark::State& state) {
  const bool open = state.range(0) != 0;
  FramePassPtr pass = plugin::view::frame_pass_new();
  const sound::SoundEditSession& session = bench_session();
  workbench::ImportView import;
  import.candidate = std::make_shared<const sound::SealedSoundDocument>(session.current);
  import.candidate_name = "Modular warm poly";
  import.rows = scripted_automation_view(64).rows;
  import.available = workbench::kHostParameterSlots;
  import.policy = 0;
  import.identity = 1;
  import.preparing = 0;
  plugin::view::HostedFrameData data;
  data.sound_name = "Modular warm poly";
  data.sample_rate = 48000;
  data.session = &session;
  if (open) data.import = &import;
  std::vector<std::uint32_t> pixels;
  double time = 0.0;
  for (int i = 0; i < 4; ++i) (void)bench_frame(*pass, data, pixels, time);
  const bool preview =
      plugin::view::frame_pass_named(*pass, "host-import-preview-body").has_value();
  const bool apply = plugin::view::frame_pass_named(*pass, "host-import-apply").has_value();
  if (preview != open || apply != open) {
    state.SkipWithError("the dialog did not show as asked");
    return;
  }
  std::size_t vertices = 0;
  for (auto _ : state) {
    const plugin::view::FrameRun run = bench_frame(*pass, data, pixels, time);
    vertices = run.vertices;
  }
  if (pixels.size() != std::size_t{1024} * 720 || vertices == 0) {
    state.SkipWithError("nothing rendered");
  }
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_EditorImportDialog)->ArgNames({"open"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The control list's filter over 10,000 rows (label, then the target's
// debug text) against a plain loop over the labels' lower case.
void BM_ControlFilter(benchmark::State& state) {
  const bool plain = state.range(0) != 0;
  const workbench::HostAutomationView view = scripted_automation_view(10000);
  const workbench::ControlSearch search{"MACRO 7", workbench::ControlScope::All};
  std::size_t found = 0;
  for (auto _ : state) {
    if (plain) {
      const std::string needle = workbench::lower_case_text(search.query);
      std::vector<std::size_t> passing;
      for (std::size_t i = 0; i < view.rows.size(); ++i) {
        if (workbench::lower_case_text(view.rows[i].label).find(needle) != std::string::npos) {
          passing.push_back(i);
        }
      }
      found = passing.size();
      benchmark::DoNotOptimize(passing.data());
    } else {
      const std::vector<std::size_t> passing =
          workbench::control_list_matches(search, view.rows, std::nullopt);
      found = passing.size();
      benchmark::DoNotOptimize(passing.data());
    }
  }
  // "Macro 7", "Macro 7x" ... among the odd rows below 10,000: 1 + 5 + 50 + 500.
  if (found != 556) state.SkipWithError("the filter did not find the matching rows");
  state.counters["matches"] = static_cast<double>(found);
}
BENCHMARK(BM_ControlFilter)->ArgNames({"plain"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A frame surface's input poll: an idle host hands over nothing (the whole
// cost of an idle tick besides the fingerprint), a hovering one a batch of
// pointer moves, a busy one four full batches.
struct BenchSurfaceHost {
  std::uint32_t per_poll = 0;
  std::uint64_t polls = 0;
  static std::uint32_t poll(void* context, plugin::view::EmbeddedInputRecord* records,
                            std::uint32_t capacity) {
    auto& self = *static_cast<BenchSurfaceHost*>(context);
    ++self.polls;
    const std::uint32_t count = std::min(self.per_poll, capacity);
    for (std::uint32_t i = 0; i < count; ++i) {
      records[i] = {
          plugin::view::embedded_records::kPointerMoved, 0, 0, 0, static_cast<float>(i), 100.0f};
    }
    return count;
  }
};

void BM_SurfaceInputPoll(benchmark::State& state) {
  BenchSurfaceHost host;
  host.per_poll = static_cast<std::uint32_t>(state.range(0));
  plugin::view::FrameSurfaceDescriptor descriptor;
  descriptor.version = 1;
  descriptor.size = sizeof descriptor;
  descriptor.context = &host;
  descriptor.poll_input = reinterpret_cast<void*>(&BenchSurfaceHost::poll);
  const plugin::view::FrameSurfaceBinding binding;
  std::size_t events = 0;
  for (auto _ : state) {
    const plugin::view::EmbeddedInput input =
        plugin::view::embedded_input_translate(descriptor, binding, 1.0f);
    events += input.events.size();
    benchmark::DoNotOptimize(input.events.data());
  }
  const std::uint64_t batches = host.per_poll >= plugin::view::kEmbeddedPollCapacity ? 4 : 1;
  if (host.polls != state.iterations() * batches ||
      events != state.iterations() * batches * std::min<std::uint64_t>(host.per_poll, 64)) {
    state.SkipWithError("the records were not all read");
  }
}
BENCHMARK(BM_SurfaceInputPoll)->ArgNames({"records"})->Arg(0)->Arg(16)->Arg(64);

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
  // The workbench's frames against the header-and-status frame.
  for (const char* size : {"w:1024/h:720", "w:2048/h:1440"}) {
    for (const char* pointer : {"0", "1", "2"}) {
      const std::string base =
          std::string("BM_EditorHostedFrame/") + size + "/frame:0/pointer:" + pointer;
      for (const char* frame : {"1", "2"}) {
        reporter.print_ratio(
            std::string("BM_EditorHostedFrame/") + size + "/frame:" + frame + "/pointer:" + pointer,
            base);
      }
    }
  }
  // The editor's own panels against the header-and-status frame, the
  // Parameters tab and the closed dialog; the filter against a plain loop.
  const std::string header = "BM_EditorHostedFrame/w:1024/h:720/frame:0/pointer:0";
  for (const char* rows : {"1100", "10000"}) {
    const std::string base = std::string("BM_EditorHostAutomation/rows:") + rows;
    reporter.print_ratio(base + "/tab:1", header);
    reporter.print_ratio(base + "/tab:0", header);
    reporter.print_ratio(base + "/tab:1", base + "/tab:0");
  }
  reporter.print_ratio("BM_EditorImportDialog/open:1", "BM_EditorImportDialog/open:0");
  reporter.print_ratio("BM_ControlFilter/plain:0", "BM_ControlFilter/plain:1");
  benchmark::Shutdown();
  if (keeper != nullptr) xcb_disconnect(keeper);
  return 0;
}
