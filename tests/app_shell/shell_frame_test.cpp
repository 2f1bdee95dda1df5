// The per-frame update through the headless driver on a harness engine:
// named widgets, the action order and the close request, wakes, the status
// texts that the frame's seams produce and the start-up request.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/program_shell/render_frame.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/state/app_action.hpp"
#include "app/state/shell/frame_output.hpp"
#include "app/state/shell/gui_memory_state.hpp"
#include "core/audio_device/scope/output_scope.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/app_shell/shell_fixture.hpp"

namespace veltrane::app {
namespace {

using shell_test::make_harness_app;

// Queues the given actions on every pass; optionally asks for a second pass.
struct QueueingWorkspace : WorkspaceSeam {
  // Copied into the output and kept, so later frames queue the same actions again until a test
  // clears or changes the list.
  std::vector<AppAction> actions;
  bool discard_first_pass = false;
  int passes = 0;
  void show(AppState&, ui::Context& context, FrameOutput& output) override {
    ++passes;
    for (const AppAction& a : actions) output.actions.push_back(a);
    // Tied to pass 0 because the second pass runs this same code; a request without that test
    // would ask for yet another layout from there.
    if (discard_first_pass && context.pass_index() == 0) context.request_discard("test");
  }
};

ui::FrameOutput run_frame(shell_test::HarnessApp& h, ui::ViewportInfo viewport = {}) {
  h.app.ui.time += 0.1;
  ui::FrameInput input;
  input.time = h.app.ui.time;
  input.viewport = viewport;
  return h.context().run_frame(std::move(input), h.app.ui.body);
}

TEST(ShellFrame, NamesTheBrandTheMenuTitlesAndTheStatusStrip) {
  auto h = make_harness_app();
  // The shell alone, without the sound workspace's names.
  h->state().shell->seams.workspace = std::make_shared<WorkspaceSeam>();
  acceptance_settle_frames(h->app);
  for (const char* name :
       {"titlebar-brand", "menu-file", "menu-edit", "menu-sound", "menu-design", "menu-perform",
        "menu-view", "menu-help", "audio-toggle", "status-message", "status-panel"}) {
    auto found = ui::acceptance_find_named_entry(h->app.ui, name);
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_GT(found->rect.width(), 0.0f) << name;
  }
  // Eleven is the length of the name list above. The loop notices a missing name, while this count
  // also notices a newly named shell widget that the list does not have.
  EXPECT_EQ(h->state().shell->named_widgets.size(), 11u);
  auto status = ui::acceptance_find_named_entry(h->app.ui, "status-panel");
  EXPECT_FLOAT_EQ(status->rect.height(), 29.0f);
  // With the height above, this fixes the top edge too: 820 - 29 = 791.
  EXPECT_FLOAT_EQ(status->rect.max.y, 820.0f);
  EXPECT_EQ(h->state().status_message, "Start audio to play and edit your sound live.");
  EXPECT_FALSE(audio_live_from_memory(h->context()));
}

// The workspace queues open, edit, save, and the layer must receive edit, save, open. The order
// therefore comes from the kind of action, not from the moment it was queued.
TEST(ShellFrame, ActionsApplyOnceInPriorityOrderWithTheCloseLast) {
  auto h = make_harness_app();
  auto workspace = std::make_shared<QueueingWorkspace>();
  workspace->actions = {
      app_action(AppActionKind::OpenSound),
      design_edit_batch_action("gain", {sound::DesignEdit{sound::DesignEdit::Rename{"n"}}}),
      app_action(AppActionKind::SaveSound)};
  // Two passes queue six actions in all, three in each. One pass's three may be applied, or the
  // list of kinds below would hold each of them twice.
  workspace->discard_first_pass = true;
  h->state().shell->seams.workspace = workspace;
  ui::ViewportInfo closing;
  closing.close_requested = true;
  ui::FrameOutput out = run_frame(*h, closing);
  EXPECT_EQ(workspace->passes, 2);
  std::vector<AppActionKind> kinds;
  for (const AppAction& a : h->layer->applied) kinds.push_back(a.kind());
  EXPECT_EQ(kinds,
            (std::vector<AppActionKind>{AppActionKind::EditDesignInBackground,
                                        AppActionKind::SaveSound, AppActionKind::OpenSound}));
  EXPECT_TRUE(h->state().close_confirmed) << "the close is applied by the shell, after the rest";
  ASSERT_EQ(out.commands.size(), 1u);
  EXPECT_EQ(out.commands[0], ui::ViewportCommand::Close);
  // Three workspace actions plus the close make four; those queued by the discarded pass are left
  // out of the count as well.
  EXPECT_EQ(h->state().shell->view.actions.counters.actions_drained, 4u);

  // A confirmed close queues no second close, and the window that closes
  // leaves no unsaved-sound prompt waiting.
  workspace->actions.clear();
  h->state().shell->close_prompt_open = true;
  // `close_confirmed` is still true from the first frame, so this request takes the path of a
  // close already confirmed: no command goes out, and the prompt flag set above must be cleared.
  out = run_frame(*h, closing);
  EXPECT_TRUE(out.commands.empty());
  EXPECT_FALSE(h->state().shell->close_prompt_open);
}

TEST(ShellFrame, OnlyActionsOtherThanObservationSelectionsAskForAFrame) {
  auto h = make_harness_app();
  auto workspace = std::make_shared<QueueingWorkspace>();
  h->state().shell->seams.workspace = workspace;
  // The first frames ask for repaints of their own, for example to apply the appearance, so they
  // run before the idle check.
  for (int i = 0; i < 3; ++i) run_frame(*h);
  EXPECT_FALSE(run_frame(*h).repaint_after.has_value()) << "an idle frame";
  workspace->actions = {app_action(AppActionKind::SelectObservedOutput),
                        app_action(AppActionKind::SetObservationSource)};
  EXPECT_FALSE(run_frame(*h).repaint_after.has_value());
  // The two selections stay in the list, so this frame queues a mixed batch: one action of another
  // kind is enough to ask for a frame.
  workspace->actions.push_back(app_action(AppActionKind::SaveSound));
  EXPECT_TRUE(run_frame(*h).repaint_after.has_value());
}

TEST(ShellFrame, AppearanceAndLanguageApplyOnlyWhenChanged) {
  auto h = make_harness_app();
  EXPECT_TRUE(run_frame(*h).repaint_after.has_value()) << "the first frame applies dark English";
  EXPECT_EQ(interface_language_from_memory(h->context()), 0);
  EXPECT_EQ(h->context().styles().preference(), ui::ThemePreference::Dark);
  run_frame(*h);
  EXPECT_FALSE(run_frame(*h).repaint_after.has_value());
  h->state().settings.appearance = kAppearanceLight;
  h->state().settings.language = kLanguageSimplifiedChinese;
  EXPECT_TRUE(run_frame(*h).repaint_after.has_value());
  EXPECT_EQ(h->context().styles().preference(), ui::ThemePreference::Light);
  EXPECT_EQ(interface_language_from_memory(h->context()), 1);
}

// The text is empty while `audio_running` is false, even with three voices set, so the flag
// decides and not the count. The harness part then checks that a voice count reaches the view's
// snapshot within one frame.
TEST(ShellFrame, VoicesTextWhileAudioRuns) {
  engine::PlaybackSessionState session = engine::default_playback_session_state();
  session.voices = 3;
  EXPECT_EQ(voices_text(session, 0), "");
  session.audio_running = true;
  EXPECT_EQ(voices_text(session, 0), "3 voices · 48000 Hz");

  auto h = make_harness_app();
  h->set_audio_running(3);
  run_frame(*h);
  EXPECT_TRUE(audio_live_from_memory(h->context()));
  EXPECT_EQ(h->state().shell->view.snapshot().session.voices, 3u);
}

// The sound workspace (cable pulses, the output module's meter, the output
// monitor) asks for frames while sound flows out of the running output and
// for none once the last block the device played is silent, while the
// device keeps playing silence; the next note asks again at once.
TEST(ShellFrame, TheSoundWorkspaceRestsOnceTheOutputIsSilent) {
  auto h = make_harness_app();
  std::uint64_t sequence = 0;
  // Publishes one block as the last one the device played. A level above zero gives one voice and
  // a sine; zero gives no voice and silent samples. `audio_running` and `scope.active` stay true
  // in both cases, so those flags cannot tell sound from silence.
  const auto played = [&](float level) {
    engine::PlaybackSessionState session = engine::default_playback_session_state();
    session.audio_running = true;
    session.voices = level > 0.0f ? 1 : 0;
    audio_device::ScopeSnapshot block;
    for (std::size_t i = 0; i < block.left.size(); ++i) {
      block.left[i] = level * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
      // The right channel is the left one negated, so the two add up to zero at each sample; a
      // level taken from their sum would read a sounding block as silent.
      block.right[i] = -block.left[i];
    }
    block.generation = 1;
    // A new number for each block, under the same generation, marks silent blocks as fresh ones
    // and not as the last block seen again.
    block.sequence = ++sequence;
    block.sample_rate = 48000;
    session.scope.snapshot = block;
    session.scope.active = true;
    engine::store_harness_session_state(h->harness, session);
    h->harness.shared->audio_requested.store(true);
  };
  for (int i = 0; i < 4; ++i) {
    played(0.5f);
    run_frame(*h);
  }
  // Shows that the real sound workspace is drawn here. Without this check the silent frames below
  // could pass just because nothing that asks for frames was on screen.
  ASSERT_TRUE(ui::acceptance_find_named_entry(h->app.ui, "output-oscilloscope").has_value());
  played(0.5f);
  EXPECT_TRUE(run_frame(*h).repaint_after.has_value()) << "sound flows";
  EXPECT_TRUE(audio_live_from_memory(h->context()));

  // The tail has died away: silent blocks keep arriving.
  for (int i = 0; i < 4; ++i) {
    // What these four frames ask for is not checked; the three after them must ask for nothing.
    played(0.0f);
    run_frame(*h);
  }
  for (int i = 0; i < 3; ++i) {
    played(0.0f);
    const ui::FrameOutput out = run_frame(*h);
    EXPECT_FALSE(out.repaint_after.has_value()) << "a silent frame " << i << " asks for another";
  }
  // Live follows the sound and not the device: the session still says that audio is running, yet
  // this is false.
  EXPECT_FALSE(audio_live_from_memory(h->context()));

  played(0.25f);
  EXPECT_TRUE(run_frame(*h).repaint_after.has_value()) << "the next note";
  EXPECT_TRUE(audio_live_from_memory(h->context()));
}

// Seams that report what a later part of the program would.
struct ReportingPerformance : PerformanceSeam {
  std::optional<std::string> recording_error;
  std::optional<std::string> job_text;
  std::optional<std::string> take_recording(AppState&, engine::SessionNotice) override {
    return recording_error;
  }
  // The exchange empties the slot, so a text is reported once. If it stayed set, later frames
  // would report the same job again.
  std::optional<std::string> poll_jobs(AppState&) override { return std::exchange(job_text, {}); }
};
struct ReportingExport : ExportSeam {
  std::optional<std::string> text;
  std::optional<std::string> take_finished(AppState&) override { return std::exchange(text, {}); }
};
struct CountingRecording : RecordingSeam {
  int starts = 0;
  // Leaves `recording_start_pending` alone, so clearing that flag is the shell's part and the last
  // check of the test depends on it.
  void start(AppState&, ui::Context&) override { ++starts; }
};

TEST(ShellFrame, StatusTextsFromTheFramesSeams) {
  auto h = make_harness_app();
  auto performance = std::make_shared<ReportingPerformance>();
  auto exporter = std::make_shared<ReportingExport>();
  auto recording = std::make_shared<CountingRecording>();
  h->state().shell->seams.performance = performance;
  h->state().shell->seams.export_slot = exporter;
  h->state().shell->seams.recording = recording;

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string status;
  };
  auto notice = [&](engine::SessionNotice n) { h->harness.shared->notice.store(std::move(n)); };
  // The cases run in order on one app and share its seams. `recording_error` is not reset, so
  // "disk full" is still there when the engine reports its own failure; that case also shows that
  // "device lost" is the text that appears.
  const Case cases[] = {
      {"recording kept", [&] { notice({engine::SessionNotice::Recorded{}}); },
       "Recording finished; save the performance to keep it"},
      {"recording not kept",
       [&] {
         performance->recording_error = "disk full";
         notice({engine::SessionNotice::Recorded{}});
       },
       "Recording could not be saved: disk full"},
      {"recording failed in the engine",
       [&] { notice({engine::SessionNotice::Failed{"device lost"}}); },
       "Recording could not be saved: device lost"},
      {"performance job", [&] { performance->job_text = "Saved performance /tmp/p.kzproj"; },
       "Saved performance /tmp/p.kzproj"},
      {"export finished", [&] { exporter->text = "Exported /tmp/x.wav"; }, "Exported /tmp/x.wav"},
  };
  for (const Case& c : cases) {
    c.arrange();
    run_frame(*h);
    EXPECT_EQ(h->state().status_message, c.status) << c.name;
    EXPECT_EQ(h->state().shell->view.snapshot().status_message, c.status) << c.name;
  }
  // Two frames run on one request. A count of 1 shows that the shell clears the flag when it
  // starts, since a flag left set would start a second recording.
  h->state().recording_start_pending = true;
  run_frame(*h);
  run_frame(*h);
  EXPECT_EQ(recording->starts, 1);
  EXPECT_FALSE(h->state().recording_start_pending);
}

TEST(ShellFrame, AStartupRequestIsTakenOnce) {
  struct Case {
    StartupRequest request;
    std::string status;
  };
  const Case cases[] = {
      // A missing file shows the reader's text and keeps the sound.
      {OpenSoundRequest{"/home/u/bass.kzpreset", std::nullopt}, "No such file or directory"},
      // No path asks for a new sound.
      {OpenSoundRequest{"", std::nullopt}, "New sound created"},
  };
  for (const Case& c : cases) {
    auto h = make_harness_app();
    h->state().startup_request = c.request;
    run_frame(*h);
    EXPECT_EQ(h->state().status_message, c.status);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(h->state().startup_request));
    // Overwrites the first result so that a retry would show: taking the request again would
    // replace this text.
    h->state().status_message = "later";
    run_frame(*h);
    EXPECT_EQ(h->state().status_message, "later") << "not retried";
  }
}

// A performance named at start-up opens in the background, once.
TEST(ShellFrame, AStartupPerformanceOpensOnce) {
  auto h = make_harness_app();
  const std::string before = h->state().status_message;
  h->state().startup_request = OpenPerformanceRequest{"missing.kzproj"};
  run_frame(*h);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(h->state().startup_request));
  EXPECT_EQ(h->state().status_message, before) << "the open reports when it ends";
  const auto* task =
      std::get_if<engine::PerformanceFileTask>(&h->state().performance->tasks.task.kind);
  ASSERT_NE(task, nullptr) << "the open runs as a file task";
  {
    const auto& slot = task->handle.slot();
    std::unique_lock guard(slot->lock);
    // Waits under the slot's lock until the result is stored. The predicate is tested before
    // sleeping, so a task that ended before this point does not leave the test waiting for a
    // signal already sent.
    slot->ready.wait(guard, [&] { return slot->state.has_value(); });
  }
  run_frame(*h);
  EXPECT_NE(h->state().status_message, before) << "the failed open shows its text";
  EXPECT_FALSE(h->state().performance->tasks.performance.has_value());
  EXPECT_TRUE(h->state().performance->tasks.task.idle());
}

TEST(ShellFrame, EveryFrameReplacesTheNamedWidgetRecord) {
  auto h = make_harness_app();
  auto workspace = std::make_shared<QueueingWorkspace>();
  h->state().shell->seams.workspace = workspace;
  run_frame(*h);
  // This workspace queues and names nothing, so the count is that of the shell's own widgets and
  // the checks below need no fixed number.
  const std::size_t base = h->state().shell->named_widgets.size();
  struct NamingWorkspace : WorkspaceSeam {
    bool name_twice = true;
    void show(AppState&, ui::Context& context, FrameOutput& output) override {
      if (!name_twice) return;
      ui::Response r =
          context.interact(ui::Rect{{30, 70}, {60, 90}}, ui::Id::make("twice"), ui::Sense::hover());
      // The same response goes in twice under one name and both entries count: the record does not
      // merge equal names, hence `base + 2` below.
      record_named_widget(output, "twice", r);
      record_named_widget(output, "twice", r);
    }
  };
  auto naming = std::make_shared<NamingWorkspace>();
  h->state().shell->seams.workspace = naming;
  run_frame(*h);
  EXPECT_EQ(h->state().shell->named_widgets.size(), base + 2);
  naming->name_twice = false;
  run_frame(*h);
  EXPECT_EQ(h->state().shell->named_widgets.size(), base);
  EXPECT_FALSE(ui::acceptance_find_named_entry(h->app.ui, "twice").has_value());
}

}  // namespace
}  // namespace veltrane::app
