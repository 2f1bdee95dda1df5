/*
 * Gathers what the curve editor shows into an AutomationView and wraps the free curve functions
 * around one kept editor state. The methods that change that state follow one pattern: load copies
 * three public fields in, the free function works on editor_, and store copies them back.
 */
#include "app/program_state/performance/automation_curve_editor.hpp"

#include <utility>

#include "core/sound/performance/performance_automation.hpp"
#include "engine/performance/saved_update.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::app {

AutomationView automation_document_view(const engine::PerformanceStatus& status,
                                        const engine::PerformanceTaskState& tasks) {
  AutomationView view;
  view.identity = status.identity;
  view.revision = status.revision;
  view.sample_rate = status.sample_rate;
  // Without an open performance the view keeps only the identity, revision and rate, and its
  // pointers stay unset, so readers must test them.
  if (!tasks.performance) return view;
  const sound::PerformanceEditSession& session = *tasks.performance;
  // The view points into the session and copies nothing; it must not outlive that session or be
  // kept across a change to it.
  view.timeline = &session.timeline;
  // A status rate of 0 falls back to the timeline's: 0 with a timeline at 48000 gives 48000.
  if (view.sample_rate == 0) view.sample_rate = session.timeline.sample_rate;
  const auto& document = session.current.document;
  if (!document) return view;
  if (const sound::PerformanceAutomation* automation =
          sound::performance_entry_automation(*document)) {
    view.automation = &automation->opened();
  }
  if (document->tempo) view.tempo = &*document->tempo;
  return view;
}

AutomationView automation_frame_view(const engine::PerformanceStatus& status,
                                     const engine::PerformanceTaskState& tasks,
                                     const engine::PlaybackSessionState& session, bool busy) {
  AutomationView view = automation_document_view(status, tasks);
  view.task_running = status.task_running;
  view.stage_text = status.stage_text;
  view.update_not_confirmed = status.update_not_confirmed;
  view.undo_available = status.undo_available;
  view.redo_available = status.redo_available;
  view.undo_label = status.undo_label;
  view.redo_label = status.redo_label;
  view.audio_running = session.audio_running;
  view.changing = session.transition_pending;
  view.busy = busy;
  view.live_changes = engine::saved_replay_matches(status, session);
  return view;
}

AutomationEditorState& AutomationCurveEditor::load() {
  // Overwrites the editor's three values, so a change made to editor_ without a following store is
  // lost at the next load.
  editor_.message = message;
  editor_.open = open;
  editor_.raise_requested = raise_requested;
  return editor_;
}

void AutomationCurveEditor::store() {
  message = editor_.message;
  open = editor_.open;
  raise_requested = editor_.raise_requested;
}

void AutomationCurveEditor::adopt_performance(const engine::PerformanceStatus& status) {
  load();
  // The app:: prefix is needed: inside the class the plain name finds the member function, which
  // hides the free one.
  app::adopt_performance(editor_, automation_document_view(status, *tasks_));
  store();
}

tl::expected<std::vector<sound::PerformanceEdit>, std::string>
AutomationCurveEditor::build_curve_edits(const engine::PerformanceStatus& status) {
  // Neither load nor store runs here, so the public fields stay untouched.
  return app::build_curve_edits(editor_, automation_document_view(status, *tasks_));
}

void AutomationCurveEditor::select_curve_lane(const synth::AutomatedPerformance& document,
                                              std::uint64_t lane) {
  load();
  app::select_curve_lane(editor_, document, lane);
  store();
}

bool AutomationCurveEditor::select_saved_controls(const synth::IndexedTimeline& timeline) {
  load();
  const bool started = app::select_saved_controls(editor_, timeline, timeline.sample_rate);
  // Stored whether or not the selection started, so a message left by a refusal also reaches the
  // public field.
  store();
  return started;
}

void AutomationCurveEditor::discard_curve_draft() {
  load();
  app::discard_curve_draft(editor_);
  store();
}

void AutomationCurveEditor::reconcile(const engine::PerformanceStatus& status) {
  load();
  reconcile_after_curve_edit(editor_, automation_document_view(status, *tasks_));
  store();
}

}  // namespace veltrane::app
