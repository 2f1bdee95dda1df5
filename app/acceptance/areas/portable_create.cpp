// The create run of the portable-preset area: two headless applications
// take a preset whose recipe this build cannot read through everything a
// user can do with it, and every step must keep the recipe as written.
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/areas/portable.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/library/library_actions.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/program_state/sound_files/sound_files.hpp"
#include "app/program_state/sound_save.hpp"
#include "app/program_state/variations/variation_actions.hpp"
#include "app/state/app_action.hpp"
#include "app/views/variations/variations_window.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/replay_binding.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/files/preset_file_error.hpp"
#include "engine/files/sound_file.hpp"
#include "engine/library/library_jobs.hpp"
#include "engine/preview/render_project.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {
namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using PcFailure = tl::unexpected<AcceptanceError>;

// These names are relative to the fixture folder. The source, edited, renamed and preview files
// are read again once both stages have returned, so a stage and the create function must agree on
// them through these constants.
constexpr std::string_view kPcSourceFile = "source.kzpreset";
constexpr std::string_view kPcOpenedFile = "opened.kzpreset";
constexpr std::string_view kPcEditedFile = "edited.kzpreset";
constexpr std::string_view kPcPlainFile = "plain.kzpatch";
constexpr std::string_view kPcPlainSavedFile = "plain-saved.kzpatch";
constexpr std::string_view kPcLibraryFolder = "sounds";
constexpr std::string_view kPcPreviewFile = "library-preview.wav";
constexpr std::string_view kPcRenamedFile = "renamed.kzpreset";
constexpr std::string_view kPcRecoveredFile = "recovered.kzpreset";
constexpr std::string_view kPcCreateFile = "create.json";
constexpr std::string_view kPcEditedName = "Edited portable circuit";
constexpr std::string_view kPcFineText = "37.25";
// This has to stay the value of the text above, because the commit check compares with exact
// equality. 37.25 is 32 + 4 + 1 + 0.25, which binary floating point holds exactly, so a parameter
// kept in a narrower type and then widened still compares equal. A value such as 37.3 could fail
// there through rounding alone.
constexpr double kPcFineValue = 37.25;
constexpr std::string_view kPcRenamedTitle = "Renamed portable sound";
constexpr std::string_view kPcAdoptionLabel = "Expected portable adoption";
// A status line that starts with this text is taken as proof that the recipe ran.
constexpr std::string_view kPcRestoredPrefix = "Recipe baseline";

PcFailure pc_failure(std::string_view text) {
  return PcFailure(AcceptanceError(std::string(text)));
}

tl::expected<void, AcceptanceError> pc_driven(ui::DriverResult result) {
  if (!result) return PcFailure(AcceptanceError(std::move(result.error())));
  return {};
}

tl::expected<void, AcceptanceError> pc_click(HeadlessApp& app, std::string_view name) {
  return pc_driven(ui::acceptance_click_widget_center(app.ui, name));
}

tl::expected<void, AcceptanceError> pc_wait(HeadlessApp& app) {
  return pc_driven(wait_for_authoring_job(app));
}

// Encodes the program patch as JSON so that two sounds can be compared as plain strings. This
// compares contents, where pc_saved compares document identities, and it leaves out the effects,
// which pc_effect_bits covers. The sound must hold a patch, since the pointer is followed without
// a test.
tl::expected<std::string, AcceptanceError> pc_patch_bits(const sound::SealedSoundDocument& sound) {
  auto text = synth::encode_patch_json(sound::program_patch(*sound.patch()));
  if (!text) return PcFailure(AcceptanceError(synth::fmt_patch_document_error(text.error())));
  return std::move(*text);
}

tl::expected<std::string, AcceptanceError> pc_effect_bits(const sound::SealedSoundDocument& sound) {
  auto text = fx::write_effect_document_json(*sound.effects());
  if (!text) return PcFailure(AcceptanceError(fx::fmt_effect_graph_error(text.error())));
  return std::move(*text);
}

// Works on the file text and not on a loaded preset, so the comparison covers the recipe's
// spelling and spacing as well as its meaning. Text with no recipe, or with both kinds, becomes an
// error here.
tl::expected<AuthoringRecipe, AcceptanceError> pc_recipe(std::string_view bytes) {
  auto recipe = extract_authoring_recipe(bytes);
  if (!recipe) return PcFailure(AcceptanceError(std::move(recipe.error())));
  return std::move(*recipe);
}

tl::expected<sound::SoundPreset, AcceptanceError> pc_load(std::string_view bytes) {
  auto preset = sound::load_sound_preset(bytes);
  if (!preset) return PcFailure(AcceptanceError(sound::fmt_sound_design_error(preset.error())));
  return std::move(*preset);
}

// Success means just that the save call reported none of its errors. Callers that care about the
// contents read the file back and compare it.
tl::expected<void, AcceptanceError> pc_save(AppState& state, const std::filesystem::path& path) {
  if (auto saved = save_sound_document_to_path(state, path); !saved) {
    return PcFailure(AcceptanceError(engine::fmt_preset_file_error(saved.error())));
  }
  return {};
}

// Compares identities, not contents. An undo therefore leaves the saved state and the matching
// redo returns to it without any new save, which stage one checks.
bool pc_saved(const AppState& state) {
  return state.sound->current.identity() == state.sound->saved.identity();
}

// Stage two expects zero again after undoing its one edit, so an entry that has been undone must
// no longer be counted here.
std::size_t pc_undo_entries(const AppState& state) { return state.sound->history->entries.size(); }

// The file bytes, read whole.
tl::expected<std::string, AcceptanceError> pc_read(const std::filesystem::path& folder,
                                                   std::string_view name) {
  return acceptance::read_artifact(folder, name);
}

// Answers the next file dialog with `path`.
void pc_answer_dialogs(AppState& state, const std::filesystem::path& path) {
  // The path is captured by value, so the hooks stay valid after this call returns. They remain
  // installed and give the same answer until the helper is called again, so a new target has to be
  // set before the action that asks for it. Setting both hooks spares the caller from knowing
  // whether an action opens or saves.
  state.save_dialog = [path](const desktop::SaveDialogRequest&) {
    return desktop::SaveDialogAnswer{std::optional<std::filesystem::path>(path)};
  };
  state.open_dialog = [path](const desktop::OpenDialogRequest&) {
    return desktop::OpenDialogAnswer{std::optional<std::filesystem::path>(path)};
  };
}

// Refreshes the form's rows from the current patch before reading the settings, so it changes the
// form as well as reading it. The before and after snapshots must both come through here with the
// same rate, or they could differ for reasons that have nothing to do with the recipe.
VariationRecipeSettings pc_variation_snapshot(AppState& state, std::uint32_t rate) {
  const synth::Patch patch = sound::program_patch(*state.sound->current.patch());
  refresh_variation_form_rows(state.variations->form, patch, rate);
  return variation_recipe_settings(state.variations->form, patch.quality, rate);
}

// Looks the node up in the current design, not in the source preset, so it sees what the widget
// really stored. The answer is false when the node is gone, when it holds no Fine value, or when
// the value is not exactly 37.25.
bool pc_fine_committed(const AppState& state, synth::NodeId node) {
  const synth::Patch& patch = sound::program_patch(*state.sound->current.patch());
  for (const synth::NodeSpec& spec : patch.nodes) {
    if (spec.id != node) continue;
    auto value = synth::parameter_values_get(spec.parameters,
                                             synth::ParameterId::fixed(synth::ParameterKind::Fine));
    return value && value->widened() == kPcFineValue;
  }
  return false;
}

// Carries the edited sound out of the first application. It is copied before the stage opens the
// plain patch, which replaces the current design, and is later rendered as the "edited" output.
struct PcStageOne {
  sound::SealedSoundDocument edited;
};

// Runs open, plain save, edit, failed save, menu save, save to a new path, undo and redo, then an
// unrelated file, all in one application. The order matters: each check relies on the saved or
// unsaved state the step before it left behind.
tl::expected<PcStageOne, AcceptanceError> pc_stage_one(const std::filesystem::path& folder,
                                                       const sound::SoundPreset& source,
                                                       const AuthoringRecipe& source_recipe) {
  HeadlessApp app = acceptance_headless_app_new();
  app.ui.screen = {1000.0f, 650.0f};
  AppState& state = *app.state;

  if (auto opened = open_sound_file(state, folder / std::string(kPcSourceFile)); !opened) {
    return PcFailure(AcceptanceError(std::move(opened.error())));
  }
  // A freshly opened file has to count as saved with nothing to undo. Without this starting point
  // the later checks for an unsaved edit would prove nothing.
  if (!pc_saved(state) || pc_undo_entries(state) != 0) return pc_failure(kPortableOpenHistoryText);

  // Saves before any edit, so a recipe or metadata lost here is the fault of opening and saving
  // alone and cannot be blamed on the widgets.
  if (auto saved = pc_save(state, folder / std::string(kPcOpenedFile)); !saved) {
    return PcFailure(std::move(saved.error()));
  }
  auto opened_bytes = pc_read(folder, kPcOpenedFile);
  if (!opened_bytes) return PcFailure(std::move(opened_bytes.error()));
  auto opened_recipe = pc_recipe(*opened_bytes);
  if (!opened_recipe) return PcFailure(std::move(opened_recipe.error()));
  if (*opened_recipe != source_recipe) return pc_failure(kPortableOpenRecipeText);
  auto opened_preset = pc_load(*opened_bytes);
  if (!opened_preset) return PcFailure(std::move(opened_preset.error()));
  if (opened_preset->metadata != source.metadata) return pc_failure(kPortableOpenMetadataText);

  // Lets the interface settle after the file was opened, so that the name field is there to be
  // clicked.
  acceptance_settle_frames(app);
  if (auto typed =
          pc_driven(ui::acceptance_click_type_and_enter(app.ui, "patch-name", kPcEditedName));
      !typed) {
    return PcFailure(std::move(typed.error()));
  }

  const synth::ParameterId fine = synth::ParameterId::fixed(synth::ParameterKind::Fine);
  std::optional<synth::NodeId> fine_node;
  // Takes the first node whose kind offers a Fine parameter, whether or not the node stores a
  // value for it. The id comes from the source preset but is used on the opened design, which
  // works because opening a file must keep its node ids. A preset without such a node cannot serve
  // as a fixture.
  for (const synth::NodeSpec& node : sound::program_patch(*source.sound.patch()).nodes) {
    if (synth::parameter_descriptor_for(node.kind, fine) != nullptr) {
      fine_node = node.id;
      break;
    }
  }
  if (!fine_node) return pc_failure(kPortableNoFineText);
  // The node has to be selected in the graph before its parameter field can be reached by name,
  // and the frames after it give the field time to appear.
  if (auto selected = pc_driven(acceptance_open_graph_and_click_node(app, *fine_node)); !selected) {
    return PcFailure(std::move(selected.error()));
  }
  acceptance_settle_frames(app);
  // Builds the field's name from the node id and the parameter name. For node 7 it starts as
  // "parameter:7:" and write_parameter_name then adds the name of the Fine parameter.
  std::string widget = "parameter:";
  widget.append(std::to_string(*fine_node));
  widget.push_back(':');
  synth::write_parameter_name(fine, widget);
  if (auto typed = pc_driven(ui::acceptance_click_type_and_enter(app.ui, widget, kPcFineText));
      !typed) {
    return PcFailure(std::move(typed.error()));
  }
  // Checks the stored value before the unsaved state, so a field that ignored the typing is
  // reported apart from an edit that failed to mark the design as changed.
  if (!pc_fine_committed(state, *fine_node)) return pc_failure(kPortableNoCommitText);
  if (pc_saved(state)) return pc_failure(kPortableNotDirtyText);

  // The "missing" folder is not created by this run, so the save has to fail. The design must then
  // still count as unsaved, since nothing reached the disk.
  if (save_sound_document_to_path(state, folder / "missing" / "failed.kzpreset")) {
    return pc_failure(kPortableBadSaveText);
  }
  if (pc_saved(state)) return pc_failure(kPortableFailedSaveSavedText);

  // The menu command is given no path here, so it relies on the file the design is already bound
  // to. Had the failed save moved that binding to the missing folder, this save would fail too and
  // the design would remain unsaved.
  if (auto clicked = pc_click(app, "menu-file"); !clicked)
    return PcFailure(std::move(clicked.error()));
  if (auto clicked = pc_click(app, "save"); !clicked) return PcFailure(std::move(clicked.error()));
  acceptance_settle_frames(app);
  if (!pc_saved(state)) return pc_failure(kPortableBindingText);

  // Taken from memory before the file is written, so the comparison below sets the live document
  // against what a reader gets back from disk.
  PcStageOne stage{state.sound->current};
  if (auto saved = pc_save(state, folder / std::string(kPcEditedFile)); !saved) {
    return PcFailure(std::move(saved.error()));
  }
  auto edited_bytes = pc_read(folder, kPcEditedFile);
  if (!edited_bytes) return PcFailure(std::move(edited_bytes.error()));
  auto edited_recipe = pc_recipe(*edited_bytes);
  if (!edited_recipe) return PcFailure(std::move(edited_recipe.error()));
  if (*edited_recipe != source_recipe) return pc_failure(kPortableEditRecipeText);
  auto edited_preset = pc_load(*edited_bytes);
  if (!edited_preset) return PcFailure(std::move(edited_preset.error()));
  // The metadata must still equal the source's, although a new name was typed into the patch name
  // field.
  if (edited_preset->metadata != source.metadata) return pc_failure(kPortableEditMetadataText);
  // Patch and effects are compared as encoded text, because the file yields a newly loaded
  // document. Two separate checks tell a lost control value from lost effects.
  auto snapshot_patch = pc_patch_bits(stage.edited);
  auto file_patch = pc_patch_bits(edited_preset->sound);
  if (!snapshot_patch) return PcFailure(std::move(snapshot_patch.error()));
  if (!file_patch) return PcFailure(std::move(file_patch.error()));
  if (*snapshot_patch != *file_patch) return pc_failure(kPortableEditBitsText);
  auto snapshot_effects = pc_effect_bits(stage.edited);
  auto file_effects = pc_effect_bits(edited_preset->sound);
  if (!snapshot_effects) return PcFailure(std::move(snapshot_effects.error()));
  if (!file_effects) return PcFailure(std::move(file_effects.error()));
  if (*snapshot_effects != *file_effects) return pc_failure(kPortableEditEffectsText);

  // The last edit is still on the history after the save, so one undo must leave the saved
  // document and one redo must land on it again. A save that cleared the history or renewed the
  // identity would fail one of these two lines.
  if (!undo_sound_edit(state) || pc_saved(state)) return pc_failure(kPortableUndoSavedText);
  if (!redo_sound_edit(state) || !pc_saved(state)) return pc_failure(kPortableRedoSavedText);

  // This patch has no recipe of its own and is opened in the application that just held one. Its
  // saved copy has to be accepted by the plain patch reader; the contents are not compared.
  auto plain = synth::encode_patch_json(synth::build_preset_modular_warm_poly());
  if (!plain) return pc_failure(synth::fmt_patch_document_error(plain.error()));
  if (auto written = acceptance::write_new_artifact_file(folder, kPcPlainFile, *plain); !written) {
    return PcFailure(std::move(written.error()));
  }
  if (auto opened = open_sound_file(state, folder / std::string(kPcPlainFile)); !opened) {
    return PcFailure(AcceptanceError(std::move(opened.error())));
  }
  if (auto saved = pc_save(state, folder / std::string(kPcPlainSavedFile)); !saved) {
    return PcFailure(std::move(saved.error()));
  }
  if (!engine::read_patch_file(folder / std::string(kPcPlainSavedFile))) {
    return pc_failure(kPortableLeakText);
  }
  return stage;
}

// Holds the status text shown after the attempt to use a variation recipe. For a creation recipe
// no attempt is made and the value stays as default constructed.
struct PcStageTwo {
  json::Value recipe_error;
};

tl::expected<PcStageTwo, AcceptanceError> pc_stage_two(const std::filesystem::path& folder,
                                                       const sound::SoundPreset& source,
                                                       std::string_view source_bytes,
                                                       const AuthoringRecipe& source_recipe,
                                                       std::uint32_t rate) {
  HeadlessApp app = acceptance_headless_app_new();
  app.ui.screen = {1000.0f, 650.0f};
  AppState& state = *app.state;
  // The patch of the untouched starting design. It is compared twice: after the recipe attempt,
  // which must change nothing, and after the applied sound is undone.
  auto start_bits = pc_patch_bits(state.sound->current);
  if (!start_bits) return PcFailure(std::move(start_bits.error()));

  const std::filesystem::path library = folder / std::string(kPcLibraryFolder);
  std::error_code made;
  std::filesystem::create_directory(library, made);
  if (made) return PcFailure(AcceptanceError(acceptance::OsError{made.value()}));
  // The folder has to exist before the library is pointed at it. Library work runs as jobs, so
  // each request in this stage is followed by a wait; reading the state or clicking again sooner
  // could act on the result of the previous job.
  point_library_at_chosen_folder(state, library);
  if (auto waited = pc_wait(app); !waited) return PcFailure(std::move(waited.error()));
  pc_answer_dialogs(state, folder / std::string(kPcSourceFile));
  apply_library_dialog_action(state, app_action(AppActionKind::ImportPresetFile));
  if (auto waited = pc_wait(app); !waited) return PcFailure(std::move(waited.error()));

  const auto& scan = state.library->state.scan;
  std::size_t listed = 0;
  std::size_t trashed = 0;
  if (scan) {
    // Counts live and trashed entries apart. The new folder received one import, so the only
    // accepted result is one live entry and none in the trash; an import refused because of its
    // recipe would give zero and zero.
    for (const library::LibraryEntry& entry : scan->entries) {
      (entry.identity.in_trash ? trashed : listed) += 1;
    }
  }
  if (!scan || listed != 1 || trashed != 0) return pc_failure(kPortableCatalogueText);

  state.views.library.window_open = true;
  acceptance_settle_frames(app);
  if (!state.library->selected) return pc_failure(kPortableNotSelectedText);
  const std::string entry_widget =
      std::string("library-entry:false:") + state.library->selected->identity.name;
  if (auto clicked = pc_click(app, entry_widget); !clicked)
    return PcFailure(std::move(clicked.error()));
  if (auto typed =
          pc_driven(ui::acceptance_click_type_and_enter(app.ui, "library-title", kPcRenamedTitle));
      !typed) {
    return PcFailure(std::move(typed.error()));
  }
  if (auto clicked = pc_click(app, "library-save-metadata"); !clicked) {
    return PcFailure(std::move(clicked.error()));
  }
  if (auto waited = pc_wait(app); !waited) return PcFailure(std::move(waited.error()));
  if (state.library->metadata_unsaved) return pc_failure(kPortableMetadataEditText);
  if (!state.library->selected) return pc_failure(kPortableNoRevisionText);
  // Copied after the metadata job has ended, so the identity and digest passed to the loader
  // describe the entry as that job left it.
  const library::LibraryEntry selected = *state.library->selected;

  auto stored =
      library::load_library_preset(library, selected.identity, selected.digest, state.budget);
  if (!stored) return PcFailure(AcceptanceError(std::move(stored.error())));
  // Encodes the loaded preset again before taking its recipe. The text therefore has to survive
  // the rewrite in the library as well as a full load and encode.
  auto stored_bytes = sound::encode_sound_preset(*stored, stored->sound);
  if (!stored_bytes) {
    return pc_failure(sound::fmt_sound_design_error(stored_bytes.error()));
  }
  auto stored_recipe = pc_recipe(*stored_bytes);
  if (!stored_recipe) return PcFailure(std::move(stored_recipe.error()));
  if (*stored_recipe != source_recipe) return pc_failure(kPortableRenameRecipeText);

  // Must be set before the export, because the preview is later compared byte for byte with
  // original.wav, which is rendered at this same rate. Any other rate would fail that comparison
  // even with the right sound.
  state.views.preview_export_rate = rate;
  pc_answer_dialogs(state, folder / std::string(kPcPreviewFile));
  apply_library_dialog_action(state, app_action(AppActionKind::ExportPresetPreview));
  if (auto waited = pc_wait(app); !waited) return PcFailure(std::move(waited.error()));
  // This export is made before the trash trips and serves as the reference for the recovered copy.
  pc_answer_dialogs(state, folder / std::string(kPcRenamedFile));
  apply_library_dialog_action(state, app_action(AppActionKind::ExportPresetFile));
  if (auto waited = pc_wait(app); !waited) return PcFailure(std::move(waited.error()));

  // The revision and the form are recorded just before the recipe is tried, so that any difference
  // found below comes from that attempt.
  const std::uint64_t revision = state.sound->revision;
  const VariationRecipeSettings form_before = pc_variation_snapshot(state, rate);
  PcStageTwo stage;
  // A variation recipe has a control in the library that may be clicked but must not succeed, and
  // the resulting status goes into the record. A creation recipe must not offer that control at
  // all, so there the test is that the widget cannot be found.
  if (source_recipe.kind != "creation") {
    if (auto clicked = pc_click(app, "library-recipe"); !clicked) {
      return PcFailure(std::move(clicked.error()));
    }
    if (auto waited = pc_wait(app); !waited) return PcFailure(std::move(waited.error()));
    const std::string& status = state.status_message;
    // The prefix has 15 characters, so the length test lets through just the statuses long enough
    // to hold it.
    if (status.size() > 14 && status.starts_with(kPcRestoredPrefix)) {
      return pc_failure(kPortableExecutedText);
    }
    stage.recipe_error = json::Value::string(status);
  } else {
    if (ui::acceptance_find_named_entry(app.ui, "library-recipe")) {
      return pc_failure(kPortableCreationControlText);
    }
  }
  auto after_bits = pc_patch_bits(state.sound->current);
  if (!after_bits) return PcFailure(std::move(after_bits.error()));
  // Four separate traces of an edit are checked. The revision would reveal a change that was made
  // and taken back, which the patch text alone would not show.
  if (state.sound->revision != revision || *after_bits != *start_bits || !pc_saved(state) ||
      pc_undo_entries(state) != 0) {
    return pc_failure(kPortableRestoreHistoryText);
  }
  if (!(pc_variation_snapshot(state, rate) == form_before)) {
    return pc_failure(kPortableRestoreFormText);
  }

  // The source sound again, admitted to this application's pool.
  auto admitted = sound::load_sound_preset(source_bytes, state.budget);
  if (!admitted) return pc_failure(sound::fmt_sound_design_error(admitted.error()));
  // Works out what applying the sound should produce, including its fresh ids, without touching
  // the current design. It has to happen before the click: afterwards the transaction would start
  // from the adopted sound and its reservations, and so would hand out different ids.
  auto expected = sound::renumber_sound_fresh_identities(
      sound::begin_sound_edit_transaction(*state.sound, std::string(kPcAdoptionLabel)),
      admitted->sound);
  if (!expected) return pc_failure(sound::fmt_authoring_error(expected.error()));
  // Starts from the reservations the transaction made and adds the identities used in the expected
  // document. The application must end with the same reservations, or later edits would number
  // their parts differently even though the patch text agrees.
  sound::Reservations expected_reservations = expected->result.allocations;
  sound::measure_sound_identity_reservations(expected_reservations, expected->document);
  auto expected_patch = pc_patch_bits(expected->document);
  if (!expected_patch) return PcFailure(std::move(expected_patch.error()));
  auto expected_effects = pc_effect_bits(expected->document);
  if (!expected_effects) return PcFailure(std::move(expected_effects.error()));
  if (auto clicked = pc_click(app, "library-apply"); !clicked) {
    return PcFailure(std::move(clicked.error()));
  }
  if (auto waited = pc_wait(app); !waited) return PcFailure(std::move(waited.error()));
  auto adopted_patch = pc_patch_bits(state.sound->current);
  if (!adopted_patch) return PcFailure(std::move(adopted_patch.error()));
  if (*adopted_patch != *expected_patch || !(state.sound->reservations == expected_reservations)) {
    return pc_failure(kPortableApplyText);
  }
  auto adopted_effects = pc_effect_bits(state.sound->current);
  if (!adopted_effects) return PcFailure(std::move(adopted_effects.error()));
  if (*adopted_effects != *expected_effects) return pc_failure(kPortableApplyEffectsText);

  // The source keeps its own ids while the adopted sound has new ones, so their texts cannot be
  // relied on to match. Rendering both at one rate shows that renumbering changed nothing audible.
  // The samples are compared as bytes, which is stricter than comparing floats: 0.0 and -0.0 count
  // as different.
  auto source_render = engine::compile_document_to_render_project(source.sound, rate);
  if (!source_render) return pc_failure(engine::fmt_preview_render_error(source_render.error()));
  auto adopted_render = engine::compile_document_to_render_project(state.sound->current, rate);
  if (!adopted_render) return pc_failure(engine::fmt_preview_render_error(adopted_render.error()));
  if (acceptance::f32le_bytes(source_render->pcm.samples) !=
      acceptance::f32le_bytes(adopted_render->pcm.samples)) {
    return pc_failure(kPortableAdoptionPcmText);
  }

  // One undo has to bring back the starting patch and leave an empty history. If applying had
  // recorded two entries, one would remain here and the check would fail.
  if (!undo_sound_edit(state)) return pc_failure(kPortableOneUndoText);
  auto undone_bits = pc_patch_bits(state.sound->current);
  if (!undone_bits) return PcFailure(std::move(undone_bits.error()));
  if (*undone_bits != *start_bits || pc_undo_entries(state) != 0) {
    return pc_failure(kPortableOneUndoText);
  }
  if (!redo_sound_edit(state)) return pc_failure(kPortableRedoText);
  acceptance_settle_frames(app);

  // The same button works in both directions: the first click moves the entry to the trash and the
  // second brings it back. The wait between them matters because the second click acts on the
  // entry where the first job put it.
  for (int trip = 0; trip < 2; ++trip) {
    if (auto clicked = pc_click(app, "library-move"); !clicked) {
      return PcFailure(std::move(clicked.error()));
    }
    if (auto waited = pc_wait(app); !waited) return PcFailure(std::move(waited.error()));
  }
  pc_answer_dialogs(state, folder / std::string(kPcRecoveredFile));
  apply_library_dialog_action(state, app_action(AppActionKind::ExportPresetFile));
  if (auto waited = pc_wait(app); !waited) return PcFailure(std::move(waited.error()));
  auto recovered = pc_read(folder, kPcRecoveredFile);
  if (!recovered) return PcFailure(std::move(recovered.error()));
  auto renamed = pc_read(folder, kPcRenamedFile);
  if (!renamed) return PcFailure(std::move(renamed.error()));
  if (*recovered != *renamed) return pc_failure(kPortableTrashText);
  return stage;
}

}  // namespace

tl::expected<json::Value, AcceptanceError> acceptance_portable_preset_create(
    const std::filesystem::path& requested, const std::filesystem::path& preset_file,
    std::uint32_t rate) {
  // The folder has to be made first, because resolving a canonical path fails for one that does
  // not exist.
  if (auto made = acceptance::create_fixture_folder(requested); !made) {
    return PcFailure(std::move(made.error()));
  }
  std::error_code canonical_error;
  const std::filesystem::path folder = std::filesystem::canonical(requested, canonical_error);
  if (canonical_error)
    return PcFailure(AcceptanceError(acceptance::OsError{canonical_error.value()}));

  // A bare file name such as "a.kzpreset" has an empty parent path, so the current folder is named
  // explicitly.
  auto source_bytes = acceptance::read_artifact(
      preset_file.parent_path().empty() ? std::filesystem::path(".") : preset_file.parent_path(),
      preset_file.filename().string());
  if (!source_bytes) return PcFailure(std::move(source_bytes.error()));
  // The recipe and the preset are both read before the copy is written, so an unsuitable source is
  // refused before either application starts. Both stages then open this copy, not the caller's
  // file.
  auto source_recipe = pc_recipe(*source_bytes);
  if (!source_recipe) return PcFailure(std::move(source_recipe.error()));
  auto source = pc_load(*source_bytes);
  if (!source) return PcFailure(std::move(source.error()));
  if (auto written = acceptance::write_new_artifact_file(folder, kPcSourceFile, *source_bytes);
      !written) {
    return PcFailure(std::move(written.error()));
  }

  auto first = pc_stage_one(folder, *source, *source_recipe);
  if (!first) return PcFailure(std::move(first.error()));
  auto second = pc_stage_two(folder, *source, *source_bytes, *source_recipe, rate);
  if (!second) return PcFailure(std::move(second.error()));

  std::vector<json::Value> sounds;
  auto original = write_portable_sound_output(folder, "original", source->sound, rate);
  if (!original) return pc_failure(original.error());
  auto edited = write_portable_sound_output(folder, "edited", first->edited, rate);
  if (!edited) return pc_failure(edited.error());

  std::string original_wav = "original.wav";
  // The library exported its preview after the title change, while original.wav was rendered
  // directly from the source. Equal bytes show that neither the unreadable recipe nor the new
  // title affects the preview. The comparison must follow the render that creates original.wav.
  auto preview = pc_read(folder, kPcPreviewFile);
  if (!preview) return PcFailure(std::move(preview.error()));
  auto original_bytes = pc_read(folder, original_wav);
  if (!original_bytes) return PcFailure(std::move(original_bytes.error()));
  if (*preview != *original_bytes) return pc_failure(kPortablePreviewText);

  auto renamed = pc_read(folder, kPcRenamedFile);
  if (!renamed) return PcFailure(std::move(renamed.error()));
  auto edited_bytes = pc_read(folder, kPcEditedFile);
  if (!edited_bytes) return PcFailure(std::move(edited_bytes.error()));
  // The original goes first and the edited sound second, and both values are moved from, so
  // neither may be used after this point.
  sounds.push_back(std::move(*original));
  sounds.push_back(std::move(*edited));
  // The flags are constants because this point is reached only after the stages have returned
  // without error. The recipe digest covers just the recipe's own text, while the source, edited
  // and renamed digests cover whole files.
  json::Value record = RecordBuilder()
                           .boolean("actual_widgets", true)
                           .text("edited_sha256", acceptance::sha256_hex(*edited_bytes))
                           .boolean("failed_restore_keeps_history_and_form", true)
                           .boolean("failed_save_keeps_binding", true)
                           .boolean("metadata_preserved", true)
                           .boolean("minimum_size", true)
                           .boolean("one_undo", true)
                           .boolean("physical_device", false)
                           .boolean("physical_edit_preserved", true)
                           .unsigned_integer("pid", static_cast<std::uint64_t>(::getpid()))
                           .unsigned_integer("rate", rate)
                           .boolean("raw_recipe_preserved", true)
                           .set("recipe_error", std::move(second->recipe_error))
                           .text("recipe_kind", source_recipe->kind)
                           .text("recipe_sha256", acceptance::sha256_hex(source_recipe->text))
                           .text("renamed_sha256", acceptance::sha256_hex(*renamed))
                           .set("sounds", json::Value::array(sounds))
                           .text("source_sha256", acceptance::sha256_hex(*source_bytes))
                           .boolean("trash_exact", true)
                           .build();
  if (auto written = acceptance::write_json_artifact(folder, kPcCreateFile, record); !written) {
    return PcFailure(std::move(written.error()));
  }
  return record;
}

}  // namespace veltrane::app
