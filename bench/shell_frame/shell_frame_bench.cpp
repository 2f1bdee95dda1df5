// The program's headless shell frame (title bar with its menu bar, status
// bar, empty workspace): per-frame time at the median and the 99th
// percentile and allocations per frame, as ratios to the toolkit's empty
// frame in the same run; the same frame with each menu open, with the
// settings sheet and with the about dialog, as ratios to the plain shell
// frame; the sound workspace on the first sound (wide and narrow, monitor
// fed) against the shell with the empty workspace, with the vertices it
// adds; and the time from a Z key event to its live command in the
// engine's channel, on a harness engine (the service's objects without its
// worker); the live signals window open with eight watched parameters and a
// full history against the empty workspace, one of its plots against a
// plain loop over the same history, and the conversion of the engine's
// snapshot; the inspector's function segment editor on a 64-segment
// function generator against the empty workspace, with the vertices it adds
// and the points of its curves. Then the same shell in the native loop, on a window that draws
// nothing: the frames it draws per second while nothing moves and nothing
// asks (0), and the time from a click on the File heading to the frame that
// shows its menu, against a key press that changes nothing (one frame); and
// the frames a second and the loop thread's share of a core while every frame
// asks for the next at once (an animation), which the loop keeps to 60 Hz.
// Last, the sound workspace in the native loop with the service's own worker
// on the null device: the frames and the loop thread's share of a core
// before a note, with Z held, and after its tail has died away while the
// device plays silence (0 frames; the run fails otherwise).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_shell/app_start.hpp"
#include "app/program_shell/program_theme.hpp"
#include "app/program_shell/shell_app.hpp"
#include "app/program_shell/signals_host.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/frame_seams.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/views/midi_input/midi_input_window.hpp"
#include "app/views/tempo_clock/musical_clock.hpp"
#include "app/workbench/keyboard/docked_keyboard.hpp"
#include "app/workbench/mseg/mseg_editor.hpp"
#include "app/workbench/mseg/mseg_model.hpp"
#include "app/workbench/sequencer/sequencer_editor.hpp"
#include "app/workbench/signals/live_signals.hpp"
#include "bench/support/allocation_counter.hpp"
#include "bench/support/thread_times.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/service/harness_access.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/session_state.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/native/native_loop.hpp"
#include "kit/ui/toolkit/menu.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "platform/audio/null_device.hpp"

namespace {

using namespace veltrane;
using Clock = std::chrono::steady_clock;

struct BenchShell {
  engine::EngineHarnessSession harness;
  app::HeadlessApp app;
};

// The shell with an empty workspace, or with the sound workspace on the
// first sound at `screen`.
std::unique_ptr<BenchShell> make_shell(bool workspace = false,
                                       ui::Vec2 screen = {1280.0f, 820.0f}) {
  auto budget = storage::new_synthesis_budget({app::kAppBudgetBytes, app::kAppBudgetItems});
  engine::EngineOutputChoice output{std::make_shared<audio::NullAudioHost>(), std::nullopt};
  engine::EngineHarnessSession harness = engine::open_engine_service_for_harness(budget, output);
  auto state = app::build_app_state(budget, std::move(harness.handles));
  if (!workspace) state->shell->seams.workspace = std::make_shared<app::WorkspaceSeam>();
  auto shell = std::unique_ptr<BenchShell>(
      new BenchShell{std::move(harness), app::acceptance_headless_context_new(std::move(state))});
  shell->app.ui.screen = screen;
  app::acceptance_settle_frames(shell->app);
  return shell;
}

// A workspace that draws only the piano strip at the bottom of the
// workspace, or only the MIDI window over it.
class PlayingSeam : public app::WorkspaceSeam {
 public:
  explicit PlayingSeam(bool midi) : midi_(midi) {}
  void show(app::AppState& state, ui::Context& context, app::FrameOutput& output) override {
    if (midi_) {
      const app::MidiWindowView view{false, false, false, state.client().snapshot_routing()};
      app::draw_midi_input_window(context, state.views.midi_open, kit::Language::English, view,
                                  state.views.midi_routing, state.views.midi_port, output);
      return;
    }
    const ui::Rect area = context.available_rect();
    const ui::Rect strip{{area.min.x, area.max.y - 108.0f}, area.max};
    ui::window_scope(context, [&](ui::Ui& ui) {
      ui.scope(ui::Id::make("docked-keyboard"), strip, [&](ui::Ui& inner) {
        workbench::draw_docked_keyboard_strip(inner, state.keyboard, output, {});
      });
    });
  }

 private:
  bool midi_;
};

// A scope block as the device would have played it: a sine on both channels.
void feed_scope(BenchShell& shell) {
  engine::PlaybackSessionState session = engine::default_playback_session_state();
  session.audio_running = true;
  audio_device::ScopeSnapshot block;
  for (std::size_t i = 0; i < block.left.size(); ++i) {
    block.left[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    block.right[i] = -block.left[i];
  }
  block.generation = 1;
  block.sequence = 1;
  block.sample_rate = 48000;
  session.scope.snapshot = block;
  session.scope.active = true;
  engine::store_harness_session_state(shell.harness, session);
}

// The vertices the last frame tessellates to.
std::size_t frame_vertices(ui::Context& context) {
  ui::TessellationOptions options;
  std::size_t count = 0;
  for (const ui::ClippedPrimitive& primitive : ui::tessellate(context.graphics(), options)) {
    count += primitive.mesh.vertices.size();
  }
  return count;
}

void run_empty_frame(ui::Context& context, double& time) {
  time += 0.1;
  ui::FrameInput input;
  input.time = time;
  context.run_frame(std::move(input), [](ui::Context&) {});
}

void BM_ShellFrame(benchmark::State& state) {
  auto shell = make_shell();
  for (auto _ : state) app::acceptance_run_frame(shell->app, {}, {});
}
BENCHMARK(BM_ShellFrame)->Unit(benchmark::kMicrosecond);

void BM_EmptyFrame(benchmark::State& state) {
  ui::Context context;
  double time = 0.0;
  for (auto _ : state) run_empty_frame(context, time);
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

struct FrameFigures {
  double p50_us = 0.0;
  double p99_us = 0.0;
  double allocations = 0.0;
};

template <class Frame>
FrameFigures measure_frames(Frame&& frame, int count) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < 20; ++i) frame();
  bench::AllocationCounter counter;
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    frame();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  const bench::AllocationTally tally = counter.finish();
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 99 / 100],
          static_cast<double>(tally.allocations) / count};
}

void print_figures() {
  constexpr int kFrames = 2000;
  auto shell = make_shell();
  const FrameFigures frame =
      measure_frames([&] { app::acceptance_run_frame(shell->app, {}, {}); }, kFrames);
  ui::Context context;
  double time = 0.0;
  const FrameFigures empty = measure_frames([&] { run_empty_frame(context, time); }, kFrames);
  std::printf(
      "shell frame: p50 %.1f us, p99 %.1f us, %.1f allocations/frame; empty frame: p50 %.1f us, "
      "p99 %.1f us, %.1f allocations/frame; ratio p50 %.2f, p99 %.2f\n",
      frame.p50_us, frame.p99_us, frame.allocations, empty.p50_us, empty.p99_us, empty.allocations,
      frame.p50_us / empty.p50_us, frame.p99_us / empty.p99_us);

  // The frame with a dialog or a menu open, against the plain shell frame.
  const struct {
    const char* name;
    const char* heading;
    std::uint8_t overlay;  // 1 the settings sheet, 2 the about dialog
  } rows[] = {{"file menu", "menu-file", 0},       {"edit menu", "menu-edit", 0},
              {"sound menu", "menu-sound", 0},     {"design menu", "menu-design", 0},
              {"perform menu", "menu-perform", 0}, {"view menu", "menu-view", 0},
              {"help menu", "menu-help", 0},       {"settings sheet", nullptr, 1},
              {"about dialog", nullptr, 2}};
  for (const auto& row : rows) {
    auto open = make_shell();
    if (row.heading != nullptr &&
        !ui::acceptance_click_widget_center(open->app.ui, row.heading).has_value()) {
      std::printf("%s: heading not found\n", row.name);
      continue;
    }
    if (row.overlay == 1) open->app.state->settings.overlay_first = 1;
    if (row.overlay == 2) open->app.state->settings.overlay_second = 1;
    app::acceptance_settle_frames(open->app);
    const FrameFigures figures =
        measure_frames([&] { app::acceptance_run_frame(open->app, {}, {}); }, kFrames / 4);
    std::printf(
        "shell frame with the %s: p50 %.1f us, p99 %.1f us, %.1f allocations/frame; ratio to the "
        "shell frame p50 %.2f, p99 %.2f, allocations %.2f\n",
        row.name, figures.p50_us, figures.p99_us, figures.allocations,
        figures.p50_us / frame.p50_us, figures.p99_us / frame.p99_us,
        frame.allocations > 0.0 ? figures.allocations / frame.allocations : 0.0);
  }

  // The sound workspace on the first sound, wide and narrow, with the
  // monitor fed, against the shell with the empty workspace.
  const struct {
    const char* name;
    ui::Vec2 screen;
  } layouts[] = {{"wide 1440 x 900", {1440.0f, 900.0f}}, {"narrow 1280 x 820", {1280.0f, 820.0f}}};
  for (const auto& layout : layouts) {
    auto empty_shell = make_shell(false, layout.screen);
    const FrameFigures base =
        measure_frames([&] { app::acceptance_run_frame(empty_shell->app, {}, {}); }, kFrames / 4);
    const std::size_t base_vertices = frame_vertices(*empty_shell->app.ui.context);
    auto workspace = make_shell(true, layout.screen);
    feed_scope(*workspace);
    app::acceptance_settle_frames(workspace->app);
    const FrameFigures figures =
        measure_frames([&] { app::acceptance_run_frame(workspace->app, {}, {}); }, kFrames / 4);
    const std::size_t vertices = frame_vertices(*workspace->app.ui.context);
    std::printf(
        "sound workspace %s: p50 %.1f us, p99 %.1f us, %.1f allocations/frame, %zu vertices; "
        "ratio to the shell with an empty workspace p50 %.2f, p99 %.2f, allocations %.2f, "
        "vertices added %zu\n",
        layout.name, figures.p50_us, figures.p99_us, figures.allocations, vertices,
        figures.p50_us / base.p50_us, figures.p99_us / base.p99_us,
        base.allocations > 0.0 ? figures.allocations / base.allocations : 0.0,
        vertices > base_vertices ? vertices - base_vertices : 0);
  }

  // The docked piano strip, the MIDI window and the Voice & performance
  // window, each against the empty workspace of the same size; then a
  // glissando across the 61 keys, a key per frame.
  {
    const ui::Vec2 screen{1440.0f, 900.0f};
    auto empty_shell = make_shell(false, screen);
    const FrameFigures base =
        measure_frames([&] { app::acceptance_run_frame(empty_shell->app, {}, {}); }, kFrames / 4);
    const std::size_t base_vertices = frame_vertices(*empty_shell->app.ui.context);
    for (const char* name : {"docked piano strip", "MIDI window", "Voice & performance window"}) {
      auto shell = make_shell(false, screen);
      app::AppState& state = *shell->app.state;
      const std::string_view row(name);
      if (row == "docked piano strip") {
        state.shell->seams.workspace = std::make_shared<PlayingSeam>(false);
      } else if (row == "MIDI window") {
        state.shell->seams.workspace = std::make_shared<PlayingSeam>(true);
        state.views.midi_open = true;
      } else {
        state.views.voice_performance_open = true;
      }
      app::acceptance_settle_frames(shell->app);
      const char* shown = row == "docked piano strip" ? "piano-keyboard"
                          : row == "MIDI window"      ? "midi-apply"
                                                      : "performance-mono";
      if (!ui::acceptance_find_named_entry(shell->app.ui, shown).has_value()) {
        std::printf("%s: %s not drawn\n", name, shown);
        continue;
      }
      const FrameFigures figures =
          measure_frames([&] { app::acceptance_run_frame(shell->app, {}, {}); }, kFrames / 4);
      const std::size_t vertices = frame_vertices(*shell->app.ui.context);
      std::printf(
          "%s: p50 %.1f us, p99 %.1f us, %.1f allocations/frame; ratio to the empty workspace "
          "p50 %.2f, p99 %.2f, allocations added %.1f, vertices added %zu\n",
          name, figures.p50_us, figures.p99_us, figures.allocations, figures.p50_us / base.p50_us,
          figures.p99_us / base.p99_us, figures.allocations - base.allocations,
          vertices > base_vertices ? vertices - base_vertices : 0);
    }

    auto piano = make_shell(false, screen);
    piano->app.state->shell->seams.workspace = std::make_shared<PlayingSeam>(false);
    app::acceptance_settle_frames(piano->app);
    const auto keys = ui::acceptance_find_named_entry(piano->app.ui, "piano-keyboard");
    if (keys) {
      const workbench::KeyboardLayout layout = workbench::piano_keyboard_layout(
          keys->rect.width(), 96.0f, workbench::piano_keyboard_config(0).keys);
      const float y = keys->rect.min.y + 90.0f;
      std::vector<float> xs;
      for (const workbench::PianoKeyRect& key : layout.keys) {
        if (!key.black) xs.push_back(keys->rect.min.x + key.x + key.width / 2.0f);
      }
      app::acceptance_run_frame(
          piano->app,
          {input::PointerMoved{{xs.front(), y}},
           input::PointerButtonEvent{{xs.front(), y}, input::PointerButton::Primary, true, {}}},
          {});
      std::size_t step = 0;
      std::size_t presses = 0;
      const FrameFigures glide = measure_frames(
          [&] {
            step = (step + 1) % xs.size();
            app::acceptance_run_frame(piano->app, {input::PointerMoved{{xs[step], y}}}, {});
            presses += piano->app.state->keyboard.note_held ? 1 : 0;
          },
          static_cast<int>(xs.size()) * 4);
      if (presses == 0) {
        std::printf("glissando: no key was held\n");
      } else {
        std::printf(
            "glissando across the keys, a key per frame: p50 %.1f us, p99 %.1f us, %.1f "
            "allocations/frame; ratio to the empty workspace p50 %.2f, p99 %.2f\n",
            glide.p50_us, glide.p99_us, glide.allocations, glide.p50_us / base.p50_us,
            glide.p99_us / base.p99_us);
      }
    } else {
      std::printf("glissando: the keyboard was not drawn\n");
    }
  }

  // Z pressed and released on alternate frames while the session runs: the
  // time from handing the frame its event to the note in the live channel.
  engine::PlaybackSessionState running = engine::default_playback_session_state();
  running.audio_running = true;
  engine::store_harness_session_state(shell->harness, running);
  shell->harness.shared->audio_requested.store(true);
  std::vector<double> latencies;
  for (int i = 0; i < 400; ++i) {
    const bool press = i % 2 == 0;
    const input::KeyEvent key{'z', input::default_physical_key('z'), press, false, {}};
    const auto start = Clock::now();
    app::acceptance_run_frame(shell->app, {key}, {});
    const bool sent = shell->harness.receivers.live_commands.try_receive().has_value();
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (press && sent) latencies.push_back(us);
  }
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty()) {
    std::printf("Z to live command: no command reached the channel\n");
    return;
  }
  std::printf("Z to live command: median %.1f us, maximum %.1f us over %zu presses\n",
              latencies[latencies.size() / 2], latencies.back(), latencies.size());
}

// ---- the live signals window ------------------------------------------------------

constexpr std::size_t kSignalHistory = 256;

// The engine's snapshot answering eight watched parameters of the first
// module that has eight, with a full history.
std::optional<engine::ObservationSnapshot> watched_observation(app::AppState& state) {
  const synth::Patch patch = sound::program_patch(*state.sound->current.patch());
  std::vector<synth::ParameterKey> keys;
  for (const synth::NodeSpec& node : patch.nodes) {
    keys.clear();
    for (const synth::ParameterDescriptor& d : synth::parameter_catalog_for_node(node.kind)) {
      if (keys.size() < 8) keys.push_back({node.id, d.key});
    }
    if (keys.size() == 8) break;
  }
  if (keys.size() != 8) return std::nullopt;
  state.signals.live = app::SignalSelection{};
  for (const synth::ParameterKey& key : keys) app::watch_signal_parameter(state.signals.live, key);
  state.views.signals_open = true;
  const auto selection = app::probe_from_signal_selection(state.signals.live, true);
  if (!selection) return std::nullopt;
  engine::ObservationSnapshot snapshot;
  snapshot.status.value = engine::kObservationObserving;
  engine::ObservationTarget target;
  target.taps = selection->probe.targets;
  target.document = std::make_shared<const sound::SealedSoundDocument>(state.sound->current);
  snapshot.target = target;
  auto history = std::make_shared<std::vector<engine::ObservedPacket>>();
  for (std::size_t i = 0; i < kSignalHistory; ++i) {
    engine::ObservedPacket packet;
    packet.packet.selection.probe = selection->probe;
    packet.packet.frame = 128 * (i + 1);
    packet.packet.sample_rate = 48000;
    synth::ProbeAnswer<double> answer;
    answer.activation = 1;
    for (std::size_t t = 0; t < 8; ++t) {
      answer.values[t] = std::sin(0.07 * static_cast<double>(i) + static_cast<double>(t));
    }
    packet.packet.body = answer;
    history->push_back(packet);
  }
  snapshot.newest = history->back();
  snapshot.history = std::move(history);
  snapshot.history_length = kSignalHistory;
  return snapshot;
}

void print_signals_figures(int frames) {
  auto empty_shell = make_shell(false);
  const FrameFigures base =
      measure_frames([&] { app::acceptance_run_frame(empty_shell->app, {}, {}); }, frames);
  const std::size_t base_vertices = frame_vertices(*empty_shell->app.ui.context);
  // The same sound workspace with the window closed, for scale.
  auto closed = make_shell(true);
  const FrameFigures workspace =
      measure_frames([&] { app::acceptance_run_frame(closed->app, {}, {}); }, frames);
  auto shell = make_shell(true);
  const auto observation = watched_observation(*shell->app.state);
  if (!observation) {
    std::printf("live signals: no module with eight parameters\n");
    return;
  }
  engine::harness_store_observation(shell->harness, *observation);
  app::acceptance_settle_frames(shell->app);
  // The window shows the eight rows of the answered selection.
  if (!ui::acceptance_find_named_entry(shell->app.ui, "signals-panel").has_value() ||
      shell->app.state->signals.live.watched.size() != 8) {
    std::printf("live signals: the window is not shown\n");
    return;
  }
  const FrameFigures figures =
      measure_frames([&] { app::acceptance_run_frame(shell->app, {}, {}); }, frames);
  const std::size_t vertices = frame_vertices(*shell->app.ui.context);
  std::printf(
      "live signals window, 8 watched parameters, %zu packets: p50 %.1f us, p99 %.1f us, %.1f "
      "allocations/frame, %zu vertices; ratio to the empty workspace p50 %.2f, p99 %.2f, "
      "allocations added %.1f, vertices added %zu; the sound workspace without the window p50 "
      "%.1f us (ratio %.2f)\n",
      kSignalHistory, figures.p50_us, figures.p99_us, figures.allocations, vertices,
      figures.p50_us / base.p50_us, figures.p99_us / base.p99_us,
      figures.allocations - base.allocations,
      vertices > base_vertices ? vertices - base_vertices : 0, workspace.p50_us,
      workspace.p50_us / base.p50_us);

  // One plot against a plain loop over the same packets.
  std::shared_ptr<const app::ObservedSignalHistory> cache;
  const app::LiveSignalsSnapshot converted = app::live_signals_snapshot(*observation, cache);
  const ui::Rect rect{{0.0f, 0.0f}, {480.0f, 46.0f}};
  const auto plot = workbench::live_signal_plot(converted, 0, rect);
  if (!plot || plot->dots.size() != kSignalHistory || converted.status != app::kSignalsPacket) {
    std::printf("live signals plot: not every packet plotted\n");
    return;
  }
  double sink = 0.0;
  const FrameFigures plotted = measure_frames(
      [&] { sink += workbench::live_signal_plot(converted, 0, rect)->dots.back().y; }, frames * 4);
  const FrameFigures plain = measure_frames(
      [&] {
        double low = 1e300;
        double high = -1e300;
        for (const engine::ObservedPacket& packet : *observation->history) {
          const auto& answer = std::get<synth::ProbeAnswer<double>>(packet.packet.body);
          low = std::min(low, answer.values[0]);
          high = std::max(high, answer.values[0]);
        }
        double y = 0.0;
        for (const engine::ObservedPacket& packet : *observation->history) {
          const auto& answer = std::get<synth::ProbeAnswer<double>>(packet.packet.body);
          y += (answer.values[0] - low) / (high - low);
        }
        sink += y;
      },
      frames * 4);
  std::printf(
      "live signal plot of %zu packets: p50 %.2f us, %.1f allocations; plain loop p50 %.2f us; "
      "ratio %.2f (%g)\n",
      kSignalHistory, plotted.p50_us, plotted.allocations, plain.p50_us,
      plain.p50_us > 0.0 ? plotted.p50_us / plain.p50_us : 0.0, sink > 0.0 ? 0.0 : 1.0);

  // The conversion shares the history: the same list, no copy.
  std::shared_ptr<const app::ObservedSignalHistory> shared_cache;
  bool shared = true;
  const FrameFigures conversion = measure_frames(
      [&] {
        const app::LiveSignalsSnapshot snapshot =
            app::live_signals_snapshot(*observation, shared_cache);
        shared = shared && shared_cache->packets() == observation->history.get();
      },
      frames * 4);
  std::printf(
      "snapshot conversion: p50 %.2f us, %.1f allocations; history shared, not copied: %s\n",
      conversion.p50_us, conversion.allocations, shared ? "yes" : "no");
}

// ---- the shell in the native loop ---------------------------------------------------

// What one frame showed: when it was handed to the window, how many of its
// vertices are not fully transparent, whether a menu was open and where the
// File heading was.
struct FrameLook {
  Clock::time_point at;
  std::size_t visible_vertices = 0;
  bool menu_open = false;
  std::optional<ui::Rect> file_heading;
};

std::size_t visible_vertices(const void* data) {
  const auto* draw = static_cast<const ImDrawData*>(data);
  if (draw == nullptr || !draw->Valid) return 0;
  std::size_t count = 0;
  for (int i = 0; i < draw->CmdListsCount; ++i) {
    for (const ImDrawVert& vertex : draw->CmdLists[i]->VtxBuffer) {
      if (((vertex.col >> IM_COL32_A_SHIFT) & 0xFFu) != 0) ++count;
    }
  }
  return count;
}

// A window for the loop that shows nothing: input comes from the bench, a
// wake from any thread, and each frame is noted with what it showed.
class BenchWindow final : public ui::NativeWindow {
 public:
  // A sleep this long has no frame asked for (only the loop's save).
  static constexpr double kIdleSleep = 1000.0;

  // Reads the frame just run, on the loop's thread.
  std::function<FrameLook()> look;

  // The events arrive together, as one wake; returns when they were sent.
  Clock::time_point post(std::vector<ui::InputEvent> events) {
    std::lock_guard lock(mutex_);
    for (ui::InputEvent& event : events) incoming_.push_back(std::move(event));
    pending_ = true;
    changed_.notify_all();
    return Clock::now();
  }
  void ask_close() {
    std::lock_guard lock(mutex_);
    close_ = true;
    pending_ = true;
    changed_.notify_all();
  }
  void wake() override {
    std::lock_guard lock(mutex_);
    pending_ = true;
    changed_.notify_all();
  }
  bool wait_events(std::optional<double> timeout) override {
    std::unique_lock lock(mutex_);
    idle_ = !timeout || *timeout > kIdleSleep;
    changed_.notify_all();
    const auto ready = [&] { return pending_; };
    if (!timeout) {
      changed_.wait(lock, ready);
    } else if (*timeout > 0.0) {
      changed_.wait_for(lock, std::chrono::duration<double>(*timeout), ready);
    }
    idle_ = false;
    const bool arrived = pending_;
    pending_ = false;
    for (ui::InputEvent& event : incoming_) events_.push_back(std::move(event));
    incoming_.clear();
    return arrived;
  }
  std::vector<ui::InputEvent> take_events() override { return std::exchange(events_, {}); }
  input::Modifiers modifiers() const override { return {}; }
  bool take_close_request() override {
    std::lock_guard lock(mutex_);
    return std::exchange(close_, false);
  }
  window::WindowInfo info() const override {
    window::WindowInfo info;
    info.focused = true;
    info.inner_size = {1440.0f, 900.0f};
    return info;
  }
  void render(const void* draw_data) override {
    const Clock::time_point at = Clock::now();
    FrameLook frame = look ? look() : FrameLook{};
    frame.at = at;
    frame.visible_vertices = visible_vertices(draw_data);
    std::lock_guard lock(mutex_);
    frames_.push_back(frame);
    changed_.notify_all();
  }

  void attach_gui() override {}
  void detach_gui() override {}
  void gui_new_frame() override {}
  void minimize() override {}
  void maximize() override {}
  void restore() override {}
  void focus() override {}
  void begin_move_resize(window::HitRegion) override {}
  void set_hit_regions(std::vector<window::HitRect>) override {}
  void set_cursor(window::Cursor) override {}
  void set_clipboard_text(const std::string&) override {}
  std::string clipboard_text() const override { return {}; }

  // Waits until the loop sleeps with no frame asked for, at most `limit`
  // seconds; the number of frames drawn by then, or none.
  std::optional<std::size_t> wait_until_idle(double limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::duration<double>(limit),
                           [&] { return idle_ && !pending_; })) {
      return std::nullopt;
    }
    return frames_.size();
  }
  std::vector<FrameLook> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;
  bool close_ = false;
  bool idle_ = false;
  std::vector<ui::InputEvent> incoming_;
  std::vector<ui::InputEvent> events_;
  std::vector<FrameLook> frames_;
};

// The shell, and while `animate` is set a request for the next frame at
// once at the end of each, as an animation asks on a swap that does not
// wait for the display.
class AnimatedShell final : public ui::NativeApp {
 public:
  AnimatedShell(std::unique_ptr<app::ShellApp> shell, const std::atomic<bool>& animate)
      : shell_(std::move(shell)), animate_(animate) {}
  void update(ui::Context& context) override {
    shell_->update(context);
    if (animate_.load()) context.request_repaint();
  }
  void save(ui::KeyValueStore& store) override { shell_->save(store); }
  std::vector<window::HitRect> hit_regions(const ui::Context& context) override {
    return shell_->hit_regions(context);
  }

 private:
  std::unique_ptr<app::ShellApp> shell_;
  const std::atomic<bool>& animate_;
};

// The program's shell in the native loop on its own thread: with the
// harness engine (as above) and an empty workspace, or the given state.
struct LoopShell {
  BenchWindow window;
  ui::KeyValueStore store;  // empty, never written
  engine::EngineHarnessSession harness;
  std::atomic<bool> animate{false};
  std::thread thread;

  explicit LoopShell(std::unique_ptr<app::AppState> state = nullptr) {
    if (!state) {
      auto budget = storage::new_synthesis_budget({app::kAppBudgetBytes, app::kAppBudgetItems});
      engine::EngineOutputChoice output{std::make_shared<audio::NullAudioHost>(), std::nullopt};
      harness = engine::open_engine_service_for_harness(budget, output);
      state = app::build_app_state(budget, std::move(harness.handles));
      state->shell->seams.workspace = std::make_shared<app::WorkspaceSeam>();
    }
    std::atomic<bool> created{false};
    thread = std::thread([this, &created, state = std::move(state)]() mutable {
      ui::NativeOptions options;
      options.save_interval_seconds = 1e6;
      ui::run_native_loop_on(
          window, store, options,
          [&](ui::CreationContext& creation) -> std::unique_ptr<ui::NativeApp> {
            ui::Context& context = creation.context;
            app::install_program_theme(context);
            window.look = [&context] {
              FrameLook frame;
              frame.menu_open = ui::open_menu_popup_id(context).has_value();
              for (const ui::NamedWidgetRecord& record : context.named_widgets()) {
                if (record.name == "menu-file") {
                  frame.file_heading = record.interact_rect;
                  break;
                }
              }
              return frame;
            };
            created.store(true);
            return std::make_unique<AnimatedShell>(
                std::make_unique<app::ShellApp>(std::move(state)), animate);
          });
    });
    while (!created.load()) std::this_thread::yield();
  }
  ~LoopShell() {
    window.ask_close();
    thread.join();
  }
  LoopShell(const LoopShell&) = delete;
  LoopShell& operator=(const LoopShell&) = delete;
};

std::vector<ui::InputEvent> key_tap(input::Key key) {
  const input::KeyEvent press{key, input::default_physical_key(key), true, false, {}};
  input::KeyEvent release = press;
  release.pressed = false;
  return {press, release};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Prints the loop's figures, or what it failed to do (false).
bool print_loop_figures() {
  constexpr double kLimit = 10.0;  // seconds for the loop to settle after a step
  LoopShell shell;
  BenchWindow& window = shell.window;
  const auto started = window.wait_until_idle(kLimit);
  if (!started || *started == 0) {
    std::printf("shell in the native loop: it drew no frame or never went to sleep\n");
    return false;
  }

  // Idle: nothing moves, nothing asks.
  constexpr double kIdleSeconds = 2.0;
  std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
  const std::size_t idle_frames = window.frames().size() - *started;
  std::printf("shell in the native loop, idle: %zu frames in %.1f s (%.2f per second)%s\n",
              idle_frames, kIdleSeconds, static_cast<double>(idle_frames) / kIdleSeconds,
              idle_frames == 0 ? "" : "; a loop with nothing to draw must draw nothing");

  const std::optional<ui::Rect> heading = window.frames().back().file_heading;
  if (!heading) {
    std::printf("shell in the native loop: no File heading was drawn\n");
    return false;
  }
  const ui::Vec2 centre = heading->center();

  // One click opens the File menu and Escape closes it; the first round
  // (new glyphs, the menu's first layout ever) is not counted.
  constexpr int kClicks = 12;
  std::vector<double> click_ms;
  std::vector<std::size_t> click_frames;
  for (int i = 0; i <= kClicks; ++i) {
    const ui::Vec2 at{centre.x + static_cast<float>(i % 3) - 1.0f, centre.y};
    window.post({input::PointerMoved{at}});
    const auto before = window.wait_until_idle(kLimit);
    if (!before) {
      std::printf("shell in the native loop: a pointer move never let it sleep\n");
      return false;
    }
    const std::size_t closed_vertices = window.frames().back().visible_vertices;
    const Clock::time_point sent =
        window.post({input::PointerButtonEvent{at, input::PointerButton::Primary, true, {}},
                     input::PointerButtonEvent{at, input::PointerButton::Primary, false, {}}});
    const auto after = window.wait_until_idle(kLimit);
    if (!after) {
      std::printf("shell in the native loop: it kept drawing after a click on File\n");
      return false;
    }
    const std::vector<FrameLook> frames = window.frames();
    const FrameLook& settled = frames.back();
    // The menu's rows are well over a hundred visible vertices.
    if (!settled.menu_open || settled.visible_vertices < closed_vertices + 100) {
      std::printf(
          "shell in the native loop: a click on File did not show its menu (open %d, %zu "
          "visible vertices against %zu closed)\n",
          settled.menu_open ? 1 : 0, settled.visible_vertices, closed_vertices);
      return false;
    }
    // The first frame that draws most of what the open menu adds.
    const std::size_t half = closed_vertices + (settled.visible_vertices - closed_vertices) / 2;
    std::optional<Clock::time_point> shown;
    for (std::size_t f = *before; f < frames.size() && !shown; ++f) {
      if (frames[f].menu_open && frames[f].visible_vertices >= half) shown = frames[f].at;
    }
    if (i > 0) {
      click_ms.push_back(std::chrono::duration<double, std::milli>(*shown - sent).count());
      click_frames.push_back(*after - *before);
    }
    window.post(key_tap(input::keys::kEscape));
    const auto closed = window.wait_until_idle(kLimit);
    if (!closed || window.frames().back().menu_open) {
      std::printf("shell in the native loop: Escape did not close the File menu\n");
      return false;
    }
    // Apart by more than a double click.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
  }

  // A key that nothing takes, pressed: one frame, the same picture. (Its
  // release, sent after that frame, draws one more; a press and release
  // sent together take two, as the release waits for the next frame.)
  constexpr int kKeys = 12;
  std::vector<double> key_ms;
  for (int i = 0; i < kKeys; ++i) {
    // Apart as a quick typist's keys are: the loop's pace lets a few frames
    // follow each other at once, then holds further ones to the display's
    // rate, which keys sent back to back would measure instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(70));
    for (const bool pressed : {true, false}) {
      const std::size_t before = window.frames().size();
      const std::size_t vertices = window.frames().back().visible_vertices;
      const input::KeyEvent key{input::keys::kInsert,
                                input::default_physical_key(input::keys::kInsert),
                                pressed,
                                false,
                                {}};
      const Clock::time_point sent = window.post({key});
      const auto after = window.wait_until_idle(kLimit);
      if (!after) {
        std::printf("shell in the native loop: it kept drawing after a key press\n");
        return false;
      }
      const std::vector<FrameLook> frames = window.frames();
      if (*after != before + 1 || frames.back().visible_vertices != vertices) {
        std::printf(
            "shell in the native loop: a key that changes nothing drew %zu frames (%zu visible "
            "vertices against %zu)\n",
            *after - before, frames.back().visible_vertices, vertices);
        return false;
      }
      if (pressed) {
        key_ms.push_back(
            std::chrono::duration<double, std::milli>(frames[before].at - sent).count());
      }
    }
  }

  // Animating: each frame asks for the next at once. The loop keeps to the
  // display's period (60 Hz: this window gives no rate); the process's CPU
  // time is the loop thread's (this thread sleeps, the harness engine has
  // no worker).
  constexpr double kAnimatedSeconds = 2.0;
  const std::size_t animated_from = window.frames().size();
  shell.animate.store(true);
  const std::clock_t cpu_before = std::clock();
  const Clock::time_point animated_at = Clock::now();
  window.wake();
  std::this_thread::sleep_for(std::chrono::duration<double>(kAnimatedSeconds));
  const std::clock_t cpu_after = std::clock();
  const Clock::time_point animated_until = Clock::now();
  const std::size_t animated_frames = window.frames().size() - animated_from;
  shell.animate.store(false);
  const auto rested = window.wait_until_idle(kLimit);
  if (!rested || animated_frames == 0 || window.frames().back().visible_vertices == 0) {
    std::printf("shell in the native loop, animating: %zu frames drawn, %s\n", animated_frames,
                rested ? "the shell drew nothing" : "it never went back to sleep");
    return false;
  }
  const double animated_span = std::chrono::duration<double>(animated_until - animated_at).count();
  const double cpu_share =
      static_cast<double>(cpu_after - cpu_before) / CLOCKS_PER_SEC / animated_span;
  std::printf(
      "shell in the native loop, animating (each frame asks for the next at once): %zu frames in "
      "%.2f s (%.1f per second; the pace allows 60 a second beyond the first 4), the loop's "
      "thread %.1f %% of a core\n",
      animated_frames, animated_span, static_cast<double>(animated_frames) / animated_span,
      cpu_share * 100.0);

  const double click = median(click_ms);
  const double key = median(key_ms);
  std::printf(
      "shell in the native loop, click on File to the frame that shows its menu: median %.3f ms, "
      "maximum %.3f ms over %d clicks, %zu to %zu frames a click; a key that changes nothing to "
      "its frame: median %.3f ms, maximum %.3f ms over %d presses, 1 frame each; ratio %.2f\n",
      click, *std::max_element(click_ms.begin(), click_ms.end()), kClicks,
      *std::min_element(click_frames.begin(), click_frames.end()),
      *std::max_element(click_frames.begin(), click_frames.end()), key,
      *std::max_element(key_ms.begin(), key_ms.end()), kKeys, key > 0.0 ? click / key : 0.0);
  return true;
}

// Polls `done` every 5 ms for at most `limit` seconds.
template <class Done>
bool wait_for(Done&& done, double limit) {
  const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(limit));
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct LoopSpan {
  std::size_t frames = 0;
  double seconds = 0.0;
  double cpu_share = 0.0;  // of the loop's thread
};

// The frames the loop draws and its thread's share of a core over `seconds`.
LoopSpan loop_span(LoopShell& shell, double seconds) {
  const std::size_t from = shell.window.frames().size();
  const double cpu_before = bench::thread_cpu_seconds(shell.thread);
  const Clock::time_point at = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  LoopSpan span;
  span.seconds = std::chrono::duration<double>(Clock::now() - at).count();
  span.cpu_share = (bench::thread_cpu_seconds(shell.thread) - cpu_before) / span.seconds;
  span.frames = shell.window.frames().size() - from;
  return span;
}

// The program's shell with the sound workspace on the first sound and the
// service's own worker playing through the null device, in the native loop:
// Z held (the monitor, the meter and the cable pulses animate), then
// released and its tail left to die away; after it, with the device still
// playing silence, the loop draws nothing. Prints the figures, or what
// failed (false).
bool print_tail_figures() {
  constexpr double kLimit = 10.0;
  constexpr double kTailLimit = 60.0;  // seconds for the released note to die away
  constexpr double kSpan = 2.0;
  auto state = app::create_app_with_engine_service(
      engine::EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), std::nullopt});
  const engine::EngineClient client = state->client();
  LoopShell shell(std::move(state));
  BenchWindow& window = shell.window;
  if (!window.wait_until_idle(kLimit)) {
    std::printf("after the tail: the sound workspace never went to sleep before a note\n");
    return false;
  }
  const LoopSpan before = loop_span(shell, kSpan);

  const input::KeyEvent press{'z', input::default_physical_key('z'), true, false, {}};
  input::KeyEvent release = press;
  release.pressed = false;
  window.post({press});
  if (!wait_for([&] { return engine::output_sounding(client.snapshot_session_state()); }, kLimit)) {
    std::printf("after the tail: the held Z never sounded\n");
    return false;
  }
  const LoopSpan held = loop_span(shell, kSpan);
  const engine::PlaybackSessionState playing = client.snapshot_session_state();
  if (held.frames == 0 || !engine::output_sounding(playing) || playing.voices == 0) {
    std::printf("after the tail: Z held drew %zu frames, %u voices, sounding %d\n", held.frames,
                playing.voices, engine::output_sounding(playing) ? 1 : 0);
    return false;
  }

  window.post({release});
  const Clock::time_point released = Clock::now();
  if (!wait_for(
          [&] {
            const engine::PlaybackSessionState session = client.snapshot_session_state();
            return session.audio_running && session.voices == 0 &&
                   !engine::output_sounding(session);
          },
          kTailLimit)) {
    std::printf("after the tail: the released note never fell silent\n");
    return false;
  }
  const double tail = std::chrono::duration<double>(Clock::now() - released).count();
  if (!window.wait_until_idle(kLimit)) {
    std::printf("after the tail: the loop kept drawing once the output was silent\n");
    return false;
  }
  const LoopSpan after = loop_span(shell, kSpan);
  const engine::PlaybackSessionState silent = client.snapshot_session_state();
  // The device still plays (silence) and the monitor still gets its blocks.
  const bool device_plays = silent.audio_running && silent.scope.snapshot &&
                            playing.scope.snapshot &&
                            silent.scope.snapshot->sequence != playing.scope.snapshot->sequence;
  std::printf(
      "sound workspace in the native loop, 1440 x 900, the service's worker on the null device: "
      "before a note %zu frames in %.2f s (loop thread %.2f %% of a core); Z held %zu frames in "
      "%.2f s (%.1f per second, loop thread %.1f %% of a core); released, silent after %.2f s; "
      "after the tail %zu frames in %.2f s (%.2f per second, loop thread %.2f %% of a core)%s%s\n",
      before.frames, before.seconds, before.cpu_share * 100.0, held.frames, held.seconds,
      static_cast<double>(held.frames) / held.seconds, held.cpu_share * 100.0, tail, after.frames,
      after.seconds, static_cast<double>(after.frames) / after.seconds, after.cpu_share * 100.0,
      device_plays ? "" : "; the device stopped playing, so the rest proves nothing",
      after.frames == 0 ? "" : "; a window whose output is silent must draw nothing");
  return device_plays && after.frames == 0 && before.frames == 0;
}

}  // namespace

// ---- the step-sequencer editor and the Tempo & clock window --------------------

// A workspace that draws only the sequencer editor of module 7 of a sound,
// 700 points wide (8 steps a page), or only the Tempo & clock window.
class SequencerSeam : public app::WorkspaceSeam {
 public:
  explicit SequencerSeam(std::optional<synth::Patch> patch) {
    if (!patch) return;
    patch_ = std::move(*patch);
    auto admitted = sound::admit_patch_with_default_reservations(patch_, 0, 0);
    if (admitted) session_ = std::move(*admitted);
  }
  void show(app::AppState& state, ui::Context& context, app::FrameOutput& output) override {
    if (!session_) {
      state.views.musical_open = true;
      app::draw_musical_clock_window(context, state.views.musical_open, kit::Language::English,
                                     app::MusicalClockView{}, state.views.musical_clock, output);
      return;
    }
    const synth::NodeSpec* module = nullptr;
    for (const synth::NodeSpec& node : patch_.nodes) {
      if (node.id == 7) module = &node;
    }
    if (module == nullptr) return;
    const ui::Rect area = context.available_rect();
    const ui::Rect panel{area.min, {area.min.x + 700.0f, area.max.y}};
    workbench::WorkbenchFrameEdits edits;
    ui::window_scope(context, [&](ui::Ui& ui) {
      ui.scope(ui::Id::make("sequencer-bench"), panel, [&](ui::Ui& inner) {
        workbench::sequencer_editor_compact_scope(inner, [&](ui::Ui& pane) {
          const workbench::SequencerPanelContext panel_context{*module, patch_, *session_, false};
          const workbench::SequencerPanelResult result =
              workbench::show_sequencer_editor(pane, panel_context, state_, edits, 800.0f);
          if (result.commit) ++commits;
        });
      });
    });
    for (ui::NamedWidgetRecord& record : edits.named_widgets) {
      output.named_widgets.push_back(std::move(record));
    }
  }
  std::size_t commits = 0;

 private:
  synth::Patch patch_;
  std::optional<sound::SoundEditSession> session_;
  workbench::SequencerEditState state_;
};

std::optional<synth::Patch> sequencer_sound(std::uint32_t number, std::uint8_t steps) {
  synth::Patch patch = sound::build_factory_sound_document(number, std::nullopt);
  for (synth::NodeSpec& node : patch.nodes) {
    if (node.id != 7) continue;
    if (steps > 0) node.kind = synth::NodeKind{synth::NodeKind::ControlSequencer{steps}};
    return patch;
  }
  return std::nullopt;
}

void print_sequencer_figures(int frames) {
  const ui::Vec2 screen{1440.0f, 900.0f};
  auto empty_shell = make_shell(false, screen);
  const FrameFigures base =
      measure_frames([&] { app::acceptance_run_frame(empty_shell->app, {}, {}); }, frames);
  const std::size_t base_vertices = frame_vertices(*empty_shell->app.ui.context);
  const struct {
    const char* name;
    std::uint32_t sound;
    std::uint8_t steps;  // 0: as the sound has it
    const char* shown;
  } rows[] = {{"sequencer editor, 32-step control sequencer", 20, 32, "sequencer:bar:7:2:7"},
              {"sequencer editor, step sequencer", 19, 0, "sequencer:bar:7:0:7"},
              {"Tempo & clock window", 0, 0, "clock-zero"}};
  for (const auto& row : rows) {
    auto shell = make_shell(false, screen);
    std::optional<synth::Patch> patch;
    if (row.sound != 0) {
      patch = sequencer_sound(row.sound, row.steps);
      if (!patch) {
        std::printf("%s: the sound has no module 7\n", row.name);
        continue;
      }
    }
    auto seam = std::make_shared<SequencerSeam>(std::move(patch));
    shell->app.state->shell->seams.workspace = seam;
    app::acceptance_settle_frames(shell->app);
    const auto shown = ui::acceptance_find_named_entry(shell->app.ui, row.shown);
    if (!shown) {
      std::printf("%s: %s not drawn\n", row.name, row.shown);
      continue;
    }
    const FrameFigures figures =
        measure_frames([&] { app::acceptance_run_frame(shell->app, {}, {}); }, frames);
    const std::size_t vertices = frame_vertices(*shell->app.ui.context);
    std::printf(
        "%s: p50 %.1f us, p99 %.1f us, %.1f allocations/frame; ratio to the empty workspace "
        "p50 %.2f, p99 %.2f, allocations added %.1f, vertices added %zu\n",
        row.name, figures.p50_us, figures.p99_us, figures.allocations, figures.p50_us / base.p50_us,
        figures.p99_us / base.p99_us, figures.allocations - base.allocations,
        vertices > base_vertices ? vertices - base_vertices : 0);
    if (row.sound != 20) continue;
    // A bar dragged over 120 frames and released, against the same frames
    // without input.
    const ui::Rect bar =
        ui::acceptance_find_named_entry(shell->app.ui, "sequencer:bar:7:0:3")->rect;
    constexpr int kDragFrames = 120;
    int frame = 0;
    const FrameFigures drag = measure_frames(
        [&] {
          const int at = frame++ % kDragFrames;
          const float y = bar.max.y - bar.height() * static_cast<float>(at) / kDragFrames;
          const ui::Vec2 point{bar.center().x, y};
          std::vector<ui::InputEvent> events{input::PointerMoved{point}};
          if (at == 0) {
            events.push_back(
                input::PointerButtonEvent{point, input::PointerButton::Primary, true, {}});
          } else if (at == kDragFrames - 1) {
            events.push_back(
                input::PointerButtonEvent{point, input::PointerButton::Primary, false, {}});
          }
          app::acceptance_run_frame(shell->app, std::move(events), {});
        },
        kDragFrames * 4);
    if (seam->commits == 0) {
      std::printf("bar drag: no release committed a value\n");
      continue;
    }
    std::printf(
        "bar drag over %d frames (%zu commits): p50 %.1f us, p99 %.1f us, %.1f allocations/frame; "
        "ratio to the same frames without it p50 %.2f, p99 %.2f\n",
        kDragFrames, seam->commits, drag.p50_us, drag.p99_us, drag.allocations,
        drag.p50_us / figures.p50_us, drag.p99_us / figures.p99_us);
  }
}

// The function segment editor of a 64-segment function generator, as the
// inspector draws it, in a column at the right of the workspace.
class SegmentEditorSeam : public app::WorkspaceSeam {
 public:
  SegmentEditorSeam() : session_(admit(generator_patch())) {
    for (const synth::NodeSpec& node : sound::program_patch(*session_.current.patch()).nodes) {
      if (node.id == kGenerator) node_ = node;
    }
  }
  void show(app::AppState&, ui::Context& context, app::FrameOutput&) override {
    const ui::Rect area = context.available_rect();
    const ui::Rect column{{area.max.x - 300.0f, area.min.y}, area.max};
    ui::window_scope(context, [&](ui::Ui& ui) {
      ui.scope(ui::Id::make("mseg-bench"), column, [&](ui::Ui& inner) {
        workbench::WorkbenchFrameEdits edits;
        const workbench::PanelContext panel{session_};
        const workbench::MsegEditorOutput out =
            workbench::draw_mseg_editor_window(inner, panel, node_, state_, textures_, edits);
        drawn_ = !out.show_parameter_list;
        for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
          if (record.name == "mseg:40:overview") overview_ = record.rect;
        }
      });
    });
  }
  bool drawn() const { return drawn_; }
  // The overview's curve points over the whole envelope.
  std::size_t overview_points() const {
    const auto model = workbench::build_mseg_editor_model(node_);
    if (!model) return 0;
    const auto viewport = workbench::mseg_overview_viewport(*model);
    if (!viewport) return 0;
    const auto points = workbench::mseg_overview_polyline(*model, overview_, *viewport);
    return points ? points->size() : 0;
  }

 private:
  static constexpr synth::NodeId kGenerator = 40;
  static synth::Patch generator_patch() {
    synth::Patch patch = synth::build_preset_modular_warm_poly();
    synth::NodeSpec node;
    node.id = kGenerator;
    node.kind = synth::NodeKind{synth::NodeKind::FunctionGenerator{64, {}}};
    for (std::uint8_t i = 0; i < 64; ++i) {
      const auto set = [&](synth::ParameterKind kind, float value) {
        synth::parameter_values_set(node.parameters, synth::ParameterId::member(kind, i),
                                    synth::ParameterValue::binary32(value));
      };
      set(synth::ParameterKind::SegmentTime, 20.0f + static_cast<float>(i % 7) * 15.0f);
      set(synth::ParameterKind::SegmentValue, static_cast<float>((i * 37) % 11) / 10.0f);
      set(synth::ParameterKind::SegmentCurve, static_cast<float>(i % 9) - 4.0f);
    }
    patch.nodes.push_back(node);
    return patch;
  }
  static sound::SoundEditSession admit(const synth::Patch& patch) {
    auto session = sound::admit_patch_with_default_reservations(patch, 0, 0);
    if (!session) std::abort();
    return std::move(*session);
  }
  sound::SoundEditSession session_;
  synth::NodeSpec node_;
  workbench::MsegEditorState state_;
  workbench::EnvelopeEditorTextures textures_;
  ui::Rect overview_;
  bool drawn_ = false;
};

void print_segment_editor_figures(int frames) {
  const ui::Vec2 screen{1440.0f, 900.0f};
  auto empty_shell = make_shell(false, screen);
  const FrameFigures base =
      measure_frames([&] { app::acceptance_run_frame(empty_shell->app, {}, {}); }, frames);
  const std::size_t base_vertices = frame_vertices(*empty_shell->app.ui.context);
  auto shell = make_shell(false, screen);
  auto seam = std::make_shared<SegmentEditorSeam>();
  shell->app.state->shell->seams.workspace = seam;
  app::acceptance_settle_frames(shell->app);
  if (!seam->drawn()) {
    std::printf("function segment editor: not drawn\n");
    return;
  }
  const FrameFigures figures =
      measure_frames([&] { app::acceptance_run_frame(shell->app, {}, {}); }, frames);
  const std::size_t vertices = frame_vertices(*shell->app.ui.context);
  std::printf(
      "function segment editor (64 segments): p50 %.1f us, p99 %.1f us, %.1f allocations/frame; "
      "ratio to the empty workspace p50 %.2f, p99 %.2f, vertices added %zu; overview curve %zu "
      "points (at most 64 x 24 + 1 = 1537)\n",
      figures.p50_us, figures.p99_us, figures.allocations, figures.p50_us / base.p50_us,
      figures.p99_us / base.p99_us, vertices > base_vertices ? vertices - base_vertices : 0,
      seam->overview_points());
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_figures();
  print_signals_figures(500);
  print_sequencer_figures(500);
  print_segment_editor_figures(500);
  const bool loop = print_loop_figures();
  const bool tail = print_tail_figures();
  return loop && tail ? 0 : 1;
}
