// The create run of the library area: one headless application saves a
// sound with metadata into a library, varies it, saves a candidate, renames,
// searches, exports, adopts, trashes, restores, imports and restores the
// saved recipe, all through the library and variations windows.
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/areas/library.hpp"
#include "app/acceptance/areas/pending_edits.hpp"
#include "app/acceptance/areas/variation_targets.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/library/library_actions.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_files/sound_files.hpp"
#include "app/program_state/sound_save.hpp"
#include "app/program_state/variations/variation_actions.hpp"
#include "app/state/app_action.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/text/number_text.hpp"
#include "core/digest/sha256.hpp"
#include "core/fx/graph/effect_document_json.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/replay_binding.hpp"
#include "core/sound/variation/replay_variation.hpp"
#include "core/sound/variation/variation_recipe.hpp"
#include "core/sound/variation/variation_request.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "engine/files/preset_file_error.hpp"
#include "engine/files/sound_file.hpp"
#include "engine/fixtures/fixture_sounds.hpp"
#include "engine/library/library_jobs.hpp"
#include "engine/library/library_state.hpp"
#include "engine/preview/render_project.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {
namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using LcFailure = tl::unexpected<AcceptanceError>;
// The helpers share one error type, so a caller can pass a failure up by moving its error into
// LcFailure, whatever value the helper would have returned.
template <class T>
using LcResult = tl::expected<T, AcceptanceError>;

// Names inside the fixture folder. Several files are written in one step and read back in a later
// one, so both sides take the name from here.
constexpr std::string_view kLcBoundPatchFile = "bound.kzpatch";
constexpr std::string_view kLcLibraryFolder = "sounds";
constexpr std::string_view kLcRequestFile = "request.json";
constexpr std::string_view kLcCandidatesFile = "candidates.json";
constexpr std::string_view kLcCandidateFile = "candidate.kzpreset";
constexpr std::string_view kLcPreviewFile = "background-preview.wav";
constexpr std::string_view kLcSelectedFile = "selected.kzpatch";
constexpr std::string_view kLcBaselinePresetFile = "baseline.kzpreset";
constexpr std::string_view kLcCreateFile = "create.json";

// The metadata mixes Chinese and ASCII text, so typing and storing it pass through multi-byte
// UTF-8. The description and the tags each hold a line feed and are typed line by line.
constexpr std::string_view kLcBaselineTitle = "基准 Bass";
constexpr std::string_view kLcDescription = "Exact source sound\n精确素材";
constexpr std::string_view kLcTags = "Bass\nwarm, dark";
constexpr std::string_view kLcCandidateTitle = "Candidate 3";
constexpr std::string_view kLcRenamedTitle = "深沉 · Candidate 3";
// The first word occurs in the renamed title, the second among kLcTags, which are typed for the
// baseline; the candidate's save retypes just the title. The candidate's row must still be found
// under this search.
constexpr std::string_view kLcSearch = "深沉 dark";
// This is 2^64 - 1, the largest unsigned 64-bit value. A path through a double or a signed integer
// would change it, and the request texts compared later would differ.
constexpr std::string_view kLcSeed = "18446744073709551615";
// Three is the smallest count that works here, because the run selects and saves the candidate
// with index 2.
constexpr std::string_view kLcCount = "3";
// 0.625 is 5/8, which a binary float holds exactly, so parsing the typed text loses nothing.
constexpr std::string_view kLcAmount = "0.625";
constexpr std::string_view kLcAdoptionLabel = "Expected library adoption";
constexpr std::string_view kLcBaselineLabel = "Expected fresh recipe baseline";
constexpr std::string_view kLcReplayLabel = "Expected replay";

constexpr std::string_view kLcQualityText = kLibraryQualityText;
constexpr std::string_view kLcScanCreatedText = "scanning missing library created it";
constexpr std::string_view kLcBaselineSelectedText = "baseline preset not selected";
constexpr std::string_view kLcBaselineSaveText =
    "library save changed editor or left metadata dirty";
constexpr std::string_view kLcFewCandidatesText = "variation produced fewer than three candidates";
constexpr std::string_view kLcCandidateSelectedText = "candidate preset not selected";
constexpr std::string_view kLcCandidateSaveText = "candidate save changed editor";
constexpr std::string_view kLcRenameText = "metadata rename changed identity";
constexpr std::string_view kLcNoRevisionText = "no revision";
constexpr std::string_view kLcExportText = "preview or portable export applied sound";
constexpr std::string_view kLcApplyText = "library apply differs from selected candidate";
constexpr std::string_view kLcAdoptionPcmText = "library adoption changed PCM";
constexpr std::string_view kLcUndoText = "library apply was not one undo step";
constexpr std::string_view kLcRedoText = "redo lost saved editor state";
constexpr std::string_view kLcTrashText = "trash failed";
constexpr std::string_view kLcRestoreSelectionText = "restore selection lost";
// Reported for two outcomes of the move out of the trash: the entry is still marked as trashed, or
// its file cannot be read or differs from the exported bytes.
constexpr std::string_view kLcRestoreBytesText = "restore changed stored bytes";
constexpr std::string_view kLcImportText = "import was not a separate copy";
constexpr std::string_view kLcRecipeSelectionText = "recipe selection lost";
constexpr std::string_view kLcRecipeRevisionText = "recipe revision lost";
constexpr std::string_view kLcRecipeLostText = "variation recipe lost";
constexpr std::string_view kLcRecipeBaselineText = "recipe restoration changed baseline or rate";
constexpr std::string_view kLcRecipeRequestText =
    "restored exact recipe or candidate selection differs";
constexpr std::string_view kLcRecipeGenerationText =
    "restored generation differs from its fixed correspondence";
constexpr std::string_view kLcRecipePcmText = "fresh recipe correspondence changed original PCM";
constexpr std::string_view kLcPreviewWavText = "background preview WAV differs";

// For failures that exist as a text. An error that already is an AcceptanceError is moved on whole
// instead, so its kind is not flattened into a string.
LcFailure lc_failure(std::string_view text) {
  return LcFailure(AcceptanceError(std::string(text)));
}

// Turns the driver's string error into the error type of this file; the result is taken by value
// so that its text can be moved out.
LcResult<void> lc_driven(ui::DriverResult result) {
  if (!result) return LcFailure(AcceptanceError(std::move(result.error())));
  return {};
}

LcResult<void> lc_click(HeadlessApp& app, std::string_view name) {
  return lc_driven(ui::acceptance_click_widget_center(app.ui, name));
}

LcResult<void> lc_type(HeadlessApp& app, std::string_view name, std::string_view text) {
  return lc_driven(ui::acceptance_click_type_and_enter(app.ui, name, text));
}

// A text with line feeds goes into a multi-line field line by line: Enter
// there opens the next line and moves the focus to it, so the last line
// is not followed by one.
LcResult<void> lc_type_lines(HeadlessApp& app, std::string_view name, std::string_view text) {
  // Without a line feed this is an ordinary single-line field, typed and confirmed with Enter.
  const std::size_t feed = text.find('\n');
  if (feed == std::string_view::npos) return lc_type(app, name, text);
  // The first line is typed without Enter, because the loop sends the Enter that opens each
  // further line. For the tags, "Bass" is typed here; the loop then sends one Enter followed by
  // "warm, dark" and ends.
  if (auto typed = lc_driven(ui::acceptance_click_and_type(app.ui, name, text.substr(0, feed)));
      !typed) {
    return typed;
  }
  std::string_view rest = text.substr(feed + 1);
  while (true) {
    // Press and release go into one frame and the text into the next, so the focus has reached the
    // new line before its characters arrive.
    input::KeyEvent press{
        input::keys::kEnter, input::default_physical_key(input::keys::kEnter), true, false, {}};
    input::KeyEvent release = press;
    release.pressed = false;
    acceptance_run_frame_with_input(app, {press, release});
    // On the last line next is npos and substr takes the whole rest. A text that ends in a line
    // feed leaves an empty rest, which sends one empty text event and then leaves the loop.
    const std::size_t next = rest.find('\n');
    acceptance_run_frame_with_input(app, {input::TextEvent{std::string(rest.substr(0, next))}});
    if (next == std::string_view::npos) break;
    rest = rest.substr(next + 1);
  }
  acceptance_settle_frames(app);
  return {};
}

// A click can start a job that finishes frames later. The steps below wait here before they read
// the selection, the batch or the current sound that the job is to change.
LcResult<void> lc_wait(HeadlessApp& app) { return lc_driven(wait_for_authoring_job(app)); }

// Sounds are compared as encoded text, the patch here and the effects in lc_effects_text. Node
// identities are part of the patch text, so a renumbered sound counts as different even when it
// renders the same samples.
LcResult<std::string> lc_patch_text(const sound::SealedSoundDocument& sound) {
  auto text = synth::encode_patch_json(sound::program_patch(*sound.patch()));
  if (!text) return LcFailure(AcceptanceError(synth::fmt_patch_document_error(text.error())));
  return std::move(*text);
}

LcResult<std::string> lc_effects_text(const sound::SealedSoundDocument& sound) {
  auto text = fx::write_effect_document_json(*sound.effects());
  if (!text) return LcFailure(AcceptanceError(fx::fmt_effect_graph_error(text.error())));
  return std::move(*text);
}

LcResult<std::string> lc_pcm(const sound::SealedSoundDocument& sound, std::uint32_t rate) {
  auto render = engine::compile_document_to_render_project(sound, rate);
  if (!render) return lc_failure(engine::fmt_preview_render_error(render.error()));
  return acceptance::f32le_bytes(render->pcm.samples);
}

// Compares identities and keeps no flag of its own, so a sound that leaves the savepoint by undo
// and returns by redo counts as saved again; the redo check relies on this.
bool lc_saved(const AppState& state) {
  return state.sound->current.identity() == state.sound->saved.identity();
}

// Writes to the given path without a dialog. A successful save also moves the session's savepoint
// to the current sound, on which the later lc_saved checks depend.
LcResult<void> lc_save(AppState& state, const std::filesystem::path& path) {
  if (auto saved = save_sound_document_to_path(state, path); !saved) {
    return LcFailure(AcceptanceError(engine::fmt_preset_file_error(saved.error())));
  }
  return {};
}

// Answers the next file dialog with `path`.
void lc_answer_dialogs(AppState& state, const std::filesystem::path& path) {
  // Each handler holds its own copy of the path and ignores the request. Both stay installed after
  // use, so further dialogs get the same answer until this function is called again.
  state.save_dialog = [path](const desktop::SaveDialogRequest&) {
    return desktop::SaveDialogAnswer{std::optional<std::filesystem::path>(path)};
  };
  state.open_dialog = [path](const desktop::OpenDialogRequest&) {
    return desktop::OpenDialogAnswer{std::optional<std::filesystem::path>(path)};
  };
}

LcResult<void> lc_library_action(HeadlessApp& app, const std::filesystem::path& answer,
                                 AppActionKind kind) {
  // The answer has to be in place before the action is applied, because the action asks its dialog
  // for the path. The wait then covers the export or import job that follows.
  lc_answer_dialogs(*app.state, answer);
  apply_library_dialog_action(*app.state, app_action(kind));
  return lc_wait(app);
}

// Drags the library window's resize grip (its bottom right corner) as far
// as the screen allows, so that every row of its detail column is in view
// at the smallest screen.
LcResult<void> lc_enlarge_library_window(HeadlessApp& app) {
  // The window must already be open and laid out, since its rectangle is looked up by name and a
  // missing window is returned as an error.
  auto window = ui::acceptance_find_named_entry(app.ui, "user-sound-library-window");
  if (!window) return LcFailure(AcceptanceError(std::move(window.error())));
  const ui::Rect rect = window->rect;
  // The drag starts 5 units inside the corner, so that it lands on the grip, and ends 1 unit
  // inside the screen. On the 1000 by 650 screen of the create run the pointer is released at 999,
  // 649.
  const float x = rect.max.x - 5.0f;
  const float y = rect.max.y - 5.0f;
  ui::acceptance_drag_pointer(app.ui, x, y, app.ui.screen.x - 1.0f, app.ui.screen.y - 1.0f);
  acceptance_settle_frames(app);
  return {};
}

// Before the first scan there is no list at all, which counts as zero entries just like an empty
// library.
std::size_t lc_entry_count(const AppState& state) {
  const auto& scan = state.library->state.scan;
  return scan ? scan->entries.size() : 0;
}

// A failed generation leaves no batch; its text is the status line.
LcResult<const sound::VariationCandidateBatch*> lc_batch(const AppState& state) {
  // The returned pointer refers into the application's state and is valid until the batch is
  // replaced. A caller must copy out what it needs before the next generation.
  const auto& batch = state.variations->batch;
  if (!batch) return lc_failure(state.status_message);
  return &*batch;
}

// The request a batch was drawn from, in the identities its recipe keeps.
const sound::VariationRequest& lc_authored_request(const sound::VariationCandidateBatch& batch) {
  // A batch made from a restored recipe has a binding, and the request to compare is the authored
  // one kept there. A batch generated directly has none, so its own request is returned. The
  // reference lives as long as the batch.
  if (batch.bound) return batch.bound->authored_request;
  return *batch.request;
}

LcResult<std::string> lc_request_text(const sound::VariationRequest& request) {
  auto text = sound::encode_variation_request_json(request, false);
  if (!text) return LcFailure(AcceptanceError(text.error()));
  return std::move(*text);
}

std::string lc_revision_text(const digest::Sha256Digest& revision) {
  return digest::to_hex(revision);
}

LcResult<synth::Patch> lc_patch_of_text(std::string_view text) {
  auto patch = synth::decode_patch_json(text);
  if (!patch) return lc_failure(synth::fmt_patch_document_error(patch.error()));
  return std::move(*patch);
}

}  // namespace

tl::expected<void, std::string> acceptance_fill_variation_form(HeadlessApp& app,
                                                               const synth::Patch& patch,
                                                               std::uint32_t rate) {
  using TextFailure = tl::unexpected<std::string>;
  // Refusing an empty patch here guarantees that the loop below sets module, which is dereferenced
  // right after it.
  if (patch.nodes.empty()) return TextFailure(std::string(kLibraryNoNodeText));
  const synth::NodeSpec* module = nullptr;
  std::size_t most = 0;
  for (const synth::NodeSpec& node : patch.nodes) {
    const std::size_t count = synth::parameter_catalog_for_node(node.kind).size();
    // With >= the later node wins a tie: parameter counts of 4, 7 and 7 choose the third node. A
    // plain > would choose the second and vary other parameters.
    if (module == nullptr || count >= most) {
      module = &node;
      most = count;
    }
  }
  // The module points into patch.nodes, so the patch must live through the whole call; a temporary
  // passed as the argument does.
  auto targets = variation_acceptance_targets(*module);
  if (!targets) return TextFailure(std::string(targets.error()));

  const std::pair<std::string_view, std::string_view> fields[] = {
      {"variation-seed", kLcSeed}, {"variation-count", kLcCount}, {"variation-amount", kLcAmount}};
  // Each field is confirmed with Enter before the next is clicked. The first one that fails ends
  // the fill, and the fields before it keep their new values.
  for (const auto& [name, text] : fields) {
    if (auto typed = ui::acceptance_click_type_and_enter(app.ui, name, text); !typed) {
      return TextFailure(std::move(typed.error()));
    }
  }
  for (const synth::ParameterDescriptor* descriptor : {targets->first, targets->second}) {
    // A parameter that the node does not store has its descriptor's default in effect, so the
    // range is computed from that value instead.
    auto authored = synth::parameter_values_get(module->parameters, descriptor->key);
    const float value =
        authored ? static_cast<float>(authored->widened()) : descriptor->default_value;
    const VariationTargetRange range = variation_target_range(*descriptor, value, rate);
    std::string parameter;
    // The widget names are built from node identity, colon and parameter name. For node 7 and a
    // parameter named gain the key is "7:gain" and the box to tick is "variation-vary:7:gain".
    synth::write_parameter_name(descriptor->key, parameter);
    const std::string key = std::to_string(module->id) + ":" + parameter;
    // Appended piece by piece: GCC 12 at -O3 reports "literal" + std::string as
    // an overlapping copy (a false positive inside the standard string).
    std::string filter = "#";
    // For the same example the filter text becomes "#7 gain". It narrows the list to the wanted
    // row, so that the widgets clicked next are in view.
    filter += std::to_string(module->id);
    filter += ' ';
    filter += parameter;
    if (auto typed = ui::acceptance_click_type_and_enter(app.ui, "variation-filter", filter);
        !typed) {
      return TextFailure(std::move(typed.error()));
    }
    // The target is ticked before its bounds are typed, so the range goes to a parameter that is
    // already being varied.
    if (auto clicked = ui::acceptance_click_widget_center(app.ui, "variation-vary:" + key);
        !clicked) {
      return TextFailure(std::move(clicked.error()));
    }
    const std::pair<std::string, float> bounds[] = {{"variation-min:" + key, range.minimum},
                                                    {"variation-max:" + key, range.maximum}};
    // The bounds are entered as text like everything else in the form, minimum before maximum, so
    // the form's own parsing takes part in the test.
    for (const auto& [name, bound] : bounds) {
      if (auto typed =
              ui::acceptance_click_type_and_enter(app.ui, name, workbench::format_plain_f32(bound));
          !typed) {
        return TextFailure(std::move(typed.error()));
      }
    }
  }
  return {};
}

tl::expected<library::PresetIdentity, AcceptanceError> save_baseline_to_library(HeadlessApp& app) {
  AppState& state = *app.state;
  // Opening the window only sets a flag. Frames have to run before its fields are laid out and can
  // be found by name.
  state.views.library.window_open = true;
  acceptance_settle_frames(app);
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"library-title", kLcBaselineTitle},
      {"library-description", kLcDescription},
      {"library-tags", kLcTags}};
  // The title has no line feed and takes the single-line path; the description and the tags take
  // the multi-line one.
  for (const auto& [name, text] : fields) {
    if (auto typed = lc_type_lines(app, name, text); !typed) {
      return LcFailure(std::move(typed.error()));
    }
  }
  // The order matters: the favourite mark is clicked before the save, so that it belongs to the
  // metadata being stored.
  for (std::string_view name : {"library-favorite", "library-save-current"}) {
    if (auto clicked = lc_click(app, name); !clicked) return LcFailure(std::move(clicked.error()));
  }
  if (auto waited = lc_wait(app); !waited) return LcFailure(std::move(waited.error()));
  // A finished save leaves the new entry selected. A missing selection is the sign that the save
  // did not succeed, and the identity returned below is read from it.
  if (!state.library->selected) return lc_failure(kLcBaselineSelectedText);
  // Saving a copy into the library must leave no unsaved metadata, must not move the editor's
  // sound away from its savepoint and must leave no edit pending.
  if (state.library->metadata_unsaved || !lc_saved(state) || acceptance_pending_edits(state)) {
    return lc_failure(kLcBaselineSaveText);
  }
  for (int close = 0; close < 2; ++close) {
    state.views.library.window_open = false;
    acceptance_settle_frames(app);
  }
  return state.library->selected->identity;
}

tl::expected<json::Value, AcceptanceError> adopt_library_candidate(
    HeadlessApp& app, const std::filesystem::path& folder, const std::filesystem::path& preset_file,
    std::uint32_t rate) {
  AppState& state = *app.state;
  // read_artifact takes a folder and a file name, so the path is split. The preset need not lie in
  // the folder that receives the results.
  auto bytes =
      acceptance::read_artifact(preset_file.parent_path(), preset_file.filename().string());
  if (!bytes) return LcFailure(std::move(bytes.error()));
  auto preset = sound::load_sound_preset(*bytes, state.budget);
  if (!preset) return lc_failure(sound::fmt_sound_design_error(preset.error()));

  // The expected adoption is worked out before the click, from the session as it stands now. The
  // click changes the reservations, after which the same fresh identities could no longer be
  // predicted. This transaction is never committed, so the application starts from the same state.
  auto expected = sound::renumber_sound_fresh_identities(
      sound::begin_sound_edit_transaction(*state.sound, kLcAdoptionLabel), preset->sound);
  if (!expected) return lc_failure(sound::fmt_authoring_error(expected.error()));
  // The allocations made by renumbering are joined with the identities found in the resulting
  // document. The session must hold exactly these reservations after the adoption.
  sound::Reservations expected_reservations = expected->result.allocations;
  sound::measure_sound_identity_reservations(expected_reservations, expected->document);
  auto expected_patch = lc_patch_text(expected->document);
  if (!expected_patch) return LcFailure(std::move(expected_patch.error()));
  auto expected_effects = lc_effects_text(expected->document);
  if (!expected_effects) return LcFailure(std::move(expected_effects.error()));

  if (auto clicked = lc_click(app, "library-apply"); !clicked) {
    return LcFailure(std::move(clicked.error()));
  }
  if (auto waited = lc_wait(app); !waited) return LcFailure(std::move(waited.error()));
  auto adopted_patch = lc_patch_text(state.sound->current);
  if (!adopted_patch) return LcFailure(std::move(adopted_patch.error()));
  auto adopted_effects = lc_effects_text(state.sound->current);
  if (!adopted_effects) return LcFailure(std::move(adopted_effects.error()));
  // Equal texts show that the application chose the same fresh identities, and equal reservations
  // show that its history agrees too; a sound that merely plays the same would not pass.
  if (*adopted_patch != *expected_patch || *adopted_effects != *expected_effects ||
      !(state.sound->reservations == expected_reservations)) {
    return lc_failure(kLcApplyText);
  }

  // Renumbering must not be audible. The preset as stored and the adopted sound carry different
  // identities, so their texts cannot be compared, but their samples must agree to the last bit.
  auto raw_pcm = lc_pcm(preset->sound, rate);
  if (!raw_pcm) return LcFailure(std::move(raw_pcm.error()));
  auto adopted_pcm = lc_pcm(state.sound->current, rate);
  if (!adopted_pcm) return LcFailure(std::move(adopted_pcm.error()));
  if (*raw_pcm != *adopted_pcm) return lc_failure(kLcAdoptionPcmText);

  // Besides writing the file, this save makes the adopted sound the savepoint. The create run
  // counts on that when it undoes the adoption and redoes it.
  if (auto saved = lc_save(state, folder / std::string(kLcSelectedFile)); !saved) {
    return LcFailure(std::move(saved.error()));
  }
  // Read back from the folder, so that the digest in the record describes the file as it was
  // written and not a text in memory.
  auto selected = acceptance::read_artifact(folder, kLcSelectedFile);
  if (!selected) return LcFailure(std::move(selected.error()));
  auto raw_patch = lc_patch_text(preset->sound);
  if (!raw_patch) return LcFailure(std::move(raw_patch.error()));
  auto raw_effects = lc_effects_text(preset->sound);
  if (!raw_effects) return LcFailure(std::move(raw_effects.error()));
  // The raw digests belong to the preset before renumbering, the other two to the adopted sound,
  // and the remap links their identities. raw_pcm_equal can be a constant, because a difference
  // has already returned above.
  return RecordBuilder()
      .text("effects_sha256", acceptance::sha256_hex(*adopted_effects))
      .set("history", identity_reservations_to_json(expected_reservations))
      .text("patch_sha256", acceptance::sha256_hex(*selected))
      .text("raw_effects_sha256", acceptance::sha256_hex(*raw_effects))
      .text("raw_patch_sha256", acceptance::sha256_hex(*raw_patch))
      .boolean("raw_pcm_equal", true)
      .set("remap", replay_remap_to_json(expected->correspondence))
      .build();
}

tl::expected<json::Value, AcceptanceError> restore_library_recipe(
    HeadlessApp& app, const std::filesystem::path& folder, const std::filesystem::path& library,
    std::string_view request_bytes, const std::vector<std::string>& candidate_texts,
    std::uint32_t rate) {
  AppState& state = *app.state;
  if (!state.library->selected) return lc_failure(kLcRecipeSelectionText);
  // Taken as a copy, because the jobs started below may replace the application's selection.
  const library::LibraryEntry entry = *state.library->selected;
  // A default digest means that the entry has no known revision, and the load below needs one to
  // ask for this exact version of the preset.
  if (entry.digest == digest::Sha256Digest{}) return lc_failure(kLcRecipeRevisionText);

  auto preset = library::load_library_preset(library, entry.identity, entry.digest, state.budget);
  if (!preset) return LcFailure(AcceptanceError(std::move(preset.error())));
  // A separate session repeats the restoration alongside the application. It begins with the
  // application's reservations and resource pool, because fresh identities depend on what is
  // already reserved; from another history the two results could not be compared.
  sound::SoundEditSession expected_session = sound::new_sound_edit_session(
      preset->sound, sound::kSessionHistoryEntries, sound::kSessionHistoryBytes,
      state.sound->reservations, state.sound->resource_pool);
  if (!preset->recipe.present()) return lc_failure(kLcRecipeLostText);
  auto baseline = sound::restore_bound_variation_recipe(
      preset->recipe, preset->replay,
      sound::begin_sound_edit_transaction(expected_session, kLcBaselineLabel), true);
  if (!baseline) return lc_failure(sound::fmt_sound_design_error(baseline.error()));
  // The restored baseline is committed first, since the replay is bound to a transaction that must
  // begin from it. After this the session's current sound is the one the application has to show.
  if (auto committed =
          sound::commit_sound_edit_transaction(expected_session, std::move(baseline->result));
      !committed) {
    return lc_failure(sound::fmt_authoring_error(committed.error()));
  }
  auto bound = sound::bind_replay_to_transaction(
      baseline->bound, sound::begin_sound_edit_transaction(expected_session, kLcReplayLabel));
  if (!bound) return lc_failure(sound::fmt_variation_error(bound.error()));
  // The whole expected batch is ready before the application is touched. The bound replay is kept
  // as well, because its candidate index is compared with the form's selection after generating.
  auto expected = sound::vary_sound_through_replay(
      *bound, sound::begin_sound_edit_transaction(expected_session, kLcReplayLabel),
      std::make_shared<const sound::VariationRequest>(bound->state->bound_request));
  if (!expected) return lc_failure(sound::fmt_variation_error(expected.error()));

  if (auto clicked = lc_click(app, "library-recipe"); !clicked) {
    return LcFailure(std::move(clicked.error()));
  }
  if (auto waited = lc_wait(app); !waited) return LcFailure(std::move(waited.error()));
  auto app_patch = lc_patch_text(state.sound->current);
  if (!app_patch) return LcFailure(std::move(app_patch.error()));
  auto app_effects = lc_effects_text(state.sound->current);
  if (!app_effects) return LcFailure(std::move(app_effects.error()));
  auto expected_patch = lc_patch_text(expected_session.current);
  if (!expected_patch) return LcFailure(std::move(expected_patch.error()));
  auto expected_effects = lc_effects_text(expected_session.current);
  if (!expected_effects) return LcFailure(std::move(expected_effects.error()));
  // Reservations are compared along with the texts, as the identities handed out next depend on
  // them. The rate must be the fixture's too, since the sample comparisons below are made at that
  // rate.
  if (*app_patch != *expected_patch || *app_effects != *expected_effects ||
      !(state.sound->reservations == expected_session.reservations) ||
      state.views.preview_export_rate != rate) {
    return lc_failure(kLcRecipeBaselineText);
  }
  // Taken between restoring and generating, so that a generation which changes the editor's sound
  // can be noticed afterwards.
  const sound::SoundIdentity restored_baseline = state.sound->current.identity();

  if (auto clicked = lc_click(app, "variation-generate"); !clicked) {
    return LcFailure(std::move(clicked.error()));
  }
  if (auto waited = lc_wait(app); !waited) return LcFailure(std::move(waited.error()));
  auto batch = lc_batch(state);
  if (!batch) return LcFailure(std::move(batch.error()));
  // The authored request is the one to compare, because the given bytes come from the first
  // generation and use its identities, while the bound request is fitted to the restored baseline.
  auto request_text = lc_request_text(lc_authored_request(**batch));
  if (!request_text) return LcFailure(std::move(request_text.error()));
  // The batch of a restored recipe arrives with the recipe's own candidate
  // selected, as the Variations window restores it, and generating applies
  // none: the editor still holds the restored baseline.
  const VariationFormState& form = state.variations->form;
  // The text must equal the first request byte for byte. A form that still reports itself as
  // restored after generating counts as a failure as well.
  if (*request_text != request_bytes || form.restored ||
      form.selected_candidate != bound->state->candidate ||
      state.sound->current.identity() != restored_baseline) {
    return lc_failure(kLcRecipeRequestText);
  }

  // Every candidate of the three batches must correspond: a batch with
  // fewer candidates differs as well.
  const auto& generated = (*batch)->candidates;
  if (generated.size() != candidate_texts.size() ||
      generated.size() != expected->candidates.size()) {
    return lc_failure(kLcRecipeGenerationText);
  }
  // With the sizes equal, one index addresses the same candidate in three lists: the application's
  // batch, the expected replay and the texts kept from the first generation.
  for (std::size_t i = 0; i < generated.size(); ++i) {
    const sound::SealedSoundDocument& shown = generated[i].document;
    const sound::SealedSoundDocument& wanted = expected->candidates[i].document;
    auto shown_patch = lc_patch_text(shown);
    auto wanted_patch = lc_patch_text(wanted);
    auto shown_effects = lc_effects_text(shown);
    auto wanted_effects = lc_effects_text(wanted);
    // All four encodings are checked before one is dereferenced, so a failed encoding is returned
    // as its own error and not taken for a difference.
    for (const auto* text : {&shown_patch, &wanted_patch, &shown_effects, &wanted_effects}) {
      if (!*text) return LcFailure(text->error());
    }
    if (*shown_patch != *wanted_patch || *shown_effects != *wanted_effects) {
      return lc_failure(kLcRecipeGenerationText);
    }
    // The stored text uses the identities of the first generation and the shown sound those of the
    // restoration. They are therefore not compared as text; both are rendered and their samples
    // must be equal.
    auto given = lc_patch_of_text(candidate_texts[i]);
    if (!given) return LcFailure(std::move(given.error()));
    auto program = synth::compile_patch(*given);
    if (!program) return lc_failure(synth::fmt_patch_document_error(program.error()));
    // This side compiles the bare patch and renders it directly, while lc_pcm goes through the
    // sound document, so agreement also shows that the two ways of rendering match.
    auto fresh = engine::preview_fixture_patch(*program, rate);
    if (!fresh) return LcFailure(AcceptanceError(fresh.error()));
    auto shown_pcm = lc_pcm(shown, rate);
    if (!shown_pcm) return LcFailure(std::move(shown_pcm.error()));
    if (acceptance::f32le_bytes(fresh->pcm.samples) != *shown_pcm) {
      return lc_failure(kLcRecipePcmText);
    }
  }

  // Index 2 is the candidate the create run clicked and saved. It is selected from the expected
  // batch, which was drawn through the bound replay.
  auto selection = sound::select_variation_candidate(*expected, 2);
  if (!selection) return lc_failure(sound::candidate_error_message(selection.error()));
  // The bound files are written after every comparison has passed, so a failed one leaves none of
  // them. The preset keeps the metadata of the library entry.
  auto written = write_bound_sound_artifacts(folder, preset->metadata, *selection, rate);
  if (!written) return lc_failure(written.error());
  return std::move(*written);
}

tl::expected<json::Value, AcceptanceError> acceptance_library_create(
    const std::filesystem::path& requested, std::string_view fixture, std::uint32_t rate,
    std::string_view quality_text) {
  // canonical() needs an existing path, so the folder is created first. The result is absolute and
  // free of symbolic links, and every later path is built on it.
  if (auto made = acceptance::create_fixture_folder(requested); !made) {
    return LcFailure(std::move(made.error()));
  }
  std::error_code canonical_error;
  const std::filesystem::path folder = std::filesystem::canonical(requested, canonical_error);
  if (canonical_error) {
    return LcFailure(AcceptanceError(acceptance::OsError{canonical_error.value()}));
  }
  auto patch = engine::resolve_fixture_sound(fixture);
  if (!patch) return lc_failure(patch.error());
  // The text is matched exactly, so "x2" is refused, and the choice replaces the quality that came
  // with the fixture.
  if (quality_text == "X1") {
    patch->quality = synth::RenderQuality::X1;
  } else if (quality_text == "X2") {
    patch->quality = synth::RenderQuality::X2;
  } else if (quality_text == "X4") {
    patch->quality = synth::RenderQuality::X4;
  } else {
    return lc_failure(kLcQualityText);
  }

  HeadlessApp app = acceptance_headless_app_new();
  // The whole run has to work at this size; the record notes it as minimum_size. It is also why
  // the library window is enlarged before its detail column is used.
  app.ui.screen = {1000.0f, 650.0f};
  AppState& state = *app.state;
  // The patch is admitted with empty reservations, so no identity is taken beforehand by an
  // earlier sound.
  auto admitted = sound::admit_patch_as_sound_document(*patch, sound::kSessionHistoryEntries,
                                                       sound::kSessionHistoryBytes,
                                                       sound::Reservations{}, state.budget);
  if (!admitted) return lc_failure(sound::fmt_authoring_error(admitted.error()));
  install_opened_sound(state, std::move(*admitted), engine::OpenSoundFile{},
                       SoundDocumentKind::Patch);
  // The rate is kept in the application's state, where the restored recipe must still show the
  // same value; restore_library_recipe checks it.
  state.views.preview_export_rate = rate;
  acceptance_settle_frames(app);
  // A copy, because adoption and recipe restoration replace the session's current sound, and the
  // baseline artifacts at the end must still come from this one.
  const sound::SealedSoundDocument starting = state.sound->current;

  if (auto saved = lc_save(state, folder / std::string(kLcBoundPatchFile)); !saved) {
    return LcFailure(std::move(saved.error()));
  }
  // The reference for two later checks: saving a candidate must leave the editor at this text, and
  // undoing the adoption must return to it.
  auto baseline_text = lc_patch_text(state.sound->current);
  if (!baseline_text) return LcFailure(std::move(baseline_text.error()));
  // The identity saved with the starting sound; the adoption's save later
  // moves the session's savepoint to the adopted sound.
  const sound::SoundIdentity baseline_saved = state.sound->saved.identity();

  // The folder is set as chosen, but left missing: only a save creates it.
  const std::filesystem::path library = folder / std::string(kLcLibraryFolder);
  if (auto set = library::set_library_folder(state.library->state, {library, false}); !set) {
    return lc_failure(set.error());
  }
  reset_metadata_editor(state);
  start_library_job(state, library::RefreshLibrary{});
  if (auto waited = lc_wait(app); !waited) return LcFailure(std::move(waited.error()));
  // With the error code exists() reports trouble without throwing. The scan has finished by now,
  // so a folder found here was created by it.
  std::error_code exists_error;
  if (std::filesystem::exists(library, exists_error)) return lc_failure(kLcScanCreatedText);

  auto baseline_entry = save_baseline_to_library(app);
  if (!baseline_entry) return LcFailure(std::move(baseline_entry.error()));

  // The second click on the menu title is only needed while the first one
  // left the menu closed.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (auto clicked = lc_click(app, "menu-design"); !clicked) {
      return LcFailure(std::move(clicked.error()));
    }
    acceptance_settle_frames(app);
    // If the entry is still absent after the second attempt, the click below fails and names the
    // trouble.
    if (ui::acceptance_find_named_entry(app.ui, "variations-open")) break;
  }
  if (auto clicked = lc_click(app, "variations-open"); !clicked) {
    return LcFailure(std::move(clicked.error()));
  }
  acceptance_settle_frames(app);
  // The form is filled from the editor's own patch, because its node identities are part of the
  // names of the widgets to be clicked.
  if (auto filled = acceptance_fill_variation_form(
          app, sound::program_patch(*state.sound->current.patch()), rate);
      !filled) {
    return lc_failure(filled.error());
  }
  if (auto clicked = lc_click(app, "variation-generate"); !clicked) {
    return LcFailure(std::move(clicked.error()));
  }
  if (auto waited = lc_wait(app); !waited) return LcFailure(std::move(waited.error()));
  // The number is the zero-based index, so this selects the third candidate. Saving the candidate
  // from the library window later refers to this selection.
  if (auto clicked = lc_click(app, "variation-candidate:2"); !clicked) {
    return LcFailure(std::move(clicked.error()));
  }
  auto batch = lc_batch(state);
  if (!batch) return LcFailure(std::move(batch.error()));
  // Index 2 is read below without a further check, so a smaller batch has to stop here.
  if ((*batch)->candidates.size() < 3) return lc_failure(kLcFewCandidatesText);

  // This batch was generated directly, so its request is already the authored one. The same text
  // is written to the folder, passed to the recipe check and hashed for the record.
  auto request_text = lc_request_text(*(*batch)->request);
  if (!request_text) return LcFailure(std::move(request_text.error()));
  if (auto written = acceptance::write_new_artifact_file(folder, kLcRequestFile, *request_text);
      !written) {
    return LcFailure(std::move(written.error()));
  }
  // The texts are kept twice in batch order: as JSON strings for the candidates file and as plain
  // strings for the recipe check, which matches them by index.
  std::vector<std::string> candidate_texts;
  std::vector<json::Value> candidate_values;
  for (const sound::VariationCandidate& candidate : (*batch)->candidates) {
    auto text = lc_patch_text(candidate.document);
    if (!text) return LcFailure(std::move(text.error()));
    candidate_values.push_back(json::Value::string(*text));
    candidate_texts.push_back(std::move(*text));
  }
  // Copied while this batch exists, because generating from the restored recipe replaces it; the
  // candidate's artifacts are written after that.
  const synth::Patch candidate_patch =
      sound::program_patch(*(*batch)->candidates[2].document.patch());
  if (auto written = acceptance::write_json_artifact(folder, kLcCandidatesFile,
                                                     json::Value::array(candidate_values));
      !written) {
    return LcFailure(std::move(written.error()));
  }

  // The variations window is closed first, so that it cannot lie over the library widgets that are
  // clicked next.
  state.shell->windows.variations_open = false;
  acceptance_settle_frames(app);
  state.views.library.window_open = true;
  acceptance_settle_frames(app);
  if (auto enlarged = lc_enlarge_library_window(app); !enlarged) {
    return LcFailure(std::move(enlarged.error()));
  }
  // The detail fields are reused from the baseline, and just the title is typed anew before the
  // candidate is saved as its own entry.
  if (auto typed = lc_type(app, "library-title", kLcCandidateTitle); !typed) {
    return LcFailure(std::move(typed.error()));
  }
  if (auto clicked = lc_click(app, "library-save-candidate"); !clicked) {
    return LcFailure(std::move(clicked.error()));
  }
  if (auto waited = lc_wait(app); !waited) return LcFailure(std::move(waited.error()));
  if (!state.library->selected) return lc_failure(kLcCandidateSelectedText);
  // Kept as a copy for three uses: the rename must not change it, its name completes the name of
  // the row's widget, and it goes into the record.
  const library::PresetIdentity candidate_identity = state.library->selected->identity;
  auto current_text = lc_patch_text(state.sound->current);
  if (!current_text) return LcFailure(std::move(current_text.error()));
  // Saving a candidate stores it without applying it, so the editor must still hold the starting
  // sound and stand at its savepoint.
  if (*current_text != *baseline_text || !lc_saved(state)) {
    return lc_failure(kLcCandidateSaveText);
  }

  if (auto typed = lc_type(app, "library-title", kLcRenamedTitle); !typed) {
    return LcFailure(std::move(typed.error()));
  }
  if (auto clicked = lc_click(app, "library-save-metadata"); !clicked) {
    return LcFailure(std::move(clicked.error()));
  }
  if (auto waited = lc_wait(app); !waited) return LcFailure(std::move(waited.error()));
  // The title is metadata, so after the rename the same entry must be selected under the same
  // identity. A new identity would mean that a second preset had been made.
  if (!state.library->selected || state.library->selected->identity != candidate_identity) {
    return lc_failure(kLcRenameText);
  }

  if (auto typed = lc_type(app, "library-search", kLcSearch); !typed) {
    return LcFailure(std::move(typed.error()));
  }
  if (auto clicked = lc_click(app, "library-favorites"); !clicked) {
    return LcFailure(std::move(clicked.error()));
  }
  const std::string row = "library-entry:false:" + candidate_identity.name;
  // The row has to be present with the search text entered and the favourites button clicked. The
  // widget found is kept, because the record includes its id.
  auto row_widget = ui::acceptance_find_named_entry(app.ui, row);
  if (!row_widget) return LcFailure(AcceptanceError(std::move(row_widget.error())));
  if (auto clicked = lc_click(app, row); !clicked) return LcFailure(std::move(clicked.error()));
  acceptance_settle_frames(app);
  if (!state.library->selected || state.library->selected->digest == digest::Sha256Digest{}) {
    return lc_failure(kLcNoRevisionText);
  }
  // Captured as text now, because the selection is replaced when the entry moves to the trash and
  // back.
  const std::string captured_revision = lc_revision_text(state.library->selected->digest);

  // The exported preset is the reference for several later steps: it is adopted, compared with the
  // restored library file and imported again. The preview exported next is compared with a direct
  // render near the end.
  if (auto exported = lc_library_action(app, folder / std::string(kLcCandidateFile),
                                        AppActionKind::ExportPresetFile);
      !exported) {
    return LcFailure(std::move(exported.error()));
  }
  if (auto exported = lc_library_action(app, folder / std::string(kLcPreviewFile),
                                        AppActionKind::ExportPresetPreview);
      !exported) {
    return LcFailure(std::move(exported.error()));
  }
  // Both exports work on the selected library entry and must not bring it into the editor, which
  // therefore still stands at its savepoint with no pending edit.
  if (!lc_saved(state) || acceptance_pending_edits(state)) return lc_failure(kLcExportText);
  // Read before the trash steps, so the bytes are at hand for comparison with the restored file;
  // the record's preset digest is taken from them too.
  auto candidate_bytes = acceptance::read_artifact(folder, kLcCandidateFile);
  if (!candidate_bytes) return LcFailure(std::move(candidate_bytes.error()));

  auto applied = adopt_library_candidate(app, folder, folder / std::string(kLcCandidateFile), rate);
  if (!applied) return LcFailure(std::move(applied.error()));
  acceptance_settle_frames(app);

  // The entry exists only while its menu is open, so the menu title is clicked before it.
  for (std::string_view name : {"menu-edit", "undo"}) {
    if (auto clicked = lc_click(app, name); !clicked) return LcFailure(std::move(clicked.error()));
  }
  acceptance_settle_frames(app);
  auto undone = lc_patch_text(state.sound->current);
  if (!undone) return LcFailure(std::move(undone.error()));
  // One undo must reach the starting sound, in text and in identity; an adoption made of two steps
  // would stop halfway. The current savepoint cannot serve here, as it belongs to the adopted
  // sound.
  if (*undone != *baseline_text || state.sound->current.identity() != baseline_saved ||
      acceptance_pending_edits(state)) {
    return lc_failure(kLcUndoText);
  }
  for (std::string_view name : {"menu-edit", "redo"}) {
    if (auto clicked = lc_click(app, name); !clicked) return LcFailure(std::move(clicked.error()));
  }
  acceptance_settle_frames(app);
  // Redo brings back the adopted sound, which is the one last saved, so the current and the saved
  // identity must be equal again.
  if (!lc_saved(state)) return lc_failure(kLcRedoText);

  state.views.library.window_open = true;
  acceptance_settle_frames(app);
  // One button moves the entry both ways, into the trash now and out of it with the next click.
  // The second click needs the trashed entry to stay selected, which is checked in between.
  if (auto clicked = lc_click(app, "library-move"); !clicked) {
    return LcFailure(std::move(clicked.error()));
  }
  if (auto waited = lc_wait(app); !waited) return LcFailure(std::move(waited.error()));
  if (!state.library->selected || !state.library->selected->identity.in_trash) {
    return lc_failure(kLcTrashText);
  }
  if (auto clicked = lc_click(app, "library-move"); !clicked) {
    return LcFailure(std::move(clicked.error()));
  }
  if (auto waited = lc_wait(app); !waited) return LcFailure(std::move(waited.error()));
  if (!state.library->selected) return lc_failure(kLcRestoreSelectionText);
  if (state.library->selected->identity.in_trash) return lc_failure(kLcRestoreBytesText);
  // Read under the name the entry has after its return, which need not be the earlier one. A file
  // that cannot be read fails like one with other bytes.
  auto stored = acceptance::read_artifact(library, state.library->selected->identity.name);
  if (!stored || *stored != *candidate_bytes) return lc_failure(kLcRestoreBytesText);

  if (auto imported = lc_library_action(app, folder / std::string(kLcCandidateFile),
                                        AppActionKind::ImportPresetFile);
      !imported) {
    return LcFailure(std::move(imported.error()));
  }
  // Three entries are expected: the baseline, the candidate and the imported copy. Two would mean
  // that the import had been merged with the candidate it came from.
  if (lc_entry_count(state) != 3) return lc_failure(kLcImportText);

  // Needs a selected entry that holds a recipe. It replaces the editor's sound and the variation
  // batch, so everything wanted from the earlier ones has been copied by now.
  auto bound = restore_library_recipe(app, folder, library, *request_text, candidate_texts, rate);
  if (!bound) return LcFailure(std::move(bound.error()));

  std::vector<json::Value> sounds;
  // The baseline comes from the copy made at the start, since the editor now holds the sound
  // restored from the recipe.
  const std::pair<std::string_view, synth::Patch> rows[] = {
      {"baseline", sound::program_patch(*starting.patch())}, {"candidate", candidate_patch}};
  for (const auto& [name, sound_patch] : rows) {
    // Each row writes files named after it, so the second one produces the candidate.wav that is
    // read below.
    auto written = write_library_output_artifacts(folder, name, sound_patch, rate);
    if (!written) return lc_failure(written.error());
    sounds.push_back(std::move(*written));
  }
  auto preview = acceptance::read_artifact(folder, kLcPreviewFile);
  if (!preview) return LcFailure(std::move(preview.error()));
  auto candidate_wav = acceptance::read_artifact(folder, "candidate.wav");
  if (!candidate_wav) return LcFailure(std::move(candidate_wav.error()));
  // The preview exported by the library job and the one rendered here from the candidate's patch
  // must be the same file, header and samples alike.
  if (*preview != *candidate_wav) return lc_failure(kLcPreviewWavText);

  // The selection has moved on since the baseline was saved, so its entry is found in the latest
  // scan by identity. The scan also supplies the digest needed to load it.
  std::optional<library::LibraryEntry> baseline_listed;
  if (state.library->state.scan) {
    for (const library::LibraryEntry& entry : state.library->state.scan->entries) {
      if (entry.identity == *baseline_entry) baseline_listed = entry;
    }
  }
  if (!baseline_listed) return lc_failure(kLcBaselineSelectedText);
  auto baseline_preset = library::load_library_preset(library, baseline_listed->identity,
                                                      baseline_listed->digest, state.budget);
  if (!baseline_preset) return LcFailure(AcceptanceError(std::move(baseline_preset.error())));
  // The preset is loaded and encoded again instead of being copied as a file, so the stored entry
  // is also shown to decode.
  auto baseline_bytes = sound::encode_sound_preset(*baseline_preset, baseline_preset->sound);
  if (!baseline_bytes) return lc_failure(sound::fmt_sound_design_error(baseline_bytes.error()));
  auto baseline_digest =
      acceptance::write_new_artifact_file(folder, kLcBaselinePresetFile, *baseline_bytes);
  if (!baseline_digest) return LcFailure(std::move(baseline_digest.error()));
  // Read back, so that the digest covers the JSON file's bytes as they were written.
  auto candidates_file = acceptance::read_artifact(folder, kLcCandidatesFile);
  if (!candidates_file) return LcFailure(std::move(candidates_file.error()));

  // The constant true values stand for checks that would have returned earlier: one_undo for the
  // undo comparison, recipe_exact for the recipe's restoration. recipe_candidate repeats the index
  // 2 that was clicked and bound.
  json::Value record = RecordBuilder()
                           .boolean("actual_widgets", true)
                           .set("applied", std::move(*applied))
                           .text("baseline_preset_sha256", *baseline_digest)
                           .set("bound", std::move(*bound))
                           .text("candidate_id", candidate_identity.name)
                           .text("candidates_sha256", acceptance::sha256_hex(*candidates_file))
                           .text("captured_revision", captured_revision)
                           .unsigned_integer("entry_widget_id", row_widget->id.value())
                           .text("factory", fixture)
                           .boolean("library_copy_preserved_savepoint", true)
                           .boolean("minimum_size", true)
                           .boolean("one_undo", true)
                           .boolean("physical_device", false)
                           .unsigned_integer("pid", static_cast<std::uint64_t>(::getpid()))
                           .text("preset_sha256", acceptance::sha256_hex(*candidate_bytes))
                           .text("quality", quality_text)
                           .unsigned_integer("rate", rate)
                           .unsigned_integer("recipe_candidate", 2)
                           .boolean("recipe_exact", true)
                           .text("request_sha256", acceptance::sha256_hex(*request_text))
                           .set("sounds", json::Value::array(sounds))
                           .build();
  // The record is written last, so a folder that contains it has passed every step before this
  // one.
  if (auto written = acceptance::write_json_artifact(folder, kLcCreateFile, record); !written) {
    return LcFailure(std::move(written.error()));
  }
  return record;
}

}  // namespace veltrane::app
