/*
 * Drives the application headlessly through its signal-watching panel on a fixture patch, checks
 * the observations against values worked out here, and stores the performance with its digests.
 * acceptance_signals_create runs a fixed list of steps over one shared SignalsRun; each step
 * starts from the widgets, voices and frame position the earlier ones left, so their order
 * matters. It then compares observed, reference and replayed PCM, and writes its artifacts once
 * they agree. acceptance_signals_replay begins from that folder alone, checking digests, then
 * replayed PCM and re-encoded project bytes, before it leaves its own record. Failures travel as
 * AcceptanceError values, and the first one ends the run.
 */
#include "app/acceptance/areas/signals/signals_area.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/views/workspace/sound_editor_view.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/presets/preset_edits.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/files/performance_file.hpp"
#include "engine/files/project_wav_render.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/text_form/command_text.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {

namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using SignalsFailure = tl::unexpected<AcceptanceError>;
using SignalsKind = synth::ParameterKind;

constexpr std::string_view kSignalsProjectFile = "performance.kzproj";
constexpr std::string_view kSignalsWavFile = "performance.wav";
constexpr std::string_view kSignalsPcmFile = "performance.f32le";
constexpr std::string_view kSignalsReferenceFile = "reference.f32le";
constexpr std::string_view kSignalsPacketsFile = "packets.json";
constexpr std::string_view kSignalsCreateFile = "create.json";
constexpr std::string_view kSignalsReplayedWavFile = "replayed.wav";
constexpr std::string_view kSignalsReplayFile = "replay.json";

// Nodes 9 and 10 are appended by signals_fixture_patch, while 1 has to be the id of the preset's
// first node: the fixture sets Fine through patch.nodes.front(), but the macro route and the
// widget names address it by this id.
constexpr synth::NodeId kFineModule = 1;
constexpr synth::NodeId kLfoModule = 9;
constexpr synth::NodeId kPerformanceModule = 10;
// Both Fine values are exact in binary32, which the bit comparisons rely on. The second must agree
// with the text "31.5" that close_and_edit types into the widget.
constexpr float kFixtureFine = 17.25f;
constexpr float kEditedFine = 31.5f;
constexpr float kNoteVelocity = 0.8f;
// Checked together with kInaudibleVoiceText, so both the number and the wording of the observation
// status are pinned.
constexpr std::uint8_t kProbeErrorStatus = 11;
constexpr std::string_view kInaudibleVoiceText = "selected voice is not audible";
constexpr std::string_view kReplacementLabel = "Observation graph replacement";
constexpr std::string_view kTimestampText = "source block end before voice gain/decimation/effects";

// The match is exact and case-sensitive. Other text gives nullopt, which acceptance_signals_create
// turns into a failure before it opens the harness.
std::optional<std::uint8_t> signals_quality_of(std::string_view text) {
  if (text == "X1") return 0;
  if (text == "X2") return 1;
  if (text == "X4") return 2;
  return std::nullopt;
}

// Undoes signals_quality_of for 0, 1 and 2; a larger value also reads as "X4".
std::string_view signals_quality_text(std::uint8_t quality) {
  switch (quality) {
    case 0:
      return "X1";
    case 1:
      return "X2";
    default:
      return "X4";
  }
}

// The note goes to track 0. The caller picks the id, and that id is what later tells two voices of
// the same pitch apart.
synth::EngineCommand signals_note_on(std::uint64_t id, std::uint8_t pitch) {
  synth::NoteStart start;
  start.id = id;
  start.pitch = pitch;
  start.detune_cents = 0.0f;
  start.velocity = kNoteVelocity;
  return synth::engine_command::Note{
      0, synth::NoteCommand{synth::IdentifiedNoteEvent{synth::IdentifiedNoteEvent::On{start}}}};
}

AcceptanceError signals_failure(std::string_view text) {
  return AcceptanceError(std::string(text));
}

// The run's steps: each failure is the text the run ends with.
struct SignalsRun {
  // Borrowed from acceptance_signals_create, which must not use the run again once it has moved
  // the harness into finish_observation_harness.
  ObservationHarness& harness;
  std::uint32_t rate;
  std::uint8_t quality;

  HeadlessApp& app() { return harness.app; }
  AppState& state() { return *harness.app.state; }

  tl::expected<void, AcceptanceError> render(std::uint64_t frames) {
    auto rendered = render_observation_harness(harness, frames);
    if (!rendered) return SignalsFailure(AcceptanceError(std::move(rendered.error())));
    return {};
  }
  // Every step that reads newest() first renders and then settles, in that order.
  void settle() { acceptance_settle_frames(harness.app); }
  tl::expected<void, AcceptanceError> click(std::string_view name) {
    auto clicked = ui::acceptance_click_widget_center(harness.app.ui, name);
    if (!clicked) return SignalsFailure(AcceptanceError(std::move(clicked.error())));
    return {};
  }
  // Stops at the first click that fails; the clicks before it stay in effect.
  tl::expected<void, AcceptanceError> clicks(std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
      if (auto clicked = click(name); !clicked) return clicked;
    }
    return {};
  }
  tl::expected<void, AcceptanceError> open_graph_node(synth::NodeId node) {
    auto clicked = acceptance_open_graph_and_click_node(harness.app, node);
    if (!clicked) return SignalsFailure(AcceptanceError(std::move(clicked.error())));
    return {};
  }
  tl::expected<void, AcceptanceError> type_and_enter(std::string_view name, std::string_view text) {
    auto typed = ui::acceptance_click_type_and_enter(harness.app.ui, name, text);
    if (!typed) return SignalsFailure(AcceptanceError(std::move(typed.error())));
    return {};
  }
  tl::expected<void, AcceptanceError> submit(std::span<const synth::EngineCommand> commands) {
    auto submitted = submit_fixture_commands(harness, commands);
    if (!submitted) return SignalsFailure(AcceptanceError(std::move(submitted.error())));
    return {};
  }
  // Returned by value, so a step can hold on to a packet while it goes on rendering.
  std::optional<engine::ObservedPacket> newest() const {
    return harness_observation(harness).newest;
  }
};

// The newest packet's answer, or its error text when it carries one; none
// when there is no packet (`missing`).
tl::expected<synth::ProbeAnswer<double>, AcceptanceError> signals_sampled(
    const std::optional<engine::ObservedPacket>& newest, std::string_view missing) {
  if (!newest) return SignalsFailure(signals_failure(missing));
  if (const auto* error = std::get_if<synth::ObservationError>(&newest->packet.body)) {
    return SignalsFailure(AcceptanceError(synth::observation_error_text(*error)));
  }
  // Reached only after the error alternative is ruled out, because std::get throws when the
  // variant holds another type.
  return std::get<synth::ProbeAnswer<double>>(newest->packet.body);
}

// Looks at what the packet's selection asked for, not at what was measured. Callers test this
// before they trust values[tap] or details[tap]. The index is not range-checked; the steps pass 0
// and 1.
bool signals_tap_is_empty(const engine::ObservedPacket& packet, std::size_t tap) {
  return std::holds_alternative<synth::ProbeTarget::None>(
      packet.packet.selection.probe.targets[tap].target);
}

// Widening a float to double is exact, so equal double bits mean equal float bits. Comparing bits
// also tells 0.0 from -0.0, and the width test refuses a number that has the right value but was
// observed as binary64.
bool signals_is_binary32(const synth::ProbeNumber& number, float value) {
  return number.width == synth::ProbeWidth::Binary32 &&
         std::bit_cast<std::uint64_t>(number.value) ==
             std::bit_cast<std::uint64_t>(static_cast<double>(value));
}

// Encodes the whole current patch as JSON text, so two calls can be compared as strings. An edit
// to anything the encoding carries shows up, not just one to the watched parameter.
tl::expected<std::string, AcceptanceError> signals_authoring_fingerprint(const AppState& state) {
  const synth::Patch patch = sound::program_patch(*state.sound->current.patch());
  auto encoded = synth::encode_patch_json(patch);
  if (!encoded) {
    return SignalsFailure(AcceptanceError(synth::fmt_patch_document_error(encoded.error())));
  }
  return std::move(*encoded);
}

// Goes round X1, X2, X4 and back to X1. For 0 to 2 the result differs from the input, so the edit
// in check_signals_replacement really changes the patch.
synth::RenderQuality signals_next_quality(std::uint8_t quality) {
  switch (quality) {
    case 0:
      return synth::RenderQuality::X2;
    case 1:
      return synth::RenderQuality::X4;
    default:
      return synth::RenderQuality::X1;
  }
}

// Needs the notes of two earlier steps: pitch 60 on track 0 from first_parameter_sample, and 67
// and 72 submitted by performance_module. Track 0 is visited last because the same-pitch note that
// follows is also sent to track 0 and has to be seen there.
tl::expected<void, AcceptanceError> check_signals_tracks_and_slot(SignalsRun& run) {
  struct TrackPitch {
    std::uint8_t track;
    double pitch;
  };
  for (const TrackPitch& expected :
       {TrackPitch{1, 67.0}, TrackPitch{2, 72.0}, TrackPitch{0, 60.0}}) {
    if (auto clicked = run.click(fmt::format("signals-track:{}", expected.track)); !clicked) {
      return clicked;
    }
    if (auto rendered = run.render(511); !rendered) return rendered;
    run.settle();
    const std::optional<engine::ObservedPacket> newest = run.newest();
    auto answer = signals_sampled(newest, "No selected track packet");
    if (!answer) return SignalsFailure(std::move(answer.error()));
    // The selection is checked before values[1] is compared, so an empty tap fails here whatever
    // number its slot happens to hold. The pitch must match exactly, for instance 67.0 on track 1.
    if (newest->packet.track != expected.track || signals_tap_is_empty(*newest, 1) ||
        answer->values[1] != expected.pitch) {
      return SignalsFailure(signals_failure("MIDI/keyboard track observation identities differ"));
    }
  }

  // Note 1 also has pitch 60 and no step has released it, so the pitch cannot show which voice is
  // observed; only note id 2 can.
  const synth::EngineCommand same_pitch[] = {signals_note_on(2, 60)};
  if (auto submitted = run.submit(same_pitch); !submitted) return submitted;
  // At a rate of 48000 this is 480 + 511 = 991 frames.
  if (auto rendered = run.render(run.rate / 100 + 511); !rendered) return rendered;
  run.settle();
  constexpr std::string_view kLostIdentities = "Same-pitch voices lost independent identities";
  auto same = signals_sampled(run.newest(), kLostIdentities);
  if (!same) return SignalsFailure(std::move(same.error()));
  // Comparing with an engaged optional means that an answer without a note id fails too.
  if (same->note_id != std::optional<std::uint64_t>(2)) {
    return SignalsFailure(signals_failure(kLostIdentities));
  }

  // Slot 7 is selected by hand and has to report an inaudible voice. The status is examined
  // instead of newest(), since the question is whether the panel admits it has nothing to show or
  // goes on presenting an earlier voice.
  if (auto clicked = run.click("signals-slot"); !clicked) return clicked;
  if (auto typed = run.type_and_enter("signals-slot-number", "7"); !typed) return typed;
  if (auto rendered = run.render(511); !rendered) return rendered;
  run.settle();
  const engine::ObservationSnapshot observation = harness_observation(run.harness);
  if (observation.status.value != kProbeErrorStatus ||
      observation.status.text != kInaudibleVoiceText) {
    return SignalsFailure(signals_failure("Unavailable voice slot reused stale data"));
  }
  return {};
}

tl::expected<void, AcceptanceError> check_signals_replacement(SignalsRun& run) {
  // The previous step left slot 7 selected. Without this click the observation would still ask for
  // that slot, and note 3 could not be found as the newest voice.
  if (auto clicked = run.click("signals-newest"); !clicked) return clicked;
  sound::DesignEdit::Quality change;
  change.quality = signals_next_quality(run.quality);
  const sound::DesignEdit edits[] = {sound::DesignEdit{change}};
  auto edited = apply_labelled_sound_edits(run.state(), kReplacementLabel, edits);
  if (!edited) return SignalsFailure(AcceptanceError(std::move(edited.error())));
  // Note 3 is submitted only after the edit has passed through settle, a render of no frames and
  // settle again, because the check below demands that this note is reported from the replaced
  // graph.
  run.settle();
  if (auto rendered = run.render(0); !rendered) return rendered;
  run.settle();

  const synth::EngineCommand note[] = {signals_note_on(3, 69)};
  if (auto submitted = run.submit(note); !submitted) return submitted;
  if (auto rendered = run.render(1024); !rendered) return rendered;
  run.settle();
  const std::optional<engine::ObservedPacket> newest = run.newest();
  auto answer = signals_sampled(newest, "No replacement observation");
  if (!answer) return SignalsFailure(std::move(answer.error()));
  // All three must come from the new graph. A run at X2, for example, edits to X4 and must see
  // X4's number as the oversampling, together with generation 1 and note 3. A packet without a
  // generation fails as well.
  if (newest->packet.generation != std::optional<std::uint64_t>(1) ||
      answer->oversampling != static_cast<std::uint8_t>(change.quality) ||
      answer->note_id != std::optional<std::uint64_t>(3)) {
    return SignalsFailure(signals_failure("Replacement observation joined old generation"));
  }
  return {};
}

std::vector<std::uint8_t> signals_bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The view points into the vector and owns nothing, so the vector must outlive it.
std::string_view signals_text(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The name is taken as a new file first, so the run never writes over
// anything; the renderer then replaces that empty file in one step.
tl::expected<void, AcceptanceError> write_new_signals_wav(
    const std::filesystem::path& folder, std::string_view name,
    const synth::PerformanceProject& project) {
  const std::filesystem::path path = folder / std::filesystem::path(std::string(name));
  auto claimed = acceptance::create_new_file(path);
  if (!claimed) return SignalsFailure(std::move(claimed.error()));
  // The claim is closed before the renderer is given the path, so this function holds no handle on
  // the file while it is being replaced.
  if (auto closed = claimed->close(); !closed) return SignalsFailure(std::move(closed.error()));
  if (auto rendered = engine::render_project_to_float_wav_file(path, project); !rendered) {
    return SignalsFailure(AcceptanceError(std::move(rendered.error())));
  }
  return {};
}

// The project through the compiled-project writer, into a name taken new.
tl::expected<void, AcceptanceError> write_new_signals_project(
    const std::filesystem::path& folder, std::string_view name,
    const synth::PerformanceProject& project) {
  const std::filesystem::path path = folder / std::filesystem::path(std::string(name));
  auto claimed = acceptance::create_new_file(path);
  if (!claimed) return SignalsFailure(std::move(claimed.error()));
  if (auto closed = claimed->close(); !closed) return SignalsFailure(std::move(closed.error()));
  if (auto written = engine::write_compiled_project_file(path, project); !written) {
    return SignalsFailure(AcceptanceError(std::move(written.error())));
  }
  return {};
}

// Compares the authoring before and after the two clicks that set up the watch. It runs first,
// while the document is still the untouched fixture.
tl::expected<void, AcceptanceError> watch_does_not_edit(SignalsRun& run) {
  auto before = signals_authoring_fingerprint(run.state());
  if (!before) return SignalsFailure(std::move(before.error()));
  if (auto clicked = run.clicks({"parameter-actions:1:fine", "watch:1:fine"}); !clicked) {
    return clicked;
  }
  auto after = signals_authoring_fingerprint(run.state());
  if (!after) return SignalsFailure(std::move(after.error()));
  const engine::PlaybackSessionState session = run.state().client().snapshot_session_state();
  // Three things must hold: the harness now has a query, so the click did something; the patch
  // text is unchanged; and the editor's revision equals the one the engine session reports, so no
  // edit is on its way between them.
  if (!harness_observation_query(run.harness) || *after != *before ||
      run.state().sound->revision != session.document_revision) {
    return SignalsFailure(
        signals_failure("Watch changed authoring or missed its production intent"));
  }
  return {};
}

tl::expected<void, AcceptanceError> first_parameter_sample(SignalsRun& run) {
  const synth::EngineCommand note[] = {signals_note_on(1, 60)};
  if (auto submitted = run.submit(note); !submitted) return submitted;
  // Nothing has been rendered before this, so a single frame makes the newest packet frame 0, as
  // the check below requires.
  if (auto rendered = run.render(1); !rendered) return rendered;
  run.settle();
  const std::optional<engine::ObservedPacket> newest = run.newest();
  auto answer = signals_sampled(newest, "No first parameter sample");
  if (!answer) return SignalsFailure(std::move(answer.error()));
  if (signals_tap_is_empty(*newest, 0))
    return SignalsFailure(signals_failure("No parameter value"));
  const synth::ProbeTapDetail& detail = answer->details[0];
  // The macro stands at 0.5 and its route has a depth of 1000, which adds 500: 17.25 + 500 =
  // 517.25. Base must remain 17.25, while target and current value must both be 517.25 on the very
  // first frame, leaving no room for a ramp up from the base.
  constexpr float kEffective = kFixtureFine + 0.5f * 1000.0f;
  if (newest->packet.frame != 0 || !signals_is_binary32(detail.base, kFixtureFine) ||
      !signals_is_binary32(detail.target, kEffective) ||
      answer->values[0] != static_cast<double>(kEffective)) {
    return SignalsFailure(signals_failure("First source-frame parameter oracle differs"));
  }
  return {};
}

tl::expected<void, AcceptanceError> freeze_keeps_collecting(SignalsRun& run) {
  if (auto clicked = run.click("signals-freeze"); !clicked) return clicked;
  if (!run.state().signals.frozen)
    return SignalsFailure(signals_failure("Freeze did not capture display"));
  // A copy, because the check after the render needs the display as it was at the click, not
  // whatever the state holds by then.
  const LiveSignalsSnapshot frozen = *run.state().signals.frozen;
  if (auto rendered = run.render(run.rate / 100 + 1024); !rendered) return rendered;
  run.settle();
  const std::optional<engine::ObservedPacket> newest = run.newest();
  // Collection counts as running only if both packets exist and their frames differ. The display
  // must stay equal to the copy while the newest collected packet moves on, so both halves of
  // freezing are tested.
  const bool moved = newest && frozen.packet && newest->packet.frame != frozen.packet->source_frame;
  if (!run.state().signals.frozen || !signals_same_frozen(*run.state().signals.frozen, frozen) ||
      !moved) {
    return SignalsFailure(signals_failure("Freeze changed collection or failed to freeze display"));
  }
  return {};
}

// Clicks the freeze button a second time and closes the panel before it edits, so the edit happens
// with nothing being watched. This has to follow first_parameter_sample, which still expects Fine
// to be 17.25.
tl::expected<void, AcceptanceError> close_and_edit(SignalsRun& run) {
  if (auto clicked = run.clicks({"signals-freeze", "signals-close"}); !clicked) return clicked;
  if (auto typed = run.type_and_enter("parameter:1:fine", "31.5"); !typed) return typed;
  if (auto rendered = run.render(0); !rendered) return rendered;
  // Closing the panel must withdraw the query itself, not merely hide the display.
  if (harness_observation_record(run.harness).query) {
    return SignalsFailure(signals_failure("Closed panel left observation enabled"));
  }

  // The panel is reopened without a new watch click, so tap 0 must still be on Fine for the sample
  // below to be accepted.
  if (auto clicked = run.clicks({"menu-view", "signals-open"}); !clicked) return clicked;
  if (auto rendered = run.render(127); !rendered) return rendered;
  run.settle();
  const std::optional<engine::ObservedPacket> newest = run.newest();
  auto answer = signals_sampled(newest, "No edited parameter sample");
  if (!answer) return SignalsFailure(std::move(answer.error()));
  if (signals_tap_is_empty(*newest, 0))
    return SignalsFailure(signals_failure("No parameter value"));
  // Only the base is compared. The macro's 500 goes into the target and not into the base, which
  // should read exactly 31.5.
  if (!signals_is_binary32(answer->details[0].base, kEditedFine)) {
    return SignalsFailure(signals_failure("Actual parameter widget did not reach observed base"));
  }
  return {};
}

tl::expected<void, AcceptanceError> module_output(SignalsRun& run) {
  if (auto clicked = run.click("signals-close"); !clicked) return clicked;
  if (auto opened = run.open_graph_node(kLfoModule); !opened) return opened;
  if (auto clicked = run.clicks({"menu-view", "signals-open", "signals-outputs"}); !clicked) {
    return clicked;
  }
  if (auto rendered = run.render(1024); !rendered) return rendered;
  run.settle();
  const std::optional<engine::ObservedPacket> newest = run.newest();
  auto answer = signals_sampled(newest, "No module output");
  if (!answer) return SignalsFailure(std::move(answer.error()));
  // Output 0 of the LFO node has to be in tap 0, whose value is compared next.
  const synth::ProbeTarget expected{synth::ProbeTarget::NodeOutput{kLfoModule, 0}};
  if (newest->packet.selection.probe.targets[0] != expected) {
    return SignalsFailure(signals_failure("Output widget selected a different port"));
  }
  // The oracle counts phase steps from frame 0, which fits note 1 because it was submitted before
  // the first frame was rendered. It also uses the run's starting quality, so this step has to
  // come before check_signals_replacement changes it.
  const float oracle = signals_lfo_oracle(run.rate, run.quality, newest->packet.frame);
  if (std::bit_cast<std::uint32_t>(oracle) !=
      std::bit_cast<std::uint32_t>(static_cast<float>(answer->values[0]))) {
    return SignalsFailure(signals_failure("Independent LFO graph-sub-sample oracle differs"));
  }
  return {};
}

tl::expected<void, AcceptanceError> performance_module(SignalsRun& run) {
  if (auto clicked = run.click("signals-close"); !clicked) return clicked;
  if (auto opened = run.open_graph_node(kPerformanceModule); !opened) return opened;
  if (auto clicked = run.clicks({"menu-view", "signals-open"}); !clicked) return clicked;
  // These are raw note-on messages with pitches 0x43 = 67 and 0x48 = 72, and channel nibbles 1 and
  // 14. The next step expects them on tracks 1 and 2. Nothing is rendered here, so they first
  // sound in that step's render.
  const synth::EngineCommand midi[] = {engine::midi_bytes_to_engine_command(0x91, 0x43, 0x64),
                                       engine::midi_bytes_to_engine_command(0x9E, 0x48, 0x5A)};
  return run.submit(midi);
}

// An empty span counts as silent, so a run that captured nothing fails too. Negative zero is also
// silence, while a NaN is not.
bool signals_all_silent(std::span<const float> samples) {
  return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

json::Value signals_number_bits(const synth::ProbeNumber& number) {
  if (number.width == synth::ProbeWidth::Absent) return json::Value::null();
  return json::Value::unsigned_integer(
      std::bit_cast<std::uint32_t>(static_cast<float>(number.value)));
}

}  // namespace

// What a frozen display shows, compared field by field.
bool signals_same_frozen(const LiveSignalsSnapshot& a, const LiveSignalsSnapshot& b) {
  if (a.status != b.status || a.error_text != b.error_text || a.session != b.session ||
      a.history != b.history || a.packet.has_value() != b.packet.has_value()) {
    return false;
  }
  // Presence was found equal above, so one missing packet means both are missing and there is
  // nothing more to compare.
  if (!a.packet) return true;
  const SignalsPacket& x = *a.packet;
  const SignalsPacket& y = *b.packet;
  if (x.source_frame != y.source_frame || x.generation != y.generation || x.slot != y.slot ||
      x.note != y.note || x.identity != y.identity || x.activation != y.activation ||
      x.releasing != y.releasing) {
    return false;
  }
  for (std::size_t i = 0; i < x.taps.size(); ++i) {
    if (x.taps[i].has_value() != y.taps[i].has_value()) return false;
    if (x.taps[i] && x.taps[i]->value.has_value() != y.taps[i]->value.has_value()) return false;
    // Bits are compared instead of numbers, so a NaN equals the same NaN and 0.0 differs from
    // -0.0. For a tap, only its presence and its value take part.
    if (x.taps[i] && x.taps[i]->value &&
        std::bit_cast<std::uint64_t>(*x.taps[i]->value) !=
            std::bit_cast<std::uint64_t>(*y.taps[i]->value)) {
      return false;
    }
  }
  return true;
}

synth::Patch signals_fixture_patch(std::uint8_t quality) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  // Clamped to 2 so that the cast cannot leave the X1, X2, X4 range.
  patch.quality = static_cast<synth::RenderQuality>(std::min<std::uint8_t>(quality, 2));
  // The rate of 2.0 is repeated as the numerator in signals_lfo_oracle; change both together or
  // the bit comparison fails.
  patch.nodes.push_back(synth::presets::preset_node(
      kLfoModule, synth::NodeKind{synth::NodeKind::Lfo{synth::LfoShape::Sine}},
      {{synth::presets::key(SignalsKind::Rate), 2.0f}}));
  patch.nodes.push_back(synth::presets::preset_node(
      kPerformanceModule, synth::NodeKind{synth::NodeKind::Performance{}}));
  // The two nodes above were appended, so front() is still the preset's own first node.
  synth::presets::set_values(patch.nodes.front(),
                             {{synth::presets::key(SignalsKind::Fine), kFixtureFine}});
  // Assigned, not appended, so no macro of the preset remains to add its own offset. This one
  // contributes 0.5 * 1000 = 500 to Fine.
  patch.macros = {synth::presets::preset_macro(
      "Fine offset", 1, 0.5f,
      {synth::presets::preset_route(kFineModule, synth::presets::key(SignalsKind::Fine),
                                    1000.0f)})};
  return patch;
}

// Recomputes the LFO without the engine by stepping a float phase one sub-sample at a time. The
// steps must stay sequential: each addition rounds, and a closed form such as inc * steps would
// round differently and break the bit comparison. The work grows with the frame number.
float signals_lfo_oracle(std::uint32_t rate, std::uint8_t quality, std::uint64_t frame) {
  const std::uint64_t k = quality == 0 ? 1 : (quality == 1 ? 2 : 4);
  const auto r = static_cast<float>(std::uint64_t{rate} * k);
  // At 48000 and X2, r is 96000 and each step adds 2 / 96000 of a cycle. The floor of 8000 limits
  // the increment to 2 / 8000 = 0.00025, the same value the infinite case uses.
  const float inc = std::isinf(r) ? 0.00025f : 2.0f / std::max(r, 8000.0f);
  float phase = 0.0f;
  float prev = 0.0f;
  // Runs to the last sub-sample of the frame. Frame 0 at X4 takes 4 steps and ends with prev at
  // three increments; at X1 it takes one step and prev is 0.
  const std::uint64_t steps = k * (frame + 1);
  for (std::uint64_t i = 0; i < steps; ++i) {
    prev = phase;
    const float next = phase + inc;
    // Keeps the phase at or above 0 and below 1. One subtraction is enough because an increment is
    // at most 0.00025.
    phase = next < 1.0f ? next : next - 1.0f;
  }
  // Uses the phase from before the last increment, so the very first sub-sample gives sin(0) = 0.
  return std::sin(prev * 6.2831855f);
}

// Gives one of two shapes: an error text with a null snapshot, or a null error with a full
// snapshot. Readers can therefore rely on both keys being present. An absent generation is written
// as 0.
tl::expected<json::Value, std::string> collected_packet_to_json(const CollectedPacket& collected,
                                                                bool with_releasing) {
  const synth::ObservationPacket& packet = collected.packet;
  RecordBuilder record;
  record.unsigned_integer("frame", collected.frame)
      .unsigned_integer("generation", packet.generation.value_or(0))
      .unsigned_integer("rate", collected.rate)
      .text("selection", engine::text_form(packet.selection.probe))
      .unsigned_integer("token", collected.token)
      .unsigned_integer("track", packet.track);
  if (const auto* error = std::get_if<synth::ObservationError>(&packet.body)) {
    record.text("error", synth::observation_error_text(*error));
    record.set("snapshot", json::Value::null());
    return record.build();
  }
  const auto& answer = std::get<synth::ProbeAnswer<double>>(packet.body);
  record.set("error", json::Value::null());
  std::vector<json::Value> values;
  for (std::size_t i = 0; i < synth::kProbeTargets; ++i) {
    if (std::holds_alternative<synth::ProbeTarget::None>(
            packet.selection.probe.targets[i].target)) {
      // Null holds the place of an empty tap, so an index in the array remains the tap number.
      values.push_back(json::Value::null());
      continue;
    }
    const synth::ProbeTapDetail& detail = answer.details[i];
    // The record stores 32-bit patterns, and a binary64 number would lose digits on the way. The
    // packet is refused instead of being rounded.
    if (detail.base.width == synth::ProbeWidth::Binary64 ||
        detail.target.width == synth::ProbeWidth::Binary64) {
      return tl::unexpected(std::string(kWideSignalValueText));
    }
    values.push_back(
        RecordBuilder()
            .set("base_bits", signals_number_bits(detail.base))
            .unsigned_integer("current_bits",
                              std::bit_cast<std::uint32_t>(static_cast<float>(answer.values[i])))
            .set("target_bits", signals_number_bits(detail.target))
            .build());
  }
  RecordBuilder snapshot;
  snapshot.unsigned_integer("activation", answer.activation)
      .set("note_id",
           answer.note_id ? json::Value::unsigned_integer(*answer.note_id) : json::Value::null())
      .unsigned_integer("pitch", answer.note)
      .text("quality", signals_quality_text(answer.oversampling))
      .unsigned_integer("slot", static_cast<std::uint8_t>(answer.voice))
      .set("value", json::Value::array(values));
  // The key is left out entirely when the flag is off, not written as false.
  if (with_releasing) snapshot.boolean("releasing", answer.releasing);
  record.set("snapshot", snapshot.build());
  return record.build();
}

// All or nothing: the first packet that cannot be written ends the conversion with its error text.
// An empty span gives an empty array.
tl::expected<json::Value, std::string> collected_packets_to_json(
    std::span<const CollectedPacket> packets, bool with_releasing) {
  std::vector<json::Value> entries;
  for (const CollectedPacket& packet : packets) {
    auto entry = collected_packet_to_json(packet, with_releasing);
    if (!entry) return entry;
    entries.push_back(std::move(*entry));
  }
  return json::Value::array(entries);
}

// The form acceptance_signals_create writes to the packets file, with the releasing flag included.
tl::expected<json::Value, std::string> collected_packets_to_json(
    std::span<const CollectedPacket> packets) {
  return collected_packets_to_json(packets, true);
}

tl::expected<json::Value, AcceptanceError> acceptance_signals_create(
    const std::filesystem::path& folder, std::uint32_t rate, std::string_view quality_text) {
  const std::optional<std::uint8_t> quality = signals_quality_of(quality_text);
  if (!quality) return SignalsFailure(signals_failure(kSignalsInvalidQualityText));

  auto opened = open_observation_harness(rate, signals_fixture_patch(*quality));
  if (!opened) return SignalsFailure(AcceptanceError(std::move(opened.error())));
  ObservationHarness& harness = *opened;
  SignalsRun run{harness, rate, *quality};
  // Set before the first settle, so the clicks that follow have to find their widgets at this
  // screen size.
  harness.app.ui.screen = ui::Vec2{1000.0f, 650.0f};
  run.settle();

  if (auto opened_graph = run.open_graph_node(kFineModule); !opened_graph) {
    return SignalsFailure(std::move(opened_graph.error()));
  }
  // The filter is written straight into the view state, then settled, so that the Fine row can be
  // clicked by name in the first step.
  run.state().sound_editor->view.inspector.filter_text = "fine";
  run.settle();

  using Step = tl::expected<void, AcceptanceError> (*)(SignalsRun&);
  // The order carries meaning. The first sample needs frame 0 and the unedited Fine, the MIDI
  // notes must be submitted before the tracks are checked, and the quality change comes last
  // because the LFO oracle depends on the original quality.
  for (const Step step :
       {Step{watch_does_not_edit}, Step{first_parameter_sample}, Step{freeze_keeps_collecting},
        Step{close_and_edit}, Step{module_output}, Step{performance_module},
        Step{check_signals_tracks_and_slot}, Step{check_signals_replacement}}) {
    if (auto done = step(run); !done) return SignalsFailure(std::move(done.error()));
  }

  if (auto clicked = run.click("signals-close"); !clicked) return SignalsFailure(clicked.error());
  // Sound is cut on the three tracks the run played on, and the tail is rendered before the
  // harness is finished. At 48000 that tail is 2400 + 32 = 2432 frames.
  std::vector<synth::EngineCommand> release;
  for (std::uint8_t track = 0; track < 3; ++track) {
    release.push_back(
        synth::engine_command::Note{track, synth::NoteCommand{synth::NoteCommand::AllSoundOff{}}});
  }
  if (auto submitted = run.submit(release); !submitted) return SignalsFailure(submitted.error());
  if (auto rendered = run.render(rate / 20 + 32); !rendered) {
    return SignalsFailure(rendered.error());
  }

  // The harness is moved away here, so neither harness nor run may be used below this line.
  auto finished = finish_observation_harness(std::move(*opened));
  if (!finished) return SignalsFailure(AcceptanceError(std::move(finished.error())));
  // Two silent streams would also be equal, and the comparison below would then prove nothing.
  if (signals_all_silent(finished->observed_pcm)) {
    return SignalsFailure(signals_failure("Signal fixture captured only silence"));
  }

  auto encoded = synth::encode_performance_project(finished->project);
  if (!encoded) {
    return SignalsFailure(AcceptanceError(synth::fmt_performance_project_error(encoded.error())));
  }
  // The replay uses the decoded copy, not the project in memory, so the PCM comparison also covers
  // what encoding and decoding keep.
  auto decoded = synth::decode_performance_project(*encoded);
  if (!decoded) {
    return SignalsFailure(AcceptanceError(synth::fmt_performance_project_error(decoded.error())));
  }
  auto replayed = engine::replay_preview_pcm(*decoded);
  if (!replayed) return SignalsFailure(AcceptanceError(std::move(replayed.error().text)));
  const std::string observed_bytes = acceptance::f32le_bytes(finished->observed_pcm);
  const std::string reference_bytes = acceptance::f32le_bytes(finished->reference_pcm);
  // Compared as stored bytes, which is stricter than comparing floats: 0.0 and -0.0 differ. The
  // same two strings are later written to disk, so the files hold exactly what was compared.
  if (observed_bytes != reference_bytes ||
      acceptance::f32le_bytes(replayed->samples) != observed_bytes) {
    return SignalsFailure(signals_failure("Observer/reference/persisted musical replay differ"));
  }
  auto packets = collected_packets_to_json(finished->packets);
  if (!packets) return SignalsFailure(AcceptanceError(std::move(packets.error())));

  // The folder is made only after the steps and comparisons have passed and the packets have been
  // converted, so a run that fails a check does not get as far as creating it.
  if (auto made = acceptance::create_fixture_folder(folder); !made) {
    return SignalsFailure(made.error());
  }
  if (auto written = write_new_signals_project(folder, kSignalsProjectFile, finished->project);
      !written) {
    return SignalsFailure(written.error());
  }
  if (auto wav = write_new_signals_wav(folder, kSignalsWavFile, finished->project); !wav) {
    return SignalsFailure(wav.error());
  }
  auto pcm_digest = acceptance::write_new_artifact_file(folder, kSignalsPcmFile, observed_bytes);
  if (!pcm_digest) return SignalsFailure(std::move(pcm_digest.error()));
  auto reference_digest =
      acceptance::write_new_artifact_file(folder, kSignalsReferenceFile, reference_bytes);
  if (!reference_digest) return SignalsFailure(std::move(reference_digest.error()));
  auto packets_digest = acceptance::write_json_artifact(folder, kSignalsPacketsFile, *packets);
  if (!packets_digest) return SignalsFailure(std::move(packets_digest.error()));
  // The project writer returns no digest, so the file is read back and the bytes really on disk
  // are hashed. The WAV gets no digest in the record, and the replay does not read it.
  auto stored = acceptance::read_artifact(folder, kSignalsProjectFile);
  if (!stored) return SignalsFailure(std::move(stored.error()));

  const std::uint64_t commands =
      finished->project.take ? finished->project.take->commands().size() : 0;
  // The booleans are literals, not measurements. They may be written because this point is reached
  // only when the steps and comparisons above have succeeded.
  json::Value record =
      RecordBuilder()
          .boolean("actual_minimum_viewport_widgets", true)
          .unsigned_integer("commands", commands)
          .boolean("exact_persisted_replay", true)
          .boolean("exact_unobserved_reference_pcm", true)
          .unsigned_integer("frames", acceptance::frames_of(finished->observed_pcm))
          .boolean("freeze_preserves_collection", true)
          .unsigned_integer("graph_changes", 1)
          .boolean("independent_lfo_oracle", true)
          .unsigned_integer("packets", finished->packets.size())
          .text("packets_sha256", *packets_digest)
          .text("pcm_sha256", *pcm_digest)
          .boolean("physical_device", false)
          .text("project_sha256", acceptance::sha256_hex(*stored))
          .text("quality", quality_text)
          .unsigned_integer("rate", rate)
          .text("reference_sha256", *reference_digest)
          .text("timestamp", kTimestampText)
          .boolean("watch_does_not_edit", true)
          .build();
  // Written last, so a folder that has this record also has the artifacts whose digests it lists.
  if (auto written = acceptance::write_json_artifact(folder, kSignalsCreateFile, record);
      !written) {
    return SignalsFailure(std::move(written.error()));
  }
  return record;
}

tl::expected<json::Value, AcceptanceError> acceptance_signals_replay(
    const std::filesystem::path& folder) {
  auto created = acceptance::read_json_artifact(folder / std::string(kSignalsCreateFile));
  if (!created) return SignalsFailure(std::move(created.error()));
  auto project_bytes = acceptance::read_artifact(folder, kSignalsProjectFile);
  if (!project_bytes) return SignalsFailure(std::move(project_bytes.error()));
  auto pcm = acceptance::read_artifact(folder, kSignalsPcmFile);
  if (!pcm) return SignalsFailure(std::move(pcm.error()));
  auto reference = acceptance::read_artifact(folder, kSignalsReferenceFile);
  if (!reference) return SignalsFailure(std::move(reference.error()));
  auto packets = acceptance::read_artifact(folder, kSignalsPacketsFile);
  if (!packets) return SignalsFailure(std::move(packets.error()));

  // The reference is also compared with the PCM directly, since two matching digests only show
  // that each file is unchanged, not that the two are equal to each other.
  if (!acceptance::artifact_digest_matches(*created, "pcm_sha256", *pcm) ||
      !acceptance::artifact_digest_matches(*created, "reference_sha256", *reference) ||
      !acceptance::artifact_digest_matches(*created, "project_sha256", *project_bytes) ||
      !acceptance::artifact_digest_matches(*created, "packets_sha256", *packets) ||
      *reference != *pcm) {
    return SignalsFailure(signals_failure(kSignalEvidenceDiffersText));
  }

  const std::vector<std::uint8_t> stored_project = signals_bytes(*project_bytes);
  auto project = synth::decode_performance_project(stored_project);
  if (!project) {
    return SignalsFailure(AcceptanceError(synth::fmt_performance_project_error(project.error())));
  }
  auto replayed = engine::replay_preview_pcm(*project);
  if (!replayed) return SignalsFailure(AcceptanceError(std::move(replayed.error().text)));
  // Encoding the decoded project again must give back the stored bytes, which shows that decoding
  // dropped nothing the format holds.
  auto encoded = synth::encode_performance_project(*project);
  if (!encoded) {
    return SignalsFailure(AcceptanceError(synth::fmt_performance_project_error(encoded.error())));
  }
  if (acceptance::f32le_bytes(replayed->samples) != *pcm ||
      signals_text(*encoded) != *project_bytes) {
    return SignalsFailure(signals_failure(kSignalReplayDiffersText));
  }
  // The record is taken first: a folder already replayed fails here,
  // before anything is written; a later failure removes it again.
  const std::filesystem::path record_path = folder / std::string(kSignalsReplayFile);
  auto record_file = acceptance::create_new_file(record_path);
  if (!record_file) return SignalsFailure(std::move(record_file.error()));
  // Usable only once the record file is open. The file is closed before removal because some
  // platforms refuse to delete an open file, and the error_code overload keeps a failed removal
  // from throwing, so the caller still gets the original error.
  const auto abandon = [&](AcceptanceError error) {
    record_file->close();
    std::error_code ignored;
    std::filesystem::remove(record_path, ignored);
    return SignalsFailure(std::move(error));
  };
  // The replay's own WAV, for listening: a replay made again after its
  // record was removed renders it afresh.
  if (auto rendered = engine::render_project_to_float_wav_file(
          folder / std::string(kSignalsReplayedWavFile), *project);
      !rendered) {
    return abandon(AcceptanceError(std::move(rendered.error())));
  }
  json::Value record = RecordBuilder()
                           .boolean("exact_pcm", true)
                           .boolean("exact_project_bytes", true)
                           .unsigned_integer("frames", acceptance::frames_of(replayed->samples))
                           .text("packet_payload_sha256", acceptance::sha256_hex(*packets))
                           .text("pcm_sha256", acceptance::sha256_hex(*pcm))
                           .build();
  if (auto written =
          record_file->write(acceptance::record_text(record, acceptance::RecordLayout::Pretty));
      !written) {
    return abandon(std::move(written.error()));
  }
  // A close that fails is treated like a failed write, since buffered data may reach the disk only
  // at that moment.
  if (auto closed = record_file->close(); !closed) return abandon(std::move(closed.error()));
  return record;
}

}  // namespace veltrane::app
