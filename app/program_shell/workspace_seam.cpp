/*
 * Draws the sound workspace and installs the hooks through which the shell reaches it. The seam
 * builds its floating window hooks once, at construction; its show then sets the state pointer and
 * language they read, rebuilds the hooks that depend on the frame, and passes them all to the
 * sound editor's draw function. The state pointer is cleared again after the draw, so the hooks
 * have a state to work on only during show. The install function puts the seam in the shell,
 * registers two draft stores and fills the menu and panel hooks.
 */
#include "app/program_shell/workspace_seam.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/program_shell/signals_host.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/authoring_library.hpp"
#include "app/program_state/close_protocol.hpp"
#include "app/program_state/library/library_actions.hpp"
#include "app/program_state/library/library_variations.hpp"
#include "app/program_state/performance/automation_curve_editor.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/variations/variation_actions.hpp"
#include "app/state/shell/gui_memory_state.hpp"
#include "app/views/access/accessible_descriptions.hpp"
#include "app/views/automation/automation_window.hpp"
#include "app/views/library/library_views.hpp"
#include "app/views/midi_input/midi_input_window.hpp"
#include "app/views/modulation/parameter_modulation_window.hpp"
#include "app/views/module_inspector/module_topology_window.hpp"
#include "app/views/module_inspector/parameter_actions.hpp"
#include "app/views/module_inspector/signal_boundaries_card.hpp"
#include "app/views/performance/performance_window.hpp"
#include "app/views/sources/sources_window.hpp"
#include "app/views/tempo_clock/musical_clock.hpp"
#include "app/views/tuning/tuning_window.hpp"
#include "app/views/variations/variations_window.hpp"
#include "app/views/workspace/sound_editor_view.hpp"
#include "app/workbench/effects/effects_state.hpp"
#include "app/workbench/graph/context_menus.hpp"
#include "app/workbench/keyboard/docked_keyboard.hpp"
#include "app/workbench/panels/connection_selection.hpp"
#include "app/workbench/panels/factory_menu.hpp"
#include "app/workbench/panels/inspector/signal_path_menu.hpp"
#include "app/workbench/panels/inspector/voice_envelope_panel.hpp"
#include "app/workbench/panels/voice_mode_panel.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/session_state.hpp"
#include "kit/ui/controls/settings_row.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {
namespace {

// The Tempo & clock window's reading of the session snapshot.
MusicalClockView musical_clock_view(const engine::PlaybackSessionState& session,
                                    const MusicalClockDraft& draft) {
  // Without a clock position the view's session part stays unset, while the flags and the error
  // are still filled in.
  MusicalClockView view;
  if (session.clock_position) {
    const engine::ClockPosition& clock = *session.clock_position;
    // The tempo falls back in steps: the clock's own, then the one in the clock settings, then
    // 120. A clock without a tempo under settings of 96 shows 96.
    view.session = MusicalClockSession{
        clock.tempo_bpm.value_or(session.clock_settings.tempo_bpm.value_or(120.0)),
        clock.quarter_notes.value_or(0.0), clock.running};
  }
  view.session_changing = session.transition_pending;
  view.replaying = session.replay_active;
  view.applying = session.clock_settings.pending;
  // An error held in the draft takes precedence over the session's status text.
  view.error = draft.error ? draft.error : session.clock_settings.status_text;
  return view;
}

// One object serves many frames: the window states, the last focused target and the signals host
// live on between them. Its hooks capture this, so the object must stay at its address; the hooks
// of a copy would still work on the first one.
class SoundWorkspaceSeam : public WorkspaceSeam {
 public:
  // The canvas hooks get a function that returns the patch, not the patch itself, because there is
  // none yet at construction. The function dereferences a pointer that is null until the first
  // show has set it.
  SoundWorkspaceSeam()
      : hooks_(workbench::graph_canvas_menu_hooks(
            [this]() -> const synth::Patch& { return *shown_patch_; })) {
    // The library frame dereferences the state pointer without a test, so the rail, like the save
    // dialog below, may run only from inside show.
    rail_ = [this](ui::Ui& ui, FrameOutput& output) {
      LibraryViewFrame frame = library_frame(output);
      draw_library_browser_column(ui, frame);
    };
    // The library's dialog and window take their place among the floating
    // windows.
    floating_windows_.push_back([this](ui::Context& context, FrameOutput& output) {
      LibraryViewFrame frame = library_frame(output);
      draw_save_sound_modal(context, frame);
    });
    hooks_.connection_inspector = workbench::handle_canvas_selection;
    // The parameter modulation window, over the state of the frame being
    // drawn.
    floating_windows_.push_back([this](ui::Context& window, FrameOutput& out) {
      // Outside show the pointer is null and the hook draws nothing. The window hooks that follow
      // make the same test.
      if (state_ == nullptr) return;
      AppState& state = *state_;
      // The patch is looked up when the window draws, so the inputs follow whichever patch the
      // editor view shows at that moment. The last input tells whether an authoring job is
      // pending.
      const ParameterModulationWindowInputs inputs{
          *state.sound, sound_editor_patch(state.sound_editor->view, *state.sound),
          state.shell->seams.authoring->job_pending(state)};
      parameter_modulation_window_show(window, state.views.modulations_open, inputs,
                                       state.modulation_route, out);
    });
    // The Performances window and its confirmation over the frame's snapshots.
    floating_windows_.push_back([this](ui::Context& window, FrameOutput& out) {
      if (state_ == nullptr) return;
      AppState& state = *state_;
      const CommittedFrame& committed = state.shell->view.snapshot(kViewInstalledInvariant);
      PerformanceAppState& performance = *state.performance;
      const PerformanceViewState view{committed.session, performance_status(state),
                                      performance.pending.has_value(), committed.session_busy};
      CurveEditorPort& curves = *performance.curves;
      // Read from the memory of the context being drawn. Any value other than Simplified Chinese
      // falls back to English.
      const std::uint8_t language = interface_language_from_memory(window);
      PerformanceWindowFrame frame{language == kLanguageSimplifiedChinese
                                       ? kit::Language::SimplifiedChinese
                                       : kit::Language::English,
                                   out,
                                   state.shell->windows.performance_open,
                                   curves.dirty(),
                                   curves.message,
                                   curves.open,
                                   curves.raise_requested};
      draw_performances_window(window, view, frame);
    });
    // The Automation window over the open performance, when the curve
    // editor is the program's own.
    floating_windows_.push_back([this](ui::Context& window, FrameOutput& out) {
      if (state_ == nullptr) return;
      AppState& state = *state_;
      PerformanceAppState& performance = *state.performance;
      // Loading and storing need the concrete editor type. The cast gives null both for another
      // implementation of the port and for an empty one, and the window is then left out.
      auto* editor = dynamic_cast<AutomationCurveEditor*>(performance.curves.get());
      if (editor == nullptr) return;
      const CommittedFrame& committed = state.shell->view.snapshot(kViewInstalledInvariant);
      const AutomationView view = automation_frame_view(
          performance_status(state), performance.tasks, committed.session, committed.session_busy);
      AutomationFrame frame{interface_language_from_memory(window) == kLanguageSimplifiedChinese
                                ? kit::Language::SimplifiedChinese
                                : kit::Language::English,
                            out};
      // The draw has to stay between load and store, so that store runs on the state the window
      // leaves behind.
      draw_automation_window_frame(window, view, editor->load(), frame);
      editor->store();
    });
    // Design › Source banks, over the shown patch.
    floating_windows_.push_back([this](ui::Context& window, FrameOutput& out) {
      // The pointer test must come first, as the open flag is read through it. A closed window
      // ends here, before the patch and the pending job are looked up.
      if (state_ == nullptr || !state_->views.sources_open) return;
      AppState& state = *state_;
      const SourcesWindowInputs inputs{*state.sound,
                                       sound_editor_patch(state.sound_editor->view, *state.sound),
                                       state.shell->seams.authoring->job_pending(state), language_};
      draw_sources_window(window, state.views.sources_open, inputs, sources_, out);
    });
    // Design › Tuning, over the shown patch; greyed while a job prepares.
    floating_windows_.push_back([this](ui::Context& window, FrameOutput& out) {
      if (state_ == nullptr || !state_->views.tuning_open) return;
      AppState& state = *state_;
      const TuningWindowInputs inputs{*state.sound,
                                      sound_editor_patch(state.sound_editor->view, *state.sound),
                                      state.shell->seams.authoring->job_pending(state), language_};
      show_tuning_window(window, state.views.tuning_open, tuning_, inputs, out);
    });
    // Design › Variations, over the shown patch and the held batch.
    floating_windows_.push_back([this](ui::Context& window, FrameOutput& out) {
      if (state_ == nullptr || !state_->shell->windows.variations_open) return;
      AppState& state = *state_;
      const auto& batch = state.variations->batch;
      // A missing batch is passed as a null pointer. Otherwise the pointer leads into the optional
      // held by the variations state, so it is good only until that batch is replaced or reset.
      const VariationsWindowInputs inputs{
          sound_editor_patch(state.sound_editor->view, *state.sound),
          batch ? &*batch : nullptr,
          variation_batch_is_current(state),
          state.shell->seams.authoring->job_pending(state),
          preview_export_pending(state),
          state.views.preview_export_rate,
          language_};
      draw_variations_window(window, state.shell->windows.variations_open, inputs,
                             state.variations->form, out);
    });
    // View › Live signals, over the module selected on the canvas.
    floating_windows_.push_back([this](ui::Context& window, FrameOutput& out) {
      // The open flag is not tested here: the host passes it to the window and goes on comparing
      // the wanted source with the one queued last. An early return for a closed window would stop
      // that comparison, and a source could then stay chosen.
      if (state_ != nullptr) signals_.show(*state_, window, out);
    });
    // Perform › MIDI / MPE input, over the service's MIDI status.
    floating_windows_.push_back([this](ui::Context& window, FrameOutput& out) {
      if (state_ == nullptr || !state_->views.midi_open) return;
      AppState& state = *state_;
      const engine::PlaybackSessionState& session =
          state.shell->view.snapshot(kViewInstalledInvariant).session;
      // The audio, transition and replay flags come from the committed snapshot, while the routing
      // is asked of the engine client directly.
      const MidiWindowView view{session.audio_running, session.transition_pending,
                                session.replay_active, state.client().snapshot_routing()};
      draw_midi_input_window(window, state.views.midi_open, language_, view,
                             state.views.midi_routing, state.views.midi_port, out);
    });
    // Perform › Tempo & clock, over the session's clock.
    floating_windows_.push_back([this](ui::Context& window, FrameOutput& out) {
      if (state_ == nullptr || !state_->views.musical_open) return;
      AppState& state = *state_;
      const engine::PlaybackSessionState& session =
          state.shell->view.snapshot(kViewInstalledInvariant).session;
      // The draft is passed twice: through the view, which takes its error, and directly as the
      // window's working state.
      draw_musical_clock_window(window, state.views.musical_open, language_,
                                musical_clock_view(session, state.views.musical_clock),
                                state.views.musical_clock, out);
    });
  }

  // Prepares the members that the hooks read, then draws. The preparation must be complete before
  // the workspace call, since the hooks are run from within the draw and read these members at
  // that point.
  void show(AppState& state, ui::Context& context, FrameOutput& output) override {
    SoundEditorViewState& editor = state.sound_editor->view;
    // Set ahead of the draw because the canvas hooks take their patch through this pointer.
    shown_patch_ = &sound_editor_patch(editor, *state.sound);
    const CommittedFrame& committed = state.shell->view.snapshot(kViewInstalledInvariant);
    const engine::PlaybackSessionState& session = committed.session;
    const std::uint8_t language = interface_language_from_memory(context);
    const kit::Language shown_language = language == kLanguageSimplifiedChinese
                                             ? kit::Language::SimplifiedChinese
                                             : kit::Language::English;
    const bool replay = session.replay_active;
    // Rebuilt on each call because the language and the replay flag are captured by value; a hook
    // kept from an earlier frame would go on using the old ones. The patch is looked up again when
    // the popup is drawn.
    parameter_actions_ = [&state, shown_language, replay](ui::Ui& menu,
                                                          const workbench::ParameterActionsRow& row,
                                                          FrameOutput& out) {
      const synth::Patch& patch = sound_editor_patch(state.sound_editor->view, *state.sound);
      // The number domain belongs to the node's parameter set and not to the row, so the node is
      // searched by its id. If the patch has no such node, the flag stays false.
      bool binary64 = false;
      for (const synth::NodeSpec& node : patch.nodes) {
        if (node.id == row.node) {
          binary64 = node.parameters.domain() == synth::ParameterDomain::Binary64;
        }
      }
      const ParameterActionsCaptures captures{synth::ParameterKey{row.node, row.key},
                                              row.descriptor,
                                              binary64,
                                              state.signals,
                                              state.views,
                                              state.modulation_route,
                                              state.sound_editor->view.body_canvas,
                                              replay,
                                              shown_language,
                                              out,
                                              row.popup};
      parameter_actions_plain_popup_body(menu, captures);
    };
    // From here on the null tests in the floating windows pass. The language is set along with the
    // pointer because the library frame and several windows read it from the member.
    state_ = &state;
    language_ = shown_language;
    module_inspector_.boundaries_card = [](ui::Ui& tip, const synth::Program& program,
                                           synth::NodeId node) {
      // In the language the GUI memory holds, whatever the frame was drawn in.
      signal_boundaries_card_show(tip, module_boundary_precisions(program, node),
                                  interface_language_from_memory(tip.ctx()));
    };
    // The language is captured by value, so this hook too is replaced on each call, unlike the
    // card above, which looks its language up when drawn.
    module_inspector_.topology_window = [shown_language](ui::Context& window, synth::NodeId node,
                                                         bool& open,
                                                         const std::function<void(ui::Ui&)>& body) {
      return module_topology_window_show(window, node, open, shown_language, body);
    };
    // A jack picked on the graph becomes the new route's target.
    const std::optional<synth::ParameterKey> focused = editor.body_canvas.focused_target;
    // Only a change of focus sets the target. Without the comparison, a jack that stays focused
    // would overwrite the target on every frame: after picking A on the graph and then choosing B
    // elsewhere, B stays although A still has the focus. Once the focus has been cleared, picking
    // A again counts as new.
    if (focused && focused != last_focused_target_) state.modulation_route.target = focused;
    last_focused_target_ = focused;
    // Captures this frame's output by reference and remains in the member after show returns, so
    // it may be called only during the draw; the next show replaces it.
    docked_keyboard_ = [&state, &output](ui::Ui& strip) {
      workbench::draw_docked_keyboard_strip(
          strip, state.keyboard, output,
          [](ui::Context& context, ui::Id id, std::uint8_t note, std::string_view key_state) {
            describe_piano_key(context, id, true, "Piano key", note, key_state);
          });
    };
    // The values are matched by position, so their order must follow the declaration. Several
    // neighbours are plain flags, and swapping two of them would still compile. The hooks are
    // passed by address and live in the seam, which outlasts the frame; the frame itself is a
    // local.
    SoundEditorFrame frame{
        shown_language,
        output,
        *state.sound,
        editor,
        state.views,
        state.shell->windows.document_open,
        state.shell->close_prompt_open,
        state.pending_sound_open.has_value(),
        sound_has_unsaved_changes(state),
        state.shell->seams.authoring->job_pending(state),
        engine::output_sounding(session),
        static_cast<float>(session.sample_rate),
        workbench::OutputScopeInput{session.scope.snapshot ? &*session.scope.snapshot : nullptr,
                                    session.scope.active},
        hooks_,
        &floating_windows_,
        &docked_keyboard_,
        &parameter_actions_,
        &rail_,
        state.library->state.folder.has_value(),
        &*state.effects_editor,
        &state.views.library.loaded,
        &module_inspector_};
    sound_editor_workspace_show(context, frame);
    // Turns the floating window hooks into no-ops until the next show, so that none of them works
    // on the state of a finished frame.
    state_ = nullptr;
  }

  // Gives the window's working state to callers outside the seam. The seam owns it, so the pointer
  // must not be kept beyond the seam's life.
  SourcesWindowState* sources_window_state() override { return &sources_; }
  TuningWindowState* tuning_window_state() override { return &tuning_; }

 private:
  // Collects the library's state for one view. It is built anew for each use, so the save dialog
  // sees a selection that was changed after the rail was drawn. Whether a candidate is selected is
  // asked only when the variations object exists; without it the answer is false.
  LibraryViewFrame library_frame(FrameOutput& output) {
    AppState& state = *state_;
    return LibraryViewFrame{
        language_,
        output,
        state.views.library,
        state.library->state,
        state.library->selected,
        state.library->metadata_unsaved,
        library_job_running(state),
        shown_sound_name(state.views.library.loaded,
                         sound_editor_patch(state.sound_editor->view, *state.sound).name),
        state.library->variations && state.library->variations->candidate_selected(state)};
  }

  // Null except while show runs.
  AppState* state_ = nullptr;
  kit::Language language_ = kit::Language::English;
  LibraryRailHook rail_;
  // The patch chosen at the start of the latest show. It is not cleared afterwards, so it may be
  // relied on only during the draw that set it.
  const synth::Patch* shown_patch_ = nullptr;
  workbench::GraphCanvasHooks hooks_;
  // Filled by the views that bring floating windows.
  std::vector<FloatingWindowHook> floating_windows_;
  // The focus seen by the previous show, kept even when empty, so that a new pick can be told from
  // a lasting one.
  std::optional<synth::ParameterKey> last_focused_target_;
  // A member although show rebuilds it, because the frame passes its address to the draw function.
  ParameterActionsHook parameter_actions_;
  ModuleInspectorHooks module_inspector_;
  LiveSignalsHost signals_;
  std::function<void(ui::Ui&)> docked_keyboard_;
  SourcesWindowState sources_;
  TuningWindowState tuning_;
};

}  // namespace

std::shared_ptr<WorkspaceSeam> make_sound_workspace_seam() {
  return std::make_shared<SoundWorkspaceSeam>();
}

// The shell, the library of drafts and the effects editor are reached through the state, which
// must keep its address: the draft stores and the voice panel capture it by reference.
void install_sound_workspace(AppState& state) {
  state.shell->seams.workspace = make_sound_workspace_seam();
  // The inspector's exact fields and the effect pages' typed values go
  // whenever the sound changes under them; the state outlives its own store
  // list.
  register_draft_store(state.drafts,
                       DraftStore{"module-parameters", DraftStoreReach::ParameterOrPanel,
                                  [&state] { state.sound_editor->view.parameter_drafts = {}; }});
  register_draft_store(state.drafts,
                       DraftStore{"effect-parameters", DraftStoreReach::ParameterOrPanel, [&state] {
                                    workbench::clear_effect_drafts(*state.effects_editor);
                                  }});
  state.shell->menu_seams.factory_grid = [](ui::Ui& ui, FrameOutput& output, std::uint32_t columns,
                                            std::uint32_t rows_per_column) {
    // The catalogue is taken from the drawing context at each call and not captured, so the hook
    // holds nothing of its own.
    workbench::factory_sound_grid_show(ui, output, workbench::workbench_catalogue(ui.ctx()),
                                       columns, rows_per_column);
  };
  // Perform › Voice & performance: the voice envelope panel, its drafts and
  // baseline kept beside the panel.
  state.shell->voice_performance_panel =
      [&state, panel_state = std::make_shared<workbench::GlobalControlsPanelState>()](
          ui::Ui& ui, FrameOutput& output) {
        // Both panels write to this one set of edits and share the panel state. The state sits
        // behind a shared pointer, so it outlasts each draw, and copies of the hook still work on
        // the same drafts.
        workbench::WorkbenchFrameEdits edits;
        // Asked at each draw, so the panels become read-only as soon as an authoring job is
        // pending and editable again when it is done.
        const bool read_only = state.shell->seams.authoring->job_pending(state);
        const workbench::PanelContext panel{*state.sound, nullptr, read_only};
        const kit::Catalogue& catalogue = workbench::workbench_catalogue(ui.ctx());
        workbench::voice_envelope_panel_show(ui, catalogue, panel, *panel_state, edits);
        kit::kit_separator_show(ui);
        workbench::performance_controls_show(ui, catalogue, panel, *panel_state, edits);
        // Routed once, after both panels have drawn; edits added later than this would be lost
        // with the local set.
        workbench::route_workbench_intents(output, std::move(edits),
                                           state.sound_editor->view.control_merge_key);
      };
  // The shell hands the choices as signal, parameter, target, mapping.
  state.shell->menu_seams.signal_path = [](ui::Ui& ui, const std::array<std::uint8_t, 4>& choices,
                                           bool editable) -> std::optional<sound::DesignEdit> {
    workbench::WorkbenchFrameEdits edits;
    // The context takes them as signal, mapping, target, parameter, so choices of 1, 2, 3, 4 go in
    // as 1, 4, 3, 2. The four share one type, so a wrong order would compile unnoticed.
    workbench::SignalPathMenuContext menu{editable,   choices[0], choices[3],  choices[2],
                                          choices[1], edits,      std::nullopt};
    workbench::signal_path_submenu(ui, menu);
    // Of the local edits only the named widgets are passed on; the rest ends with this call, as
    // the choice itself comes back in the menu's result.
    for (const ui::NamedWidgetRecord& record : edits.named_widgets) {
      ui.ctx().record_named_widget(record.name, record.id, record.rect, record.interact_rect);
    }
    // Returning a member does not move it by itself, so the move is written out. The result stays
    // empty when the submenu sets none.
    return std::move(menu.result);
  };
}

}  // namespace veltrane::app
