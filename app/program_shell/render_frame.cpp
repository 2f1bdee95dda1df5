/*
 * Runs one pass of the interface: refresh, draw, then apply. The first pass of a frame polls the
 * background jobs and the engine and installs a committed view, which the passes of that frame
 * then draw from. Widgets, menus and shortcuts mostly don't change the application themselves;
 * they add actions to a FrameOutput, which are queued in the view and taken out by the pass that
 * will be kept. After those actions come the pending performance intent and the computer keyboard,
 * so both work on the state the actions left. Results and errors meet in one status_message, where
 * the last writer wins.
 */
#include "app/program_shell/render_frame.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/program_shell/computer_keyboard.hpp"
#include "app/program_shell/frame_helpers.hpp"
#include "app/program_shell/shortcuts.hpp"
#include "app/program_shell/status_bar.hpp"
#include "app/program_shell/title_bar.hpp"
#include "app/program_state/app_actions.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/authoring_library.hpp"
#include "app/program_state/close_protocol.hpp"
#include "app/program_state/engine_input_actions.hpp"
#include "app/program_state/library/library_actions.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/state/app_action.hpp"
#include "app/state/shell/gui_memory_state.hpp"
#include "app/state/shell/input_queries.hpp"
#include "app/views/menu_bar/main_menu.hpp"
#include "app/views/settings/settings_window.hpp"
#include "app/views/voice_performance/voice_performance_window.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/compile/program.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/session_state.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::app {
namespace {

constexpr std::string_view kRecordingFinishedText =
    "Recording finished; save the performance to keep it";
constexpr std::string_view kRecordingFailedPrefix = "Recording could not be saved: ";
constexpr std::string_view kVoicesTemplate = "{voices} voices · {rate} Hz";
constexpr float kWorkspaceMargin = 12.0f;

// Tells whether the frame holds at least one press. Releases don't count, and two presses in one
// frame still raise the caller's counter by one.
bool pointer_pressed(const std::vector<ui::InputEvent>& events) {
  for (const ui::InputEvent& event : events) {
    const auto* button = std::get_if<input::PointerButtonEvent>(&event);
    if (button != nullptr && button->pressed) return true;
  }
  return false;
}

void take_startup_request(AppState& state) {
  // The request is emptied before it is handled, so it runs once, and one stored during the
  // handling would not be overwritten.
  StartupRequest request = std::exchange(state.startup_request, StartupRequest{});
  std::optional<std::string> status;
  if (auto* sound = std::get_if<OpenSoundRequest>(&request)) {
    status = state.shell->seams.files->request_sound_open(state, std::move(*sound));
  } else if (auto* performance = std::get_if<OpenPerformanceRequest>(&request)) {
    status = state.shell->seams.files->open_performance_file(state, std::move(performance->path));
  }
  // No text means there is nothing to report, and the earlier status stays.
  if (status) state.status_message = std::move(*status);
}

void take_session_notice(AppState& state) {
  // Taking the notice removes it from the service, so its outcome has to reach the status here. A
  // failure brings its own text; other notices are handed to the performance seam, which returns
  // an error text or nothing.
  engine::SessionNotice notice = state.client().take_session_notice();
  if (notice.empty()) return;
  std::optional<std::string> error;
  if (const auto* failed = std::get_if<engine::SessionNotice::Failed>(&notice.notice)) {
    error = failed->text;
  } else {
    error = state.shell->seams.performance->take_recording(state, std::move(notice));
  }
  // Both branches end here: an error text gets the failure prefix, none means the recording was
  // taken over.
  state.status_message =
      error ? std::string(kRecordingFailedPrefix) + *error : std::string(kRecordingFinishedText);
}

// Steps of the refresh pass that move the application between frames.
void refresh_frame(AppState& state, ui::Context& context) {
  ShellFrameState& shell = *state.shell;
  const engine::EngineClient client = state.client();
  std::vector<ui::InputEvent> events = frame_input_events(context);
  // Counts frames that had input, not events: five events in one frame add one.
  if (!events.empty()) ++state.input_frame_count;
  if (pointer_pressed(events)) ++shell.pointer_press_count;

  (void)client.snapshot_session_state();  // the notices' own look at the session
  take_session_notice(state);
  if (std::optional<std::string> text = shell.seams.performance->poll_jobs(state)) {
    state.status_message = std::move(*text);
  }
  // After the poll, so a file task it starts reports from a later frame,
  // however soon it ends.
  if (!std::holds_alternative<std::monostate>(state.startup_request)) take_startup_request(state);
  // The request stays pending over as many frames as it takes until no performance work is in
  // progress and the session is not busy. The flag is cleared before the start, so one request
  // makes one attempt.
  if (state.recording_start_pending && !shell.seams.performance->work_in_progress(state) &&
      !client.session_is_busy()) {
    state.recording_start_pending = false;
    shell.seams.recording->start(state, context);
  }
  shell.seams.authoring->poll(state);
  if (std::optional<std::string> text = shell.seams.export_slot->take_finished(state)) {
    state.status_message = std::move(*text);
  }
  // A close request has three outcomes: an already confirmed close goes through, a system quit is
  // handled at once, and otherwise the request becomes the same action the title bar's close
  // button queues.
  if (viewport_close_requested(context)) {
    if (state.close_confirmed) {
      // The close goes through this frame: no prompt is left waiting.
      shell.close_prompt_open = false;
    } else if (context.viewport().quit_requested) {
      // The system ends the program: nobody is there to answer a prompt.
      close_for_system_quit(state, context);
    } else {
      queue_app_action(shell.view.actions, app_action(AppActionKind::RequestWindowClose));
    }
  }

  // A page the desktop could not open (no browser) is named in the status.
  for (const std::string& url : context.take_unopened_urls()) {
    const std::array<kit::CatalogueValue, 1> values{{{"url", url}}};
    state.status_message = kit::catalog_format_text(
        workbench::interface_text(interface_language(interface_language_from_memory(context)),
                                  "No web browser could open {url}"),
        values);
  }
  CommittedFrame frame;
  // The session is read again here, after the steps above, so the committed view shows what they
  // left rather than the state they started from.
  frame.session = client.snapshot_session_state();
  // Comes before the status is copied into the frame, so that a text it changes is shown in this
  // frame and not the next.
  settle_clock_change_status(state, frame.session);
  frame.routing = client.snapshot_routing();
  frame.observation = client.snapshot_observation();
  frame.status_message = state.status_message;
  // The events are moved, so whatever needs them in this function must read them above this line.
  // The keyboard plays them later from the committed frame.
  frame.input_events = std::move(events);
  frame.session_busy = client.session_is_busy();
  shell.view.install(std::move(frame));
}

// What the menus read of the frame, as the frame starts.
}  // namespace

// Gathers what the shortcuts need to know before they act. The blocking conditions are not those
// of play_computer_keyboard: an open document window or close prompt stops shortcuts but not
// notes, while a confirmed close is tested only there.
ShortcutGate shortcut_gate(const AppState& state) {
  ShortcutGate gate;
  gate.blocked = state.settings.overlay_first != 0 || state.settings.overlay_second != 0 ||
                 state.shell->windows.document_open || state.shell->close_prompt_open ||
                 state.pending_sound_open.has_value();
  gate.undo_steps = state.sound->history->entries.size();
  gate.redo_steps = state.sound->history->redo.size();
  return gate;
}

namespace {

ShellFrameContext shell_frame_context(AppState& state) {
  ShellFrameContext shell;
  shell.has_library_folder = state.library->state.folder.has_value();
  shell.library_entry_selected = state.library->selected.has_value();
  // Blocked while a library job runs, and also afterwards for as long as metadata is unsaved.
  shell.library_blocked = library_job_running(state) || state.library->metadata_unsaved;
  const synth::Program* program = state.sound->current.patch().get();
  // Without a compiled program the name, precisions and quality keep their defaults; the history
  // counts and job flags below are filled either way.
  if (program != nullptr) {
    shell.sound_name = open_sound_shown_name(state);
    shell.control_response = static_cast<std::uint8_t>(program->control_precision);
    shell.signal_path = {static_cast<std::uint8_t>(program->signal_precision),
                         static_cast<std::uint8_t>(program->parameter_precision),
                         static_cast<std::uint8_t>(program->target_precision),
                         static_cast<std::uint8_t>(program->mapping_precision)};
    shell.render_quality = static_cast<std::uint8_t>(program->quality);
  }
  shell.undo_steps = state.sound->history->entries.size();
  shell.redo_steps = state.sound->history->redo.size();
  shell.preview_export_running = state.shell->seams.export_slot->running(state);
  shell.design_edit_running = state.shell->seams.authoring->job_pending(state);
  return shell;
}

// Tells whether the applied actions deserve another frame. An empty list, or one with nothing but
// the two observation kinds, does not; a single action of another kind among them is enough.
bool asks_for_wake(const std::vector<AppAction>& actions) {
  for (const AppAction& action : actions) {
    if (action.kind() != AppActionKind::SetObservationSource &&
        action.kind() != AppActionKind::SelectObservedOutput) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Catches base::InternalError alone; an exception of another type leaves the caller's loop and the
// actions after it are not applied.
void apply_queued_action(AppState& state, const AppAction& action, ui::Context& context) {
  try {
    apply_app_action(state, action, context);
  } catch (const base::InternalError& error) {
    state.status_message = std::string(error.text());
  }
}

std::string voices_text(const engine::PlaybackSessionState& session, std::uint8_t language) {
  if (!session.audio_running) return {};
  const std::string voices = std::to_string(session.voices);
  const std::string rate = std::to_string(session.sample_rate);
  const std::array<kit::CatalogueValue, 2> values{{{"voices", voices}, {"rate", rate}}};
  const kit::Language shown = interface_language(language);
  // The key is chosen by the voice count first, then translated, and only then filled with
  // numbers. Filling it earlier would look up a different text for each count and rate.
  const std::string key =
      kit::catalog_counted_key(shown, kVoicesTemplate, {{"{voices} voices", session.voices}});
  return kit::catalog_format_text(workbench::interface_text(shown, key), values);
}

// The keys of the frame's first pass, played over the frame's committed
// session.
void play_computer_keyboard(AppState& state, const ui::Context& context,
                            const CommittedFrame& committed) {
  engine::EngineClient client = state.client();
  // The settings sheet and the about dialog, a confirmed close or an open
  // waiting for the user's decision take the keyboard away from the notes;
  // a floating window beside the editor does not.
  const bool blocked = state.settings.overlay_first != 0 || state.settings.overlay_second != 0 ||
                       state.close_confirmed || state.pending_sound_open.has_value();
  // The frame refers to the local client and the live state, so it must not be kept beyond this
  // call. A session in transition does not count as stopped, which keeps a note from starting a
  // second one. The sound and its revision are read when start_playback is called, so they include
  // what this frame's actions changed.
  KeyboardFrame frame{
      state.keyboard,
      state.status_message,
      client,
      blocked,
      committed.session.replay_active,
      !committed.session.audio_running && !committed.session.transition_pending,
      [&] { client.start_playback_session(state.sound->current, state.sound->revision, false); }};
  apply_computer_keyboard(frame, context, committed.input_events);
}

AudioStatusView audio_status_view(const engine::PlaybackSessionState& session) {
  AudioStatusView view;
  view.running = session.audio_running;
  view.pending = session.transition_pending;
  view.status.status = session.status_text;
  view.status.sample_rate = session.sample_rate;
  view.status.voices = session.voices;
  view.status.block_us = {session.render_block_us, session.block_budget_us};
  // A session without an output buffer leaves the view's buffer record unset.
  if (session.buffer) {
    const auto& counters = session.buffer->counters;
    view.status.buffer = OutputBufferRecord{counters[0], counters[1], counters[2]};
  }
  view.status.device_buffer_frames = session.device_buffer_frames;
  view.status.output_latency_frames = session.output_latency_frames;
  return view;
}

void render_app_frame(AppState& state, ui::Context& context) {
  ShellFrameState& shell = *state.shell;
  // Comes before anything is drawn, so the whole pass uses one theme, and before the language is
  // read back from the context's memory below.
  apply_frame_appearance(state.settings.appearance, state.settings.language, context);
  if (!shell.wake_offered) {
    install_engine_wake_callback(state.client(), context);
    shell.wake_offered = true;
  }
  // True on the first pass of a frame only. Later passes skip the refresh and draw the same view,
  // so jobs are not polled and input is not counted twice.
  if (begin_logical_frame(shell.view, context)) refresh_frame(state, context);
  const CommittedFrame& frame = shell.view.snapshot(kViewInstalledInvariant);
  // Cable pulses and meters move while sound flows, not merely while the
  // device runs: once the output has been silent for a block they rest.
  store_audio_live(context, engine::output_sounding(frame.session));

  const std::uint8_t language = interface_language_from_memory(context);
  const std::string voices = voices_text(frame.session, language);
  // Collects the actions and named widgets of this pass. Nothing in it takes effect while drawing
  // goes on.
  FrameOutput output;

  // Built before the menus are drawn and before actions apply, so the menus show the state as this
  // pass found it.
  const ShellFrameContext menu_context = shell_frame_context(state);
  MenuFrame menus{
      interface_language(language),
      output,
      menu_context,
      state.views,
      state.settings,
      {shell.windows.document_open, shell.windows.variations_open, shell.windows.performance_open},
      shell.menu_seams,
      // The audio toggle follows the menus on their row.
      [&](ui::Ui& row) {
        audio_toggle_show(row, audio_status_view(frame.session), interface_language(language),
                          output);
      }};
  ui::Response brand;
  // The click is only remembered here; its action is added after all the others, so it is applied
  // last of this pass.
  const bool close_clicked =
      program_title_bar_show(context, kit::kit_palette_from_ctx(context),
                             kit::window_control_labels(interface_language(language)), &brand,
                             [&](ui::Ui& bar) { main_menu_bar_show(bar, menus); });
  record_named_widget(output, "titlebar-brand", brand);
  kit::window_edge_resize(context, {});

  // The shell's shortcut step, once per frame, before any widget below
  // could take the keys.
  apply_settings_shortcut(context, state.settings);
  // The gate is computed after the settings shortcut. If that has just set overlay_first to 1, the
  // gate is already blocked, and file and history keys do nothing in this same pass.
  apply_file_and_history_shortcuts(context, shortcut_gate(state), output.actions);

  const std::string_view status =
      workbench::interface_text(interface_language(language), frame.status_message);
  // One response is recorded under two names, so a lookup by either finds the same rectangle.
  ui::Response status_panel = status_bar_show(context, status, voices);
  record_named_widget(output, "status-message", status_panel);
  record_named_widget(output, "status-panel", status_panel);

  ui::central_panel(context, "veltrane-workspace", [&] {
    ui::Rect area = context.screen_rect();
    // The workspace keeps 12 points clear on each side, and at top and bottom also the height of
    // the title bar and the status bar.
    area.min.y += kit::kTitleBarHeight + kWorkspaceMargin;
    area.max.y -= kit::kStatusBarHeight + kWorkspaceMargin;
    area.min.x += kWorkspaceMargin;
    area.max.x -= kWorkspaceMargin;
    context.set_available_rect(area);
    shell.seams.workspace->show(state, context, output);
  });
  voice_performance_window_show(context, state.views.voice_performance_open,
                                interface_language(language), output,
                                shell.voice_performance_panel);
  settings_window_show(context, state.settings, output);
  if (close_clicked) output.actions.push_back(app_action(AppActionKind::RequestWindowClose));
  // The window controls were painted at the end of the title bar's row.

  queue_app_actions(shell.view.actions, std::move(output.actions));
  // Actions stay in the view's queue across discarded passes, so a click seen in one of them is
  // not lost. An empty optional means this pass is not the final one; an empty list still goes on
  // to the steps below.
  std::optional<std::vector<AppAction>> taken =
      take_app_actions(shell.view.actions, context, shell.pointer_press_count);
  if (!taken) return;  // a pass to be discarded: the final pass applies the queue
  const bool wake = asks_for_wake(*taken);
  // Applied in queue order, each action seeing the state the previous one left.
  for (const AppAction& action : *taken) apply_queued_action(state, action, context);
  run_pending_performance_intent(state, context);
  // The session flags and key events come from the committed frame, but the blocking conditions
  // are read from the live state. An action just applied that opened the settings therefore
  // silences the keys of this same frame.
  play_computer_keyboard(state, context, shell.view.snapshot(kViewCommittedInvariant));
  shell.named_widgets = std::move(output.named_widgets);
  // The harness and tests look widgets up in the context's list too.
  for (const NamedWidgetRecord& record : shell.named_widgets) {
    context.record_named_widget(record.name, record.id, record.rect, record.interact_rect);
  }
  // The wake callback only asks this context for a frame.
  if (wake) request_app_repaint(context);
}

// The updater is shown on each pass, also when render_app_frame returned early because its pass is
// discarded.
void app_update(AppState& state, ui::Context& context) {
  render_app_frame(state, context);
  state.shell->seams.updater->show(context, kUpdaterProductId, kUpdaterVersion);
}

}  // namespace veltrane::app
