/*
 * Puts one named fixture sound through the headless program as a user would and leaves the
 * evidence in a folder; a replay then rebuilds the audio from that folder alone. The create run
 * applies the fixture, saves a baseline, types one value into a parameter widget, walks undo and
 * redo, renames the sound, has a bad batch refused, and stores the patch, the preview and a record
 * of digests. Small rule functions keyed by fixture name decide which node, parameter and value
 * are used. The replay trusts the stored files only after their digests match, then compares every
 * rebuilt result byte for byte.
 */
#include "app/acceptance/areas/general.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/areas/record_checks.hpp"
#include "app/acceptance/areas/sources.hpp"
#include "app/acceptance/areas/topology.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/acceptance/recorded_fields.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/program_state/sound_save.hpp"
#include "app/workbench/text/number_text.hpp"
#include "core/pcm/float_wav.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/files/sound_file.hpp"
#include "engine/fixtures/fixture_sounds.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/service/engine_service.hpp"
#include "engine/text_form/error_text.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "platform/audio/null_device.hpp"

namespace veltrane::app {
namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using Failure = tl::unexpected<AcceptanceError>;

// These names tie the two runs together: the replay opens create.json, the edited patch, the
// preview project and the raw preview samples by the same constants the create run wrote them
// with. The baseline files and the WAV are not read back.
constexpr std::string_view kBaselineFile = "baseline.kzpatch";
constexpr std::string_view kBaselinePreviewFile = "baseline-preview.f32le";
constexpr std::string_view kEditedFile = "edited.kzpatch";
constexpr std::string_view kPreviewPcmFile = "preview.f32le";
constexpr std::string_view kPreviewWavFile = "preview.wav";
constexpr std::string_view kPreviewProjectFile = "preview.kzproj";
constexpr std::string_view kGeneralCreateFile = "create.json";
constexpr std::string_view kGeneralReplayFile = "replay.json";

// Five eighths has an exact binary32 form, so the factor itself adds no rounding to the target
// worked out from it.
constexpr float kRangeShare = 0.625f;
// The module identity no patch uses: the refused batch's cable starts there.
constexpr synth::NodeId kMissingNode = 4294967295u;

// The length test comes first because the subtraction is unsigned: with a one-letter text and the
// tail "64" it would wrap to a huge offset and substr would throw inside a noexcept function.
bool ends_with(std::string_view text, std::string_view tail) noexcept {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Matches the exact spelling only, so "x2" or an empty text gives no value. The create run turns
// that into an error before it touches the sound or the disk.
std::optional<synth::RenderQuality> general_quality(std::string_view text) noexcept {
  if (text == "X1") return synth::RenderQuality::X1;
  if (text == "X2") return synth::RenderQuality::X2;
  if (text == "X4") return synth::RenderQuality::X4;
  return std::nullopt;
}

// The module rule of the fixtures that name their module by identity.
std::optional<synth::NodeId> fixed_node_of(std::string_view fixture, bool sync, bool modulation) {
  // The sync and modulation flags are tested before the names, as they are in fixed_key_of, so
  // that the node and the key picked for a fixture belong together. A fixture without a fixed node
  // here is searched by kind or by editable parameter in select_edited_node.
  if (sync || modulation) return 1;
  if (fixture == "hold32" || fixture == "trigger32" || fixture == "sequence32") return 7;
  if (fixture == "switch16") return 11;
  return std::nullopt;
}

// The key of the fixtures that name their parameter.
std::optional<std::string_view> fixed_key_of(std::string_view fixture, bool sync, bool modulation) {
  // A key returned here is binding: select_edited_parameter fails when the node's catalogue lacks
  // it and does not fall back to another parameter. "state-variable" and "wavefolder" have a fixed
  // key but no fixed node, since their node is found by kind.
  if (fixture == "state-variable") return "quality";
  if (fixture == "wavefolder") return "drive";
  if (sync) return "phase_mod_depth";
  if (modulation) return "partial_release_curve_64";
  if (fixture == "hold32") return "capture_gain_32";
  if (fixture == "trigger32") return "trigger_level_32";
  if (fixture == "sequence32") return "stage_value3_32";
  if (fixture == "switch16") return "channel_gain_16";
  return std::nullopt;
}

// Gives a point five eighths of the way up the range, so it stays clear of both ends when the
// bounds are finite and differ. A range of -1 to 1 gives -1 + 2 * 0.625 = 0.25, and 0 to 8 gives
// 5.
float range_share(const synth::ParameterDescriptor& descriptor) {
  return descriptor.minimum + (descriptor.maximum - descriptor.minimum) * kRangeShare;
}

// The pointer is used after the by-value catalogue has gone, so this relies on the catalogue being
// a view of descriptors that live longer. Catalogue order decides which one is taken; null means
// that the node has nothing to edit.
const synth::ParameterDescriptor* first_editable(synth::ParameterCatalogue catalogue) {
  for (const synth::ParameterDescriptor& descriptor : catalogue) {
    if (is_editable_parameter(descriptor)) return &descriptor;
  }
  return nullptr;
}

// Looks by name alone and does not ask is_editable_parameter, so a parameter asked for by name is
// taken even where the general search would pass over it.
const synth::ParameterDescriptor* find_named(synth::ParameterCatalogue catalogue,
                                             std::string_view name) {
  for (const synth::ParameterDescriptor& descriptor : catalogue) {
    if (synth::parameter_name(descriptor.key) == name) return &descriptor;
  }
  return nullptr;
}

// Returns a patch by value, so the snapshots that the create run takes (baseline, edited, named)
// stay as they were while later edits replace the current sound. The state must hold a sound with
// a program, as both pointers are followed unchecked.
synth::Patch current_patch(const AppState& state) {
  return sound::program_patch(*state.sound->current.patch());
}

// The result points into the patch that was passed in, so that patch must outlive it and its node
// list must not change meanwhile. Null means that no node has this identity.
const synth::NodeSpec* node_in(const synth::Patch& patch, synth::NodeId id) {
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

AcceptanceError text_error(std::string_view text) { return AcceptanceError(std::string(text)); }

// Turns a patch into a program or carries the compiler's error into the acceptance error. The
// create run also uses it purely as a gate, dropping the program, to refuse a fixture that doesn't
// compile.
tl::expected<synth::SharedProgram, AcceptanceError> compiled(const synth::Patch& patch) {
  auto program = synth::compile_patch(patch);
  if (!program) return Failure(AcceptanceError(engine::error_value(program.error())));
  return std::move(*program);
}

// Both runs capture through this one call, which is what makes the byte comparison in the replay
// meaningful: the same program and rate must give the same samples and the same project.
tl::expected<engine::RenderProject, AcceptanceError> preview_of(const synth::SharedProgram& program,
                                                                std::uint32_t rate) {
  auto preview = engine::preview_fixture_patch(program, rate);
  if (!preview) return Failure(AcceptanceError(preview.error()));
  return std::move(*preview);
}

// The bytes are returned as a string because artifacts are written, read and digested as strings;
// the replay can then compare an encoding directly with the stored file.
tl::expected<std::string, AcceptanceError> encoded_project(
    const synth::PerformanceProject& project) {
  auto bytes = synth::encode_performance_project(project);
  if (!bytes) return Failure(AcceptanceError(engine::error_value(bytes.error())));
  return std::string(bytes->begin(), bytes->end());
}

// The count as the records give it: mono samples, stereo frames, or
// samples over the channels.
std::uint64_t frames_of(const pcm::PcmBuffer& buffer) {
  // A layout with no channels gives 0 instead of a division by zero. Otherwise 96000 interleaved
  // samples over two channels count as 48000 frames, and a remainder would be dropped.
  const std::uint64_t channels = pcm::channel_count(buffer.layout);
  if (channels == 0) return 0;
  return buffer.samples.size() / channels;
}

// JSON has no number for NaN or infinity, so those are recorded as null rather than making the
// record unwritable.
json::Value finite_or_null(double value) {
  return std::isfinite(value) ? json::Value::binary64(value) : json::Value::null();
}

// NaN samples are passed over, so an empty or all-NaN buffer gives 0; {0.25, -0.5, NaN} gives 0.5.
// An infinite sample does become the peak, and the create record then shows null through
// finite_or_null.
double peak_of(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (float sample : samples) {
    if (std::isnan(sample)) continue;
    peak = std::max(peak, std::fabs(sample));
  }
  return peak;
}

// Saves through the program's own save path rather than writing the patch directly, because the
// undo and redo checks compare against the saved identity held in the state.
tl::expected<void, AcceptanceError> save_to(AppState& state, const std::filesystem::path& path) {
  if (auto saved = save_sound_document_to_path(state, path); !saved) {
    return Failure(AcceptanceError(engine::fmt_preset_file_error(saved.error())));
  }
  return {};
}

// The name is taken as a new file first, so nothing is written over; the
// writer then replaces that empty file in one step.
tl::expected<void, AcceptanceError> write_preview_wav(const std::filesystem::path& folder,
                                                      std::string_view name,
                                                      const pcm::PcmBuffer& buffer) {
  const std::filesystem::path path = folder / std::string(name);
  auto claimed = acceptance::create_new_file(path);
  if (!claimed) return Failure(std::move(claimed.error()));
  // The handle only reserves the name, so it is closed before the WAV writer works on the same
  // path. Closing it explicitly lets a failure be returned.
  if (auto closed = claimed->close(); !closed) return Failure(std::move(closed.error()));
  if (auto written = pcm::write_float_wav(path, buffer); !written) {
    return Failure(AcceptanceError(engine::error_value(written.error())));
  }
  return {};
}

tl::expected<void, AcceptanceError> click(HeadlessApp& app, std::string_view name) {
  if (auto clicked = ui::acceptance_click_widget_center(app.ui, name); !clicked) {
    return Failure(AcceptanceError(std::move(clicked.error())));
  }
  return {};
}

// Runs at most one driver, the first whose test matches, so the order matters if a name ever
// satisfies two tests. Fixtures that need no extra building through the interface, such as
// "wavefolder", fall through and succeed with the sound unchanged. It must run before the baseline
// is saved, so that the driver's work is part of what undo returns to.
tl::expected<void, AcceptanceError> run_topology_driver(HeadlessApp& app,
                                                        const std::filesystem::path& folder,
                                                        std::string_view fixture, bool sync,
                                                        bool modulation, std::uint32_t rate) {
  if (fixture == "sequence32") return drive_control_sequence_fixture(app, folder);
  if (fixture == "switch16") return drive_switch_fixture(app, folder);
  if (is_sources_fixture(fixture)) return drive_sources_fixture(app, folder, fixture);
  if (graph_fixture_patch(fixture)) return drive_graph_fixture(app, folder, fixture);
  if (fixture == "hold32") return drive_sample_hold_fixture(app, folder);
  if (fixture == "trigger32") return drive_trigger_delay_fixture(app, folder);
  if (sync) return drive_sync_fixture(app, folder);
  if (modulation) return drive_parameter_modulation_fixture(app, folder, rate);
  return {};
}

bool digest_text_matches(const json::Value& record, std::string_view key, std::string_view bytes) {
  return acceptance::artifact_digest_matches(record, key, bytes);
}

// The type is tested before the lookup, so a record that is no object gives null like a missing
// key. The replay uses this to carry fields over into its own record.
json::Value copied_or_null(const json::Value& record, std::string_view key) {
  if (record.type() != json::Value::Type::Object) return json::Value::null();
  const json::Value* value = record.find(key);
  return value == nullptr ? json::Value::null() : *value;
}

// The record's arguments judged as the create run judges them, and its
// claims, which a create run only ever writes as true; returns the rate.
tl::expected<std::optional<std::uint32_t>, AcceptanceError> check_general_record(
    const json::Value& record) {
  // Follows the convention of a check: no value means accepted, a string is the reason for
  // refusal. It asks general_fixture_patch itself, so a recorded name passes exactly when the
  // create run could resolve it. An error that holds no plain text is given in its debug form
  // instead.
  const acceptance::ArgumentCheck fixture =
      [](std::string_view text) -> std::optional<std::string> {
    auto patch = general_fixture_patch(text);
    if (patch) return std::nullopt;
    const std::string* message = patch.error().text();
    return message != nullptr ? *message : patch.error().debug_form();
  };
  if (auto checked = acceptance::check_recorded_text(record, "factory", fixture); !checked) {
    return Failure(std::move(checked.error()));
  }
  if (auto checked =
          acceptance::check_recorded_text(record, "quality", quality_check(kGeneralQualityText));
      !checked) {
    return Failure(std::move(checked.error()));
  }
  // The rate may come back empty without this being an error; the replay then takes the rate from
  // the stored project and skips its comparison with the record.
  auto rate = acceptance::recorded_render_rate(record);
  if (!rate) return Failure(std::move(rate.error()));
  if (auto claims = acceptance::check_recorded_claims(
          record,
          {"actual_numeric_widget", "actual_undo_redo", "atomic_rejection", "compiler_reload"});
      !claims) {
    return Failure(std::move(claims.error()));
  }
  return *rate;
}

}  // namespace

// The length test admits "sync-" itself and anything longer with that start, while plain "sync" is
// refused. The part after the dash is not judged here; an unknown one fails later, when the patch
// is resolved.
bool is_sync_fixture(std::string_view fixture) noexcept {
  return fixture.size() > 4 && fixture.substr(0, 5) == "sync-";
}

bool is_modulation_fixture(std::string_view fixture) noexcept {
  return fixture == "parameter-modulation";
}

// Names the fixtures whose edit must be audible in the samples: for them the create run renders a
// preview before the edit and fails if the preview after it has the same bytes. A fixture added
// here also needs a branch in last_control_record_name, or it would get the sequence file name.
bool is_baseline_preview_fixture(std::string_view fixture) noexcept {
  return fixture == "sequence32" || fixture == "trigger32" || fixture == "hold32" ||
         is_sync_fixture(fixture) || is_modulation_fixture(fixture) || fixture == "wavefolder" ||
         fixture == "state-variable";
}

// The final return stands for "sequence32", the one name of is_baseline_preview_fixture that has
// no branch of its own. Other fixtures get an empty name, and the create run does not ask for one
// in that case, as it holds no baseline samples.
std::string_view last_control_record_name(std::string_view fixture) noexcept {
  if (!is_baseline_preview_fixture(fixture)) return {};
  if (is_sync_fixture(fixture)) return "sync-last-control.json";
  if (is_modulation_fixture(fixture)) return "modulation-last-control.json";
  if (fixture == "wavefolder") return "wavefolder-drive.json";
  if (fixture == "state-variable") return "state-variable-q.json";
  if (fixture == "hold32") return "hold-last-control.json";
  if (fixture == "trigger32") return "trigger-last-control.json";
  return "sequence-last-control.json";
}

// Integer parameters are left out because the targets are fractions, and a parameter whose bounds
// are equal has no room to move. A continuous 0 to 1 range passes; an integer 1 to 8 range and a
// fixed 0 to 0 range do not.
bool is_editable_parameter(const synth::ParameterDescriptor& descriptor) noexcept {
  // Unordered bounds count as differing.
  const bool bounds_differ = !(descriptor.minimum == descriptor.maximum);
  return bounds_differ && descriptor.scale != synth::ParameterScale::Integer;
}

// Picks the node in three stages: a fixed identity, then a kind tied to the fixture name, then the
// first node with an editable parameter. The result points into `patch`, which the caller must
// keep alive and unchanged while it uses the node.
tl::expected<const synth::NodeSpec*, std::string> select_edited_node(const synth::Patch& patch,
                                                                     std::string_view fixture,
                                                                     bool sync, bool modulation) {
  const auto none = tl::unexpected(std::string(kNoEditableNodeText));
  // A fixed identity has no fallback: if the patch has no such node the selection fails, rather
  // than quietly editing some other node under that fixture's name.
  if (const auto id = fixed_node_of(fixture, sync, modulation)) {
    const synth::NodeSpec* node = node_in(patch, *id);
    if (node == nullptr) return none;
    return node;
  }
  using Tag = synth::NodeKindTag;
  // The nodes are the outer loop, so patch order decides and the order of the tags does not. With
  // the three tags used below, a patch that lists a SpectralMorph node before an Additive one
  // yields the SpectralMorph node.
  const auto first_of = [&](std::initializer_list<Tag> tags) -> const synth::NodeSpec* {
    for (const synth::NodeSpec& node : patch.nodes) {
      for (Tag tag : tags) {
        if (node.kind.tag() == tag) return &node;
      }
    }
    return nullptr;
  };
  const synth::NodeSpec* chosen = nullptr;
  if (fixture == "state-variable") {
    chosen = first_of({Tag::StateVariableFilter});
  } else if (fixture == "wavefolder") {
    chosen = first_of({Tag::Wavefolder});
  } else if (ends_with(fixture, "64")) {
    chosen = first_of({Tag::Additive, Tag::FunctionGenerator, Tag::SpectralMorph});
  } else {
    // Nodes without an editable parameter are skipped here, so that select_edited_parameter has
    // something to fall back on when the chosen node has no "fine" parameter.
    for (const synth::NodeSpec& node : patch.nodes) {
      if (first_editable(synth::parameter_catalog_for_node(node.kind)) != nullptr) {
        chosen = &node;
        break;
      }
    }
  }
  if (chosen == nullptr) return none;
  return chosen;
}

// Must be given the same fixture and flags as select_edited_node, since a fixed key only makes
// sense on the node chosen with it. The descriptor belongs to the catalogue and not to the node,
// so it carries the range and default but no current value.
tl::expected<const synth::ParameterDescriptor*, std::string> select_edited_parameter(
    const synth::NodeSpec& node, std::string_view fixture, bool sync, bool modulation) {
  const auto none = tl::unexpected(std::string(kNoEditableParameterText));
  const synth::ParameterCatalogue catalogue = synth::parameter_catalog_for_node(node.kind);
  const synth::ParameterDescriptor* chosen = nullptr;
  if (const auto key = fixed_key_of(fixture, sync, modulation)) {
    chosen = find_named(catalogue, *key);
  } else if (ends_with(fixture, "64")) {
    // Walks from the back to reach the last editable parameter, so the edit lands at the far end
    // of a long catalogue. Integer or fixed entries at the tail are stepped over.
    for (auto it = catalogue.rbegin(); it != catalogue.rend(); ++it) {
      if (is_editable_parameter(*it)) {
        chosen = &*it;
        break;
      }
    }
  } else {
    // Prefers "fine" wherever the node has it, even when other editable parameters come earlier;
    // the first editable one is only the fallback.
    chosen = find_named(catalogue, "fine");
    if (chosen == nullptr) chosen = first_editable(catalogue);
  }
  if (chosen == nullptr) return none;
  return chosen;
}

// The constants 7.125, 0.625 and 37.25 are exact in binary32, which suits the later check of the
// committed bits. They are not clamped to the descriptor here, so a fixture that uses one must
// have a parameter whose range admits it.
float edited_parameter_target(std::string_view fixture, bool sync,
                              const synth::ParameterDescriptor& descriptor) {
  if (fixture == "wavefolder") return 7.125f;
  if (sync || fixture == "hold32" || fixture == "trigger32" || fixture == "sequence32") {
    return 0.625f;
  }
  const bool named_rule = fixture == "state-variable" || fixture == "switch16" ||
                          is_modulation_fixture(fixture) || ends_with(fixture, "64");
  // The "fine" value applies only to fixtures without a rule of their own. A fixture ending in
  // "64" whose last editable parameter happened to be "fine" would still get the five-eighths
  // point of its range.
  if (!named_rule && synth::parameter_name(descriptor.key) == "fine") return 37.25f;
  return range_share(descriptor);
}

// Tries the sources fixtures, then the graph fixtures, then the factory sounds. Only a name
// refused by the first two gets as far as the aliases, and an error from a sources fixture is
// returned as it is, not retried as a factory name.
tl::expected<synth::Patch, AcceptanceError> general_fixture_patch(std::string_view fixture) {
  if (is_sources_fixture(fixture)) {
    auto patch = sources_fixture_patch(fixture);
    if (!patch) return Failure(std::move(patch.error()));
    return std::move(*patch);
  }
  if (auto patch = graph_fixture_patch(fixture)) return std::move(*patch);
  // `id` is a separate view so that the three short names can be mapped, as "hold32" to
  // "sample-hold-bank", while `fixture` keeps the typed name for the error.
  std::string_view id = fixture;
  if (fixture == "hold32") id = "sample-hold-bank";
  if (fixture == "trigger32") id = "trigger-delay";
  if (fixture == "sequence32") id = "control-sequence";
  auto patch = engine::resolve_fixture_sound(id);
  if (!patch) {
    // The name as typed, not the factory id it stands for.
    return Failure(AcceptanceError("unknown factory or fixture: " + std::string(fixture)));
  }
  return std::move(*patch);
}

// Each step builds on the one before, and the first failure ends the run with the files written so
// far left in place. create.json is written last, so a run that stops before that point leaves a
// folder the replay can't start from.
tl::expected<json::Value, AcceptanceError> acceptance_general_create(
    HeadlessApp& app, const std::filesystem::path& folder, std::string_view fixture,
    std::uint32_t rate, std::string_view quality_text) {
  AppState& state = *app.state;
  const std::optional<synth::RenderQuality> quality = general_quality(quality_text);
  if (!quality) return Failure(text_error(kGeneralQualityText));
  const bool sync = is_sync_fixture(fixture);
  const bool modulation = is_modulation_fixture(fixture);

  auto fixture_patch = general_fixture_patch(fixture);
  if (!fixture_patch) return Failure(std::move(fixture_patch.error()));
  // The quality is stored in the patch itself, which is why the preview calls take only a program
  // and a rate. It has to be set before the compile below, so that what is checked is what will be
  // applied.
  fixture_patch->quality = *quality;
  // The program is dropped; the compile only makes sure that a fixture that can't be built is
  // refused before the folder is made or the state is changed.
  if (auto program = compiled(*fixture_patch); !program) return Failure(program.error());

  if (auto made = acceptance::create_fixture_folder(folder); !made) return Failure(made.error());

  // The fixture is saved as the patch it is, never as a preset.
  state.document_kind = SoundDocumentKind::Patch;
  if (auto applied =
          acceptance_apply_labelled_edit(*state.sound, "Acceptance fixture", *fixture_patch);
      !applied) {
    return Failure(AcceptanceError(engine::error_value(applied.error())));
  }
  if (auto driven = run_topology_driver(app, folder, fixture, sync, modulation, rate); !driven) {
    return Failure(std::move(driven.error()));
  }

  // Taken after the topology driver, so the file and the snapshot both hold the finished fixture.
  // This is the state that a single undo has to bring back later.
  if (auto saved = save_to(state, folder / std::string(kBaselineFile)); !saved)
    return Failure(saved.error());
  const synth::Patch baseline = current_patch(state);

  std::optional<std::string> baseline_pcm;
  // Rendered now, while the sound is still unedited, and kept in memory for the comparison after
  // the edit as well as being written out.
  if (is_baseline_preview_fixture(fixture)) {
    auto program = compiled(baseline);
    if (!program) return Failure(program.error());
    auto preview = preview_of(*program, rate);
    if (!preview) return Failure(preview.error());
    baseline_pcm = acceptance::f32le_bytes(preview->pcm.samples);
    if (auto written =
            acceptance::write_new_artifact_file(folder, kBaselinePreviewFile, *baseline_pcm);
        !written) {
      return Failure(std::move(written.error()));
    }
  }

  // Both selections read from `baseline`, a constant that lives to the end of the run, so the node
  // and descriptor pointers stay valid through all the edits that follow.
  auto node = select_edited_node(baseline, fixture, sync, modulation);
  if (!node) return Failure(text_error(node.error()));
  auto descriptor = select_edited_parameter(**node, fixture, sync, modulation);
  if (!descriptor) return Failure(text_error(descriptor.error()));
  const float target = edited_parameter_target(fixture, sync, **descriptor);
  const synth::NodeId node_id = (*node)->id;
  const synth::ParameterId key = (*descriptor)->key;
  const std::string key_name = synth::parameter_name(key);
  const std::size_t catalogue_size = synth::parameter_catalog_for_node((*node)->kind).size();
  // Empty when the node stores no value for this key; the control record then gives the
  // descriptor's default as the value before the edit.
  const std::optional<synth::ParameterValue> before =
      synth::parameter_values_get((*node)->parameters, key);

  if (auto opened = acceptance_open_graph_and_click_node(app, node_id); !opened) {
    return Failure(AcceptanceError(std::move(opened.error())));
  }
  // Filtering the inspector by the exact key brings the wanted widget forward in a long panel. The
  // frames must run before the widget is looked up, since the interface has to be drawn again with
  // the new filter.
  state.sound_editor->view.inspector.filter_text = key_name;
  acceptance_settle_frames(app);
  if (fixture == "sequence32") {
    if (auto ensured = ensure_sequencer_advanced_view(app); !ensured)
      return Failure(ensured.error());
  }

  // The name joins node and key, as in "parameter:7:capture_gain_32" for "hold32", so equal keys
  // on different nodes stay apart. The widget's identity is read before typing and goes into
  // create.json.
  const std::string widget = "parameter:" + std::to_string(node_id) + ":" + key_name;
  auto entry = ui::acceptance_find_named_entry(app.ui, widget);
  if (!entry) return Failure(AcceptanceError(std::move(entry.error())));
  const std::uint64_t widget_id = entry->id.value();
  if (auto typed =
          ui::acceptance_click_type_and_enter(app.ui, widget, workbench::format_plain_f32(target));
      !typed) {
    return Failure(AcceptanceError(std::move(typed.error())));
  }

  synth::Patch edited = current_patch(state);
  {
    // A missing node, a missing value and a value not held as binary32 all end as a null pointer
    // and fail here. Comparing bits rather than floats demands that the typed text came back as
    // exactly the same number, so that even 0 and -0 count as different.
    const synth::NodeSpec* now = node_in(edited, node_id);
    const std::optional<synth::ParameterValue> held =
        now == nullptr ? std::nullopt : synth::parameter_values_get(now->parameters, key);
    const auto* narrow =
        held ? std::get_if<synth::ParameterValue::Binary32>(&held->number) : nullptr;
    if (narrow == nullptr ||
        std::bit_cast<std::uint32_t>(narrow->value) != std::bit_cast<std::uint32_t>(target)) {
      return Failure(text_error("actual numeric widget did not commit the physical value"));
    }
  }
  if (auto saved = save_to(state, folder / std::string(kEditedFile)); !saved)
    return Failure(saved.error());
  // This identity marks the savepoint: undo must move the current sound away from it, and redo
  // must bring the sound back to it.
  const sound::SoundIdentity saved_identity = state.sound->saved.identity();

  // The menu has to be opened first, as the undo entry is reached through it. A single click must
  // be enough, so the typed value has to form one step in the history.
  for (const std::string_view name : {"menu-edit", "undo"}) {
    if (auto clicked = click(app, name); !clicked) return Failure(clicked.error());
  }
  // Both halves are needed: an equal patch shows that the content went back, and a differing
  // identity shows that the program knows it has left the savepoint.
  if (!(current_patch(state) == baseline) || state.sound->current.identity() == saved_identity) {
    return Failure(text_error("actual Undo did not restore the baseline"));
  }
  for (const std::string_view name : {"menu-edit", "redo"}) {
    if (auto clicked = click(app, name); !clicked) return Failure(clicked.error());
  }
  // An equal patch alone would not do: the sound must carry the saved identity again, otherwise
  // the program would treat a redone sound as different from its file.
  if (!(current_patch(state) == edited) || !(state.sound->current.identity() == saved_identity)) {
    return Failure(text_error("actual Redo did not restore the savepoint"));
  }

  // The name mixes the fixture with characters outside ASCII, so it exercises more than plain text
  // entry. Renaming is a further edit and therefore waits until undo and redo have been checked
  // against the earlier savepoint.
  std::string sound_name = "Veltrane \u00B7 ";
  sound_name.append(fixture).append(" \u00B7 \u9A8C\u6536");
  if (auto typed = ui::acceptance_click_type_and_enter(app.ui, "patch-name", sound_name); !typed) {
    return Failure(AcceptanceError(std::move(typed.error())));
  }
  // Replaces the edited patch saved before the rename, so the file holds the named sound from here
  // on. The patch, revision and identity are taken again, because the earlier ones no longer
  // describe the state.
  if (auto saved = save_to(state, folder / std::string(kEditedFile)); !saved)
    return Failure(saved.error());
  const synth::Patch named = current_patch(state);
  const std::uint64_t named_revision = state.sound->revision;
  const sound::SoundIdentity named_identity = state.sound->saved.identity();

  {
    // The batch opens with a rename that could stand alone and ends with a cable from a node that
    // doesn't exist. In that order, applying the edits one by one would leave the new name behind,
    // which the comparison below would catch.
    synth::Cable bad;
    bad.from = synth::Endpoint{kMissingNode, 0};
    bad.to = synth::Endpoint{named.output, 0};
    bad.scale = synth::MappingValue::binary32(1.0f);
    bad.offset = synth::MappingValue::binary32(0.0f);
    const std::vector<sound::DesignEdit> batch{
        sound::DesignEdit{sound::DesignEdit::Rename{"Must not commit"}},
        sound::DesignEdit{sound::DesignEdit::AddCable{bad}},
    };
    auto applied = apply_labelled_sound_edits(state, "Invalid batch", batch);
    // Fails if the batch was accepted or if the revision, the patch or the identity moved. The
    // revision check also catches a change that was made and then taken back.
    if (applied || state.sound->revision != named_revision || !(current_patch(state) == named) ||
        !(state.sound->current.identity() == named_identity)) {
      return Failure(text_error("invalid batch changed authoritative state"));
    }
  }

  {
    // Read from disk and compared with the snapshot in memory, so a value lost or rounded on the
    // way through the file shows up as a difference.
    auto reloaded = engine::read_patch_file(folder / std::string(kEditedFile));
    if (!reloaded) return Failure(AcceptanceError(engine::fmt_preset_file_error(reloaded.error())));
    if (!(*reloaded == named)) {
      return Failure(text_error("saved patch differs after compiler reload"));
    }
  }

  // Renders the live program as it stands, without compiling the patch again. The replay compiles
  // the stored patch instead, so agreement between them covers the path through the file too.
  auto preview = preview_of(state.sound->current.patch(), rate);
  if (!preview) return Failure(preview.error());
  const std::string preview_pcm = acceptance::f32le_bytes(preview->pcm.samples);
  if (baseline_pcm) {
    // Compares the whole byte strings, so a single changed sample is enough to pass. Equal bytes
    // mean that the widget took the value but the sound ignored it.
    if (*baseline_pcm == preview_pcm) {
      return Failure(text_error("edited physical control changed no PCM"));
    }
    const double before_value = before ? before->widened() : (*descriptor)->default_value;
    json::Value record = RecordBuilder()
                             .boolean("actual_pcm_changed", true)
                             .set("after", finite_or_null(target))
                             .text("baseline_pcm_sha256", acceptance::sha256_hex(*baseline_pcm))
                             .set("before", finite_or_null(before_value))
                             .text("edited_pcm_sha256", acceptance::sha256_hex(preview_pcm))
                             .text("parameter", key_name)
                             .boolean("subjective_listening", false)
                             .build();
    if (auto written =
            acceptance::write_json_artifact(folder, last_control_record_name(fixture), record);
        !written) {
      return Failure(std::move(written.error()));
    }
  }

  // The raw samples are the reference the replay measures against, and their digest goes into the
  // record. The WAV beside them holds the same buffer but has no digest there.
  auto pcm_digest = acceptance::write_new_artifact_file(folder, kPreviewPcmFile, preview_pcm);
  if (!pcm_digest) return Failure(std::move(pcm_digest.error()));
  if (auto wav = write_preview_wav(folder, kPreviewWavFile, preview->pcm); !wav)
    return Failure(wav.error());
  auto project_bytes = encoded_project(preview->project);
  if (!project_bytes) return Failure(project_bytes.error());
  auto project_digest =
      acceptance::write_new_artifact_file(folder, kPreviewProjectFile, *project_bytes);
  if (!project_digest) return Failure(std::move(project_digest.error()));

  // The patch was written by the program's save, which hands back no digest here, so the file is
  // read again and the digest covers the bytes that are really on disk.
  auto stored_patch = acceptance::read_artifact(folder, kEditedFile);
  if (!stored_patch) return Failure(std::move(stored_patch.error()));
  // A project without a take counts as zero commands rather than as a failure.
  const std::uint64_t applied_commands =
      preview->project.take ? preview->project.take->commands().size() : 0;
  json::Value edited_parameter = RecordBuilder()
                                     .text("id", key_name)
                                     .unsigned_integer("node", node_id)
                                     .set("physical_value", finite_or_null(target))
                                     .unsigned_integer("widget_id", widget_id)
                                     .build();
  // The claims are written as plain true because every failed check above has already returned.
  // This is what lets the replay refuse a record in which one of them is anything else.
  json::Value record = RecordBuilder()
                           .boolean("actual_numeric_widget", true)
                           .boolean("actual_undo_redo", true)
                           .unsigned_integer("applied_commands", applied_commands)
                           .boolean("atomic_rejection", true)
                           .boolean("compiler_reload", true)
                           .set("edited_parameter", std::move(edited_parameter))
                           .text("factory", fixture)
                           .unsigned_integer("frames", frames_of(preview->pcm))
                           .unsigned_integer("parameters_in_selected_node", catalogue_size)
                           .text("patch_sha256", acceptance::sha256_hex(*stored_patch))
                           .text("pcm_sha256", *pcm_digest)
                           .set("peak", finite_or_null(peak_of(preview->pcm.samples)))
                           .text("project_sha256", *project_digest)
                           .text("quality", quality_text)
                           .unsigned_integer("rate", rate)
                           .build();
  if (auto written = acceptance::write_json_artifact(folder, kGeneralCreateFile, record);
      !written) {
    return Failure(std::move(written.error()));
  }
  return record;
}

// Works in three stages: match the stored files to the record, replay the stored project, then
// capture the stored patch afresh. The last two reach the samples by separate routes, and both
// must give the stored bytes. It needs no headless program, only the folder.
tl::expected<json::Value, AcceptanceError> acceptance_general_replay(
    const std::filesystem::path& folder) {
  auto created = acceptance::read_json_artifact(folder / std::string(kGeneralCreateFile));
  if (!created) return Failure(std::move(created.error()));
  // A record that is no object fails the first digest comparison below.
  auto recorded_rate = check_general_record(*created);
  if (!recorded_rate) return Failure(std::move(recorded_rate.error()));
  auto patch_bytes = acceptance::read_artifact(folder, kEditedFile);
  if (!patch_bytes) return Failure(std::move(patch_bytes.error()));
  auto project_bytes = acceptance::read_artifact(folder, kPreviewProjectFile);
  if (!project_bytes) return Failure(std::move(project_bytes.error()));
  auto pcm = acceptance::read_artifact(folder, kPreviewPcmFile);
  if (!pcm) return Failure(std::move(pcm.error()));

  // The digests are compared before anything is decoded, so a damaged or swapped file is reported
  // by name instead of surfacing as a decoding error or a difference in sound.
  if (!digest_text_matches(*created, "patch_sha256", *patch_bytes)) {
    return Failure(text_error("patch hash differs"));
  }
  if (!digest_text_matches(*created, "project_sha256", *project_bytes)) {
    return Failure(text_error("project hash differs"));
  }
  if (!digest_text_matches(*created, "pcm_sha256", *pcm)) {
    return Failure(text_error("PCM hash differs"));
  }

  // The bytes whose digest was checked, never the file read a second time.
  auto patch = engine::read_patch_bytes(*patch_bytes);
  if (!patch) return Failure(AcceptanceError(engine::fmt_preset_file_error(patch.error())));
  const std::vector<std::uint8_t> stored_project(project_bytes->begin(), project_bytes->end());
  auto project = synth::decode_performance_project(stored_project);
  if (!project) return Failure(AcceptanceError(engine::error_value(project.error())));

  auto replayed = engine::replay_preview_pcm(*project);
  if (!replayed) return Failure(AcceptanceError(std::move(replayed.error().text)));
  // Compares encoded bytes instead of floats: NaN samples with the same bits count as equal, and 0
  // and -0 count as different, neither of which a float comparison would give.
  if (acceptance::f32le_bytes(replayed->samples) != *pcm) {
    return Failure(text_error("portable project PCM differs"));
  }
  // With 44100 in the record and 48000 in the project this fails, though the samples themselves
  // matched. A record without a rate skips the test.
  if (*recorded_rate && replayed->sample_rate != **recorded_rate) {
    return Failure(acceptance::recorded_field_error(
        "rate", "differs from the stored project's rate " + std::to_string(replayed->sample_rate)));
  }

  auto program = compiled(*patch);
  if (!program) return Failure(program.error());
  // Uses the rate from the replayed project, which is there even when the record names none, and
  // which the check above has tied to the record otherwise.
  auto fresh = preview_of(*program, replayed->sample_rate);
  if (!fresh) return Failure(fresh.error());
  if (acceptance::f32le_bytes(fresh->pcm.samples) != *pcm) {
    return Failure(text_error("fresh patch capture PCM differs"));
  }
  // The two candidates prove different things: the fresh project shows that a new capture yields
  // the same project, and the decoded one shows that reading and writing the stored project loses
  // nothing.
  for (const synth::PerformanceProject* candidate : {&fresh->project, &*project}) {
    auto encoded = encoded_project(*candidate);
    if (!encoded) return Failure(encoded.error());
    if (*encoded != *project_bytes) {
      return Failure(text_error("portable project re-encoding differs"));
    }
  }

  json::Value record = RecordBuilder()
                           .boolean("exact_fresh_patch_pcm", true)
                           .boolean("exact_project_bytes", true)
                           .boolean("exact_project_pcm", true)
                           .set("factory", copied_or_null(*created, "factory"))
                           .unsigned_integer("frames", replayed->samples.size() / 2)
                           .text("pcm_sha256", acceptance::sha256_hex(*pcm))
                           .set("quality", copied_or_null(*created, "quality"))
                           .set("rate", copied_or_null(*created, "rate"))
                           .build();
  // The file has to be new, so a second replay in the same folder fails here, after all its
  // comparisons have passed, and the first replay's record stays as it was.
  auto file = acceptance::create_new_file(folder / std::string(kGeneralReplayFile));
  if (!file) return Failure(std::move(file.error()));
  if (auto written = file->write(acceptance::record_text(record, acceptance::RecordLayout::Pretty));
      !written) {
    return Failure(std::move(written.error()));
  }
  // Closed explicitly so that a failure while finishing the file is returned, rather than the
  // record being reported as written.
  if (auto closed = file->close(); !closed) return Failure(std::move(closed.error()));
  return record;
}

// Builds a new program for this one run and drops it afterwards, so no state carries over between
// runs. The null audio host stands in for a device, so the run doesn't depend on the machine's
// sound hardware.
tl::expected<json::Value, AcceptanceError> run_general_acceptance_create(
    const std::filesystem::path& folder, std::string_view fixture, std::uint32_t rate,
    std::string_view quality) {
  engine::EngineOutputChoice output;
  output.host = std::make_shared<audio::NullAudioHost>();
  HeadlessApp app = acceptance_headless_app_new(std::move(output));
  return acceptance_general_create(app, folder, fixture, rate, quality);
}

}  // namespace veltrane::app
