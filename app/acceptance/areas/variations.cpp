/*
 * Runs the variations window end to end on a fixture sound, then proves from the written folder
 * that the result can be made again. The create run plans two targets, types them into a headless
 * app, generates candidates, renders and stores each one, exports one, applies it, and steps
 * through undo and redo. Between those stages it compares the open design with the baseline text,
 * the saved identity and the undo history, so the stages must keep their order. The replay run
 * opens no app: it reads the create record, the baseline and the request, generates the batch
 * afresh and compares it with the stored files. Both runs stop at the first difference and write
 * their record last.
 */
#include "app/acceptance/areas/variations.hpp"

#include <unistd.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app/acceptance/acceptance_deadline.hpp"
#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/areas/record_checks.hpp"
#include "app/acceptance/areas/variation_targets.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/acceptance/recorded_fields.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_files/sound_files.hpp"
#include "app/program_state/sound_save.hpp"
#include "app/program_state/variations/variation_actions.hpp"
#include "app/workbench/signals/live_signals.hpp"
#include "app/workbench/text/number_text.hpp"
#include "core/pcm/audio_codec_error.hpp"
#include "core/pcm/float_wav.hpp"
#include "core/pcm/pcm_buffer.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/variation_request.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/files/preset_file_error.hpp"
#include "engine/files/sound_file.hpp"
#include "engine/fixtures/fixture_sounds.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/service/engine_service.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "platform/audio/null_device.hpp"

namespace veltrane::app {
namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using VariationsFailure = tl::unexpected<AcceptanceError>;

// Create writes these names and replay opens the same ones, so a changed name makes folders
// written earlier unreadable to replay.
constexpr std::string_view kVariationsBaselineFile = "baseline.kzpatch";
constexpr std::string_view kVariationsRequestFile = "request.json";
constexpr std::string_view kVariationsExportedFile = "exported-candidate.wav";
constexpr std::string_view kVariationsSelectedFile = "selected.kzpatch";
constexpr std::string_view kVariationsCreateFile = "create.json";
constexpr std::string_view kVariationsReplayFile = "replay.json";
constexpr std::string_view kVariationsFreshLabel = "Fresh recipe";
constexpr std::string_view kVariationsAmountText = "0.625";
// Typed into the count field. The batch must later hold kVariationsCandidates entries, so this
// text and that constant have to agree.
constexpr std::string_view kVariationsCountText = "3";
// Counted from 0, so this is the third candidate, the last of the three asked for. Export, apply
// and the final replay comparison all use it.
constexpr std::size_t kVariationsExportedCandidate = 2;
constexpr auto kVariationsExportLimit = std::chrono::seconds(60);

// Takes the fixed message constants and copies them; the overload below moves a message built at
// run time. A bare string literal converts equally well to both and would be ambiguous.
VariationsFailure variations_failure(std::string_view text) {
  return VariationsFailure(AcceptanceError(std::string(text)));
}

VariationsFailure variations_failure(std::string text) {
  return VariationsFailure(AcceptanceError(std::move(text)));
}

// Turns the driver's plain error text into the acceptance error, so each widget step can be
// returned or tested like any other step.
tl::expected<void, AcceptanceError> variations_driven(ui::DriverResult result) {
  if (!result) return VariationsFailure(AcceptanceError(std::move(result.error())));
  return {};
}

// Matches exact, case-sensitive text. Anything else gives no value, which the plan turns into its
// quality message.
std::optional<synth::RenderQuality> variations_quality(std::string_view text) {
  if (text == "X1") return synth::RenderQuality::X1;
  if (text == "X2") return synth::RenderQuality::X2;
  if (text == "X4") return synth::RenderQuality::X4;
  return std::nullopt;
}

std::string variations_stem(std::size_t index) { return "candidate-" + std::to_string(index); }

// The length is passed explicitly, so zero bytes inside the encoded project survive the
// conversion.
std::string variations_bytes_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Encodes the patch held by the compiled program. Baseline, candidates and the applied design all
// pass through here, so comparing two texts compares designs written in the same form.
tl::expected<std::string, AcceptanceError> variations_patch_text(
    const sound::SealedSoundDocument& document) {
  auto text = synth::encode_patch_json(sound::program_patch(*document.patch()));
  if (!text) return variations_failure(synth::fmt_patch_document_error(text.error()));
  return std::move(*text);
}

// Samples are interleaved, so 96000 samples in two channels are 48000 frames. A layout with no
// channels gives 0 instead of dividing by zero.
std::uint64_t variations_frames(const pcm::PcmBuffer& buffer) {
  const std::uint64_t channels = pcm::channel_count(buffer.layout);
  if (channels == 0) return 0;
  return buffer.samples.size() / channels;
}

// The largest |x| of the block from 0; NaN samples are passed over, and a
// non-finite result is written as null.
json::Value variations_peak(const std::vector<float>& samples) {
  float peak = 0.0f;
  // When one operand is NaN, fmax returns the other one, which is what keeps the running peak.
  // Samples -0.5 and 0.25 give 0.5.
  for (const float sample : samples) peak = std::fmax(peak, std::fabs(sample));
  if (!std::isfinite(peak)) return json::Value::null();
  return json::Value::binary64(static_cast<double>(peak));
}

// "#", the module id, one space and the key's name: the filter that leaves
// the target's row in view.
std::string variations_filter_text(synth::NodeId node, std::string_view name) {
  // Appended piece by piece: GCC 12 at -O3 reports "literal" + std::string as
  // an overlapping copy (a false positive inside the standard string).
  std::string text = "#";
  // Module 7 with the name "gain" gives "#7 gain".
  text += std::to_string(node);
  text.push_back(' ');
  text.append(name);
  return text;
}

// Module 7 with the name "gain" gives "7:gain". The create run puts the widget prefix in front, as
// in "variation-min:7:gain".
std::string variations_row_key(synth::NodeId node, std::string_view name) {
  std::string text = std::to_string(node);
  text.push_back(':');
  text.append(name);
  return text;
}

// What a design check compares: the current patch text, whether the current
// document is the saved one, and whether the undo history is empty.
struct VariationsDesign {
  std::string text;
  // Judged by document identity and not by text, so two documents with equal text can still differ
  // here.
  bool saved = false;
  bool history_empty = false;
};

// Reads the three facts together from the current sound. The callers choose which of them must
// hold at their stage: generation, export, undo and redo each expect a different combination.
tl::expected<VariationsDesign, AcceptanceError> variations_design(const AppState& state) {
  auto text = variations_patch_text(state.sound->current);
  if (!text) return VariationsFailure(std::move(text.error()));
  return VariationsDesign{std::move(*text),
                          state.sound->current.identity() == state.sound->saved.identity(),
                          state.sound->history->entries.empty()};
}

// The entry is clicked only after the menu click has succeeded; a failed first click is returned
// as it is.
tl::expected<void, AcceptanceError> variations_click_menu(HeadlessApp& app, std::string_view menu,
                                                          std::string_view entry) {
  if (auto clicked = variations_driven(ui::acceptance_click_widget_center(app.ui, menu));
      !clicked) {
    return clicked;
  }
  return variations_driven(ui::acceptance_click_widget_center(app.ui, entry));
}

// Renders one candidate and writes its four files; returns its object.
tl::expected<json::Value, AcceptanceError> variations_write_candidate(
    const std::filesystem::path& folder, std::size_t index,
    const sound::VariationCandidate& candidate, std::uint32_t rate) {
  // The stem ties the four files of a candidate together. Replay rebuilds the same stem from the
  // index, so the numbering must follow the batch order.
  const std::string stem = variations_stem(index);
  auto patch_text = variations_patch_text(candidate.document);
  if (!patch_text) return VariationsFailure(std::move(patch_text.error()));
  if (auto written = acceptance::write_new_artifact_file(folder, stem + ".kzpatch", *patch_text);
      !written) {
    return VariationsFailure(std::move(written.error()));
  }
  // One render supplies the PCM, the project and the WAV, so the stored files describe the same
  // take.
  auto preview = engine::preview_fixture_patch(candidate.document.patch(), rate);
  if (!preview) return VariationsFailure(AcceptanceError(preview.error()));
  const std::string pcm_bytes = acceptance::f32le_bytes(preview->pcm.samples);
  auto project = synth::encode_performance_project(preview->project);
  if (!project) return variations_failure(synth::fmt_performance_project_error(project.error()));
  auto pcm_digest = acceptance::write_new_artifact_file(folder, stem + ".f32le", pcm_bytes);
  if (!pcm_digest) return VariationsFailure(std::move(pcm_digest.error()));
  auto project_digest = acceptance::write_new_artifact_file(folder, stem + ".kzproj",
                                                            variations_bytes_text(*project));
  if (!project_digest) return VariationsFailure(std::move(project_digest.error()));
  const std::filesystem::path wav_path = folder / (stem + ".wav");
  // The name is first claimed as a new file and its handle closed, because the WAV writer takes a
  // path and not an open file.
  auto claimed = acceptance::create_new_file(wav_path);
  if (!claimed) return VariationsFailure(std::move(claimed.error()));
  if (auto closed = claimed->close(); !closed) return VariationsFailure(std::move(closed.error()));
  if (auto written = pcm::write_float_wav(wav_path, preview->pcm); !written) {
    return variations_failure(pcm::fmt_audio_codec_error(written.error()));
  }

  // The patch is read back so that its digest describes the stored bytes. The other two digests
  // come from the writes themselves.
  auto stored = acceptance::read_artifact(folder, stem + ".kzpatch");
  if (!stored) return VariationsFailure(std::move(stored.error()));
  std::vector<json::Value> changes;
  changes.reserve(candidate.changes.size());
  for (const sound::VariationChange& change : candidate.changes) {
    changes.push_back(variation_change_to_json(change));
  }
  // The WAV has no digest in this entry; for the exported candidate the create run compares the
  // WAV files byte for byte instead.
  return RecordBuilder()
      .set("changes", json::Value::array(changes))
      .unsigned_integer("frames", variations_frames(preview->pcm))
      .unsigned_integer("index", index)
      .text("patch_sha256", acceptance::sha256_hex(*stored))
      .set("peak", variations_peak(preview->pcm.samples))
      .text("pcm_sha256", *pcm_digest)
      .text("project_sha256", *project_digest)
      .build();
}

// The text member `key` of `record`, when the record is an object holding one.
const json::Value* variations_text_member(const json::Value* record, std::string_view key) {
  // The type is tested before the lookup, so callers may pass a missing record or one that is not
  // an object and simply get no member.
  if (record == nullptr || record->type() != json::Value::Type::Object) return nullptr;
  const json::Value* value = record->find(key);
  if (value == nullptr || value->type() != json::Value::Type::String) return nullptr;
  return value;
}

// True only when `record` holds `key` as a text equal to the digest of
// `bytes`; a missing record, key or text is a difference.
bool variations_digest_matches(const json::Value* record, std::string_view key,
                               std::string_view bytes) {
  const json::Value* value = variations_text_member(record, key);
  return value != nullptr && value->as_string() == acceptance::sha256_hex(bytes);
}

// The record's arguments judged as the create run judges them; returns the
// rate.
tl::expected<std::optional<std::uint32_t>, AcceptanceError> variations_check_record(
    const json::Value& record) {
  // The factory is checked before the quality, and the first field that fails decides the error.
  for (const auto& [field, check] :
       {std::pair<std::string_view, acceptance::ArgumentCheck>{"factory", fixture_sound_check()},
        {"quality", quality_check(kVariationsQualityText)}}) {
    if (auto checked = acceptance::check_recorded_text(record, field, check); !checked) {
      return VariationsFailure(std::move(checked.error()));
    }
  }
  // The rate may be absent. The caller then skips its comparison with the request's rate.
  return acceptance::recorded_render_rate(record);
}

// A missing member becomes null, so the replay record keeps the same keys whatever the create
// record held.
json::Value variations_copied(const json::Value& created, std::string_view key) {
  if (created.type() != json::Value::Type::Object) return json::Value::null();
  const json::Value* value = created.find(key);
  return value != nullptr ? *value : json::Value::null();
}

}  // namespace

// Picks the module with the most parameters. Equal counts go to the later one: counts of 5, 9 and
// 9 choose the third. An empty patch gives null, and the pointer refers into the patch, so it
// holds only while the node list is unchanged.
const synth::NodeSpec* choose_variation_module(const synth::Patch& patch) {
  const synth::NodeSpec* chosen = nullptr;
  std::size_t most = 0;
  for (const synth::NodeSpec& node : patch.nodes) {
    const std::size_t count = synth::parameter_catalog_for_node(node.kind).size();
    if (chosen == nullptr || count >= most) {
      chosen = &node;
      most = count;
    }
  }
  return chosen;
}

// An authored value wins. Without one, the descriptor's default is used, in the number width of
// the module's own parameter domain.
synth::ParameterValue variation_target_value(const synth::NodeSpec& module,
                                             const synth::ParameterDescriptor& descriptor) {
  if (auto authored = synth::parameter_values_get(module.parameters, descriptor.key)) {
    return *authored;
  }
  if (module.parameters.domain() == synth::ParameterDomain::Binary64) {
    // The default is held in single precision. Widening it is exact, so the recorded bits are
    // those of the same number in the wider format.
    return synth::ParameterValue::binary64(static_cast<double>(descriptor.default_value));
  }
  return synth::ParameterValue::binary32(descriptor.default_value);
}

// Single and double values stay apart because the record holds bits: converting one to the other
// first would record a different pattern.
json::Value variation_value_bits_to_json(const synth::ParameterValue& value) {
  if (const auto* narrow = std::get_if<synth::ParameterValue::Binary32>(&value.number)) {
    return workbench::serialize_parameter_bits(workbench::ParameterBits::binary32(narrow->value));
  }
  return workbench::serialize_parameter_bits(workbench::ParameterBits::binary64(
      std::get<synth::ParameterValue::Binary64>(value.number).value));
}

// Records a target as it stands before the run. The plan calls this before the patch reaches the
// app, so the bits are the fixture's own values or defaults.
json::Value variation_target_to_json(const synth::NodeSpec& module,
                                     const synth::ParameterDescriptor& descriptor) {
  return RecordBuilder()
      .set("before_bits", variation_value_bits_to_json(variation_target_value(module, descriptor)))
      .boolean("integer", descriptor.scale == synth::ParameterScale::Integer)
      .unsigned_integer("node", module.id)
      .text("parameter", synth::parameter_name(descriptor.key))
      .build();
}

// Uses the same names for module, parameter and earlier bits as the target record, so a change can
// be matched with its target.
json::Value variation_change_to_json(const sound::VariationChange& change) {
  return RecordBuilder()
      .set("after_bits", variation_value_bits_to_json(change.after))
      .set("before_bits", variation_value_bits_to_json(change.before))
      .unsigned_integer("node", change.key.node)
      .text("parameter", synth::parameter_name(change.key.parameter))
      .build();
}

// Sets the quality on the caller's patch as a side effect, so that same patch must be the one
// opened afterwards. An unknown quality is refused before the patch is touched.
tl::expected<VariationsPlan, std::string> plan_variations_run(synth::Patch& patch,
                                                              std::string_view quality,
                                                              std::uint32_t rate) {
  const std::optional<synth::RenderQuality> chosen = variations_quality(quality);
  if (!chosen) return tl::unexpected(std::string(kVariationsQualityText));
  patch.quality = *chosen;
  // This test must come before the choice of module, whose result is dereferenced without a null
  // check.
  if (patch.nodes.empty()) return tl::unexpected(std::string(kVariationsNoModuleText));

  const synth::NodeSpec& module = *choose_variation_module(patch);
  VariationsPlan plan;
  plan.node_controls = synth::parameter_catalog_for_node(module.kind).size();
  auto pair = variation_acceptance_targets(module);
  if (!pair) return tl::unexpected(std::string(pair.error()));
  // Targets and catalogue entries are pushed in step, first target then second, so equal positions
  // describe the same parameter.
  for (const synth::ParameterDescriptor* descriptor : {pair->first, pair->second}) {
    const synth::ParameterValue value = variation_target_value(module, *descriptor);
    // A binary64 value enters the range rounded to single precision.
    const VariationTargetRange range =
        variation_target_range(*descriptor, static_cast<float>(value.widened()), rate);
    plan.targets.push_back(VariationTargetRecord{module.id, synth::parameter_name(descriptor->key),
                                                 range.minimum, range.maximum});
    plan.catalog.push_back(variation_target_to_json(module, *descriptor));
  }
  return plan;
}

// Each stage below depends on the state left by the one before it: the save fixes what counts as
// unsaved, the typed fields make the batch, and the apply makes the single history entry that undo
// and redo then test.
tl::expected<json::Value, AcceptanceError> acceptance_variations_create(
    const std::filesystem::path& requested, std::string_view fixture, std::uint32_t rate,
    std::string_view quality_text, const VariationsCreateSeams& seams) {
  auto resolved = engine::resolve_fixture_sound(fixture);
  if (!resolved) return variations_failure(std::move(resolved.error()));
  synth::Patch patch = std::move(*resolved);
  // Planning comes before the folder is made, so a bad quality, an empty patch or a module without
  // two targets leaves nothing on disk.
  auto plan = plan_variations_run(patch, quality_text, rate);
  if (!plan) return variations_failure(std::move(plan.error()));

  if (auto made = acceptance::create_fixture_folder(requested); !made) {
    return VariationsFailure(made.error());
  }
  std::error_code resolved_error;
  // The canonical path can only be resolved once the folder exists. From here on the file paths do
  // not depend on the working directory.
  const std::filesystem::path folder = std::filesystem::canonical(requested, resolved_error);
  if (resolved_error) {
    return VariationsFailure(AcceptanceError(acceptance::OsError{resolved_error.value()}));
  }

  engine::EngineOutputChoice output;
  // The null host stands in for a sound card, which is what the record's "physical_device" value
  // of false reports.
  output.host = std::make_shared<audio::NullAudioHost>();
  HeadlessApp app = acceptance_headless_app_new(std::move(output));
  AppState& state = *app.state;

  // The patch already carries the quality set by the plan, so the candidates are generated and
  // rendered at that quality.
  auto session = sound::admit_patch_as_sound_document(patch, sound::kSessionHistoryEntries,
                                                      sound::kSessionHistoryBytes,
                                                      sound::default_reservations(), state.budget);
  if (!session) return variations_failure(sound::fmt_authoring_error(session.error()));
  install_opened_sound(state, std::move(*session), engine::OpenSoundFile{},
                       SoundDocumentKind::Patch);
  // The exported file is later compared byte for byte with a WAV rendered at this rate, so the
  // export has to use it too.
  state.views.preview_export_rate = rate;

  // Saving makes the current document the saved one. The checks after generation and export rely
  // on that starting point.
  if (auto saved =
          save_sound_document_to_path(state, folder / std::string(kVariationsBaselineFile));
      !saved) {
    return variations_failure(engine::fmt_preset_file_error(saved.error()));
  }
  // The reference text for the later comparisons, taken before any widget is used.
  auto baseline = variations_patch_text(state.sound->current);
  if (!baseline) return VariationsFailure(std::move(baseline.error()));

  // Frames are run before the first click, as the driver finds widgets by name in what the app has
  // drawn.
  acceptance_settle_frames(app);
  if (auto opened = variations_click_menu(app, "menu-design", "variations-open"); !opened) {
    return VariationsFailure(std::move(opened.error()));
  }
  const std::array<std::pair<std::string_view, std::string>, 3> fields{{
      {"variation-seed", std::to_string(kVariationsSeed)},
      {"variation-amount", std::string(kVariationsAmountText)},
      {"variation-count", std::string(kVariationsCountText)},
  }};
  for (const auto& [name, text] : fields) {
    if (auto typed = variations_driven(ui::acceptance_click_type_and_enter(app.ui, name, text));
        !typed) {
      return VariationsFailure(std::move(typed.error()));
    }
  }
  // The ids show that the run found real widgets; they are collected in target order.
  std::vector<json::Value> widget_ids;
  for (const VariationTargetRecord& target : plan->targets) {
    // Filtering comes first because the row's widgets can be found only while the row is in view.
    if (auto typed = variations_driven(ui::acceptance_click_type_and_enter(
            app.ui, "variation-filter", variations_filter_text(target.node, target.name)));
        !typed) {
      return VariationsFailure(std::move(typed.error()));
    }
    const std::string key = variations_row_key(target.node, target.name);
    const std::string vary = "variation-vary:" + key;
    // The id is read before the click, so a missing widget ends the run here with the lookup's own
    // message.
    auto entry = ui::acceptance_find_named_entry(app.ui, vary);
    if (!entry) return variations_failure(std::move(entry.error()));
    widget_ids.push_back(json::Value::unsigned_integer(entry->id.value()));
    // The target is switched on before its bounds are typed.
    if (auto clicked = variations_driven(ui::acceptance_click_widget_center(app.ui, vary));
        !clicked) {
      return VariationsFailure(std::move(clicked.error()));
    }
    const std::array<std::pair<std::string, float>, 2> bounds{{
        {"variation-min:" + key, target.minimum},
        {"variation-max:" + key, target.maximum},
    }};
    for (const auto& [name, bound] : bounds) {
      if (auto typed = variations_driven(ui::acceptance_click_type_and_enter(
              app.ui, name, workbench::format_plain_f32(bound)));
          !typed) {
        return VariationsFailure(std::move(typed.error()));
      }
    }
  }

  if (auto clicked =
          variations_driven(ui::acceptance_click_widget_center(app.ui, "variation-generate"));
      !clicked) {
    return VariationsFailure(std::move(clicked.error()));
  }
  // Generation runs as a job, so the batch must not be read until the wait has returned.
  if (auto waited = variations_driven(wait_for_authoring_job(app)); !waited) {
    return VariationsFailure(std::move(waited.error()));
  }
  // The caller's hook runs before the batch is judged, so whatever it changes in the state is seen
  // by the checks below. An empty hook is skipped.
  if (seams.after_generation) seams.after_generation(state);

  // Without a batch, the app's status line is reported as the reason.
  if (!state.variations->batch) return variations_failure(state.status_message);
  const sound::VariationCandidateBatch& batch = *state.variations->batch;
  // The seed and the candidate count were typed as text, so finding them in the batch shows that
  // the fields reached the request.
  if (batch.request == nullptr || batch.request->seed != kVariationsSeed ||
      batch.candidates.size() != kVariationsCandidates) {
    return variations_failure(kVariationsRecipeWidgetsText);
  }
  {
    // Generating must leave the open design alone: same text, still the saved document, and
    // nothing to undo.
    auto design = variations_design(state);
    if (!design) return VariationsFailure(std::move(design.error()));
    if (design->text != *baseline || !design->saved || !design->history_empty) {
      return variations_failure(kVariationsGenerationChangedText);
    }
  }

  auto request_text = sound::encode_variation_request_json(*batch.request, false);
  if (!request_text) return VariationsFailure(AcceptanceError(request_text.error()));
  if (auto written =
          acceptance::write_new_artifact_file(folder, kVariationsRequestFile, *request_text);
      !written) {
    return VariationsFailure(std::move(written.error()));
  }
  // The digest is taken from the file and not from the text in memory, because replay hashes the
  // file as it finds it.
  auto stored_request = acceptance::read_artifact(folder, kVariationsRequestFile);
  if (!stored_request) return VariationsFailure(std::move(stored_request.error()));

  std::vector<json::Value> candidates;
  std::vector<std::string> candidate_digests;
  for (std::size_t i = 0; i < batch.candidates.size(); ++i) {
    auto candidate = variations_write_candidate(folder, i, batch.candidates[i], rate);
    if (!candidate) return VariationsFailure(std::move(candidate.error()));
    // The entry was built just above with this key, so the lookup cannot come back empty. The
    // digest is copied out before the entry is moved into the list.
    candidate_digests.emplace_back(candidate->find("patch_sha256")->as_string());
    candidates.push_back(std::move(*candidate));
  }

  const std::string chosen = "variation-candidate:" + std::to_string(kVariationsExportedCandidate);
  // Selects the candidate first, since neither the export nor the apply below names one.
  if (auto clicked = variations_driven(ui::acceptance_click_widget_center(app.ui, chosen));
      !clicked) {
    return VariationsFailure(std::move(clicked.error()));
  }
  const std::filesystem::path exported = folder / std::string(kVariationsExportedFile);
  // A returned text means the export was refused. No text means it was accepted, and it may still
  // be pending.
  if (auto refused = export_candidate_preview(state, exported)) {
    return variations_failure(std::move(*refused));
  }
  const acceptance::AcceptanceDeadline deadline =
      acceptance::acceptance_deadline(kVariationsExportLimit);
  // The pending state is tested before the deadline, so an export that ends during the last sleep
  // passes even if the limit has just gone by.
  while (preview_export_pending(state)) {
    if (deadline.passed()) {
      return variations_failure(kVariationsExportTimedOutText);
    }
    // An empty frame lets the app make progress without any user action; the short sleep keeps the
    // loop from spinning.
    acceptance_run_frame_with_input(app, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (seams.after_export) seams.after_export(state, exported);
  {
    auto exported_bytes = acceptance::read_artifact(folder, kVariationsExportedFile);
    if (!exported_bytes) return VariationsFailure(std::move(exported_bytes.error()));
    // The export must equal the WAV written earlier for the same candidate, header included, which
    // shows that the window's export and the direct render agree.
    auto rendered =
        acceptance::read_artifact(folder, variations_stem(kVariationsExportedCandidate) + ".wav");
    if (!rendered) return VariationsFailure(std::move(rendered.error()));
    if (*exported_bytes != *rendered) return variations_failure(kVariationsExportDiffersText);
  }
  {
    auto design = variations_design(state);
    if (!design) return VariationsFailure(std::move(design.error()));
    // Exporting a preview must not alter the open design. Unlike the check after generation, this
    // one does not look at the undo history.
    if (design->text != *baseline || !design->saved) {
      return variations_failure(kVariationsPreviewChangedText);
    }
  }

  if (seams.before_apply) seams.before_apply(state);
  if (auto clicked =
          variations_driven(ui::acceptance_click_widget_center(app.ui, "variation-apply"));
      !clicked) {
    return VariationsFailure(std::move(clicked.error()));
  }
  // Digest of the stored patch file. It is used twice, after the apply and again after the redo.
  const std::string& applied_digest = candidate_digests[kVariationsExportedCandidate];
  {
    auto applied = variations_patch_text(state.sound->current);
    if (!applied) return VariationsFailure(std::move(applied.error()));
    if (acceptance::sha256_hex(*applied) != applied_digest) {
      return variations_failure(kVariationsApplyDiffersText);
    }
  }
  // Saving here moves the saved mark to the applied design. That is why undo must then report
  // unsaved and redo must report saved again.
  if (auto saved =
          save_sound_document_to_path(state, folder / std::string(kVariationsSelectedFile));
      !saved) {
    return variations_failure(engine::fmt_preset_file_error(saved.error()));
  }
  // The window is closed and frames are run, so the menu clicks that follow act on a screen drawn
  // without it.
  state.shell->windows.variations_open = false;
  acceptance_settle_frames(app);

  if (auto undone = variations_click_menu(app, "menu-edit", "undo"); !undone) {
    return VariationsFailure(std::move(undone.error()));
  }
  {
    auto design = variations_design(state);
    if (!design) return VariationsFailure(std::move(design.error()));
    // One undo has to bring back the baseline and leave the history empty. Had the apply made two
    // entries, one would remain and this would fail.
    if (design->text != *baseline || design->saved || !design->history_empty) {
      return variations_failure(kVariationsUndoText);
    }
  }
  if (auto redone = variations_click_menu(app, "menu-edit", "redo"); !redone) {
    return VariationsFailure(std::move(redone.error()));
  }
  {
    auto design = variations_design(state);
    if (!design) return VariationsFailure(std::move(design.error()));
    // Redo must restore the saved document itself and not just an equal text, so identity and
    // digest are both tested.
    if (!design->saved || acceptance::sha256_hex(design->text) != applied_digest) {
      return variations_failure(kVariationsRedoText);
    }
  }

  // The true values are written as constants because a run that failed one of those checks has
  // already returned.
  json::Value record = RecordBuilder()
                           .boolean("actual_widgets", true)
                           .text("baseline_sha256", acceptance::sha256_hex(*baseline))
                           .set("candidates", json::Value::array(candidates))
                           .text("factory", fixture)
                           .unsigned_integer("node_controls", plan->node_controls)
                           .boolean("physical_device", false)
                           .unsigned_integer("pid", static_cast<std::uint64_t>(::getpid()))
                           .boolean("preview_preserved_design", true)
                           .text("quality", quality_text)
                           .unsigned_integer("rate", rate)
                           .text("request_sha256", acceptance::sha256_hex(*stored_request))
                           .unsigned_integer("seed", kVariationsSeed)
                           .boolean("single_undo_savepoint", true)
                           .set("target_catalog", json::Value::array(plan->catalog))
                           .set("widget_ids", json::Value::array(widget_ids))
                           .build();
  // Written last, so a run that stopped earlier leaves a folder without this record and replay
  // ends at its first read.
  if (auto written = acceptance::write_json_artifact(folder, kVariationsCreateFile, record);
      !written) {
    return VariationsFailure(std::move(written.error()));
  }
  return record;
}

// Takes everything from the folder. Cheap digest checks come before the generation and rendering
// they guard, so a changed baseline or request is reported as such and not as a candidate that
// differs.
tl::expected<json::Value, AcceptanceError> acceptance_variations_replay(
    const std::filesystem::path& folder) {
  auto created = acceptance::read_json_artifact(folder / std::string(kVariationsCreateFile));
  if (!created) return VariationsFailure(std::move(created.error()));
  const json::Value* record = &*created;
  // A record that is no object fails the first digest comparison below.
  auto recorded_rate = variations_check_record(*record);
  if (!recorded_rate) return VariationsFailure(std::move(recorded_rate.error()));

  auto baseline_bytes = acceptance::read_artifact(folder, kVariationsBaselineFile);
  if (!baseline_bytes) return VariationsFailure(std::move(baseline_bytes.error()));
  // Decodes the same bytes that were read above, so the file is not opened a second time.
  auto baseline = engine::read_patch_bytes(*baseline_bytes);
  if (!baseline) return variations_failure(engine::fmt_preset_file_error(baseline.error()));
  // The text is that of the compiled patch, as the create recorded it.
  auto baseline_program = synth::compile_patch(*baseline);
  if (!baseline_program) {
    return variations_failure(synth::fmt_patch_document_error(baseline_program.error()));
  }
  auto baseline_text = synth::encode_patch_json(sound::program_patch(**baseline_program));
  if (!baseline_text) {
    return variations_failure(synth::fmt_patch_document_error(baseline_text.error()));
  }
  // The digest covers the re-encoded text and not the file's bytes, since create recorded the text
  // of the open document.
  if (!variations_digest_matches(record, "baseline_sha256", *baseline_text)) {
    return variations_failure(kVariationsBaselineHashText);
  }

  auto request_bytes = acceptance::read_artifact(folder, kVariationsRequestFile);
  if (!request_bytes) return VariationsFailure(std::move(request_bytes.error()));
  // Here the digest covers the file's bytes, and it is tested before they are decoded.
  if (!variations_digest_matches(record, "request_sha256", *request_bytes)) {
    return variations_failure(kVariationsRecipeHashText);
  }
  auto request = sound::decode_variation_request_json(*request_bytes);
  if (!request) return VariationsFailure(AcceptanceError(request.error()));
  // Copied now because the request is moved into the batch generation further down, while the rate
  // is still needed for each render.
  const std::uint32_t rate = request->sample_rate;
  // A record without a rate is accepted. When there is one it must equal the request's: 44100
  // recorded against 48000 in the request is refused.
  if (*recorded_rate && **recorded_rate != rate) {
    return VariationsFailure(acceptance::recorded_field_error(
        "rate", "differs from the stored request's rate " + std::to_string(rate)));
  }

  // A session with the same history limits as the create run, opened from the decoded baseline and
  // with no app around it.
  auto session = sound::admit_patch_with_default_reservations(
      *baseline, sound::kSessionHistoryEntries, sound::kSessionHistoryBytes);
  if (!session) return variations_failure(sound::fmt_authoring_error(session.error()));
  // The transaction supplies the sound to vary and the stored request supplies the seed and
  // targets, so the batch should repeat the recorded one exactly.
  auto batch = sound::generate_variation_candidate_batch(
      sound::begin_sound_edit_transaction(*session, kVariationsFreshLabel),
      std::make_shared<const sound::VariationRequest>(std::move(*request)));
  if (!batch) return variations_failure(sound::fmt_variation_error(batch.error()));

  // The listed candidates must be exactly the regenerated ones: neither an
  // extra entry nor a missing one passes unchecked.
  const json::Value* listed =
      record->type() == json::Value::Type::Object ? record->find("candidates") : nullptr;
  // The length test also makes the indexing in the loop below valid, since entries and candidates
  // are read at the same position.
  if (listed == nullptr || listed->type() != json::Value::Type::Array ||
      listed->items().size() != batch->candidates.size()) {
    return variations_failure(kVariationsFreshGenerationText);
  }

  std::uint64_t frames = 0;
  for (std::size_t i = 0; i < batch->candidates.size(); ++i) {
    const sound::VariationCandidate& candidate = batch->candidates[i];
    const json::Value* entry = &listed->items()[i];
    const std::string stem = variations_stem(i);
    // The three files are read before any comparison, so a missing file gives a read error and not
    // a mismatch.
    auto patch_file = acceptance::read_artifact(folder, stem + ".kzpatch");
    if (!patch_file) return VariationsFailure(std::move(patch_file.error()));
    auto pcm_file = acceptance::read_artifact(folder, stem + ".f32le");
    if (!pcm_file) return VariationsFailure(std::move(pcm_file.error()));
    auto project_file = acceptance::read_artifact(folder, stem + ".kzproj");
    if (!project_file) return VariationsFailure(std::move(project_file.error()));

    auto fresh_text = variations_patch_text(candidate.document);
    if (!fresh_text) return VariationsFailure(std::move(fresh_text.error()));
    // Two separate facts: the file is the one that was recorded, and the fresh candidate encodes
    // to that same file. Without the first, a record with a wrong digest would pass.
    if (!variations_digest_matches(entry, "patch_sha256", *patch_file) ||
        *fresh_text != *patch_file) {
      return variations_failure(kVariationsFreshGenerationText);
    }
    // Both files must match their recorded digests before either is used as a reference below.
    if (!variations_digest_matches(entry, "pcm_sha256", *pcm_file) ||
        !variations_digest_matches(entry, "project_sha256", *project_file)) {
      return variations_failure(kVariationsCaptureHashText);
    }

    // The file was read as text while the decoder takes unsigned bytes, so it is copied value by
    // value.
    const std::vector<std::uint8_t> stored(project_file->begin(), project_file->end());
    auto decoded = synth::decode_performance_project(stored);
    if (!decoded) return variations_failure(synth::fmt_performance_project_error(decoded.error()));
    // The stored project alone has to reproduce the PCM, without help from the patch or the
    // request.
    auto replayed = engine::replay_preview_pcm(*decoded);
    if (!replayed) return variations_failure(std::move(replayed.error().text));
    if (acceptance::f32le_bytes(replayed->samples) != *pcm_file) {
      return variations_failure(kVariationsProjectPcmText);
    }

    // The second route renders the freshly generated candidate instead of the stored project.
    // Agreement of both routes with the same PCM file ties the recipe, the project and the sound
    // together.
    auto fresh = engine::preview_fixture_patch(candidate.document.patch(), rate);
    if (!fresh) return VariationsFailure(AcceptanceError(fresh.error()));
    auto fresh_project = synth::encode_performance_project(fresh->project);
    if (!fresh_project) {
      return variations_failure(synth::fmt_performance_project_error(fresh_project.error()));
    }
    // The project bytes are compared as well, because two different projects could still render
    // the same samples.
    if (acceptance::f32le_bytes(fresh->pcm.samples) != *pcm_file ||
        variations_bytes_text(*fresh_project) != *project_file) {
      return variations_failure(kVariationsFreshCandidateText);
    }
    // Adds up over the batch: three candidates of 48000 frames each give 144000.
    frames += acceptance::frames_of(replayed->samples);
  }

  auto selected = acceptance::read_artifact(folder, kVariationsSelectedFile);
  if (!selected) return VariationsFailure(std::move(selected.error()));
  auto exported =
      acceptance::read_artifact(folder, variations_stem(kVariationsExportedCandidate) + ".kzpatch");
  if (!exported) return VariationsFailure(std::move(exported.error()));
  // The file saved by the app after the apply must have the same bytes as the candidate's own
  // patch file, so the two ways of writing a patch have to stay identical.
  if (*selected != *exported) return variations_failure(kVariationsSelectedText);

  // Factory, quality and rate are copied from the create record as they stand, so a rate missing
  // there is null here even though the request had one.
  json::Value replay = RecordBuilder()
                           .boolean("exact_fresh_pcm", true)
                           .boolean("exact_portable_pcm", true)
                           .boolean("exact_project_bytes", true)
                           .boolean("exact_recipe_candidates", true)
                           .set("factory", variations_copied(*created, "factory"))
                           .unsigned_integer("frames", frames)
                           .boolean("physical_device", false)
                           .unsigned_integer("pid", static_cast<std::uint64_t>(::getpid()))
                           .set("quality", variations_copied(*created, "quality"))
                           .set("rate", variations_copied(*created, "rate"))
                           .build();
  // Reached only when each comparison above has passed, so this record stands for a complete
  // replay.
  if (auto written = acceptance::write_json_artifact(folder, kVariationsReplayFile, replay);
      !written) {
    return VariationsFailure(std::move(written.error()));
  }
  return replay;
}

}  // namespace veltrane::app
