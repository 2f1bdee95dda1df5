/*
 * Authors sounds for the source and tuning fixtures by working the headless application: generated
 * input files are imported as background jobs, adjusted through named widgets, and the resulting
 * patch is read back and compared. A fixture name selects one branch, and the branches share the
 * application state behind the harness handle. An edit counts as done when the sound's revision
 * has moved, so a step reads the revision first, then acts, then waits. Failures travel up as
 * error values, and a finished branch ends with the design being saved. Tuning fixtures are
 * afterwards cut down to a bare oscillator in memory.
 */
#include "app/acceptance/areas/sources.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string>
#include <thread>
#include <utility>

#include "app/acceptance/acceptance_deadline.hpp"
#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/acceptance/sources_signal.hpp"
#include "app/program_state/action_dispatch.hpp"
#include "app/program_state/authoring.hpp"
#include "app/program_state/frame_seams.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/program_state/sound_save.hpp"
#include "app/program_state/sources/source_import_actions.hpp"
#include "app/views/sources/sources_window.hpp"
#include "app/views/tuning/tuning_window.hpp"
#include "core/pcm/float_wav.hpp"
#include "core/sound/edit/asset_edit.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/tuning/scale_text.hpp"
#include "engine/files/preset_file_error.hpp"
#include "engine/files/source_import.hpp"
#include "engine/text_form/error_text.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {
namespace {

using acceptance::AcceptanceError;
using Failure = tl::unexpected<AcceptanceError>;
using SourceOutcome = tl::expected<void, AcceptanceError>;

// Compared with the first 16 characters of the status line, so whatever the job appends after
// these words does not matter.
constexpr std::string_view kSourceValidatedPrefix = "Design validated";
constexpr std::string_view kInputsFolder = "inputs";
constexpr std::uint32_t kWavetableFileRate = 96000;
// Two periods of 256 frames, so the import yields two wavetable frames and the later edit of frame
// 1, point 255 has a target.
constexpr std::size_t kWavetableFileFrames = 512;
constexpr std::size_t kWavetablePeriod = 256;
constexpr std::uint32_t kSampleFileRate = acceptance::kSourcesTestSignalRate;
constexpr std::size_t kSampleFileFrames = 4096;

AcceptanceError source_error(std::string text) { return AcceptanceError(std::move(text)); }

// Exact single-precision equality; NaN is never equal.
bool same_f32(float a, float b) { return a == b; }

// Returns a patch by value, so a caller holds a snapshot that does not follow later edits and must
// ask again after one. The current document has to hold a patch, because the result of patch() is
// dereferenced directly.
synth::Patch sources_patch(const AppState& state) {
  return sound::program_patch(*state.sound->current.patch());
}

SourceOutcome source_passed(ui::DriverResult result) {
  if (!result) return Failure(source_error(std::move(result.error())));
  return {};
}

// Clicks in the order given and stops at the first failure; earlier clicks stay in effect. The
// order matters because a menu has to be open before the entry inside it can be clicked.
SourceOutcome click_all(HeadlessApp& app, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (auto clicked = source_passed(ui::acceptance_click_widget_center(app.ui, name)); !clicked) {
      return clicked;
    }
  }
  return {};
}

// Writes `frames` (interleaved stereo) as a float WAV into a name nothing
// holds yet.
SourceOutcome write_input_wav(const std::filesystem::path& path, std::vector<float> frames,
                              std::uint32_t rate) {
  auto claimed = acceptance::create_new_file(path);
  if (!claimed) return Failure(std::move(claimed.error()));
  // The claim is closed before the WAV writer opens the same path by itself. Creating the file
  // first is what makes an already taken name an error instead of an overwrite.
  if (auto closed = claimed->close(); !closed) return Failure(std::move(closed.error()));
  pcm::PcmBuffer buffer;
  buffer.layout = pcm::Stereo{};
  buffer.samples = std::move(frames);
  buffer.sample_rate = rate;
  if (auto written = pcm::write_float_wav(path, buffer); !written) {
    return Failure(AcceptanceError(engine::error_value(written.error())));
  }
  return {};
}

SourceOutcome write_input_text(const std::filesystem::path& folder, std::string_view name,
                               std::string_view text) {
  if (auto written = acceptance::write_new_artifact_file(folder, name, text); !written) {
    return Failure(std::move(written.error()));
  }
  return {};
}

// Null when the shell has no workspace. Callers test the pointer before setting a selection
// through it.
SourcesWindowState* sources_window(AppState& state) {
  return state.shell->seams.workspace ? state.shell->seams.workspace->sources_window_state()
                                      : nullptr;
}

TuningWindowState* tuning_window(AppState& state) {
  return state.shell->seams.workspace ? state.shell->seams.workspace->tuning_window_state()
                                      : nullptr;
}

// Success means that the job was started, not that the sound has changed. The job call hands back
// a text when it refuses, and that text becomes the error. Callers follow up with
// wait_for_source_job, using a revision they read before this call.
SourceOutcome start_import(HeadlessApp& app, const std::filesystem::path& path,
                           engine::SourceImportRequest request) {
  if (auto refused = start_source_import_job(*app.state, path, std::move(request))) {
    return Failure(source_error(std::move(*refused)));
  }
  return {};
}

// Turns a reservation counter into the identity that the next import will request. The limit is
// tested on the 64-bit value before the cast narrows it, and a counter equal to the limit is
// already refused. The counter itself is not advanced here.
tl::expected<std::uint32_t, AcceptanceError> next_identity(std::uint64_t counter,
                                                           std::string_view exhausted) {
  if (counter >= sound::kIdentityLimit) return Failure(source_error(std::string(exhausted)));
  return static_cast<std::uint32_t>(counter);
}

// Types into a field, presses Enter and waits for the design edit it made.
SourceOutcome enter_and_wait(HeadlessApp& app, std::string_view name, std::string_view text) {
  // Read before typing, because an edit that is applied at once has already moved the revision
  // when the Enter call returns. A later reading would equal the final revision and the wait would
  // report a failure.
  const std::uint64_t before = app.state->sound->revision;
  if (auto typed = source_passed(ui::acceptance_click_type_and_enter(app.ui, name, text)); !typed) {
    return typed;
  }
  return wait_for_source_job(app, before);
}

// For fields that choose what to edit without editing the design, such as the spectrum frame and
// partial numbers. Going through enter_and_wait would fail for them, since wait_for_source_job
// rejects an unchanged revision.
SourceOutcome enter_only(HeadlessApp& app, std::string_view name, std::string_view text) {
  return source_passed(ui::acceptance_click_type_and_enter(app.ui, name, text));
}

// Selects the module in the graph and picks the bank from its menu.
SourceOutcome choose_bank(HeadlessApp& app, synth::NodeId node, std::string_view label,
                          std::uint32_t bank) {
  if (auto opened = source_passed(acceptance_open_graph_and_click_node(app, node)); !opened) {
    return opened;
  }
  // Lets the selected module's controls appear before a click looks for its bank menu.
  acceptance_settle_frames(app);
  const std::uint64_t before = app.state->sound->revision;
  // Widget names are assembled from the label and the bank number: label "Sample" with bank 7
  // gives "bank-menu:Sample" and then "bank-choice:Sample:7". The label must therefore match the
  // text used by the module's view.
  const std::string menu = "bank-menu:" + std::string(label);
  const std::string choice = "bank-choice:" + std::string(label) + ":" + std::to_string(bank);
  if (auto clicked = click_all(app, {menu, choice}); !clicked) return clicked;
  return wait_for_source_job(app, before);
}

// Applies a batch of one edit straight to the state instead of through a widget, and takes the
// outcome from the return value, so no wait follows. Callers first point their modules at the
// imported bank and remove the old one afterwards, so that the modules are not left referring to a
// bank that is gone.
SourceOutcome remove_old_source(HeadlessApp& app, sound::SourceAssetEdit edit) {
  const std::vector<sound::DesignEdit> batch{
      sound::DesignEdit{sound::DesignEdit::SourceAsset{std::move(edit)}}};
  auto applied = apply_labelled_sound_edits(*app.state, "Remove old source", batch);
  if (!applied) return Failure(source_error(std::move(applied.error())));
  return {};
}

// Clearing the flag takes effect in the interface when frames are run. Settling here keeps the
// closed window from standing in the way of the next click, for instance on a graph node.
void close_sources(HeadlessApp& app) {
  app.state->views.sources_open = false;
  acceptance_settle_frames(app);
}

void close_tuning(HeadlessApp& app) {
  app.state->views.tuning_open = false;
  acceptance_settle_frames(app);
}

// Imports a stereo wavetable, checks the conversion point by point, edits one point through the
// widget, moves the wavetable modules to the new bank and then removes bank 1. The conversion
// check has to come before the widget edit, which changes the data being compared.
SourceOutcome wave_branch(HeadlessApp& app, const std::filesystem::path& inputs) {
  AppState& state = *app.state;
  const std::vector<float> frames = periodic_wavetable_frames();
  const std::filesystem::path file = inputs / "periodic-frames.wav";
  if (auto written = write_input_wav(file, frames, kWavetableFileRate); !written) return written;
  auto bank =
      next_identity(state.sound->reservations.maximum_wavetable, "wavetable identities exhausted");
  if (!bank) return Failure(bank.error());
  // A period of 256 cuts the 512 file frames into two wavetable frames, and Mix reduces the two
  // channels to one.
  const engine::SourceImportRequest request{engine::SourceImportRequest::Wavetable{
      false, *bank, kWavetablePeriod, sound::WavetableChannel::Mix}};
  const std::uint64_t before = state.sound->revision;
  if (auto started = start_import(app, file, request); !started) return started;
  if (auto waited = wait_for_source_job(app, before); !waited) return waited;

  {
    const synth::Patch patch = sources_patch(state);
    bool same = !patch.wavetables.empty();
    if (same) {
      std::vector<float> points;
      for (const std::vector<float>& frame : patch.wavetables.back().frames) {
        points.insert(points.end(), frame.begin(), frame.end());
      }
      // The size is settled before any indexing: with exactly 512 points the last step reads
      // frames[1022] and frames[1023], the end of the interleaved input.
      same = points.size() == kWavetableFileFrames;
      for (std::size_t i = 0; same && i < points.size(); ++i) {
        // Mix has to equal the mean of left and right in binary32. Point 64, for example, reads
        // frames[128], about 0.4, and frames[129], about 0.245, and must hold about 0.3225. The
        // comparison is exact, so a different order of rounding in the importer can fail it.
        same = same_f32(points[i], (frames[2 * i] + frames[2 * i + 1]) * 0.5f);
      }
    }
    if (!same)
      return Failure(source_error("wavetable conversion changed authored periodic frames"));
  }

  if (auto clicked = click_all(app, {"menu-design", "sources-open", "source-tab:Wavetables"});
      !clicked) {
    return clicked;
  }
  SourcesWindowState* window = sources_window(state);
  if (window == nullptr) return Failure(source_error("wavetable point widget did not apply"));
  // The selection is written into the window state directly, and the settled frames then let the
  // point field show it. Frame 1, point 255 is the last point of the last frame, number 511 when
  // the two frames are laid end to end, so an index that stops one short would miss it.
  window->selected_wavetable = *bank;
  window->selected_frame = 1;
  window->selected_point = 255;
  acceptance_settle_frames(app);
  if (auto entered = enter_and_wait(app, "wavetable-point", "-0.25"); !entered) return entered;
  {
    const synth::Patch patch = sources_patch(state);
    // Sizes are tested before the element is read, so a missing frame or point gives the error
    // below and not an access out of range. The value -0.25 is exact in binary32, which makes
    // strict equality fair.
    const bool applied = !patch.wavetables.empty() && patch.wavetables.back().frames.size() > 1 &&
                         patch.wavetables.back().frames[1].size() > 255 &&
                         same_f32(patch.wavetables.back().frames[1][255], -0.25f);
    if (!applied) return Failure(source_error("wavetable point widget did not apply"));
  }
  close_sources(app);

  // Module ids are collected before any bank is chosen, because choosing a bank edits the design.
  // The loop ranges over a member of a returned temporary, and that binding keeps the whole patch
  // alive until the loop ends.
  std::vector<synth::NodeId> modules;
  for (const synth::NodeSpec& node : sources_patch(state).nodes) {
    if (node.kind.tag() == synth::NodeKindTag::Wavetable) modules.push_back(node.id);
  }
  for (synth::NodeId node : modules) {
    if (auto chosen = choose_bank(app, node, "Wavetable", *bank); !chosen) return chosen;
  }
  return remove_old_source(app,
                           sound::SourceAssetEdit{sound::SourceAssetEdit::RemoveWavetableBank{1}});
}

// Serves both the sample and the grain fixture. Imports a stereo file, requires its samples to
// come back bit for bit, changes the root frequency through the widget, points module 1 at the new
// bank and removes bank 1.
SourceOutcome sample_branch(HeadlessApp& app, const std::filesystem::path& inputs) {
  AppState& state = *app.state;
  const std::vector<float> frames = stereo_sample_frames();
  const std::filesystem::path file = inputs / "stereo.wav";
  if (auto written = write_input_wav(file, frames, kSampleFileRate); !written) return written;
  auto bank =
      next_identity(state.sound->reservations.maximum_sample, "sample identities exhausted");
  if (!bank) return Failure(bank.error());
  engine::SourceImportRequest::Sample sample;
  sample.bank = *bank;
  sample.root_frequency = 440.0f;
  sample.reduction = synth::SampleReduction::BalancedF64;
  const engine::SourceImportRequest request{sample};
  const std::uint64_t before = state.sound->revision;
  if (auto started = start_import(app, file, request); !started) return started;
  if (auto waited = wait_for_source_job(app, before); !waited) return waited;

  // Looks the bank up by identity, so its position in the list is irrelevant. The pointer refers
  // into the patch passed in: the patch must be a named local that outlives it, since passing a
  // temporary would leave the pointer dangling.
  const auto find_bank = [&](const synth::Patch& patch) -> const synth::SampleSpec* {
    for (const synth::SampleSpec& spec : patch.samples) {
      if (spec.id == *bank) return &spec;
    }
    return nullptr;
  };
  {
    const synth::Patch patch = sources_patch(state);
    const synth::SampleSpec* spec = find_bank(patch);
    if (spec == nullptr) return Failure(source_error("sample import missing"));
    bool same = spec->pcm.size() == frames.size() && spec->sample_rate == kSampleFileRate &&
                spec->channels == 2;
    for (std::size_t i = 0; same && i < frames.size(); ++i) {
      // Comparing bit patterns is stricter than comparing values: +0 and -0 are equal as floats
      // but differ here. A NaN in the input fails as well, even if its bits survived.
      same =
          std::bit_cast<std::uint32_t>(spec->pcm[i]) == std::bit_cast<std::uint32_t>(frames[i]) &&
          !std::isnan(frames[i]);
    }
    if (!same) return Failure(source_error("decoded sample changed source PCM or metadata"));
  }

  if (auto clicked = click_all(app, {"menu-design", "sources-open"}); !clicked) return clicked;
  SourcesWindowState* window = sources_window(state);
  if (window == nullptr) return Failure(source_error("sample root widget did not apply"));
  window->selected_sample = *bank;
  acceptance_settle_frames(app);
  // 432.125 differs from the 440 given at import and is exact in binary32, so the check below can
  // tell an applied edit from an untouched root and needs no tolerance.
  if (auto entered = enter_and_wait(app, "sample-root-hz", "432.125"); !entered) return entered;
  {
    const synth::Patch patch = sources_patch(state);
    const synth::SampleSpec* spec = find_bank(patch);
    if (spec == nullptr || !same_f32(spec->root_frequency, 432.125f)) {
      return Failure(source_error("sample root widget did not apply"));
    }
  }
  close_sources(app);
  // The module is addressed by the fixed id 1, not searched for by kind, so the starting patches
  // of both fixtures must keep their sample-playing module under that id.
  if (auto chosen = choose_bank(app, 1, "Sample", *bank); !chosen) return chosen;
  return remove_old_source(app,
                           sound::SourceAssetEdit{sound::SourceAssetEdit::RemoveSampleBank{1}});
}

// Imports spectral frames from JSON and, unlike the wavetable and sample branches, switches the
// module and removes the old bank before it opens the window. The widget edits then enlarge the
// bank and write its very last partial, which is read back at the end.
SourceOutcome spectrum_branch(HeadlessApp& app, const std::filesystem::path& inputs) {
  AppState& state = *app.state;
  if (auto written = write_input_text(inputs, "spectral-frames.json", spectral_frames_json());
      !written) {
    return written;
  }
  auto bank =
      next_identity(state.sound->reservations.maximum_spectrum, "spectrum identities exhausted");
  if (!bank) return Failure(bank.error());
  const engine::SourceImportRequest request{engine::SourceImportRequest::Spectrum{false, *bank}};
  const std::uint64_t before = state.sound->revision;
  if (auto started = start_import(app, inputs / "spectral-frames.json", request); !started) {
    return started;
  }
  if (auto waited = wait_for_source_job(app, before); !waited) return waited;

  // The first spectral morph module in node order is taken and the search stops there. A patch
  // without one cannot go on, and the branch ends with an error.
  std::optional<synth::NodeId> morph;
  for (const synth::NodeSpec& node : sources_patch(state).nodes) {
    if (node.kind.tag() == synth::NodeKindTag::SpectralMorph) {
      morph = node.id;
      break;
    }
  }
  if (!morph) return Failure(source_error("last spectral frame/partial widgets did not apply"));
  if (auto chosen = choose_bank(app, *morph, "Spectrum", *bank); !chosen) return chosen;
  if (auto removed = remove_old_source(
          app, sound::SourceAssetEdit{sound::SourceAssetEdit::RemoveSpectralBank{1}});
      !removed) {
    return removed;
  }

  if (auto clicked = click_all(app, {"menu-design", "sources-open", "source-tab:Spectra"});
      !clicked) {
    return clicked;
  }
  SourcesWindowState* window = sources_window(state);
  if (window == nullptr) {
    return Failure(source_error("last spectral frame/partial widgets did not apply"));
  }
  window->selected_spectrum = *bank;
  acceptance_settle_frames(app);
  // The file supplies 2 frames of 8 partials. Both counts are raised to 64 first, because index 63
  // does not exist until then.
  if (auto entered = enter_and_wait(app, "spectrum-partial-count", "64"); !entered) return entered;
  if (auto entered = enter_and_wait(app, "spectrum-frame-count", "64"); !entered) return entered;
  // Frame and partial numbers count from zero, so 63 and 63 name the last of 64 by 64. They are
  // entered before level and phase, which apply to the partial selected at that moment.
  if (auto entered = enter_only(app, "spectrum-frame", "63"); !entered) return entered;
  if (auto entered = enter_only(app, "spectrum-partial", "63"); !entered) return entered;
  if (auto entered = enter_and_wait(app, "spectrum-level", "-0.003125"); !entered) return entered;
  if (auto entered = enter_and_wait(app, "spectrum-phase", "0.375"); !entered) return entered;
  {
    const synth::Patch patch = sources_patch(state);
    // Both dimensions must reach index 63 before [63][63] is read. The level -0.003125 has no
    // exact binary32 form, so the field's text must round to the same float as the literal; 0.375
    // is exact.
    bool applied = !patch.spectra.empty() && patch.spectra.back().frames.size() > 63 &&
                   patch.spectra.back().frames[63].size() > 63;
    if (applied) {
      const synth::SpectralPartial& last = patch.spectra.back().frames[63][63];
      applied = same_f32(last.level, -0.003125f) && same_f32(last.phase, 0.375f);
    }
    if (!applied) return Failure(source_error("last spectral frame/partial widgets did not apply"));
  }
  close_sources(app);
  return {};
}

// Writes a scale and a keyboard mapping as Scala text, imports the pair and requires the tuning to
// equal the values the text was made from. This exercises writer and reader together: a detail
// lost on either side shows up as a difference.
SourceOutcome scala_branch(HeadlessApp& app, const std::filesystem::path& inputs) {
  AppState& state = *app.state;
  const synth::Scale scale = tritave_scale();
  const synth::KeyboardMapping mapping = reference_keyboard_mapping();
  auto scale_text = synth::write_scala_scale(scale);
  if (!scale_text) return Failure(source_error(scale_text.error()));
  auto mapping_text = synth::write_scala_keyboard_map(mapping);
  if (!mapping_text) return Failure(source_error(mapping_text.error()));
  if (auto written = write_input_text(inputs, "19-tritave.scl", *scale_text); !written) {
    return written;
  }
  if (auto written = write_input_text(inputs, "reference.kbm", *mapping_text); !written) {
    return written;
  }
  // The request carries the path of the mapping, while the scale file is the path given to the
  // import itself. Both files must be written before the job starts.
  const engine::SourceImportRequest request{
      engine::SourceImportRequest::ScalaScaleWithMapping{inputs / "reference.kbm"}};
  const std::uint64_t before = state.sound->revision;
  if (auto started = start_import(app, inputs / "19-tritave.scl", request); !started) {
    return started;
  }
  if (auto waited = wait_for_source_job(app, before); !waited) return waited;
  synth::TuningSpec expected;
  expected.payload = synth::TuningSpec::Scale{scale, mapping};
  // Compared before the fine tuning is typed, so that edit has no part in the result. The fine
  // value is not read back; its proof is the moved revision.
  if (!tunings_equal(sources_patch(state).tuning, expected)) {
    return Failure(source_error("Scala pair import changed intervals/mapping"));
  }
  if (auto clicked = click_all(app, {"menu-design", "tuning-open"}); !clicked) return clicked;
  if (auto entered = enter_and_wait(app, "tuning-fine", "17.125"); !entered) return entered;
  close_tuning(app);
  return {};
}

// Needs no input file. The click on "tuning-absolute" is itself a design edit, so the revision is
// read before the clicks and a wait follows them, ahead of any work on single keys.
SourceOutcome absolute_branch(HeadlessApp& app) {
  AppState& state = *app.state;
  const std::uint64_t before = state.sound->revision;
  if (auto clicked = click_all(app, {"menu-design", "tuning-open", "tuning-absolute"}); !clicked) {
    return clicked;
  }
  if (auto waited = wait_for_source_job(app, before); !waited) return waited;
  TuningWindowState* window = tuning_window(state);
  if (window == nullptr) return Failure(source_error("widget unavailable: tuning-key-hz"));
  // Key 60 is selected in the window state and frames are settled, so the frequency field refers
  // to that key when the text is typed.
  window->selected_key = 60;
  acceptance_settle_frames(app);
  if (auto entered = enter_and_wait(app, "tuning-key-hz", "432.123456789"); !entered) {
    return entered;
  }
  if (auto entered = enter_and_wait(app, "tuning-fine", "-23.875"); !entered) return entered;
  close_tuning(app);
  return {};
}

// The current graph reduced to one oscillator into the output; tuning,
// voicing, sources and names stay.
synth::Patch tuning_probe(synth::Patch patch) {
  synth::NodeSpec oscillator;
  oscillator.id = 1;
  oscillator.kind.payload = synth::NodeKind::Oscillator{};
  synth::NodeSpec output;
  output.id = 2;
  output.kind.payload = synth::NodeKind::Output{};
  // Works on the by-value parameter, so the caller's patch is untouched. Replacing the whole node
  // list makes the old cables and modulations refer to modules that are gone, which is why both
  // are replaced or cleared below.
  patch.nodes = {oscillator, output};
  synth::Cable cable;
  cable.from = synth::Endpoint{1, 0};
  cable.to = synth::Endpoint{2, 0};
  // Scale 1 and offset 0 pass the oscillator's signal to the output unchanged.
  cable.scale = synth::MappingValue::binary32(1.0f);
  cable.offset = synth::MappingValue::binary32(0.0f);
  patch.cables = {cable};
  patch.modulations.clear();
  // Macro routes into the modules the probe removed would leave the patch
  // invalid; the macros themselves stay.
  for (synth::MacroSpec& macro : patch.macros) {
    // A true result erases the route. A route to module 9 goes because no such node remains. A
    // route to module 1 stays only if the oscillator has that parameter in the catalogue: id 1 may
    // have belonged to another kind of module before, so a matching id is not enough.
    std::erase_if(macro.routes, [&](const synth::MacroRoute& route) {
      for (const synth::NodeSpec& node : patch.nodes) {
        if (node.id == route.target.node) {
          return !synth::parameter_catalog_index(node.kind, route.target.parameter);
        }
      }
      return true;
    });
  }
  patch.output = 2;
  return patch;
}

// Builds the factory patches in number order and returns the first whose name fits. With `prefix`
// set, the name has to begin with the text; rfind with position 0 tests the start alone and does
// not search further along.
tl::expected<synth::Patch, AcceptanceError> factory_patch_named(std::string_view name,
                                                                bool prefix) {
  for (std::uint32_t number = 0; number < sound::kFactorySoundCount; ++number) {
    synth::Patch patch = sound::build_factory_patch(number);
    const bool matches = prefix ? patch.name.rfind(name, 0) == 0 : patch.name == name;
    if (matches) return patch;
  }
  return Failure(source_error("unknown factory or fixture: " + std::string(name)));
}

}  // namespace

// These names must stay in step with sources_fixture_patch and with the branches of
// drive_sources_fixture: a new fixture needs an entry in all three.
bool is_sources_fixture(std::string_view fixture) noexcept {
  for (std::string_view name : {"source-wave", "source-grain", "source-scala", "source-sample",
                                "source-spectrum", "source-absolute"}) {
    if (fixture == name) return true;
  }
  return false;
}

tl::expected<synth::Patch, AcceptanceError> sources_fixture_patch(std::string_view fixture) {
  if (fixture == "source-wave") return factory_patch_named("Modular spectrum pad", false);
  if (fixture == "source-grain") return factory_patch_named("Modular stereo grain cloud", false);
  if (fixture == "source-sample") return factory_patch_named("Modular stereo sample loop", false);
  // Matched as a prefix, trailing space included, because the factory name continues after it. The
  // other names are compared whole.
  if (fixture == "source-spectrum") return factory_patch_named("Modular spectral morph ", true);
  if (fixture == "source-scala" || fixture == "source-absolute") {
    return factory_patch_named("Modular warm poly", false);
  }
  return Failure(source_error("unknown factory or fixture: " + std::string(fixture)));
}

std::vector<float> periodic_wavetable_frames() {
  std::vector<float> frames;
  frames.reserve(2 * kWavetableFileFrames);
  for (std::size_t i = 0; i < kWavetableFileFrames; ++i) {
    // The modulo gives the second period the same arguments as the first, so frame 256 repeats
    // frame 0 exactly instead of drifting by the rounding of a larger angle. At i = 64, x is a
    // quarter turn: the left value is 0.5 - 0.1 = 0.4 and the right about 0.245. Unequal channels
    // let the mix check notice a dropped or doubled channel.
    const double x = (static_cast<double>(i % kWavetablePeriod) * (2.0 * std::numbers::pi)) *
                     (1.0 / static_cast<double>(kWavetablePeriod));
    frames.push_back(static_cast<float>(0.5 * std::sin(x) + 0.1 * std::sin(x * 3.0)));
    frames.push_back(static_cast<float>(0.25 * std::sin(x + 0.2)));
  }
  return frames;
}

std::vector<float> stereo_sample_frames() {
  return acceptance::sources_test_signal_frames(0, kSampleFileFrames);
}

std::string spectral_frames_json() {
  std::vector<json::Value> frames;
  for (int frame = 0; frame < 2; ++frame) {
    std::vector<json::Value> partials;
    for (int k = 0; k < 8; ++k) {
      // Ratio, level and phase are worked out in binary32 and widened when written. With frame 1
      // and k = 3 the partial has ratio 4, level 0.025 and phase 0.125; in frame 0 all phases are
      // 0.
      const float ratio = static_cast<float>(k + 1);
      const float level = 0.1f / static_cast<float>(k + 1);
      const float phase = 0.125f * static_cast<float>(frame);
      partials.push_back(acceptance::RecordBuilder()
                             .binary64("level", level)
                             .binary64("phase", phase)
                             .binary64("ratio", ratio)
                             .build());
    }
    frames.push_back(json::Value::array(partials));
  }
  return acceptance::record_text(json::Value::array(frames), acceptance::RecordLayout::Pretty);
}

// Divides the interval 3/1, about 1902 cents, into 19 equal steps of roughly 100.1 cents. The
// result is close to a twelve-tone scale without being one, so a default tuning left in place
// would not compare equal.
synth::Scale tritave_scale() {
  synth::Interval tritave;
  tritave.payload = synth::Interval::Ratio{3, 1};
  auto scale = synth::build_equal_division_scale(19, tritave);
  // Nineteen divisions of 3/1 are within every limit of the builder.
  return scale ? std::move(*scale) : synth::Scale{};
}

// Covers keys 0 to 127 with middle and reference both at key 69. The formal octave is 12 although
// tritave_scale has 19 divisions, so the import has to carry the mapping's own number. The many
// decimals of the reference frequency reveal a text form that drops digits.
synth::KeyboardMapping reference_keyboard_mapping() {
  synth::KeyboardMapping mapping;
  mapping.first_key = 0;
  mapping.last_key = 127;
  mapping.middle_key = 69;
  mapping.reference_key = 69;
  mapping.reference_hz = 432.123456789;
  mapping.formal_octave = 12;
  return mapping;
}

// Compares the payloads and nothing else in the tuning. The alternatives must match first, which
// makes the std::get calls on `b` valid. What remains after equal temperament and scales is read
// as key frequencies; std::get throws on another alternative, so a new payload kind needs a branch
// of its own.
bool tunings_equal(const synth::TuningSpec& a, const synth::TuningSpec& b) {
  if (a.payload.index() != b.payload.index()) return false;
  if (a.is_equal_temperament()) return true;
  if (const auto* left = std::get_if<synth::TuningSpec::Scale>(&a.payload)) {
    const auto& right = std::get<synth::TuningSpec::Scale>(b.payload);
    const synth::KeyboardMapping& m = left->mapping;
    const synth::KeyboardMapping& n = right.mapping;
    // The reference frequency by IEEE equality, so NaN never matches; the
    // optional entries compare mapped degrees only with mapped ones.
    return left->scale == right.scale && m.first_key == n.first_key &&
           m.middle_key == n.middle_key && m.last_key == n.last_key &&
           m.reference_key == n.reference_key && m.formal_octave == n.formal_octave &&
           m.reference_hz == n.reference_hz && m.degrees == n.degrees;
  }
  const auto& left = std::get<synth::TuningSpec::KeyFrequencies>(a.payload);
  const auto& right = std::get<synth::TuningSpec::KeyFrequencies>(b.payload);
  return left.name == right.name && left.reference_key == right.reference_key &&
         left.frequencies_hz == right.frequencies_hz;
}

tl::expected<void, AcceptanceError> wait_for_source_job(HeadlessApp& app,
                                                        std::uint64_t revision_before) {
  constexpr auto kLimit = std::chrono::seconds(30);
  const acceptance::AcceptanceDeadline deadline = acceptance::acceptance_deadline(kLimit);
  AppState& state = *app.state;
  // Skipped entirely when the edit was applied at once and no job exists. Otherwise this loop has
  // to poll, since it is what collects the job's result; the short sleep leaves the processor to
  // the worker between polls. The 30 seconds cover the whole wait, not a single poll.
  while (state.authoring_job) {
    if (deadline.passed()) {
      return Failure(source_error(std::string(kSourceTimedOutText)));
    }
    poll_authoring_job_result(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A view into the state's own text, so it is used before the frames are settled below, where the
  // message could be replaced.
  const std::string_view status = state.status_message;
  // Edits the sources and tuning windows apply at once say "Design
  // updated"; the background job's own text begins "Design validated". The
  // status of an earlier step stays when this one edited nothing: the moved
  // revision is what proves the edit.
  const bool validated =
      status.substr(0, kSourceValidatedPrefix.size()) == kSourceValidatedPrefix ||
      status == kDesignUpdatedText;
  // Both conditions are needed. With a revision of 7 before and after, a status of "Design
  // updated" still fails, because nothing was edited in this step. The error carries the status
  // line as it stands.
  if (!validated || state.sound->revision == revision_before) {
    return Failure(source_error(state.status_message));
  }
  acceptance_settle_frames(app);
  return {};
}

tl::expected<void, AcceptanceError> drive_sources_fixture(HeadlessApp& app,
                                                          const std::filesystem::path& folder,
                                                          std::string_view fixture) {
  const std::filesystem::path inputs = folder / std::string(kInputsFolder);
  // Made before the branch is chosen, so the folder also exists for the absolute tuning fixture,
  // which puts nothing in it.
  if (auto made = acceptance::create_fixture_folder(inputs); !made) return made;
  acceptance_settle_frames(app);

  SourceOutcome branch;
  if (fixture == "source-wave") {
    branch = wave_branch(app, inputs);
  } else if (fixture == "source-sample" || fixture == "source-grain") {
    branch = sample_branch(app, inputs);
  } else if (fixture == "source-spectrum") {
    branch = spectrum_branch(app, inputs);
  } else if (fixture == "source-scala") {
    branch = scala_branch(app, inputs);
  } else if (fixture == "source-absolute") {
    branch = absolute_branch(app);
  } else {
    // Any other name ends here as a success, with no import and no saved document.
    return {};
  }
  // A failed branch returns before the save, leaving its input files but no authored document.
  if (!branch) return branch;

  AppState& state = *app.state;
  state.document_kind = SoundDocumentKind::Patch;
  // Saved before the probe replaces the graph: the file keeps the complete authored design, while
  // the sound in memory goes on as the probe.
  if (auto saved = save_sound_document_to_path(state, folder / "source-authored.kzpatch"); !saved) {
    return Failure(source_error(engine::fmt_preset_file_error(saved.error())));
  }
  // Reducing the graph to one oscillator leaves pitch as the thing to be heard, with the tuning
  // just authored still in the patch.
  if (fixture == "source-scala" || fixture == "source-absolute") {
    if (auto applied = acceptance_apply_labelled_edit(*state.sound, "Pure tuning probe",
                                                      tuning_probe(sources_patch(state)));
        !applied) {
      return Failure(AcceptanceError(engine::error_value(applied.error())));
    }
  }
  return {};
}

}  // namespace veltrane::app
