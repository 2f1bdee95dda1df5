/*
 * Applies application actions to a harness state in which the test itself plays the engine: it
 * takes queued notes, requests and published revisions from the harness and hands completions
 * back. Most actions run inside a one-frame UI context, because a close is answered by viewport
 * commands that come out with that frame. The first tests cover notes, audio start and stop, MIDI
 * and clock settings, mainly through the status text. The close tests first set up guards, seams
 * and unsaved edits, then send a request and compare the commands with the confirmed flag and the
 * prompt. The status message is shared by these paths, so several tests write a marker into it
 * first to prove that it was left alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/program_shell/render_frame.hpp"
#include "app/program_state/action_dispatch.hpp"
#include "app/program_state/app_actions.hpp"
#include "app/program_state/authoring_library.hpp"
#include "app/program_state/close_protocol.hpp"
#include "app/program_state/engine_input_actions.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/program_state/sound_save.hpp"
#include "app/state/app_action.hpp"
#include "engine/files/sound_file.hpp"
#include "engine/library/library_state.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/service/harness_access.hpp"
#include "engine/session/midi_records.hpp"
#include "engine/session/musical_time.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "tests/app_actions/actions_fixture.hpp"

namespace veltrane::app {
namespace {

using actions_test::HarnessState;
using actions_test::make_harness_state;
using actions_test::rename_edit;

// Applies `action` inside one frame and returns the window commands it sent.
std::vector<ui::ViewportCommand> apply_in_frame(AppState& state, const AppAction& action) {
  // A new context for every call starts without input or focus, and the returned commands belong
  // to this one frame. A test that applies two actions can therefore judge the second without the
  // commands of the first.
  ui::Context context;
  ui::FrameOutput output =
      context.run_frame({}, [&](ui::Context& c) { apply_app_action(state, action, c); });
  return output.commands;
}

bool told_to_close(const std::vector<ui::ViewportCommand>& commands) {
  return std::find(commands.begin(), commands.end(), ui::ViewportCommand::Close) != commands.end();
}

bool close_cancelled(const std::vector<ui::ViewportCommand>& commands) {
  return std::find(commands.begin(), commands.end(), ui::ViewportCommand::CancelClose) !=
         commands.end();
}

// The live note commands the engine received since the last call.
std::vector<synth::IdentifiedNoteEvent> take_live_notes(HarnessState& h) {
  std::vector<synth::IdentifiedNoteEvent> notes;
  // Empties the queue, so the next call sees only later commands. Commands other than notes are
  // taken off and dropped too, which means a test cannot look for them after calling this.
  while (auto command = h.harness.receivers.live_commands.try_receive()) {
    const auto* note = std::get_if<synth::engine_command::Note>(&*command);
    if (note == nullptr) continue;
    if (const auto* event = std::get_if<synth::IdentifiedNoteEvent>(&note->command.command)) {
      notes.push_back(*event);
    }
  }
  return notes;
}

// While audio runs, a clock change waits for the engine and the status says
// so; once the engine settles it, the status no longer claims it is being
// applied: it reads as updated, or as the engine's reason it failed.
TEST(EngineInputActions, ClockChangeStatusEndsWhenTheEngineSettlesIt) {
  struct Case {
    // A row without a failure text stands for an engine that accepts the change; a row with one
    // expects that text, unaltered, as the final status.
    const char* name;
    std::optional<std::string> failure;
    const char* settled;
  };
  const std::vector<Case> cases{
      {"applied", std::nullopt, "Clock settings updated"},
      {"refused", std::string("clock change came too late"), "clock change came too late"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = make_harness_state();
    // Despite its false argument, this call leaves the application treating audio as running.
    // Without it the same kind of change is settled at once, as StatusTexts shows with "Clock
    // settings updated", and there would be no waiting state to test.
    h->set_audio(false);
    apply_in_frame(h->app(), clock_settings_action({std::nullopt, 96.0, std::nullopt}));
    EXPECT_EQ(h->app().status_message, "Applying clock change");
    // Not settled yet: the status keeps announcing the change.
    settle_clock_change_status(h->app(), engine::read_session_clock_state(h->harness));
    EXPECT_EQ(h->app().status_message, "Applying clock change");

    // Here the test takes the engine's part: it removes the waiting request, so that it can answer
    // exactly that one.
    const std::optional<engine::HarnessClockRequest> request =
        engine::take_session_request(h->harness);
    ASSERT_TRUE(request.has_value());
    engine::MusicalTimeCompletion completion;
    // The completion carries the request's own id, which ties the answer to the change the
    // application is waiting for.
    completion.request_id = request->request_id;
    if (c.failure) {
      completion.outcome = *c.failure;
    } else {
      // Acceptance hands back the requested change itself, while a refusal hands back a string.
      // The type held by the outcome thus tells the two apart.
      completion.outcome = request->change;
    }
    // The completion has to be in the outbox before the clock state is read again, since the
    // status is settled from that reading.
    engine::store_session_outbox(h->harness, completion);
    settle_clock_change_status(h->app(), engine::read_session_clock_state(h->harness));
    EXPECT_EQ(h->app().status_message, c.settled);
  }
  {
    // Another status written since is left alone.
    auto h = make_harness_state();
    // No clock change was requested on this new harness, so settling has nothing of its own to
    // replace.
    h->app().status_message = "Design updated";
    settle_clock_change_status(h->app(), engine::read_session_clock_state(h->harness));
    EXPECT_EQ(h->app().status_message, "Design updated");
  }
}

// A note is matched by identity, so a release must carry the number its press would carry. The
// audition note has the fixed identity 1000 and a computer key has 2000 plus its pitch: key 64
// gives 2064. With pitches from 0 to 127 the keys cover 2000 to 2127 and cannot meet the audition
// note.
TEST(EngineInputActions, AuditionAndKeyboardIdentities) {
  struct Case {
    const char* name;
    AppAction action;
    bool pressed;
    std::uint64_t identity;
    std::uint8_t note;
  };
  const std::vector<Case> cases{
      {"audition press", audition_note_action(true), true, 1000, 60},
      {"audition release", audition_note_action(false), false, 1000, 60},
      {"key 60 press", keyboard_key_action(60, true), true, 2060, 60},
      {"key 64 release", keyboard_key_action(64, false), false, 2064, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = make_harness_state();
    h->set_audio(false);
    apply_in_frame(h->app(), c.action);
    const auto notes = take_live_notes(*h);
    ASSERT_EQ(notes.size(), 1u);
    if (c.pressed) {
      // The event is a variant, so a null pointer here means a release was sent where a press was
      // expected.
      const auto* on = std::get_if<synth::IdentifiedNoteEvent::On>(&notes[0].event);
      ASSERT_NE(on, nullptr);
      EXPECT_EQ(on->start.id, c.identity);
      EXPECT_EQ(on->start.pitch, c.note);
      EXPECT_FLOAT_EQ(on->start.velocity, 0.8f);
    } else {
      const auto* off = std::get_if<synth::IdentifiedNoteEvent::Off>(&notes[0].event);
      ASSERT_NE(off, nullptr);
      EXPECT_EQ(off->id, c.identity);
    }
  }
}

// A press with audio stopped does three things in one action: it requests audio, publishes the
// current sound and queues the note. A release does neither of the first two, so letting go of a
// key cannot start the engine.
TEST(EngineInputActions, KeyPressStartsAudioAndReleaseNever) {
  {
    auto h = make_harness_state();
    apply_in_frame(h->app(), keyboard_key_action(62, false));
    EXPECT_FALSE(h->harness.shared->audio_requested.load());
    EXPECT_FALSE(h->take_published_revision().has_value());
  }
  auto h = make_harness_state();
  apply_in_frame(h->app(), keyboard_key_action(62, true));
  EXPECT_TRUE(h->harness.shared->audio_requested.load());
  // Taking the revision also consumes it. The later check for an empty slot therefore speaks only
  // of what the second press published.
  EXPECT_EQ(h->take_published_revision(), h->app().sound->revision);
  // The note is queued although the engine has not reported that it runs, so the key that starts
  // audio is not lost.
  const auto notes = take_live_notes(*h);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<synth::IdentifiedNoteEvent::On>(notes[0].event));
  // A second press while the start is still opening starts nothing new.
  apply_in_frame(h->app(), keyboard_key_action(63, true));
  EXPECT_FALSE(h->take_published_revision().has_value());
}

// Every block builds its own harness, so no status, queue content or audio request carries over
// from one block to the next.
TEST(EngineInputActions, StatusTexts) {
  {
    auto h = make_harness_state();
    h->set_audio(false);
    // Running audio is what refuses this routing. The same kind of request goes through in the
    // next block, where audio is stopped.
    apply_in_frame(h->app(), midi_routing_action(MidiRoutingPayload{1, 0, 0}));
    EXPECT_EQ(h->app().status_message, "Stop audio before changing MIDI routing");
  }
  {
    auto h = make_harness_state();
    apply_in_frame(h->app(), midi_routing_action(MidiRoutingPayload{1, 3, 0}));
    EXPECT_EQ(h->app().status_message,
              "MIDI routing applied; start audio, then choose a port and Connect");
  }
  {
    auto h = make_harness_state();
    // The second field counts channels from zero while the message counts from one: 3 is accepted,
    // but 16 would be channel 17 and is refused.
    apply_in_frame(h->app(), midi_routing_action(MidiRoutingPayload{1, 16, 0}));
    EXPECT_EQ(h->app().status_message, "MIDI channel must be between 1 and 16");
  }
  {
    auto h = make_harness_state();
    h->app().status_message = "before";
    const AppAction refresh = midi_request_action({MidiRequestPayload::Request::Refresh, {}});
    // Sends until the queue refuses, so the test does not depend on its capacity. The loop ends
    // because nothing takes requests out meanwhile, and the refresh that follows finds no room.
    while (h->app().client().send_midi_request(engine::MidiPortRequest{})) {
    }
    apply_in_frame(h->app(), refresh);
    EXPECT_EQ(h->app().status_message, "MIDI request queue full; try again");
  }
  {
    auto h = make_harness_state();
    h->app().status_message = "before";
    apply_in_frame(h->app(), midi_request_action({MidiRequestPayload::Request::Connect, "port-a"}));
    // A request that was queued leaves the status as it was; only the full queue above is
    // reported.
    EXPECT_EQ(h->app().status_message, "before");
    auto sent = h->harness.receivers.midi_requests.try_receive();
    ASSERT_TRUE(sent.has_value());
    const auto* connect = std::get_if<engine::MidiPortRequest::Connect>(&sent->request);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->port_id, "port-a");
  }
  {
    auto h = make_harness_state();
    apply_in_frame(h->app(), clock_settings_action({std::nullopt, 120.0, std::nullopt}));
    EXPECT_EQ(h->app().status_message, "Clock settings updated");
    // The tempo range is open at zero, so -1 is refused, and the reason replaces the success text
    // of the change before it.
    apply_in_frame(h->app(), clock_settings_action({std::nullopt, -1.0, std::nullopt}));
    EXPECT_EQ(h->app().status_message, "tempo must be finite and in (0, 1000000] BPM");
  }
  {
    auto h = make_harness_state();
    // The held note is planted directly, without a key press. Stopping must empty the set, or a
    // key would still count as down after the audio has gone.
    h->app().keyboard.held_notes.insert(60);
    apply_in_frame(h->app(), app_action(AppActionKind::StartAudio));
    EXPECT_TRUE(h->harness.shared->audio_requested.load());
    apply_in_frame(h->app(), app_action(AppActionKind::StopAudio));
    EXPECT_FALSE(h->harness.shared->audio_requested.load());
    EXPECT_TRUE(h->app().keyboard.held_notes.empty());
  }
}

// Stands in for the metadata editor and the performance confirmation.
struct RecordingGuards final : CloseGuards {
  // A row sets this flag to choose what the guard reports. The two counters below only record the
  // calls and resolve nothing, so a row can demand exactly one call or none.
  bool metadata = false;
  int metadata_prompts = 0;
  int performance_closes = 0;
  bool metadata_unsaved(const AppState&) const override { return metadata; }
  void open_metadata_prompt(AppState&) override { ++metadata_prompts; }
  void hand_close_to_performance(AppState&) override { ++performance_closes; }
};

// A preparation that never finishes: it goes in as the shell's authoring seam and holds a close
// for as long as it stays there.
struct PendingJob final : AuthoringSeam {
  bool job_pending(const AppState&) const override { return true; }
};

// The same idea for playback: its work never ends, so the close has to be handed over to the
// performance side.
struct BusyPerformance final : PerformanceSeam {
  bool work_in_progress(const AppState&) const override { return true; }
};

// The state and the test share ownership, so the test can set the flag after installation and read
// the counters after the action.
std::shared_ptr<RecordingGuards> install_close_guards(AppState& state) {
  auto guards = std::make_shared<RecordingGuards>();
  state.close_guards = guards;
  return guards;
}

// The function returns void because the fatal assertions leave it with a plain return. A failure
// ends this helper only, and the calling test continues.
void make_unsaved(AppState& state) {
  ASSERT_TRUE(apply_labelled_sound_edits(state, "Rename", std::vector{rename_edit("Unsaved")}));
  ASSERT_TRUE(sound_has_unsaved_changes(state));
}

// The rows fix the order in which reasons to stay open are asked: unsaved metadata comes before a
// running job, as the row "both" shows by its status, and both come before busy playback and the
// unsaved-sound prompt. The row "playback busy" also has an unsaved sound, yet no prompt opens.
TEST(CloseProtocol, WindowCloseRequest) {
  struct Case {
    const char* name;
    bool job;
    bool metadata;
    bool busy;
    bool unsaved;
    const char* status;
    bool closes;
    bool prompt;
  };
  const std::vector<Case> cases{
      {"job running", true, false, false, true, "Wait for the current preparation before closing",
       false, false},
      {"metadata unsaved", false, true, false, true,
       "Save or discard preset metadata before closing", false, false},
      {"both", true, true, false, false, "Save or discard preset metadata before closing", false,
       false},
      {"playback busy", false, false, true, true, "before", false, false},
      {"unsaved sound", false, false, false, true, "before", false, true},
      {"clean", false, false, false, false, "before", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = make_harness_state();
    AppState& state = h->app();
    auto guards = install_close_guards(state);
    guards->metadata = c.metadata;
    if (c.job) state.shell->seams.authoring = std::make_shared<PendingJob>();
    if (c.busy) state.shell->seams.performance = std::make_shared<BusyPerformance>();
    if (c.unsaved) make_unsaved(state);
    // Written after the setup, so that a text left by the rename cannot be taken for one from the
    // close request.
    state.status_message = "before";
    const auto commands = apply_in_frame(state, app_action(AppActionKind::RequestWindowClose));
    EXPECT_EQ(state.status_message, c.status);
    EXPECT_EQ(told_to_close(commands), c.closes);
    // The request is answered either way: a window that may not close gets an explicit cancel, and
    // the two commands never come together.
    EXPECT_EQ(close_cancelled(commands), !c.closes);
    EXPECT_EQ(state.close_confirmed, c.closes);
    EXPECT_EQ(state.shell->close_prompt_open, c.prompt);
    EXPECT_EQ(guards->metadata_prompts, c.metadata ? 1 : 0);
    EXPECT_EQ(guards->performance_closes, c.busy ? 1 : 0);
  }
}

// Each answer is given in a frame after the one that opened the prompt, as a user would give it.
// Saving or discarding completes the pending close, while keeping the sound open drops it.
TEST(CloseProtocol, PromptAnswers) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "veltrane-close-protocol-test";
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    AppAction answer;
    bool closes;
    bool prompt_after;
    bool saved;
  };
  const std::vector<Case> cases{
      {"save then close", app_action(AppActionKind::SaveSound), true, false, true},
      {"save as then close", app_action(AppActionKind::SaveSoundAs), true, false, true},
      {"discard and close", app_action(AppActionKind::DiscardAndClose), true, false, false},
      {"keep editing", app_action(AppActionKind::KeepEditing), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = make_harness_state();
    AppState& state = h->app();
    const std::filesystem::path path = folder / (std::string(c.name) + ".kzpreset");
    // A file left by an earlier run would satisfy the existence check below without any save, so
    // it is removed first.
    std::filesystem::remove(path);
    // The dialog answers at once with this row's path. The plain save expects its file there too,
    // so a sound without a file of its own also goes through the dialog.
    state.save_dialog = [&](const desktop::SaveDialogRequest&) -> desktop::SaveDialogAnswer {
      return path;
    };
    make_unsaved(state);
    apply_in_frame(state, app_action(AppActionKind::RequestWindowClose));
    ASSERT_TRUE(state.shell->close_prompt_open);
    const auto commands = apply_in_frame(state, c.answer);
    EXPECT_EQ(told_to_close(commands), c.closes);
    EXPECT_EQ(state.close_confirmed, c.closes);
    EXPECT_EQ(state.shell->close_prompt_open, c.prompt_after);
    // Discarding does not undo the edits: the window closes while the sound still counts as
    // changed. Only the two saving rows clear that state.
    EXPECT_EQ(sound_has_unsaved_changes(state), !c.saved);
    EXPECT_EQ(std::filesystem::exists(path), c.saved);
  }
  std::filesystem::remove_all(folder);
}

// The system ends the program: the window closes in that frame whatever a
// guard or the prompt would wait for, and an unsaved sound is kept first,
// in its file or else in the library, and the status says where.
TEST(CloseProtocol, ASystemQuitClosesAtOnceKeepingAnUnsavedSound) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "veltrane-system-quit-test";
  struct Case {
    const char* name;
    bool file;
    bool library;
    bool guarded;  // a preparation runs, metadata is unsaved, playback is busy
    bool unsaved;
    std::string status;  // what the status starts with
  };
  const std::vector<Case> cases{
      {"opened sound", true, true, false, true, std::string(kSavedStatusPrefix)},
      {"new sound", false, true, false, true, std::string(kKeptInLibraryPrefix)},
      {"nowhere to keep it", false, false, false, true, std::string(kNotKeptPrefix)},
      {"guarded", true, true, true, true, std::string(kSavedStatusPrefix)},
      {"clean", true, true, true, false, "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    // The library directory exists on disk even in the row that does not register it, because the
    // count at the end iterates over it and would throw without it.
    std::filesystem::create_directories(folder / "library");
    auto h = make_harness_state();
    AppState& state = h->app();
    const std::filesystem::path file = folder / "opened.kzpatch";
    // Only the path is set and no file is written, so a file found there afterwards must come from
    // the quit.
    if (c.file) state.sound_file->path = file;
    if (c.library) {
      ASSERT_TRUE(library::set_library_folder(state.library->state, {folder / "library", false}));
    }
    auto guards = install_close_guards(state);
    if (c.guarded) {
      guards->metadata = true;
      state.shell->seams.authoring = std::make_shared<PendingJob>();
      state.shell->seams.performance = std::make_shared<BusyPerformance>();
    }
    if (c.unsaved) make_unsaved(state);
    // Puts the quit in the middle of an ordinary close, with the prompt already showing. The quit
    // must take the prompt down instead of waiting for its answer.
    state.shell->close_prompt_open = c.unsaved;
    state.status_message = "before";
    ui::Context context;
    // Inside the lambda, c is the UI context and hides the table row of the same name.
    const ui::FrameOutput output =
        context.run_frame({}, [&](ui::Context& c) { close_for_system_quit(state, c); });
    EXPECT_TRUE(told_to_close(output.commands));
    EXPECT_FALSE(close_cancelled(output.commands));
    EXPECT_TRUE(state.close_confirmed);
    EXPECT_FALSE(state.shell->close_prompt_open);
    // Only the start is compared, since the rest of the text varies with the place. The clean row
    // keeps "before", which shows that nothing was saved or reported.
    EXPECT_TRUE(state.status_message.starts_with(c.status)) << state.status_message;
    EXPECT_EQ(std::filesystem::exists(file), c.unsaved && c.file);
    std::size_t presets = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "library")) {
      presets += entry.path().extension() == ".kzpreset" ? 1 : 0;
    }
    // The library is used only when the sound has no file: "opened sound" has both and leaves 0
    // presets here, "new sound" leaves 1, and "nowhere to keep it" leaves 0 but still closes.
    EXPECT_EQ(presets, c.unsaved && !c.file && c.library ? 1u : 0u);
  }
  std::filesystem::remove_all(folder);
}

// No recording guards are installed here, so the state's own guards must notice the library's
// flag. The second request passes once the flag is cleared, which shows that a cancelled close
// leaves nothing behind that blocks the next one.
TEST(CloseProtocol, LibraryMetadataEditsHoldTheWindowWithTheProgramsGuards) {
  auto h = make_harness_state();
  AppState& state = h->app();
  state.library->metadata_unsaved = true;
  const auto held = apply_in_frame(state, app_action(AppActionKind::RequestWindowClose));
  EXPECT_EQ(state.status_message, "Save or discard preset metadata before closing");
  EXPECT_TRUE(close_cancelled(held));
  EXPECT_FALSE(state.close_confirmed);
  state.library->metadata_unsaved = false;
  const auto closes = apply_in_frame(state, app_action(AppActionKind::RequestWindowClose));
  EXPECT_TRUE(told_to_close(closes));
  EXPECT_TRUE(state.close_confirmed);
}

// A save closes the window only if a close is pending and nothing else holds it. The first pass
// lacks the pending close; the second has it but also has a running job.
TEST(CloseProtocol, SaveWithoutPendingCloseOrWhileJobRunsKeepsWindow) {
  for (const bool prompt : {false, true}) {
    SCOPED_TRACE(prompt);
    auto h = make_harness_state();
    AppState& state = h->app();
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "veltrane-close-save-kept.kzpreset";
    std::filesystem::remove(path);
    state.save_dialog = [&](const desktop::SaveDialogRequest&) -> desktop::SaveDialogAnswer {
      return path;
    };
    make_unsaved(state);
    // The open prompt is what marks a close as pending, so setting the flag is enough and no close
    // request has to be sent first.
    state.shell->close_prompt_open = prompt;
    // With the prompt showing, only a job started meanwhile holds the window.
    if (prompt) state.shell->seams.authoring = std::make_shared<PendingJob>();
    const auto commands = apply_in_frame(state, app_action(AppActionKind::SaveSound));
    EXPECT_FALSE(told_to_close(commands));
    EXPECT_FALSE(state.close_confirmed);
    // The job holds back the close but not the save, so the sound is clean in both passes.
    EXPECT_FALSE(sound_has_unsaved_changes(state));
    std::filesystem::remove(path);
  }
}

TEST(ShellBoundary, InternalErrorOfAnActionBecomesTheStatus) {
  auto h = make_harness_state();
  ui::Context context;
  // This goes through the queued entry point instead of the direct one used above, because that is
  // where an action's internal error turns into status text. The first field, 9, is a control kind
  // the application does not know.
  apply_queued_action(
      h->app(), control_values_action("Adjust", {ControlValue{9, 0, 0.0, 0, 0}}, std::nullopt),
      context);
  EXPECT_EQ(h->app().status_message, "unknown sound control kind 9");
}

}  // namespace
}  // namespace veltrane::app
