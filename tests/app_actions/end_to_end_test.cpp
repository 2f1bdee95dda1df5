// Edits reach the running engine (its worker on the null device) as new
// documents through the headless shell, and Ctrl+Z takes them back the same
// way: a cable dragged between two jacks of the graph canvas, drawn in the
// workspace as a workbench window of the program draws it, and a guarded
// cable edit pushed straight into the shell's action list. The frames that
// count are the shell's; between frames the test polls the engine or the
// design job with a generous limit, as a window would sleep until the engine
// wakes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_shell/render_frame.hpp"
#include "app/program_state/authoring.hpp"
#include "app/program_state/frame_seams.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/state/app_action.hpp"
#include "app/state/shell/frame_output.hpp"
#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/graph/draft.hpp"
#include "app/workbench/graph/window.hpp"
#include "app/workbench/panels/oscilloscope.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "engine/files/sound_file.hpp"
#include "engine/lanes/background_lane.hpp"
#include "engine/service/engine_client.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/app_shell/shell_fixture.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::app {
namespace {

using Clock = std::chrono::steady_clock;
namespace keys = input::keys;

constexpr auto kEngineLimit = std::chrono::seconds(30);
constexpr int kFrameLimit = 3;
// The connections window's key for merging control adjustments.
constexpr std::uint64_t kConnectionsMergeKey = 1;

engine::PlaybackSessionState engine_state(AppState& state) {
  return state.client().snapshot_session_state();
}

// The workspace as a workbench window of the program draws it: the
// connections window for the application's session with its own canvas
// state and no hooks, its intents routed onto the frame's list as it
// finishes; before it, the actions the test pushes. `routed` keeps the kinds
// of the window's actions of every pass.
struct CanvasWorkspace final : WorkspaceSeam {
  std::vector<AppAction> pending;
  std::vector<AppActionKind> routed;
  workbench::ConnectionsWindowRecord record;
  workbench::GraphCanvasState canvas;
  workbench::ConnectionsInspectorState inspector;
  workbench::GraphCanvasHooks hooks;

  void show(AppState& state, ui::Context& context, FrameOutput& output) override {
    for (AppAction& action : pending) output.actions.push_back(std::move(action));
    pending.clear();
    const synth::Patch patch = sound::program_patch(*state.sound->current.patch());
    const workbench::ConnectionsWindowContext window{*state.sound, patch};
    workbench::WorkbenchFrameEdits edits;
    workbench::connections_window_show(record, context, window, canvas, inspector, edits, hooks);
    const std::size_t first = output.actions.size();
    workbench::route_workbench_intents(output, std::move(edits), kConnectionsMergeKey);
    for (std::size_t i = first; i < output.actions.size(); ++i) {
      routed.push_back(output.actions[i].kind());
    }
  }
};

// Polls until `done`, at most the limit beside the time a loaded machine kept
// the threads waiting.
template <class Done>
bool wait_until(Done done) {
  return veltrane::test::poll_within(done, kEngineLimit);
}

bool engine_has_revision(AppState& state, std::uint64_t revision) {
  return wait_until([&] { return engine_state(state).document_revision == revision; });
}

// Runs `first` as the first frame, then plain frames, until the engine holds
// a session revision other than `old`; the number of frames it took, or
// none. Between frames a running design job is waited for, as its finish
// wakes the window for the frame that commits it.
std::optional<int> frames_until_engine_has_new_revision(HeadlessApp& app, std::uint64_t old,
                                                        std::vector<ui::InputEvent> first) {
  AppState& state = *app.state;
  std::vector<ui::InputEvent> events = std::move(first);
  for (int frame = 1; frame <= kFrameLimit; ++frame) {
    acceptance_run_frame_with_input(app, std::move(events));
    events.clear();
    if (state.authoring_job) {
      if (!wait_until(
              [&] { return engine::background_slot_is_occupied(state.authoring_job->handle); })) {
        return std::nullopt;
      }
      continue;
    }
    const std::uint64_t revision = state.sound->revision;
    if (revision != old && engine_has_revision(state, revision)) return frame;
  }
  return std::nullopt;
}

void start_audio(HeadlessApp& app, CanvasWorkspace& workspace) {
  AppState& state = *app.state;
  acceptance_settle_frames(app);
  workspace.pending.push_back(app_action(AppActionKind::StartAudio));
  acceptance_run_frame_with_input(app, {});
  ASSERT_TRUE(wait_until([&] {
    const engine::PlaybackSessionState s = engine_state(state);
    return s.audio_running && !s.transition_pending && s.document_revision == state.sound->revision;
  })) << state.status_message;
  acceptance_settle_frames(app);
}

HeadlessApp app_on_null_device(std::shared_ptr<CanvasWorkspace> workspace) {
  HeadlessApp app = acceptance_headless_app_new(
      engine::EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), std::nullopt});
  app.state->shell->seams.workspace = std::move(workspace);
  return app;
}

// Ctrl+Z brings `before` back, and the engine gets it within three frames.
void expect_undo_reaches_engine(HeadlessApp& app, const synth::Patch& before) {
  AppState& state = *app.state;
  const std::uint64_t edited = state.sound->revision;
  const std::optional<int> frames = frames_until_engine_has_new_revision(
      app, edited,
      {shell_test::key(keys::kZ, true, shell_test::command()),
       shell_test::key(keys::kZ, false, shell_test::command())});
  ASSERT_TRUE(frames.has_value()) << state.status_message;
  EXPECT_LE(*frames, 3);
  EXPECT_EQ(state.status_message, "Undo applied");
  EXPECT_GT(state.sound->revision, edited);
  EXPECT_EQ(sound::program_patch(*state.sound->current.patch()), before);
  EXPECT_TRUE(engine_state(state).audio_running);
}

// A port as the canvas names it: "graph-out:" or "graph-in:", node, port.
std::optional<sound::PortRef> canvas_port(std::string_view name) {
  sound::PortDirection direction;
  if (name.rfind("graph-out:", 0) == 0) {
    direction = sound::PortDirection::Output;
    name.remove_prefix(10);
  } else if (name.rfind("graph-in:", 0) == 0) {
    direction = sound::PortDirection::Input;
    name.remove_prefix(9);
  } else {
    return std::nullopt;
  }
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  synth::NodeId node = 0;
  unsigned port = 0;
  const std::string_view node_text = name.substr(0, colon);
  const std::string_view port_text = name.substr(colon + 1);
  if (std::from_chars(node_text.data(), node_text.data() + node_text.size(), node).ec !=
          std::errc{} ||
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port).ec !=
          std::errc{}) {
    return std::nullopt;
  }
  return sound::PortRef{node, static_cast<std::uint8_t>(port), direction};
}

struct CanvasLink {
  ui::Vec2 from;  // the output jack's centre on screen
  ui::Vec2 to;    // the input jack's centre
  synth::Cable cable;
};

// The first output and free input of another module, both in the canvas's
// view, whose new cable the session accepts.
std::optional<CanvasLink> free_canvas_link(const AppState& state) {
  const synth::Patch patch = sound::program_patch(*state.sound->current.patch());
  std::optional<ui::Rect> canvas;
  for (const NamedWidgetRecord& record : state.shell->named_widgets) {
    if (record.name == "graph-canvas") canvas = record.interact_rect;
  }
  if (!canvas) return std::nullopt;
  const auto shown = [&](const NamedWidgetRecord& record) {
    return canvas->contains(record.interact_rect.min) && canvas->contains(record.interact_rect.max);
  };
  for (const NamedWidgetRecord& out : state.shell->named_widgets) {
    const auto from = canvas_port(out.name);
    if (!from || from->direction != sound::PortDirection::Output || !shown(out)) continue;
    for (const NamedWidgetRecord& in : state.shell->named_widgets) {
      const auto to = canvas_port(in.name);
      if (!to || to->direction != sound::PortDirection::Input || to->node == from->node ||
          !shown(in)) {
        continue;
      }
      const bool taken = std::any_of(
          patch.cables.begin(), patch.cables.end(),
          [&](const synth::Cable& c) { return c.to.node == to->node && c.to.port == to->port; });
      if (taken) continue;
      auto cable = sound::connect_ports(patch, *from, *to);
      if (!cable) continue;
      const std::vector<sound::DesignEdit> edits{
          sound::DesignEdit{sound::DesignEdit::AddCable{*cable}}};
      auto accepted = sound::apply_sound_edits(
          sound::begin_sound_edit_transaction(*state.sound, "Check"), edits);
      if (!accepted || !accepted->document) continue;
      return CanvasLink{out.interact_rect.center(), in.interact_rect.center(), *cable};
    }
  }
  return std::nullopt;
}

// A new link leaves the canvas as an unguarded labelled edit "Graph
// connection" (it names no cable by position), which the router makes a
// background design edit (kind 21): the release frame starts the design
// job, a later frame's poll commits it and hands the sound to the engine.
TEST(AppActionsEndToEnd, CableDraggedInTheCanvasReachesTheRunningEngineAndCtrlZTakesItBack) {
  auto workspace = std::make_shared<CanvasWorkspace>();
  HeadlessApp app = app_on_null_device(workspace);
  AppState& state = *app.state;
  ASSERT_NO_FATAL_FAILURE(start_audio(app, *workspace));

  const std::optional<CanvasLink> link = free_canvas_link(state);
  ASSERT_TRUE(link.has_value()) << "the canvas shows no free input to connect";
  const synth::Patch before = sound::program_patch(*state.sound->current.patch());
  const std::uint64_t start = state.sound->revision;

  app.ui.time += 0.5;
  acceptance_run_frame_with_input(
      app, {input::PointerMoved{link->from}, shell_test::pointer_button(link->from, true)});
  for (int step = 1; step <= 4; ++step) {
    const float t = static_cast<float>(step) / 4.0f;
    acceptance_run_frame_with_input(
        app, {input::PointerMoved{{link->from.x + (link->to.x - link->from.x) * t,
                                   link->from.y + (link->to.y - link->from.y) * t}}});
  }
  ASSERT_EQ(state.sound->revision, start) << "nothing is edited before the release";
  ASSERT_TRUE(workspace->routed.empty());

  const std::optional<int> edit_frames = frames_until_engine_has_new_revision(
      app, start, {input::PointerMoved{link->to}, shell_test::pointer_button(link->to, false)});
  ASSERT_TRUE(edit_frames.has_value()) << state.status_message;
  EXPECT_LE(*edit_frames, 3);
  EXPECT_EQ(workspace->routed, std::vector<AppActionKind>{AppActionKind::EditDesignInBackground});
  EXPECT_EQ(state.sound->revision, start + 1);
  EXPECT_EQ(state.status_message, kDesignAppliedText);
  ASSERT_FALSE(state.sound->history->entries.empty());
  EXPECT_EQ(state.sound->history->entries.back().label, workbench::kGraphConnectionLabel);
  synth::Patch connected = before;
  connected.cables.push_back(link->cable);
  EXPECT_EQ(sound::program_patch(*state.sound->current.patch()), connected);
  EXPECT_TRUE(engine_state(state).audio_running);

  expect_undo_reaches_engine(app, before);
}

// The route no canvas drag takes: a guarded edit applied at once (kind 26)
// replaces a cable in the frame it is pushed in.
TEST(AppActionsEndToEnd, GuardedCableEditReachesTheRunningEngineAndCtrlZTakesItBack) {
  auto workspace = std::make_shared<CanvasWorkspace>();
  HeadlessApp app = app_on_null_device(workspace);
  AppState& state = *app.state;
  ASSERT_NO_FATAL_FAILURE(start_audio(app, *workspace));

  const synth::Patch before = sound::program_patch(*state.sound->current.patch());
  ASSERT_FALSE(before.cables.empty());
  const std::uint64_t start = state.sound->revision;
  synth::Cable halved = before.cables[0];
  halved.scale = synth::MappingValue::binary32(0.25f);
  ASSERT_NE(halved, before.cables[0]);
  workspace->pending.push_back(
      guarded_edit_batch_action(AppActionKind::EditDesignNowGuarded, start, "Cable scale",
                                {sound::DesignEdit{sound::DesignEdit::ReplaceCable{0, halved}}},
                                sound::begin_sound_edit_transaction(*state.sound, "Cable scale")));
  const std::optional<int> edit_frames = frames_until_engine_has_new_revision(app, start, {});
  ASSERT_TRUE(edit_frames.has_value()) << state.status_message;
  EXPECT_EQ(*edit_frames, 1);
  EXPECT_EQ(state.sound->revision, start + 1);
  // Stored in the patch's mapping precision, so compared as changed.
  EXPECT_NE(sound::program_patch(*state.sound->current.patch()).cables[0], before.cables[0]);
  EXPECT_TRUE(engine_state(state).audio_running);

  expect_undo_reaches_engine(app, before);
}

// The program's own workspace: a cable dragged in the sound's graph body
// reaches the running engine, Z sounds a note the output monitor sees, and
// Ctrl+S writes a file that opens back as the same sound.
TEST(AppActionsEndToEnd, TheSoundWorkspaceEditsPlaysAndSaves) {
  HeadlessApp app = acceptance_headless_app_new(
      engine::EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), std::nullopt});
  AppState& state = *app.state;
  const std::filesystem::path saved_path =
      std::filesystem::temp_directory_path() /
      ("vt-workspace-" + std::to_string(::getpid()) + ".kzpreset");
  state.save_dialog = [&](const desktop::SaveDialogRequest&) {
    return desktop::SaveDialogAnswer{std::optional<std::filesystem::path>{saved_path}};
  };
  acceptance_settle_frames(app);
  ASSERT_TRUE(ui::acceptance_find_named_entry(app.ui, "sound-graph-body").has_value());
  apply_queued_action(state, app_action(AppActionKind::StartAudio), *app.ui.context);
  ASSERT_TRUE(wait_until([&] {
    const engine::PlaybackSessionState s = engine_state(state);
    return s.audio_running && !s.transition_pending && s.document_revision == state.sound->revision;
  })) << state.status_message;
  acceptance_settle_frames(app);

  const std::optional<CanvasLink> link = free_canvas_link(state);
  ASSERT_TRUE(link.has_value()) << "the graph body shows no free input to connect";
  const std::uint64_t start = state.sound->revision;
  app.ui.time += 0.5;
  acceptance_run_frame_with_input(
      app, {input::PointerMoved{link->from}, shell_test::pointer_button(link->from, true)});
  for (int step = 1; step <= 4; ++step) {
    const float t = static_cast<float>(step) / 4.0f;
    acceptance_run_frame_with_input(
        app, {input::PointerMoved{{link->from.x + (link->to.x - link->from.x) * t,
                                   link->from.y + (link->to.y - link->from.y) * t}}});
  }
  const std::optional<int> edit_frames = frames_until_engine_has_new_revision(
      app, start, {input::PointerMoved{link->to}, shell_test::pointer_button(link->to, false)});
  ASSERT_TRUE(edit_frames.has_value()) << state.status_message;
  const synth::Patch connected = sound::program_patch(*state.sound->current.patch());
  EXPECT_NE(std::find(connected.cables.begin(), connected.cables.end(), link->cable),
            connected.cables.end());
  EXPECT_EQ(engine_state(state).document_revision, state.sound->revision);

  // The jack the drag ended on holds the keyboard focus; a click on the
  // status line gives the keys back to the computer keyboard. Z held: the
  // monitor's block carries sound.
  ASSERT_TRUE(ui::acceptance_click_widget_center(app.ui, "status-message").has_value());
  EXPECT_FALSE(app.ui.context->focused().has_value());
  acceptance_run_frame_with_input(app, {shell_test::key(keys::kZ, true)});
  const bool sounding = wait_until([&] {
    const engine::PlaybackSessionState s = engine_state(state);
    if (!s.scope.snapshot || !workbench::scope_snapshot_valid(&*s.scope.snapshot)) return false;
    for (const float sample : s.scope.snapshot->left) {
      if (sample != 0.0f) return true;
    }
    return false;
  });
  acceptance_run_frame_with_input(app, {shell_test::key(keys::kZ, false)});
  // A renderer that fell behind the paced device (a sanitizer build under
  // load) hands it silence, so a silent monitor is then no measure; the rest
  // of the test still runs.
  std::string behind;
  {
    const engine::PlaybackSessionState s = engine_state(state);
    const std::uint64_t missed = s.buffer ? s.buffer->counters[2] : 0u;
    if (!sounding && missed > 0) {
      behind = "the renderer fell behind the device by " + std::to_string(missed) +
               " frames, so the monitor's silence was not judged";
    } else {
      EXPECT_TRUE(sounding) << "the output monitor saw no sound: voices " << s.voices << ", block "
                            << (s.scope.snapshot ? s.scope.snapshot->sequence : 0) << " at "
                            << (s.scope.snapshot ? s.scope.snapshot->sample_rate : 0) << " Hz, "
                            << (s.scope.active ? "active" : "inactive") << "; "
                            << state.status_message;
    }
  }
  acceptance_settle_frames(app);
  EXPECT_TRUE(ui::acceptance_find_named_entry(app.ui, "output-oscilloscope").has_value());

  acceptance_run_frame_with_input(app, {shell_test::key(keys::kS, true, shell_test::command()),
                                        shell_test::key(keys::kS, false, shell_test::command())});
  acceptance_settle_frames(app);
  ASSERT_TRUE(std::filesystem::exists(saved_path)) << state.status_message;
  auto opened = engine::open_preset_file(saved_path, state.budget);
  std::filesystem::remove(saved_path);
  ASSERT_TRUE(opened.has_value()) << engine::fmt_preset_file_error(opened.error());
  EXPECT_EQ(sound::program_patch(*opened->sound.document.patch()), connected);
  apply_queued_action(state, app_action(AppActionKind::StopAudio), *app.ui.context);
  if (!behind.empty()) GTEST_SKIP() << behind;
}

}  // namespace
}  // namespace veltrane::app
