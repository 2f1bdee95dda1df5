/*
 * Draws the performances window and the dialog that asks what to do with a performance before
 * continuing. Each frame, functions that draw nothing turn the view state into enable flags, texts
 * and the choice of dialog body, and the drawing code follows them. Session and file work is not
 * done here: queue_action_button appends an action to the frame's output for others to carry out.
 * The exceptions are the window and automation flags, which are set directly in the caller's
 * frame.
 */
#include "app/views/performance/performance_window.hpp"

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "app/state/app_action.hpp"
#include "app/views/common/view_text.hpp"
#include "app/views/common/view_window.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::app {
namespace {

using Icon = kit::KitIcon;
using Kind = AppActionKind;
using ui::Rect;

constexpr float kWindowWidth = 480.0f;
// Tall enough for the three rows of buttons below the summary.
constexpr float kWindowHeight = 460.0f;
constexpr float kRowGap = 7.0f;
constexpr float kButtonRowHeight = 30.0f;
constexpr float kWarningRowHeight = 18.0f;

// 72000 frames at 48000 Hz give 1.50. A rate of 0 gives 0.00 instead of a division by zero.
std::string seconds_text(std::uint64_t frames, std::uint32_t rate) {
  const double seconds = rate == 0 ? 0.0 : static_cast<double>(frames) / rate;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

// Recording wins when both are reported. The session line and its text both ask this first and
// recording second, so they settle on the same case.
bool replaying(const PerformanceViewState& view) {
  return view.session.replay_active && !view.session.recording;
}

void gap(ui::Ui& ui) { ui.allocate({0.0f, kRowGap}); }

void text(ui::Ui& ui, std::string_view shown, ui::Color32 color, float size = 13.0f) {
  view_label_show(ui, shown, color, size);
}

// One row of buttons across the body.
void button_row(ui::Ui& ui, std::string_view id, const std::function<void(ui::Ui&)>& body) {
  // The row's space is claimed from the parent before the buttons are drawn, so the height set
  // aside is 30 whatever the buttons need.
  const Rect rect = ui.allocate({ui.max_rect().width(), kButtonRowHeight});
  ui.scope(ui::Id::make(id), rect, [&](ui::Ui& row) {
    row.set_horizontal(true);
    body(row);
  });
}

void separator(ui::Ui& ui) {
  const Rect line = ui.allocate({ui.max_rect().width(), 1.0f});
  // The space is claimed in a sizing pass too, so that the measured height matches the one drawn;
  // just the painting is skipped.
  if (ui.is_sizing_pass()) return;
  ui::Painter painter = ui.painter();
  painter.line_segment({line.min.x, line.center().y}, {line.max.x, line.center().y},
                       ui::Stroke{1.0f, kit::kit_theme_for_ui(ui).border});
}

// While live audio runs: why recording and opening wait, and the way to
// stop it, in a frame of the panel colour.
void draw_live_audio_notice(ui::Ui& ui, PerformanceWindowFrame& frame) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  // The background is painted before the content is laid out, so the frame needs a height fixed in
  // advance. Insets of 6 above and below leave 52 of the 64 for the text and the button.
  const Rect area = ui.allocate({ui.max_rect().width(), 64.0f});
  if (!ui.is_sizing_pass()) {
    ui::Painter painter = ui.painter();
    painter.rect_filled(area, ui::CornerRadius::same(6.0f),
                        kit::kit_color_scaled(theme.surface_raised, 0.55f));
  }
  const Rect inner{{area.min.x + 8.0f, area.min.y + 6.0f}, {area.max.x - 8.0f, area.max.y - 6.0f}};
  ui.scope(ui::Id::make("performance-live-notice"), inner, [&](ui::Ui& notice) {
    text(notice,
         view_text(frame.language, "Stop live audio before recording or opening a performance."),
         theme.text, 12.0f);
    queue_action_button(notice, frame.output, "performance-stop-live", "Stop audio", frame.language,
                        Icon::Stop, 3, app_action(Kind::FinishAudioSession), true);
  });
}

// Shows at most one of three states, in the order replay, recording, live audio. The first two
// return early, so the live notice does not appear beside them even if audio_running is set as
// well.
void session_line_show(ui::Ui& ui, const PerformanceViewState& view,
                       PerformanceWindowFrame& frame) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const engine::PlaybackSessionState& session = view.session;
  if (replaying(view)) {
    // The dereference holds because performance_session_text returns a line for a replay or a
    // recording. Its conditions and the ones here must change together.
    text(ui, *performance_session_text(view), theme.text);
    queue_action_button(ui, frame.output, "performance-stop", "Stop replay", frame.language,
                        Icon::Stop, 3, app_action(Kind::FinishAudioSession), true);
    gap(ui);
    return;
  }
  if (session.recording) {
    text(ui, *performance_session_text(view), theme.text);
    // The warning's row is kept while recording, so that the button below
    // stays where the pointer found it when a warning appears.
    const bool missing = session.recording->status_bits != 0;
    const Rect warning = ui.allocate({ui.max_rect().width(), kWarningRowHeight});
    ui.scope(ui::Id::make("performance-recording-warning"), warning, [&](ui::Ui& row) {
      // Missing events take precedence: when a failure text is present as well, it stays hidden
      // behind this warning.
      if (missing) {
        text(row,
             view_text(frame.language,
                       "Recording has missing events; a complete project cannot be saved"),
             theme.warning, 12.0f);
      } else if (session.recording->failure) {
        text(row, *session.recording->failure, theme.warning, 12.0f);
      }
    });
    // Disabled while a session transition is pending, so a second finish request is not queued
    // during the change.
    queue_action_button(ui, frame.output, "performance-finish", "Finish recording", frame.language,
                        Icon::Stop, 3, app_action(Kind::FinishAudioSession),
                        !session.transition_pending);
    gap(ui);
    return;
  }
  if (session.audio_running) {
    draw_live_audio_notice(ui, frame);
    gap(ui);
  }
}

}  // namespace

PerformanceEnables performance_enables(const PerformanceViewState& view, bool curve_draft) {
  PerformanceEnables enables;
  // Starting needs stopped audio, filing does not: with live audio running and no task, draft or
  // recording, can_file is true while can_start and can_replay are false.
  enables.can_start = !view.session.audio_running && !view.session.transition_pending;
  enables.can_file = !view.tasks.task_running && !curve_draft && !view.session.recording;
  enables.can_replay = enables.can_start && !view.tasks.task_running && !curve_draft;
  return enables;
}

// The figures come from the session, not from the loaded performance: a replay 48000 frames into
// 96000 at 48000 Hz reads 1.00 / 2.00 s. Empty when the session neither replays nor records, even
// if live audio runs.
std::optional<std::string> performance_session_text(const PerformanceViewState& view) {
  const engine::PlaybackSessionState& session = view.session;
  if (replaying(view)) {
    std::string line("Replaying · ");
    line.append(seconds_text(session.replay_position, session.sample_rate))
        .append(" / ")
        .append(seconds_text(session.replay_length, session.sample_rate))
        .append(" s");
    return line;
  }
  if (session.recording) {
    const engine::RecordingStatus& recording = *session.recording;
    std::string line("Recording · ");
    line.append(seconds_text(recording.frames, session.sample_rate))
        .append(" s · ")
        .append(std::to_string(recording.commands))
        .append(" commands · ")
        .append(std::to_string(recording.sound_changes))
        .append(" sound changes");
    return line;
  }
  return std::nullopt;
}

std::string performance_summary_text(const PerformanceViewState& view) {
  const engine::PerformanceStatus& tasks = view.tasks;
  std::string line = seconds_text(tasks.length_frames, tasks.sample_rate);
  // An absent replacement count is written as 0 sound changes, so the line does not tell the two
  // apart.
  line.append(" s · ")
      .append(std::to_string(tasks.sample_rate))
      .append(" Hz · ")
      .append(std::to_string(tasks.command_count))
      .append(" commands · ")
      .append(std::to_string(tasks.replacement_count.value_or(0)))
      .append(" sound changes · ")
      .append(tasks.unsaved ? "Unsaved" : "Saved");
  return line;
}

// The order of the tests matters. Recording comes first because its body offers the button to
// finish, which Waiting does not. A draft is settled before saving. Once SaveOrDiscard is reached,
// no recording, file task or draft is left, which are the conditions of can_file, so its save
// button is enabled without a check of its own.
KeepPerformanceBody keep_performance_body(const PerformanceViewState& view, bool curve_draft) {
  if (view.session.recording) return KeepPerformanceBody::FinishRecording;
  if (view.session.transition_pending || view.tasks.task_running || view.session_busy) {
    return KeepPerformanceBody::Waiting;
  }
  if (curve_draft) return KeepPerformanceBody::CurveDraft;
  return KeepPerformanceBody::SaveOrDiscard;
}

// Draws a button and queues its action on a click. The response goes back to the caller, so a
// button can also be handled on the spot, as Automation is with an empty action.
ui::Response queue_action_button(ui::Ui& ui, FrameOutput& output, std::string_view id,
                                 std::string_view label, kit::Language language, kit::KitIcon icon,
                                 std::uint8_t style, AppAction action, bool enabled) {
  kit::KitButton button;
  button.label = std::string(view_text(language, label));
  button.leading_icon = icon;
  // The number is cast straight to the enum, so callers must pass a value of ButtonVariant; 0 to 3
  // are used here.
  button.variant = static_cast<kit::ButtonVariant>(style);
  // The disabled state is set on the context, not on the button, so the begin and end calls must
  // stay paired around this one widget.
  ui.ctx().begin_disabled(!enabled);
  ui::Response response = kit::kit_button_show(ui, button);
  ui.ctx().end_disabled();
  response.enabled = enabled;
  record_named_widget(output, id, response);
  // A disabled button or an empty action queues nothing. The action is moved out, so it must not
  // be used after this line.
  if (enabled && response.clicked && !action.is_none()) output.actions.push_back(std::move(action));
  return response;
}

void draw_performance_status(ui::Ui& ui, const PerformanceViewState& view,
                             PerformanceWindowFrame& frame) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const PerformanceEnables enables = performance_enables(view, frame.curve_draft);
  const kit::Language language = frame.language;
  session_line_show(ui, view, frame);

  // A file task blocks both buttons. A curve draft does not, though it does block replay through
  // can_replay.
  const bool can_begin = enables.can_start && !view.tasks.task_running;
  button_row(ui, "performance-begin-row", [&](ui::Ui& row) {
    queue_action_button(row, frame.output, "performance-record", "Record new performance", language,
                        Icon::Record, 0, app_action(Kind::RecordPerformance), can_begin);
    queue_action_button(row, frame.output, "performance-open", "Open performance", language,
                        Icon::Folder, 1, app_action(Kind::OpenPerformance), can_begin);
  });
  gap(ui);
  text(ui,
       view_text(language,
                 "Recording starts a new audio session and keeps played notes, parameter changes "
                 "and sound changes."),
       theme.text_muted, 11.5f);

  // Without a loaded performance the filing, replay, export and automation buttons are absent, not
  // merely disabled.
  if (view.tasks.open) {
    gap(ui);
    separator(ui);
    gap(ui);
    const std::string title = view.tasks.file ? view.tasks.file->string()
                                              : std::string(view_text(language, "New performance"));
    text(ui, title, theme.text, 13.5f);
    gap(ui);
    text(ui, performance_summary_text(view), theme.text_muted, 12.0f);
    gap(ui);
    // The five buttons of the loaded performance, in three rows so that
    // they fit the window's width: filing, the two exports, automation.
    button_row(ui, "performance-file-row", [&](ui::Ui& row) {
      queue_action_button(row, frame.output, "performance-save", "Save performance", language,
                          Icon::Save, 0, app_action(Kind::SavePerformance), enables.can_file);
      // Replay asks for more than saving does: stopped audio and no pending transition, on top of
      // no file task and no draft.
      queue_action_button(row, frame.output, "performance-replay", "Replay performance", language,
                          Icon::Play, 1, app_action(Kind::ReplayPerformance), enables.can_replay);
    });
    gap(ui);
    button_row(ui, "performance-export-row", [&](ui::Ui& row) {
      queue_action_button(row, frame.output, "performance-export", "Export WAV", language,
                          Icon::Download, 1, app_action(Kind::ExportPerformanceWav),
                          enables.can_file);
      queue_action_button(row, frame.output, "performance-compiled", "Export compiled performance",
                          language, Icon::Download, 1, app_action(Kind::ExportCompiledPerformance),
                          enables.can_file);
    });
    gap(ui);
    button_row(ui, "performance-more-row", [&](ui::Ui& row) {
      const ui::Response automation =
          queue_action_button(row, frame.output, "performance-automation", "Automation", language,
                              Icon::SlidersVertical, 2, AppAction{}, true);
      // Both flags are set on every click, even if automation_open is already true, and no action
      // is queued.
      if (automation.clicked) {
        frame.automation_open = true;
        frame.automation_raise = true;
      }
    });
    gap(ui);
    text(ui,
         view_text(language,
                   "WAV uses the recorded sample rate and length, with stereo float samples."),
         theme.text_muted, 11.0f);
  }
  // This stands outside the block above, so a running task shows its note even when no performance
  // is loaded.
  if (view.tasks.task_running) {
    gap(ui);
    text(ui, view_text(language, "Finishing performance file task…"), theme.accent_text, 12.0f);
  }
}

namespace {

void keep_performance_show(ui::Context& context, const PerformanceViewState& view,
                           PerformanceWindowFrame& frame) {
  const kit::Language language = frame.language;
  kit::ModalDialog dialog;
  dialog.id = ui::Id::make("keep-performance");
  dialog.title = std::string(view_text(language, "Keep your performance"));
  dialog.close_label = std::string(view_text(language, "Close"));
  dialog.width = 440.0f;
  dialog.icon = kit::KitIcon::Save;
  // Chosen once before drawing, so that the text and the buttons follow one state for the whole
  // frame.
  const KeepPerformanceBody shown = keep_performance_body(view, frame.curve_draft);
  const kit::ModalOutcome outcome = kit::kit_modal_show(context, dialog, [&](ui::Ui& body) {
    const kit::KitTheme theme = kit::kit_theme_for_ui(body);
    switch (shown) {
      case KeepPerformanceBody::FinishRecording:
        text(body,
             view_text(language,
                       "Finish recording before closing. You can then save or discard the "
                       "performance."),
             theme.text);
        gap(body);
        // The click only queues the request and the dialog stays up. Once the view no longer
        // reports a recording, a later frame picks another body.
        queue_action_button(body, frame.output, "performance-confirm-finish", "Finish recording",
                            language, Icon::Stop, 3, app_action(Kind::FinishAudioSession),
                            !view.session.transition_pending);
        break;
      case KeepPerformanceBody::Waiting:
        text(body, view_text(language, "Waiting for the audio session or file task to finish…"),
             theme.text);
        break;
      case KeepPerformanceBody::CurveDraft:
        text(body,
             view_text(language,
                       "Apply the curve changes before continuing, or discard this draft."),
             theme.text);
        if (frame.curve_message) text(body, *frame.curve_message, theme.danger, 12.0f);
        gap(body);
        button_row(body, "performance-confirm-draft-row", [&](ui::Ui& row) {
          queue_action_button(row, frame.output, "performance-confirm-apply", "Apply curve",
                              language, Icon::Check, 0, app_action(Kind::ApplyCurveDraft), true);
          queue_action_button(row, frame.output, "performance-confirm-draft-discard",
                              "Discard curve changes", language, Icon::None, 3,
                              app_action(Kind::DiscardCurveDraft), true);
        });
        break;
      case KeepPerformanceBody::SaveOrDiscard:
        text(body, view_text(language, "Save this performance before continuing, or discard it."),
             theme.text);
        gap(body);
        button_row(body, "performance-confirm-row", [&](ui::Ui& row) {
          queue_action_button(row, frame.output, "performance-confirm-save", "Save and continue",
                              language, Icon::Save, 0, app_action(Kind::SavePerformance), true);
          queue_action_button(row, frame.output, "performance-confirm-discard",
                              "Discard and continue", language, Icon::None, 3,
                              app_action(Kind::DiscardAndContinue), true);
        });
        break;
    }
    gap(body);
    // Drawn after the switch, so each state offers a way back, Waiting included.
    queue_action_button(body, frame.output, "performance-confirm-cancel", "Keep working", language,
                        Icon::None, 1, app_action(Kind::KeepWorking), true);
  });
  frame.output.named_widgets.push_back(
      NamedWidgetRecord{"keep-performance", dialog.id, outcome.surface_rect, outcome.surface_rect});
  // Dismissing the dialog queues the same action as Keep working, so closing it does not count as
  // a decision to save or discard.
  if (outcome.dismissed) frame.output.actions.push_back(app_action(Kind::KeepWorking));
}

}  // namespace

void draw_performances_window(ui::Context& context, const PerformanceViewState& view,
                              PerformanceWindowFrame& frame) {
  if (frame.window_open) {
    // window_open goes in by reference and the close control clears it, so the window is no longer
    // drawn from the next frame on unless the caller sets it again.
    const ui::Response window =
        view_window_show(context, "Performances", view_text(frame.language, "perform.performances"),
                         {kWindowWidth, kWindowHeight}, frame.window_open,
                         [&](ui::Ui& body) { draw_performance_status(body, view, frame); });
    record_named_widget(frame.output, "performances-window", window);
  }
  // Tested apart from window_open: a pending intent brings the dialog up even while the window is
  // closed.
  if (view.intent_pending) keep_performance_show(context, view, frame);
}

}  // namespace veltrane::app
