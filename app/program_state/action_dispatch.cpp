#include "app/program_state/action_dispatch.hpp"

#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/program_state/app_state.hpp"
#include "app/program_state/authoring.hpp"
#include "app/program_state/bundle_export/bundle_export.hpp"
#include "app/program_state/close_protocol.hpp"
#include "app/program_state/engine_input_actions.hpp"
#include "app/program_state/library/library_actions.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/program_state/sound_files/sound_files.hpp"
#include "app/program_state/sources/source_import_actions.hpp"
#include "app/program_state/variations/variation_actions.hpp"
#include "app/state/app_action.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "core/base/internal_error.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/session/sound_edit_session.hpp"

namespace veltrane::app {
namespace {

// The edits applied at once (kind 25): a failure shows its text and drops the
// parameter and panel drafts; a change drops the document's drafts (they were
// made against the old design) and shows "Design updated"; no change leaves
// the status as it was.
void apply_design_edits_now(AppState& state, std::string_view label,
                            std::span<const sound::DesignEdit> edits) {
  auto applied = apply_labelled_sound_edits(state, label, edits);
  if (!applied) {
    state.status_message = std::move(applied.error());
    clear_parameter_and_panel_drafts(state.drafts);
    return;
  }
  if (*applied) {
    clear_document_draft_maps(state);
    state.status_message = std::string(kDesignUpdatedText);
  }
}

sound::DesignEdit control_value_edit(const ControlValue& value) {
  switch (value.kind) {
    case kControlMacro32:
      return sound::DesignEdit{sound::DesignEdit::MacroValue{
          value.index, synth::MappingValue::binary32(static_cast<float>(value.value))}};
    case kControlMacro64:
      return sound::DesignEdit{
          sound::DesignEdit::MacroValue{value.index, synth::MappingValue::binary64(value.value)}};
    case kControlEffectParameter:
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
  std::vector<sound::DesignEdit> edits;
  edits.reserve(values.size());
  for (const ControlValue& value : values) edits.push_back(control_value_edit(value));
  apply_design_edits_now(state, label, edits);
}

// Adjustments that carry one merge key (one gesture) fold into the history
// entry the first of them made: the entry keeps its label and its before
// document and takes the newest after document. Anything else that changed
// the sound in between (another edit, an undo) moved the revision, and the
// next adjustment starts an entry of its own.
void set_parameters_merging(AppState& state, std::string_view label,
                            std::span<const ControlValue> values,
                            std::optional<std::uint64_t> merge_key) {
  sound::SoundEditSession& session = *state.sound;
  // Whether the entry `back` places from the newest is `entry`.
  const auto is_entry = [&](const std::weak_ptr<const void>& entry, std::size_t back) {
    const auto& entries = session.history->entries;
    if (entries.size() <= back || entry.expired()) return false;
    const std::shared_ptr<const void> key = entries[entries.size() - 1 - back].key;
    return !entry.owner_before(key) && !key.owner_before(entry);
  };
  const bool fold = merge_key && state.control_merge && state.control_merge->key == *merge_key &&
                    state.control_merge->revision == session.revision &&
                    is_entry(state.control_merge->entry, 0);
  const std::weak_ptr<const void> first_entry =
      fold ? state.control_merge->entry : std::weak_ptr<const void>{};
  const std::uint64_t revision = session.revision;
  // The history's limits would trim the entry being folded into (or older
  // ones) while the new entry is briefly added beside it: lifted for the
  // apply, they hold again once the two are one.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> limits;
  if (fold) {
    sound::SoundEditHistory& history = session.history.edit();
    limits.emplace(history.max_entries, history.max_bytes);
    history.max_entries = std::numeric_limits<std::uint64_t>::max();
    history.max_bytes = std::numeric_limits<std::uint64_t>::max();
  }
  set_parameters_now(state, label, values);
  const bool folds = fold && session.revision != revision && is_entry(first_entry, 1);
  if (limits) {
    sound::SoundEditHistory& history = session.history.edit();
    history.max_entries = limits->first;
    history.max_bytes = limits->second;
    if (!folds && session.revision != revision && !history.entries.empty()) {
      // Recorded again under the limits, which trims as any record does.
      sound::SoundHistoryEntry newest = std::move(history.entries.back());
      history.entries.pop_back();
      sound::record_sound_history_entry(history, std::move(newest));
    }
  }
  if (session.revision == revision) return;
  if (!merge_key) {
    state.control_merge.reset();
    return;
  }
  const auto remember = [&] {
    std::weak_ptr<const void> entry;
    if (!session.history->entries.empty()) entry = session.history->entries.back().key;
    state.control_merge = AppState::ControlMerge{*merge_key, session.revision, entry};
  };
  if (!folds) {
    remember();
    return;
  }
  sound::SoundEditHistory& history = session.history.edit();
  sound::SoundHistoryEntry newest = std::move(history.entries.back());
  history.entries.pop_back();
  sound::SoundHistoryEntry first = std::move(history.entries.back());
  history.entries.pop_back();
  sound::record_sound_history_entry(
      history, sound::make_sound_history_entry(std::move(first.label), std::move(first.before),
                                               std::move(newest.after)));
  remember();
}

// The base revision must still be the session's and the session must still
// accept the transaction. A refusal edits nothing; `clear_drafts` first
// empties the editor drafts.
bool revision_holds(AppState& state, std::uint64_t base_revision,
                    const sound::SoundEditTransaction& transaction, bool clear_drafts) {
  if (base_revision == state.sound->revision &&
      sound::sound_transaction_is_current(transaction, *state.sound)) {
    return true;
  }
  if (clear_drafts) clear_editor_drafts_after_design_change(state);
  state.status_message = std::string(kSoundChangedText);
  return false;
}

void load_factory_sound(AppState& state, std::uint8_t index) {
  const synth::Patch patch = sound::build_factory_sound_document(index, std::nullopt);
  // The factory document keeps the built-in preset's own name; the user
  // meets the sound by its title in the rail, and the label and status say
  // that title.
  const std::string title = index < workbench::kFactorySoundEntries.size()
                                ? std::string(workbench::kFactorySoundEntries[index].display_name)
                                : patch.name;
  const bool loaded = install_authored_design(
      state,
      sound::apply_patch_with_passthrough_effects(
          sound::begin_sound_edit_transaction(*state.sound, "Load " + title), patch),
      title + std::string(kFactorySoundLoadedSuffix));
  if (!loaded) return;
  mark_factory_sound_loaded(state, index);
  // Another sound in place of this one: its modules are placed afresh.
  state.sound_editor->view.body_canvas.place_afresh = true;
  // The loaded sound's inspector starts on its modules.
  state.views.editor_page = SoundEditorPage::Graph;
}

using Kind = AppActionKind;

// The kinds routed to the dispatcher itself and the background design job.
void apply_in_place(AppState& state, AppAction action) {
  switch (action.kind()) {
    case Kind::EditDesignInBackground: {
      auto& batch = app_action_payload<Kind::EditDesignInBackground>(action);
      run_design_edit_job(state, std::move(batch.label), std::move(batch.edits));
      return;
    }
    case Kind::EditDesignInBackgroundGuarded: {
      auto& guarded = app_action_payload<Kind::EditDesignInBackgroundGuarded>(action);
      if (!revision_holds(state, guarded.base_revision, guarded.transaction, false)) return;
      run_design_edit_job(state, std::move(guarded.label), std::move(guarded.edits));
      return;
    }
    case Kind::EditDesignNow: {
      const auto& batch = app_action_payload<Kind::EditDesignNow>(action);
      apply_design_edits_now(state, batch.label, batch.edits);
      return;
    }
    case Kind::EditDesignNowGuarded: {
      const auto& guarded = app_action_payload<Kind::EditDesignNowGuarded>(action);
      if (!revision_holds(state, guarded.base_revision, guarded.transaction, true)) return;
      apply_design_edits_now(state, guarded.label, guarded.edits);
      return;
    }
    case Kind::SetParametersNow: {
      // A bare gesture stamp carries no values: nothing to apply.
      const auto& values = app_action_payload<Kind::SetParametersNow>(action);
      if (!values.values.empty()) {
        set_parameters_merging(state, values.label, values.values, values.merge_key);
      }
      return;
    }
    case Kind::SetParametersNowGuarded: {
      const auto& guarded = app_action_payload<Kind::SetParametersNowGuarded>(action);
      if (!revision_holds(state, guarded.base_revision, guarded.transaction, true)) return;
      set_parameters_now(state, guarded.label, guarded.values);
      return;
    }
    case Kind::LoadFactorySound:
      load_factory_sound(state, app_action_payload<Kind::LoadFactorySound>(action).index);
      return;
    case Kind::Undo:
      undo_sound_edit(state);
      return;
    case Kind::Redo:
      redo_sound_edit(state);
      return;
    default:
      throw base::InternalError("no in-place handler for app action kind " +
                                std::to_string(action.kind_byte()));
  }
}

}  // namespace

void report_unavailable_action(AppState& state, const AppAction& action) {
  state.status_message = app_action_name(action.kind_byte()) + std::string(kNotAvailableSuffix);
}

void dispatch_app_action(AppState& state, AppAction action, ui::Context& context) {
  switch (app_action_route(action.kind())) {
    case AppActionRoute::Shell:
      throw base::InternalError("the shell applies app action kind " +
                                std::to_string(action.kind_byte()));
    case AppActionRoute::InPlace:
    case AppActionRoute::DesignJob:
      apply_in_place(state, std::move(action));
      return;
    case AppActionRoute::EngineInput:
      apply_engine_input_action(state, std::move(action));
      return;
    case AppActionRoute::Close:
      apply_close_action(state, std::move(action), context);
      return;
    case AppActionRoute::SoundFiles:
      apply_sound_file_action(state, action, context);
      return;
    case AppActionRoute::Library:
      apply_library_dialog_action(state, std::move(action));
      return;
    case AppActionRoute::Performance:
      apply_performance_action(state, std::move(action), context);
      return;
    case AppActionRoute::PluginBundle:
      export_plugin_bundle(state);
      return;
    case AppActionRoute::Sources:
      apply_source_import_action(state, action);
      return;
    case AppActionRoute::Variations:
      apply_variation_action(state, action);
      return;
    case AppActionRoute::Later:
      report_unavailable_action(state, action);
      return;
  }
}

}  // namespace veltrane::app
