/*
 * Routes queued actions by their kind byte and carries out those that have no handler of their
 * own, with the text for the user going to state.status_message. dispatch_app_action turns the
 * kind into a Route, then either moves the action to one handler from the table or applies it in
 * place. In-place design and parameter edits run as one labelled batch of sound::DesignEdit; the
 * guarded kinds must first pass revision_holds, so an edit made against an older sound is refused.
 * app_action_kind_is_seam answers from the same route_of and handler table without applying
 * anything, so it agrees with what a dispatch would reach.
 */
#include "app/program/state/action_dispatch.hpp"

#include <span>
#include <utility>
#include <vector>

#include "app/program/state/authoring.hpp"
#include "app/program/state/close_protocol.hpp"
#include "app/program/state/engine_input_actions.hpp"
#include "app/program/state/sound_edits.hpp"
#include "core/base/internal_error.hpp"
#include "core/sound/factory/factory_sounds.hpp"

namespace veltrane::app {
namespace {

template <class Interface>
class UnavailableHandler final : public Interface {
 public:
  void apply(AppState& state, AppAction action, ui::Context&) override {
    report_unavailable_action(state, action);
  }
  bool is_seam() const noexcept override { return true; }
};

template <class Interface>
std::shared_ptr<Interface> unavailable_handler() {
  return std::make_shared<UnavailableHandler<Interface>>();
}

// A state without its own table falls back to one built on the first call and kept for the life of
// the process. Such states therefore share the same handler objects, and anything a handler stores
// in itself is shared too.
const AppActionHandlers& handlers_of(const AppState& state) {
  static const AppActionHandlers built = program_app_action_handlers();
  return state.action_handlers ? *state.action_handlers : built;
}

// An empty slot behaves like a seam: the action's name is reported and the action is dropped. The
// action is moved only in the branch that has a handler, so the report still reads it whole.
template <class Interface>
void hand_to(const std::shared_ptr<Interface>& handler, AppState& state, AppAction action,
             ui::Context& context) {
  if (handler) {
    handler->apply(state, std::move(action), context);
  } else {
    report_unavailable_action(state, action);
  }
}

// The edits applied at once (kind 25): a failure shows its text and drops the
// parameter and panel drafts; a change shows "Design updated"; no change
// leaves the status as it was.
void apply_design_edits_now(AppState& state, std::string_view label,
                            std::span<const sound::DesignEdit> edits) {
  auto applied = apply_labelled_sound_edits(state, label, edits);
  if (!applied) {
    state.status_message = std::move(applied.error());
    clear_parameter_and_panel_drafts(state.drafts);
    return;
  }
  if (*applied) state.status_message = std::string(kDesignUpdatedText);
}

// Turns one control value into the edit that sets it. Kinds 2 and 3 address a macro by index and
// differ in precision: 0.1 is rounded to the nearest float for kind 2 and keeps its double value
// for kind 3. Kind 4 ignores the index and uses the effect node and parameter instead.
sound::DesignEdit control_value_edit(const ControlValue& value) {
  switch (value.kind) {
    case 2:
      return sound::DesignEdit{sound::DesignEdit::MacroValue{
          value.index, synth::MappingValue::binary32(static_cast<float>(value.value))}};
    case 3:
      return sound::DesignEdit{
          sound::DesignEdit::MacroValue{value.index, synth::MappingValue::binary64(value.value)}};
    case 4:
      return sound::DesignEdit{
          sound::DesignEdit::Effect{sound::EffectEdit{sound::EffectEdit::SetParameter{
              value.effect_node, static_cast<fx::EffectParameterId>(value.parameter),
              value.value}}}};
    default:
      throw base::InternalError("unknown sound control kind " + std::to_string(value.kind));
  }
}

void set_parameters_now(AppState& state, std::string_view label,
                        std::span<const ControlValue> values) {
  // The whole list is converted before anything is applied, so an unknown control kind throws
  // while the sound is still untouched. The values then go in as a single labelled batch.
  std::vector<sound::DesignEdit> edits;
  edits.reserve(values.size());
  for (const ControlValue& value : values) edits.push_back(control_value_edit(value));
  apply_design_edits_now(state, label, edits);
}

// The base revision must still be the session's and the session must still
// accept the transaction. A refusal edits nothing; `clear_drafts` first
// empties the editor drafts.
bool revision_holds(AppState& state, std::uint64_t base_revision,
                    const sound::SoundEditTransaction& transaction, bool clear_drafts) {
  if (base_revision == state.sound.revision &&
      sound::sound_transaction_is_current(transaction, state.sound)) {
    return true;
  }
  // The edits applied at once ask for the drafts to be emptied on refusal; the background edit
  // does not, so what the user has typed or dragged stays.
  if (clear_drafts) clear_editor_drafts_after_design_change(state);
  state.status_message = std::string(kSoundChangedText);
  return false;
}

void load_factory_sound(AppState& state, std::uint8_t index) {
  const synth::Patch patch = sound::build_factory_sound_document(index, std::nullopt);
  // The patch is passed without being moved because its name is needed again for the closing
  // status text. The transaction is opened on the current session and carries the label "Load "
  // plus that name.
  auto result = sound::apply_patch_with_passthrough_effects(
      sound::begin_sound_edit_transaction(state.sound, "Load " + patch.name), patch);
  if (!result) {
    state.status_message = sound::fmt_authoring_error(result.error());
    return;
  }
  CommitOutcome committed = commit_sound_to_session(state, std::move(*result));
  // This tests whether the commit was refused, not whether the document changed. Loading a sound
  // equal to the current one still clears the drafts and shows the loaded text.
  if (!committed) {
    state.status_message = std::move(committed.error());
    return;
  }
  // Reached only after a successful commit. Each earlier return leaves the drafts alone, since the
  // sound they belong to is still the current one.
  clear_editor_drafts_after_design_change(state);
  refresh_session_after_design_change(state);
  state.status_message = patch.name + std::string(kFactorySoundLoadedSuffix);
}

// Applies the kinds that route_of sends to InPlace. The payload is read with std::get, so an
// action whose payload does not match its kind throws std::bad_variant_access; only
// SetParametersNow accepts another payload.
void apply_in_place(AppState& state, AppAction action, ui::Context& context) {
  const AppActionHandlers& handlers = handlers_of(state);
  switch (action.kind) {
    case AppActionKind::EditDesignInBackground:
      hand_to(handlers.design_job, state, std::move(action), context);
      return;
    case AppActionKind::EditDesignInBackgroundGuarded: {
      auto& guarded = std::get<GuardedEditBatchPayload>(action.payload);
      // The guard is checked here, before the job handler sees the action. What is handed on is a
      // plain edit batch with the label and edits alone, so the base revision and transaction are
      // not available to the handler.
      if (!revision_holds(state, guarded.base_revision, guarded.transaction, false)) return;
      hand_to(handlers.design_job, state,
              design_edit_batch_action(std::move(guarded.label), std::move(guarded.edits)),
              context);
      return;
    }
    case AppActionKind::EditDesignNow: {
      const auto& batch = std::get<LabelledEditListPayload>(action.payload);
      apply_design_edits_now(state, batch.label, batch.edits);
      return;
    }
    case AppActionKind::EditDesignNowGuarded: {
      const auto& guarded = std::get<GuardedEditBatchPayload>(action.payload);
      if (!revision_holds(state, guarded.base_revision, guarded.transaction, true)) return;
      apply_design_edits_now(state, guarded.label, guarded.edits);
      return;
    }
    case AppActionKind::SetParametersNow: {
      // A bare gesture stamp carries no values: nothing to apply.
      if (const auto* values = std::get_if<ControlValuesPayload>(&action.payload)) {
        set_parameters_now(state, values->label, values->values);
      }
      return;
    }
    case AppActionKind::SetParametersNowGuarded: {
      const auto& guarded = std::get<GuardedControlValuesPayload>(action.payload);
      if (!revision_holds(state, guarded.base_revision, guarded.transaction, true)) return;
      set_parameters_now(state, guarded.label, guarded.values);
      return;
    }
    case AppActionKind::LoadFactorySound:
      load_factory_sound(state, std::get<FactorySoundPayload>(action.payload).index);
      return;
    case AppActionKind::Undo:
      undo_sound_edit(state);
      return;
    case AppActionKind::Redo:
      redo_sound_edit(state);
      return;
    default:
      // Reached when route_of sends a kind here that has no case above. A new in-place kind needs
      // both.
      throw base::InternalError("no in-place handler for app action kind " +
                                std::to_string(action.kind_byte()));
  }
}

// Where an action ends up. Shell and InPlace have no slot of their own in the handler table; each
// of the others names exactly one.
enum class Route : std::uint8_t {
  Shell,
  InPlace,
  Library,
  Variations,
  SoundFiles,
  BundleExport,
  SourceImport,
  Performance,
  EngineInput,
  Close,
};

// Maps a kind byte to its destination. The InPlace test has to stay last because it takes whatever
// is left below the count: 21, 22 and 25 to 31. Kind 25, for example, fails every earlier test and
// lands there, while 24 is caught by SourceImport.
Route route_of(std::uint8_t kind) {
  if (kind == 0) return Route::Shell;
  if (kind == 2 || kind == 32 || kind == 33 || kind == 46 || kind == 47) return Route::Close;
  if (kind == 1 || (kind >= 37 && kind <= 45)) return Route::EngineInput;
  if (kind >= 3 && kind <= 16) return Route::Library;
  if (kind >= 17 && kind <= 19) return Route::Variations;
  if (kind == 20 || (kind >= 34 && kind <= 36) || (kind >= 48 && kind <= 51)) {
    return Route::SoundFiles;
  }
  if (kind == 23 || kind == 24) return Route::SourceImport;
  if (kind == 52) return Route::BundleExport;
  // This range is open up to the count, so a kind appended at the end goes to Performance unless
  // an earlier test claims it.
  if (kind >= 53 && kind < kAppActionKindCount) return Route::Performance;
  if (kind < kAppActionKindCount) return Route::InPlace;
  throw base::InternalError("unknown app action kind " + std::to_string(kind));
}

}  // namespace

AppActionHandlers seam_app_action_handlers() {
  // The initialisers follow the field order of AppActionHandlers. The slot types do not convert
  // into each other, so a swapped pair fails to compile.
  return AppActionHandlers{
      unavailable_handler<LibraryDialogActions>(), unavailable_handler<VariationActions>(),
      unavailable_handler<SoundFileActions>(),     unavailable_handler<BundleExportActions>(),
      unavailable_handler<SourceImportActions>(),  unavailable_handler<PerformanceActions>(),
      unavailable_handler<EngineInputActions>(),   unavailable_handler<CloseActions>(),
      unavailable_handler<DesignJobActions>()};
}

AppActionHandlers program_app_action_handlers() {
  // Starting from the full seam table leaves no slot empty. The slots not replaced below, such as
  // library and performance, keep reporting that they are unavailable.
  AppActionHandlers handlers = seam_app_action_handlers();
  handlers.engine_input = make_engine_input_actions();
  handlers.close = make_close_actions();
  handlers.design_job = background_design_job_actions();
  return handlers;
}

void report_unavailable_action(AppState& state, const AppAction& action) {
  state.status_message = app_action_name(action.kind_byte()) + std::string(kNotAvailableSuffix);
}

void dispatch_app_action(AppState& state, AppAction action, ui::Context& context) {
  const AppActionHandlers& handlers = handlers_of(state);
  switch (route_of(action.kind_byte())) {
    case Route::Shell:
      // Kind 0 must be applied before dispatch is called; passing it on is a programming error,
      // not something shown to the user.
      throw base::InternalError("the shell applies app action kind " +
                                std::to_string(action.kind_byte()));
    case Route::InPlace:
      apply_in_place(state, std::move(action), context);
      return;
    case Route::Library:
      hand_to(handlers.library, state, std::move(action), context);
      return;
    case Route::Variations:
      hand_to(handlers.variations, state, std::move(action), context);
      return;
    case Route::SoundFiles:
      hand_to(handlers.sound_files, state, std::move(action), context);
      return;
    case Route::BundleExport:
      hand_to(handlers.bundle_export, state, std::move(action), context);
      return;
    case Route::SourceImport:
      hand_to(handlers.source_import, state, std::move(action), context);
      return;
    case Route::Performance:
      hand_to(handlers.performance, state, std::move(action), context);
      return;
    case Route::EngineInput:
      hand_to(handlers.engine_input, state, std::move(action), context);
      return;
    case Route::Close:
      hand_to(handlers.close, state, std::move(action), context);
      return;
  }
}

// Throws for an unknown kind, as dispatch does, because route_of does. With the default table,
// kind 5 routes to the library slot, which is still a seam, so the answer is true.
bool app_action_kind_is_seam(const AppState& state, std::uint8_t kind) {
  const AppActionHandlers& h = handlers_of(state);
  const auto seam = [](const auto& handler) { return handler == nullptr || handler->is_seam(); };
  switch (route_of(kind)) {
    case Route::Shell:
      return false;
    case Route::InPlace:
      // Only 21 and 22 leave this route for a handler. The other in-place kinds, such as 27, are
      // applied here and are never seams.
      return (kind == 21 || kind == 22) && seam(h.design_job);
    case Route::Library:
      return seam(h.library);
    case Route::Variations:
      return seam(h.variations);
    case Route::SoundFiles:
      return seam(h.sound_files);
    case Route::BundleExport:
      return seam(h.bundle_export);
    case Route::SourceImport:
      return seam(h.source_import);
    case Route::Performance:
      return seam(h.performance);
    case Route::EngineInput:
      return seam(h.engine_input);
    case Route::Close:
      return seam(h.close);
  }
  return false;
}

}  // namespace veltrane::app
