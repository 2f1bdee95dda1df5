/*
 * Drives a parameter Watch through a scripted performance, saves the evidence, and later replays
 * the saved project to check it again. Creation plays three notes around a Freeze, a Close, a
 * reopening and one quality edit, then writes project, PCM, packets and painted text with their
 * digests. Replay verifies those files before it watches the performance anew and compares
 * samples, PCM and project bytes. Both repeat one pattern: settle the window, copy the
 * observation, check the sample, read the painted text, record a phase. Notes, edit and stops must
 * land on the shared frame constants, because the project check expects exactly those frames.
 */
#include "app/acceptance/areas/precise_signals/precise_capture.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "app/acceptance/areas/fixture/observation_harness.hpp"
#include "app/acceptance/areas/fixture/replay_observer.hpp"
#include "app/acceptance/areas/pending_edits.hpp"
#include "app/acceptance/areas/precise_signals/precise_signals.hpp"
#include "app/acceptance/areas/signals/signals_area.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/program_shell/signals_host.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/views/workspace/sound_editor_view.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/compile/program_patch.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/recording/recorded_take.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/snapshot/replacement_snapshot.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/observation_records.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {

namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using PreciseRunFail = tl::unexpected<AcceptanceError>;
using PreciseStep = tl::expected<void, AcceptanceError>;

constexpr float kPreciseVelocity = 0.8f;
// Used to start the notes and again in the note list that check_precise_project expects, so a
// change here makes projects saved earlier fail that check.
constexpr std::uint8_t kPreciseKey = 69;
constexpr std::string_view kPreciseBoundaryLabel = "Observation generation boundary";
// Stored in case.json as parameter_semantics. It states at which point of the signal path the
// watched value is taken, so that a reader does not take it for the authored value.
constexpr std::string_view kPreciseSemantics =
    "effective after smoothing and modulation, before processor configuration";
constexpr std::string_view kPreciseCreateDriver =
    "The production observation harness drove the real signals window headless through the GUI "
    "toolkit's native pointer and keyboard input.";
constexpr std::string_view kPreciseReplayDriver =
    "The production saved-replay owner played each saved performance while the real signals "
    "window was driven headless through the GUI toolkit's native pointer and keyboard input.";
// Passed to unchanged after the Close, as the error text when the design, the revision or the
// pending edits moved.
constexpr std::string_view kPreciseNotAuthoring =
    "Watch/Freeze/Close changed the authored design or undo history";

// Copies the text into the error, so the view needs to stay valid only during the call.
PreciseRunFail precise_run_fail(std::string_view text) {
  return PreciseRunFail(AcceptanceError(std::string(text)));
}

// Builds a note start on track 0. The id comes back as the note id in the observed snapshots,
// which is how later checks tell whether a sample belongs to note 1, 2 or 3; pitch, velocity and
// detune are the same for the three notes, so only the identity tells them apart.
synth::EngineCommand precise_note_on(std::uint64_t id) {
  synth::NoteStart start;
  start.id = id;
  start.pitch = kPreciseKey;
  start.detune_cents = 0.0f;
  start.velocity = kPreciseVelocity;
  return synth::engine_command::Note{
      0, synth::NoteCommand{synth::IdentifiedNoteEvent{synth::IdentifiedNoteEvent::On{start}}}};
}

// Needs an exact match on a galley that is visible in full. Text that is clipped, or that merely
// contains the wanted words, does not count as painted.
bool precise_text_visible(std::span<const GalleyObservation> galleys, std::string_view text) {
  return std::any_of(galleys.begin(), galleys.end(), [&](const GalleyObservation& galley) {
    return galley.fully_visible && galley.text == text;
  });
}

// The one place that forms the painted label, shared by the paint check and the hover search so
// that both look for the same string. An expected_text of 0.5 gives "Effective 0.5".
std::string precise_effective_text(const PreciseCase& c) {
  std::string text("Effective ");
  text.append(c.expected_text);
  return text;
}

// Takes request, frame and rate from the packet itself. Packets collected by the harness carry
// these three beside the packet, so the artifact loops call precise_packet_of directly instead.
PreciseObservationPacket precise_record_of(const engine::ObservedPacket& observed) {
  const synth::ObservationPacket& packet = observed.packet;
  return precise_packet_of(packet, packet.request, packet.frame, packet.sample_rate);
}

// Goes from the program back to its patch and encodes that. The resulting text serves as the
// identity of a design: it is compared byte for byte, hashed for the evidence and stored as the
// .kzpatch artifacts.
tl::expected<std::string, AcceptanceError> precise_encoded(const synth::SharedProgram& program) {
  auto encoded = synth::encode_patch_json(synth::program_patch(*program));
  if (!encoded) {
    return PreciseRunFail(AcceptanceError(synth::fmt_patch_document_error(encoded.error())));
  }
  return std::move(*encoded);
}

// Builds the design from the case alone, without looking at the editor. The final form differs
// from the initial one in the X2 quality and nothing else, so comparing it with the editor's
// design reveals an edit beyond that one.
tl::expected<std::string, AcceptanceError> precise_expected_design(const PreciseCase& c,
                                                                   bool final) {
  synth::Patch patch = build_precise_fixture_patch(c);
  if (final) patch.quality = synth::RenderQuality::X2;
  auto bytes = precise_design_bytes(patch);
  if (!bytes) return PreciseRunFail(AcceptanceError(std::move(bytes.error())));
  return std::move(*bytes);
}

// One captured phase: the harness record and the observation it published.
struct PreciseObservationCopy {
  engine::ObservationSnapshot observation;
  // Taken from the harness record during creation and fixed at 1 during replay. Equal stream,
  // token and query in two copies mean that the Watch was not set up again between them.
  std::uint64_t stream = 0;
  std::uint64_t token = 0;
  // Empty when nothing is being observed, which the evidence then shows as the text None.
  std::optional<engine::ObservationTarget> query;
};

// Turns a copied observation into the form that is written out. It works from the copy and not
// from the running engine, so the evidence of a phase can be built after the performance has moved
// on.
tl::expected<PreciseEvidenceState, AcceptanceError> precise_evidence_of(
    const PreciseObservationCopy& copy) {
  PreciseEvidenceState state;
  state.stream = copy.stream;
  state.token = copy.token;
  // The query text is rebuilt from the voice, the taps and the track of the observation target, so
  // two phases with the same target produce the same text.
  if (copy.query) {
    synth::ProbeRequest probe;
    probe.voice = engine::observation_voice(*copy.query);
    probe.targets = copy.query->taps;
    state.query = precise_query_text(probe, copy.query->track);
  } else {
    state.query = "None";
  }
  // Local to this call, so no signal history is carried from one recorded phase into the next.
  std::shared_ptr<const ObservedSignalHistory> history;
  const LiveSignalsSnapshot shown = live_signals_snapshot(copy.observation, history);
  state.status = precise_status_text(shown.status, shown.error_text);
  // Without a document the digest keeps its initial value. With one, it is the hash of the same
  // encoding that is stored as initial.kzpatch or final.kzpatch, which lets the stored phases be
  // matched against those two designs.
  if (copy.observation.document) {
    auto encoded = precise_encoded(copy.observation.document->patch());
    if (!encoded) return PreciseRunFail(std::move(encoded.error()));
    state.design_sha256 = acceptance::sha256_hex(*encoded);
  }
  if (copy.observation.newest) state.latest = precise_record_of(*copy.observation.newest);
  // Packets are appended in the order the observation holds them. A missing history and an empty
  // one both leave the list empty.
  if (copy.observation.history) {
    for (const engine::ObservedPacket& packet : *copy.observation.history) {
      state.history.push_back(precise_record_of(packet));
    }
  }
  return state;
}

// The newest packet in its precise form, checked against the oracle.
tl::expected<PreciseObservationPacket, AcceptanceError> precise_sample_of(
    const PreciseCase& c, const PreciseObservationCopy& copy, std::string_view missing) {
  // The caller supplies the message because only it knows which phase lacked a packet. A packet
  // that exists but carries a wrong value fails in the check below with that check's own text.
  if (!copy.observation.newest) return precise_run_fail(missing);
  PreciseObservationPacket packet = precise_record_of(*copy.observation.newest);
  if (auto checked = check_precise_parameter_sample(c, packet); !checked) {
    return PreciseRunFail(AcceptanceError(std::move(checked.error())));
  }
  return packet;
}

// Reads what the window has painted by now, so callers settle it after the last render or click.
// The whole list of galleys is returned, not just the matching one, because the list goes into the
// phase record.
tl::expected<std::vector<GalleyObservation>, AcceptanceError> precise_painted(
    const PreciseCase& c, ui::HeadlessUi& headless) {
  const std::vector<GalleyObservation> galleys = collect_painted_galleys(headless);
  auto painted = check_effective_text_painted(c, galleys);
  if (!painted) return PreciseRunFail(AcceptanceError(std::move(painted.error())));
  return std::move(*painted);
}

// Holds the harness by reference, so it must not be used once the harness has been moved away to
// be finished. The phases gather here in the order in which they are recorded.
struct PreciseCaptureRun {
  ObservationHarness& harness;
  const PreciseCase& c;
  std::vector<json::Value> phases;

  AppState& state() { return *harness.app.state; }
  void settle() { acceptance_settle_frames(harness.app); }

  PreciseStep render(std::uint64_t frames) {
    auto rendered = render_observation_harness(harness, frames);
    if (!rendered) return PreciseRunFail(AcceptanceError(std::move(rendered.error())));
    return {};
  }
  // Moves to an absolute frame. The PCM holds two samples per frame, so 4098 samples mean 2049
  // frames done, and a target of 4096 renders 2047 more. A target already reached renders zero
  // frames instead of letting the unsigned subtraction wrap.
  PreciseStep render_to(std::uint64_t frame) {
    const std::uint64_t done = harness.observed_pcm.size() / 2;
    return render(frame > done ? frame - done : 0);
  }
  // Clicks in the order given and stops at the first widget that fails, leaving the earlier clicks
  // in effect.
  PreciseStep clicks(std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
      auto clicked = ui::acceptance_click_widget_center(harness.app.ui, name);
      if (!clicked) return PreciseRunFail(AcceptanceError(std::move(clicked.error())));
    }
    return {};
  }
  // Submitting renders nothing. The commands belong to the frame reached so far, so a caller first
  // renders up to the wanted frame, then submits, then renders on to hear and observe the result.
  PreciseStep submit(std::span<const synth::EngineCommand> commands) {
    auto submitted = submit_fixture_commands(harness, commands);
    if (!submitted) return PreciseRunFail(AcceptanceError(std::move(submitted.error())));
    return {};
  }
  // Neither renders nor settles. Taken before and after a step, two copies can therefore be
  // compared without either of them disturbing the run.
  PreciseObservationCopy copy() const {
    const engine::HarnessObservationRecord& record = harness_observation_record(harness);
    return PreciseObservationCopy{harness_observation(harness), record.stream, record.query_token,
                                  record.query};
  }

  // Appends a phase only after its evidence was built, so a failed encoding adds no half-filled
  // entry. The order of calls becomes the order of the phases in galleys.json.
  PreciseStep record(std::string_view phase, const PreciseObservationCopy& copy,
                     std::span<const GalleyObservation> galleys) {
    auto state = precise_evidence_of(copy);
    if (!state) return PreciseRunFail(std::move(state.error()));
    phases.push_back(precise_evidence_to_json(phase, *state, galleys));
    return {};
  }

  tl::expected<PreciseObservationPacket, AcceptanceError> sample(const PreciseObservationCopy& copy,
                                                                 std::string_view missing) const {
    return precise_sample_of(c, copy, missing);
  }
  tl::expected<std::vector<GalleyObservation>, AcceptanceError> effective_text() {
    return precise_painted(c, harness.app.ui);
  }

  // The current design and revision are still those of the start, with no
  // edit in between and none pending.
  PreciseStep unchanged(std::string_view initial, std::uint64_t revision,
                        std::string_view failure) {
    auto current = precise_encoded(state().sound->current.patch());
    if (!current) return PreciseRunFail(std::move(current.error()));
    // The encoded text shows whether the design differs, the revision whether an edit was counted,
    // and the pending test whether one is still waiting to be applied. Looking at one of them
    // alone could miss the other two cases.
    if (*current != initial || state().sound->revision != revision ||
        acceptance_pending_edits(state())) {
      return precise_run_fail(failure);
    }
    return {};
  }
};

// Returns 0 when the packet has no snapshot or the snapshot names no note. The script numbers its
// notes from 1, so 0 matches none of them and a comparison with 1, 2 or 3 also establishes that a
// snapshot is present.
std::uint64_t precise_note_of(const PreciseObservationPacket& packet) {
  return packet.snapshot && packet.snapshot->note_id ? *packet.snapshot->note_id : 0;
}

bool precise_history_all(const PreciseObservationCopy& copy, auto&& test) {
  // A missing history passes, as an empty one does. A caller that needs at least one packet has to
  // test for that itself, as the activation check does.
  if (!copy.observation.history) return true;
  return std::all_of(copy.observation.history->begin(), copy.observation.history->end(),
                     [&](const engine::ObservedPacket& packet) { return test(packet); });
}

// Reads the note from the raw answer, without building a precise packet. A body that is not an
// answer in double precision yields no note, so it fails a comparison with a certain note id.
std::optional<std::uint64_t> precise_answer_note(const engine::ObservedPacket& packet) {
  const auto* answer = std::get_if<synth::ProbeAnswer<double>>(&packet.packet.body);
  if (answer == nullptr) return std::nullopt;
  return answer->note_id;
}

tl::expected<std::string, AcceptanceError> precise_current_design(const AppState& state) {
  return precise_encoded(state.sound->current.patch());
}

// One saved-replay observation as the application reads it. A saved replay
// is the only observation stream of its service.
PreciseObservationCopy precise_replay_copy(const ReplayObserver& observer) {
  // Takes a single snapshot and fills the copy from it, so token, target and packets belong to the
  // same moment.
  engine::ObservationSnapshot observation = observer.app.state->client().snapshot_observation();
  PreciseObservationCopy copy;
  copy.stream = 1;
  copy.token = observation.request_id;
  copy.query = observation.target;
  // Moved last, after the request id and the target have been read from it.
  copy.observation = std::move(observation);
  return copy;
}

// Keeps the two frame positions of the saved source, so the stored replay record shows where in
// the performance a milestone was sampled.
json::Value precise_clocks(const SavedObservation& saved) {
  return RecordBuilder()
      .unsigned_integer("source_frame", saved.source_frame)
      .unsigned_integer("submitted_frame", saved.submitted_frame)
      .build();
}

// Short form for error messages, such as "(token 4, frame 512, note 1)". The note reads none when
// the body is not an answer or names no note.
std::string precise_packet_identity(const std::optional<engine::ObservedPacket>& packet) {
  if (!packet) return "none";
  const auto note = precise_answer_note(*packet);
  return fmt::format("(token {}, frame {}, note {})", packet->packet.request, packet->packet.frame,
                     note ? fmt::format("{}", *note) : std::string("none"));
}

// Gives null for a missing packet so that the message keeps the look of compact JSON either way.
std::string precise_packet_json_text(const std::optional<engine::ObservedPacket>& packet) {
  if (!packet) return "null";
  return acceptance::record_text(precise_observation_to_json(precise_record_of(*packet)),
                                 acceptance::RecordLayout::Compact);
}

std::string precise_optional_frame(const std::optional<std::uint64_t>& frame) {
  return frame ? fmt::format("Some({})", *frame) : std::string("None");
}

// Gives false instead of an error when the value is not an object, the key is missing or the
// number has another type. A stored 5.0 held as a floating value therefore does not match an
// expected 5.
bool precise_unsigned_is(const json::Value& object, std::string_view key, std::uint64_t expected) {
  const json::Value* value =
      object.type() == json::Value::Type::Object ? object.find(key) : nullptr;
  return value != nullptr && value->type() == json::Value::Type::Unsigned &&
         value->as_unsigned() == expected;
}

// Same rule as for numbers: a wrong type or a missing key counts as a mismatch, so callers need no
// test of their own before asking.
bool precise_string_is(const json::Value& object, std::string_view key, std::string_view text) {
  const json::Value* value =
      object.type() == json::Value::Type::Object ? object.find(key) : nullptr;
  return value != nullptr && value->type() == json::Value::Type::String &&
         value->as_string() == text;
}

// The note starts on track 0 as (frame, identity, pitch) and the all-sound-off
// stops as (frame, track), in command order.
struct PreciseNoteWindows {
  std::vector<std::array<std::uint64_t, 3>> starts;
  std::vector<std::array<std::uint64_t, 2>> stops;
};

// Reduces a take to the events that the script fixes. With the script above, the first note
// becomes {0, 1, 69}.
PreciseNoteWindows precise_note_windows(const synth::RecordedTake& take) {
  PreciseNoteWindows windows;
  for (const synth::RecordedCommand& recorded : take.commands()) {
    const auto* note = std::get_if<synth::engine_command::Note>(&recorded.command);
    if (note == nullptr) continue;
    if (const auto* identified = std::get_if<synth::IdentifiedNoteEvent>(&note->command.command)) {
      const auto* on = std::get_if<synth::IdentifiedNoteEvent::On>(&identified->event);
      // Starts on other tracks and identified events other than a start are passed over without a
      // trace. Stops are kept for whatever track they name, because the script silences three
      // tracks while it plays notes on one.
      if (on != nullptr && note->track == 0) {
        windows.starts.push_back({recorded.frame, on->start.id, on->start.pitch});
      }
    } else if (std::holds_alternative<synth::NoteCommand::AllSoundOff>(note->command.command)) {
      windows.stops.push_back({recorded.frame, note->track});
    }
  }
  return windows;
}

}  // namespace

// Follows the route through the sound editor: node 1 in the graph, then the parameter's action
// menu, then its Watch entry. An error from any click is passed on as it is, and the steps already
// taken are not undone.
tl::expected<void, std::string> open_parameter_watch_from_graph(const PreciseCase& c,
                                                                HeadlessApp& app) {
  if (auto opened = acceptance_open_graph_and_click_node(app, 1); !opened) return opened;
  const std::string name = precise_case_parameter_name(c);
  // The filter is written straight into the view state instead of being typed. The settling frames
  // that follow let the inspector lay out the filtered rows before the action button is looked up
  // by name.
  app.state->sound_editor->view.inspector.filter_text = name;
  acceptance_settle_frames(app);
  if (auto clicked = ui::acceptance_click_widget_center(app.ui, "parameter-actions:1:" + name);
      !clicked) {
    return clicked;
  }
  // The widget name joins the node number and the parameter name, so it has to refer to the same
  // node 1 that was opened above.
  return ui::acceptance_click_widget_center(app.ui, "watch:1:" + name);
}

// Reaches the same Watch through the signals window alone. Creation uses the graph route and
// replay uses this one, so between them both ways of starting a Watch are exercised.
tl::expected<void, std::string> open_parameter_watch_from_signals(const PreciseCase& c,
                                                                  HeadlessApp& app) {
  for (const std::string_view name : {"signals-parameters", "signals-module", "signals-node:1"}) {
    if (auto clicked = ui::acceptance_click_widget_center(app.ui, name); !clicked) return clicked;
  }
  const std::string name = precise_case_parameter_name(c);
  // Here the filter is typed with real input and settled by the same call, so the Watch button can
  // be clicked right after it.
  if (auto typed = ui::acceptance_click_type_and_settle(app.ui, "signals-parameter-filter", name);
      !typed) {
    return typed;
  }
  return ui::acceptance_click_widget_center(app.ui, "signals-watch:1:" + name);
}

tl::expected<std::vector<GalleyObservation>, std::string> check_effective_text_painted(
    const PreciseCase& c, std::span<const GalleyObservation> galleys) {
  const std::string effective = precise_effective_text(c);
  // The value must appear as its own fully visible text. On failure the message names the case and
  // the text that was looked for.
  if (!precise_text_visible(galleys, effective)) {
    std::string text(c.name);
    text.append(" exact effective value is not fully painted: ");
    text.append(effective);
    return tl::unexpected(std::move(text));
  }
  // Cases with an adapter must also show the processor's own input as a separate text, next to the
  // effective value. Other cases are not tested for it.
  if (c.adapter && !precise_text_visible(galleys, "Processor input 1")) {
    return tl::unexpected(
        std::string("Actual binary32 adapter snapshot was not painted separately"));
  }
  return std::vector<GalleyObservation>(galleys.begin(), galleys.end());
}

// Shows that the complete bit pattern can be reached on screen, since the label holds only a
// decimal text. It takes galleys that were painted earlier, so the window must not have been laid
// out anew since they were collected.
tl::expected<std::vector<GalleyObservation>, std::string> hover_effective_value(
    const PreciseCase& c, ui::HeadlessUi& headless, std::span<const GalleyObservation> galleys) {
  const std::string effective = precise_effective_text(c);
  const auto target = std::find_if(galleys.begin(), galleys.end(), [&](const auto& galley) {
    return galley.fully_visible && galley.text == effective;
  });
  if (target == galleys.end()) {
    return tl::unexpected(std::string("No visible effective galley to hover"));
  }
  // Elements 0 and 2 are the horizontal edges, 1 and 3 the vertical ones. A rectangle of {100, 40,
  // 180, 60} puts the pointer at (140, 50).
  const ui::Vec2 centre{(target->rect[0] + target->rect[2]) * 0.5f,
                        (target->rect[1] + target->rect[3]) * 0.5f};
  ui::acceptance_run_frame_with_input(headless, {input::PointerMoved{centre}});
  // The pointer stays still for ten more frames without input, giving the hover text time to
  // appear before the galleys are collected again.
  for (int i = 0; i < 10; ++i) ui::acceptance_run_frame_with_input(headless, {});
  std::vector<GalleyObservation> hovered = collect_painted_galleys(headless);
  // Sixteen hex digits with leading zeros, so that small patterns keep their full width: 1.0 reads
  // 0x3ff0000000000000. The search below looks for this within a galley, since the hover text may
  // hold more than the bits.
  const std::string bits = fmt::format("IEEE-754 bits: 0x{:016x}", c.expected_bits);
  const bool shown = std::any_of(hovered.begin(), hovered.end(), [&](const auto& galley) {
    return galley.fully_visible && galley.text.find(bits) != std::string::npos;
  });
  if (!shown) {
    return tl::unexpected(
        std::string("Full precision effective-value hover was not actually painted"));
  }
  return hovered;
}

// Plays the whole script for one case and writes its artifacts into the folder, which must already
// exist. The returned value is the same record that is stored as case.json. The optional seams let
// a caller act on the harness after Freeze, after Close and on the finished result, before the
// checks that follow each of these points.
tl::expected<json::Value, AcceptanceError> capture_precise_case(const std::filesystem::path& folder,
                                                                const PreciseCase& c,
                                                                const PreciseCaptureSeams& seams) {
  auto opened = open_observation_harness(kPreciseRate, build_precise_fixture_patch(c));
  if (!opened) return PreciseRunFail(AcceptanceError(std::move(opened.error())));
  ObservationHarness& harness = *opened;
  PreciseCaptureRun run{harness, c, {}};
  // Set before the first settling, so that the layout and every later click position use this
  // size.
  harness.app.ui.screen = ui::Vec2{kPreciseScreenWidth, kPreciseScreenHeight};
  run.settle();

  // The design and the revision are taken before the Watch is opened, so that the opening itself
  // is covered by the later test that observing authors nothing.
  auto initial = precise_encoded(run.state().sound->current.patch());
  if (!initial) return PreciseRunFail(std::move(initial.error()));
  const std::uint64_t revision = run.state().sound->revision;

  // Opened before the first note is submitted, because the first sample has to come from source
  // frame 0.
  if (auto watched = open_parameter_watch_from_graph(c, harness.app); !watched) {
    return PreciseRunFail(AcceptanceError(std::move(watched.error())));
  }

  // First sample: Note1 at source frame 0.
  const synth::EngineCommand note1[] = {precise_note_on(1)};
  if (auto done = run.submit(note1); !done) return PreciseRunFail(done.error());
  // A single frame is enough for the first packet and leaves no other frame from which it could
  // come, which the test for frame zero below relies on.
  if (auto done = run.render(1); !done) return PreciseRunFail(done.error());
  run.settle();
  // One copy serves both the first and the hover phase. Hovering runs window frames only and
  // renders no audio in between.
  const PreciseObservationCopy first_copy = run.copy();
  auto first = run.sample(first_copy, "No first precise packet");
  if (!first) return PreciseRunFail(std::move(first.error()));
  if (first->frame != 0) return precise_run_fail("First precise sample missed source frame zero");
  auto first_painted = run.effective_text();
  if (!first_painted) return PreciseRunFail(std::move(first_painted.error()));
  auto hovered = hover_effective_value(c, harness.app.ui, *first_painted);
  if (!hovered) return PreciseRunFail(AcceptanceError(std::move(hovered.error())));
  if (auto done = run.record("first", first_copy, *first_painted); !done) {
    return PreciseRunFail(done.error());
  }
  if (auto done = run.record("hover", first_copy, *hovered); !done) {
    return PreciseRunFail(done.error());
  }

  // Freeze holds the display while collection goes on behind it.
  if (auto done = run.clicks({"signals-freeze"}); !done) return PreciseRunFail(done.error());
  if (!run.state().signals.frozen) return precise_run_fail("Freeze missed precise display");
  // A copy by value, so that the display held now can be compared with whatever the state holds
  // after more audio was rendered.
  const LiveSignalsSnapshot frozen = *run.state().signals.frozen;
  const PreciseObservationCopy frozen_copy = run.copy();
  if (seams.after_freeze) seams.after_freeze(harness);
  if (auto done = run.render(1024); !done) return PreciseRunFail(done.error());
  run.settle();
  const PreciseObservationCopy collected = run.copy();
  // Requires a newest packet from another frame than the frozen one. Without this, a Freeze that
  // also halted collection would pass, because the display would be unchanged in that case too.
  const bool moved = collected.observation.newest && frozen.packet &&
                     collected.observation.newest->packet.frame != frozen.packet->source_frame;
  if (!run.state().signals.frozen || !signals_same_frozen(*run.state().signals.frozen, frozen) ||
      !moved) {
    return precise_run_fail("Precise Freeze stopped collection or changed frozen sample");
  }
  auto frozen_painted = run.effective_text();
  if (!frozen_painted) return PreciseRunFail(std::move(frozen_painted.error()));
  // Pairs the observation from the moment of the Freeze with the text painted after 1024 more
  // frames. The entry thus records that the held value was still on screen while newer packets had
  // arrived.
  if (auto done = run.record("frozen", frozen_copy, *frozen_painted); !done) {
    return PreciseRunFail(done.error());
  }
  // Recorded without galleys, since the screen was showing the frozen sample and not this one.
  if (auto done = run.record("collected_while_frozen", collected, {}); !done) {
    return PreciseRunFail(done.error());
  }

  // Close drops the observation and its history, and authors nothing.
  if (auto done = run.clicks({"signals-freeze", "signals-close"}); !done) {
    return PreciseRunFail(done.error());
  }
  if (seams.after_close) seams.after_close(harness);
  // Asks for no audio but still runs the harness, so that the Close reaches the observation before
  // it is inspected. The performance stays at the same frame.
  if (auto done = run.render(0); !done) return PreciseRunFail(done.error());
  const PreciseObservationCopy closed = run.copy();
  const bool history_empty = !closed.observation.history || closed.observation.history->empty();
  // The sample, the history and any request still under way must all be gone. A pending request
  // would mean that the closed window is still asking the engine for data.
  if (closed.observation.newest || !history_empty ||
      harness_observation_record(harness).pending_request) {
    return precise_run_fail("Precise Close retained observation/history");
  }
  if (auto done = run.record("closed", closed, {}); !done) return PreciseRunFail(done.error());
  if (auto done = run.unchanged(*initial, revision, kPreciseNotAuthoring); !done) {
    return PreciseRunFail(done.error());
  }

  // Reopening samples the still sounding Note1 first.
  if (auto done = run.clicks({"menu-view", "signals-open"}); !done) {
    return PreciseRunFail(done.error());
  }
  if (auto done = run.render(1024); !done) return PreciseRunFail(done.error());
  run.settle();
  const PreciseObservationCopy reopened = run.copy();
  auto reopened_sample = run.sample(reopened, "No reopened existing-source sample");
  if (!reopened_sample) return PreciseRunFail(std::move(reopened_sample.error()));
  // No stop has been submitted so far, so Note1 is still sounding and has to be the source, even
  // though the window was closed for a while.
  if (precise_note_of(*reopened_sample) != 1) {
    return precise_run_fail("Reopened Watch did not first sample the existing Note1 source");
  }
  auto reopened_painted = run.effective_text();
  if (!reopened_painted) return PreciseRunFail(std::move(reopened_painted.error()));
  if (auto done = run.record("reopened_existing_source", reopened, *reopened_painted); !done) {
    return PreciseRunFail(done.error());
  }

  // A new activation under the same open Watch starts a new history.
  if (auto done = run.render_to(kPreciseActivationFrame); !done) {
    return PreciseRunFail(done.error());
  }
  const synth::EngineCommand note2[] = {precise_note_on(2)};
  if (auto done = run.submit(note2); !done) return PreciseRunFail(done.error());
  if (auto done = run.render(1024); !done) return PreciseRunFail(done.error());
  run.settle();
  const PreciseObservationCopy activated = run.copy();
  auto activated_sample = run.sample(activated, "No new-activation sample");
  if (!activated_sample) return PreciseRunFail(std::move(activated_sample.error()));
  // Demands at least one packet and note 2 in every one of them, so a single packet left over from
  // Note1 is enough to fail.
  const bool history_follows =
      activated.observation.history && !activated.observation.history->empty() &&
      precise_history_all(activated, [](const auto& packet) {
        return precise_answer_note(packet) == std::optional<std::uint64_t>(2);
      });
  // The note must have changed while stream, token and query stay equal. Together this shows that
  // the history was renewed because of the new voice and not because the Watch was opened again.
  if (precise_note_of(*activated_sample) == precise_note_of(*first) ||
      precise_note_of(*activated_sample) != 2 || activated.stream != reopened.stream ||
      activated.token != reopened.token || !(activated.query == reopened.query) ||
      activated_sample->frame <= first->frame || !history_follows || run.state().signals.frozen) {
    return precise_run_fail(
        "An open unchanged Watch retained history from its previous voice source");
  }
  if (auto done = run.unchanged(*initial, revision,
                                "Open-Watch activation transition changed authoring/history");
      !done) {
    return PreciseRunFail(done.error());
  }
  auto activated_painted = run.effective_text();
  if (!activated_painted) return PreciseRunFail(std::move(activated_painted.error()));
  if (auto done = run.record("new_activation", activated, *activated_painted); !done) {
    return PreciseRunFail(done.error());
  }

  // The one explicit quality edit makes a new generation, which clears the
  // history and Freeze.
  if (auto done = run.render_to(kPreciseGenerationFrame); !done) {
    return PreciseRunFail(done.error());
  }
  run.settle();
  // Taken just before the edit, so that there is a Freeze for the new generation to clear. The
  // test further down that nothing is frozen would say little without it.
  if (auto done = run.clicks({"signals-freeze"}); !done) return PreciseRunFail(done.error());
  sound::DesignEdit::Quality quality;
  quality.quality = synth::RenderQuality::X2;
  const sound::DesignEdit edits[] = {sound::DesignEdit{quality}};
  // Submits one edit under one label. The revision test below counts on this adding exactly one to
  // the revision.
  auto edited = apply_labelled_sound_edits(run.state(), kPreciseBoundaryLabel, edits);
  if (!edited) return PreciseRunFail(AcceptanceError(std::move(edited.error())));
  run.settle();
  // The edit has to reach the engine before the third note is submitted, and without moving the
  // performance. The saved project must show both the replacement and the note start at
  // kPreciseGenerationFrame, so settling and a render of zero frames come in between.
  if (auto done = run.render(0); !done) return PreciseRunFail(done.error());
  run.settle();
  const synth::EngineCommand note3[] = {precise_note_on(3)};
  if (auto done = run.submit(note3); !done) return PreciseRunFail(done.error());
  if (auto done = run.render(1024); !done) return PreciseRunFail(done.error());
  run.settle();
  const PreciseObservationCopy changed_copy = run.copy();
  auto changed = run.sample(changed_copy, "No precise replacement sample");
  if (!changed) return PreciseRunFail(std::move(changed.error()));
  // Generation 0 is the design before the edit and 1 the one after it. A packet without a
  // generation fails as well, because an empty optional does not equal 1.
  const bool history_new = precise_history_all(changed_copy, [](const auto& packet) {
    return packet.packet.generation == std::optional<std::uint64_t>(1);
  });
  // The presence of the snapshot is tested before its quality is read, so this order must stay.
  // Quality 1 is how the snapshot reports the X2 setting.
  if (changed->generation != 1 || !changed->snapshot || changed->snapshot->quality != 1 ||
      precise_note_of(*changed) != 3 || !history_new || run.state().signals.frozen) {
    return precise_run_fail("Precise generation boundary retained old history/frozen identity");
  }
  auto changed_painted = run.effective_text();
  if (!changed_painted) return PreciseRunFail(std::move(changed_painted.error()));
  if (auto done = run.record("new_generation", changed_copy, *changed_painted); !done) {
    return PreciseRunFail(done.error());
  }

  auto final_expected = precise_expected_design(c, true);
  if (!final_expected) return PreciseRunFail(std::move(final_expected.error()));
  auto final_design = precise_encoded(run.state().sound->current.patch());
  if (!final_design) return PreciseRunFail(std::move(final_design.error()));
  // Compares the editor's design with one built from the case alone, and wants a revision exactly
  // one higher. A stray edit shows up in one or the other, even if it left the design text as
  // expected.
  if (*final_design != *final_expected || run.state().sound->revision != revision + 1) {
    return precise_run_fail("Observation authored more than the explicit quality transaction");
  }

  // Note3 stays held up to the stop frame.
  if (auto done = run.render_to(kPreciseStopFrame); !done) return PreciseRunFail(done.error());
  run.settle();
  const PreciseObservationCopy held_copy = run.copy();
  auto held = run.sample(held_copy, "No held new-generation sample");
  if (!held) return PreciseRunFail(std::move(held.error()));
  // The sample must lie from kPreciseHeldFirstFrame up to, but not including, the stop frame, with
  // Note3 not yet releasing. Replay later samples Note3 in the saved performance and depends on it
  // being held until that stop.
  if (held->frame < kPreciseHeldFirstFrame || held->frame >= kPreciseStopFrame ||
      precise_note_of(*held) != precise_note_of(*changed) || !held->snapshot ||
      held->snapshot->releasing) {
    return precise_run_fail("Note3 did not remain held through the declared saved sampling window");
  }
  auto held_painted = run.effective_text();
  if (!held_painted) return PreciseRunFail(std::move(held_painted.error()));
  if (auto done = run.record("held_new_generation", held_copy, *held_painted); !done) {
    return PreciseRunFail(done.error());
  }

  // The Watch ends before the stops are submitted, so the tail of the performance is rendered
  // without an observation.
  if (auto done = run.clicks({"signals-close"}); !done) return PreciseRunFail(done.error());
  std::vector<synth::EngineCommand> stop;
  // Silences tracks 0, 1 and 2 at the same frame. check_precise_project compares the stops as an
  // ordered list, so the order of this loop is part of what a saved project must contain.
  for (std::uint8_t track = 0; track < 3; ++track) {
    stop.push_back(
        synth::engine_command::Note{track, synth::NoteCommand{synth::NoteCommand::AllSoundOff{}}});
  }
  if (auto done = run.submit(stop); !done) return PreciseRunFail(done.error());
  if (auto done = run.render_to(kPreciseFrames); !done) return PreciseRunFail(done.error());

  // Taken out before the harness is moved from. After the next line neither run nor harness may be
  // used; the samples and designs gathered so far are copies of their own and stay valid.
  std::vector<json::Value> phases = std::move(run.phases);
  auto finished = finish_observation_harness(std::move(*opened));
  if (!finished) return PreciseRunFail(AcceptanceError(std::move(finished.error())));
  if (seams.finished) seams.finished(*finished);

  // The recorded performance replays to the observed PCM, which the
  // unobserved reference matches and which is not silent.
  auto encoded = synth::encode_performance_project(finished->project);
  if (!encoded) {
    return PreciseRunFail(AcceptanceError(synth::fmt_performance_project_error(encoded.error())));
  }
  auto decoded = synth::decode_performance_project(*encoded);
  if (!decoded) {
    return PreciseRunFail(AcceptanceError(synth::fmt_performance_project_error(decoded.error())));
  }
  auto replayed = engine::replay_preview_pcm(*decoded);
  if (!replayed) return PreciseRunFail(AcceptanceError(std::move(replayed.error().text)));
  auto reencoded = synth::encode_performance_project(*decoded);
  // PCM is compared as bytes and not as numbers, so even 0.0 against -0.0 counts as a difference.
  const std::string observed = acceptance::f32le_bytes(finished->observed_pcm);
  const std::string reference = acceptance::f32le_bytes(finished->reference_pcm);
  // One sample other than zero is enough. Two silent renderings would agree with each other and
  // pass the comparisons without showing anything.
  const bool audible = std::any_of(finished->observed_pcm.begin(), finished->observed_pcm.end(),
                                   [](float sample) { return sample != 0.0f; });
  if (acceptance::frames_of(finished->observed_pcm) != kPreciseFrames || !reencoded ||
      *reencoded != *encoded || observed != reference ||
      acceptance::f32le_bytes(replayed->samples) != observed || !audible) {
    return precise_run_fail("Precise observed/reference/persisted replay PCM differs or is silent");
  }

  std::vector<PreciseObservationPacket> packets;
  for (const CollectedPacket& collected : finished->packets) {
    packets.push_back(
        precise_packet_of(collected.packet, collected.token, collected.frame, collected.rate));
  }
  const std::string project(encoded->begin(), encoded->end());
  RecordBuilder artifacts;
  // Holds pointers to strings that live until the function returns, so the table copies none of
  // the larger buffers.
  struct PreciseArtifact {
    std::string_view name;
    const std::string* bytes;
  };
  for (const PreciseArtifact& artifact : {PreciseArtifact{"performance.kzproj", &project},
                                          PreciseArtifact{"performance.f32le", &observed},
                                          PreciseArtifact{"reference.f32le", &reference},
                                          PreciseArtifact{"initial.kzpatch", &*initial},
                                          PreciseArtifact{"final.kzpatch", &*final_design}}) {
    auto digest = acceptance::write_new_artifact_file(folder, artifact.name, *artifact.bytes);
    if (!digest) return PreciseRunFail(std::move(digest.error()));
    // The digest goes into the case record under the file name. Replay checks the files against
    // these digests before it reads them.
    artifacts.text(artifact.name, *digest);
  }
  auto packets_digest = acceptance::write_json_artifact(folder, "packets-precise.json",
                                                        precise_packets_document(packets));
  if (!packets_digest) return PreciseRunFail(std::move(packets_digest.error()));
  artifacts.text("packets-precise.json", *packets_digest);
  auto galleys_digest =
      acceptance::write_json_artifact(folder, "galleys.json",
                                      RecordBuilder()
                                          .text("schema", kPreciseGalleysSchema)
                                          .set("phases", json::Value::array(phases))
                                          .build());
  if (!galleys_digest) return PreciseRunFail(std::move(galleys_digest.error()));
  artifacts.text("galleys.json", *galleys_digest);

  // This record holds the digests of the other artifacts. It cannot hold its own, which is why the
  // digest of case.json is kept one level up in create.json.
  RecordBuilder record;
  record.text("schema", kPreciseAcceptanceSchema)
      .text("case", c.name)
      .unsigned_integer("rate", kPreciseRate)
      .unsigned_integer("frames", kPreciseFrames)
      .unsigned_integer("expected_current_bits64", c.expected_bits)
      .text("expected_text", c.expected_text)
      .set("actual_first", precise_observation_to_json(*first))
      .set("actual_changed", precise_observation_to_json(*changed))
      .unsigned_integer("activation_change_frame", kPreciseActivationFrame)
      .unsigned_integer("generation_change_frame", kPreciseGenerationFrame)
      .unsigned_integer("stop_frame", kPreciseStopFrame)
      .unsigned_integer("held_source_frame", held->frame)
      .unsigned_integer("graph_changes", 1)
      .unsigned_integer("packets", packets.size())
      .set("artifacts", artifacts.build());
  // These are written as true without a further test, because a failed check has already returned
  // from the function above. A new claim therefore needs its check ahead of this point.
  for (const std::string_view claim :
       {"actual_widgets", "exact_effective_text_fully_painted", "full_precision_hover_painted",
        "watch_freeze_close_do_not_author", "freeze_preserves_collection",
        "new_activation_clears_history", "new_generation_clears_history_and_freeze",
        "activation_transition_keeps_query_stream_token", "new_generation_held_through_stop_frame",
        "exact_unobserved_reference_pcm", "exact_persisted_replay_pcm"}) {
    record.boolean(claim, true);
  }
  record.boolean("adapter_snapshot_present", c.adapter)
      .text("parameter_semantics", kPreciseSemantics)
      .boolean("no_claim_all_internal_processor_fields_are_binary64", true);
  json::Value case_record = record.build();
  // Written last, so a run that failed at an earlier check or artifact leaves no new case.json
  // behind.
  if (auto written = acceptance::write_json_artifact(folder, "case.json", case_record); !written) {
    return PreciseRunFail(std::move(written.error()));
  }
  return case_record;
}

// Creates one folder per case and captures the cases in table order. The first failure ends the
// run: folders finished before it stay on disk, but create.json is not written, so replay will not
// accept the incomplete set.
tl::expected<json::Value, AcceptanceError> acceptance_precise_signals_create(
    const std::filesystem::path& folder) {
  if (auto made = acceptance::create_fixture_folder(folder); !made) {
    return PreciseRunFail(std::move(made.error()));
  }
  std::vector<json::Value> cases;
  for (const PreciseCase& c : kPreciseCases) {
    const std::filesystem::path case_folder = folder / std::string(c.name);
    if (auto made = acceptance::create_fixture_folder(case_folder); !made) {
      return PreciseRunFail(std::move(made.error()));
    }
    auto result = capture_precise_case(case_folder, c);
    if (!result) return PreciseRunFail(std::move(result.error()));
    // Read back from disk so that the digest covers the bytes as stored and not a second encoding
    // of the value in memory.
    auto stored = acceptance::read_artifact(case_folder, "case.json");
    if (!stored) return PreciseRunFail(std::move(stored.error()));
    cases.push_back(RecordBuilder()
                        .text("case", c.name)
                        .text("case_sha256", acceptance::sha256_hex(*stored))
                        .set("result", std::move(*result))
                        .build());
  }
  json::Value created = RecordBuilder()
                            .text("schema", kPreciseAcceptanceSchema)
                            .unsigned_integer("rate", kPreciseRate)
                            .set("cases", json::Value::array(cases))
                            .text("driver", kPreciseCreateDriver)
                            .set("scope", RecordBuilder()
                                              .boolean("mapped_x11", false)
                                              .boolean("plugin_watch", false)
                                              .boolean("physical_device", false)
                                              .boolean("subjective_listening", false)
                                              .build())
                            .boolean("legacy_fixture_current_bits_remains_binary32", true)
                            .build();
  if (auto written = acceptance::write_json_artifact(folder, "create.json", created); !written) {
    return PreciseRunFail(std::move(written.error()));
  }
  return created;
}

// Checks the saved performance against the script itself, without using the case record. Start
// scene, notes, stops, edit and both designs are rebuilt from the case and the constants, so a
// project that is consistent in itself but was played differently still fails.
tl::expected<void, std::string> check_precise_project(const synth::PerformanceProject& project,
                                                      const PreciseCase& c) {
  const auto fail = [](std::string_view text) { return tl::unexpected(std::string(text)); };
  auto initial = precise_design_bytes(build_precise_fixture_patch(c));
  if (!initial) return tl::unexpected(std::move(initial.error()));
  // Tested first, because the scene and the take are read directly from here on.
  if (!project.cold_scene || !project.take) {
    return fail("Precise project rate/tracks/duration differ");
  }
  const synth::ColdScene& scene = *project.cold_scene;
  const synth::TakeMetadata& take = project.take->metadata();
  // The order of the end and the start is tested before they are subtracted, so that a reversed
  // range is reported and does not yield a wrong length.
  if (scene.sample_rate != kPreciseRate || scene.timeline.sources.size() != 3 ||
      take.end_frame < take.start_frame || take.end_frame - take.start_frame != kPreciseFrames) {
    return fail("Precise project rate/tracks/duration differ");
  }
  // The scene has three sources, and each of them must carry the same initial patch, although
  // notes are played on track 0 only.
  for (const synth::SceneSource& source : scene.timeline.sources) {
    const auto* modular = std::get_if<synth::ModularSceneSource>(&source.settings);
    if (modular == nullptr) return fail("Precise project modular source is missing");
    auto design = precise_design_bytes(modular->patch);
    if (!design || *design != *initial) return fail("Precise project initial design differs");
  }
  const PreciseNoteWindows windows = precise_note_windows(*project.take);
  // Each entry is frame, note id and pitch. The lists are compared as a whole, so an additional,
  // missing, moved or reordered start fails just as a wrong one does.
  const std::vector<std::array<std::uint64_t, 3>> starts{{0, 1, kPreciseKey},
                                                         {kPreciseActivationFrame, 2, kPreciseKey},
                                                         {kPreciseGenerationFrame, 3, kPreciseKey}};
  const std::vector<std::array<std::uint64_t, 2>> stops{
      {kPreciseStopFrame, 0}, {kPreciseStopFrame, 1}, {kPreciseStopFrame, 2}};
  if (windows.starts != starts || windows.stops != stops) {
    return fail("Precise project note/source windows differ");
  }
  if (!project.timeline || project.timeline->entries.empty()) {
    return fail("Precise project replacement is missing");
  }
  // Exactly one replacement, on the generation frame. This is the counterpart in the saved project
  // of the single quality edit made while capturing.
  if (project.timeline->entries.size() != 1 ||
      project.timeline->entries.front().frame != kPreciseGenerationFrame) {
    return fail("Precise project generation boundary differs");
  }
  // The replacement's own sources, through any snapshot that wraps them.
  const synth::ReplacementSnapshot* snapshot = project.timeline->entries.front().snapshot.get();
  // Stops at the first snapshot that has a scene, or at one with neither a scene nor an inner
  // snapshot. The test below turns the second outcome into an error.
  while (snapshot != nullptr && !snapshot->scene && snapshot->inner) {
    snapshot = snapshot->inner.get();
  }
  const std::vector<std::uint32_t> tracks{0, 1, 2};
  if (snapshot == nullptr || !snapshot->scene || snapshot->tracks != tracks ||
      snapshot->scene->timeline.sources.size() != 3) {
    return fail("Precise project generation boundary differs");
  }
  // The replacement has to hold the initial patch with only its quality changed, on all three
  // sources.
  synth::Patch final_patch = build_precise_fixture_patch(c);
  final_patch.quality = synth::RenderQuality::X2;
  auto final = precise_design_bytes(final_patch);
  if (!final) return tl::unexpected(std::move(final.error()));
  for (const synth::SceneSource& source : snapshot->scene->timeline.sources) {
    const auto* modular = std::get_if<synth::ModularSceneSource>(&source.settings);
    if (modular == nullptr) return fail("Precise replacement modular source is missing");
    auto design = precise_design_bytes(modular->patch);
    if (!design || *design != *final) return fail("Precise project replacement design differs");
  }
  return {};
}

// Checks the stored evidence of one case before any of it is replayed, going from the parts to the
// whole: project, case record, designs, then single packets, phases, and finally the relations
// between them. The caller has verified the file digests by then, so this looks at the meaning of
// the contents.
tl::expected<void, AcceptanceError> check_precise_case_inventory(
    const std::filesystem::path& folder, const PreciseCase& c, const json::Value& case_record,
    const synth::PerformanceProject& project) {
  const auto fail = [](std::string text) {
    return PreciseRunFail(AcceptanceError(std::move(text)));
  };
  if (auto checked = check_precise_project(project, c); !checked) return fail(checked.error());
  if (auto checked = check_precise_case_protocol(case_record, c); !checked) {
    return fail(checked.error());
  }
  auto initial = precise_expected_design(c, false);
  if (!initial) return PreciseRunFail(std::move(initial.error()));
  auto final = precise_expected_design(c, true);
  if (!final) return PreciseRunFail(std::move(final.error()));
  auto stored_initial = acceptance::read_artifact(folder, "initial.kzpatch");
  if (!stored_initial) return PreciseRunFail(std::move(stored_initial.error()));
  auto stored_final = acceptance::read_artifact(folder, "final.kzpatch");
  if (!stored_final) return PreciseRunFail(std::move(stored_final.error()));
  // Both stored designs are compared with ones rebuilt from the case, so a matching digest alone
  // does not suffice: the file must also hold the right design.
  if (*stored_initial != *initial || *stored_final != *final) {
    return fail("Precise authored design artifacts differ");
  }

  auto document = acceptance::read_json_artifact(folder / "packets-precise.json");
  if (!document) return PreciseRunFail(std::move(document.error()));
  constexpr std::array<std::string_view, 4> kDocumentKeys{
      "authored_and_processor_representation", "current_representation", "packets", "schema"};
  // The lookup of the packets further down uses its result directly, so this check of the keys has
  // to come before it. The same holds for the phases and the galley document.
  if (auto shape = expect_evidence_object(*document, kDocumentKeys); !shape) {
    return fail(shape.error());
  }
  if (!precise_string_is(*document, "schema", kPrecisePacketsSchemaV1) ||
      !precise_string_is(*document, "current_representation", kPreciseCurrentRepresentation) ||
      !precise_string_is(*document, "authored_and_processor_representation",
                         kPreciseAuthoredRepresentationV1)) {
    return fail("Precise packet protocol representation differs");
  }
  const json::Value& packets = *document->find("packets");
  if (packets.type() != json::Value::Type::Array) return fail("Missing captured precise packets");
  // An empty list is refused by itself, since a case record that also says 0 would otherwise match
  // it.
  if (packets.size() == 0 || !precise_unsigned_is(case_record, "packets", packets.size())) {
    return fail("Precise captured packet count differs");
  }
  for (const json::Value& packet : packets.items()) {
    if (auto inspected = inspect_precise_packet(packet, c); !inspected) {
      return fail(inspected.error());
    }
  }

  auto galleys = acceptance::read_json_artifact(folder / "galleys.json");
  if (!galleys) return PreciseRunFail(std::move(galleys.error()));
  constexpr std::array<std::string_view, 2> kGalleyKeys{"phases", "schema"};
  if (auto shape = expect_evidence_object(*galleys, kGalleyKeys); !shape) {
    return fail(shape.error());
  }
  if (!precise_string_is(*galleys, "schema", kPreciseGalleysSchema)) {
    return fail("Precise galley protocol differs");
  }
  // The number of phases must equal the size of kPrecisePhases, so adding a phase to the capture
  // means extending that table too.
  auto phases = expect_evidence_array(*galleys->find("phases"), kPrecisePhases.size());
  if (!phases) return fail(phases.error());
  // Gets the packet list and both design digests along with the phases, so that what a phase shows
  // can be related to the stored packets and designs.
  if (auto checked =
          check_precise_phases(*phases, packets.items(), c, acceptance::sha256_hex(*initial),
                               acceptance::sha256_hex(*final));
      !checked) {
    return fail(checked.error());
  }
  // Runs after every packet has passed on its own and looks at the sequence as a whole.
  if (auto milestones = check_identity_milestones(packets.items(), c); !milestones) {
    return fail(milestones.error());
  }
  if (auto transitions = check_captured_transitions(case_record, *phases, c); !transitions) {
    return fail(transitions.error());
  }
  return {};
}

// Compares a sample from the replay with the milestone stored when the case was captured.
tl::expected<void, std::string> check_saved_milestone(const json::Value& expected,
                                                      const PreciseObservationPacket& live,
                                                      const PreciseCase& c) {
  (void)c;
  const json::Value packet = precise_observation_to_json(live);
  if (auto source = require_live_source(packet); !source) {
    return tl::unexpected(std::move(source.error()));
  }
  // Only these fields must agree. The source frame is not among them, because replay takes its
  // samples at its own pace and may meet the same note at a different frame.
  for (const std::string_view key :
       {"rate", "track", "generation", "voice_selection", "taps", "snapshot", "error"}) {
    const json::Value* want =
        expected.type() == json::Value::Type::Object ? expected.find(key) : nullptr;
    const json::Value* have = packet.find(key);
    // A field missing on either side is a difference, so a milestone stored without one of these
    // keys cannot pass.
    if (want == nullptr || have == nullptr || !(*want == *have)) {
      std::string text("Precise saved milestone differs in ");
      text.append(key);
      return tl::unexpected(std::move(text));
    }
  }
  return {};
}

// Verifies the stored files, watches the saved performance through the signals window, and writes
// its own evidence next to the captured one. Timing matters here: the first milestone must be
// reached while Note1 sounds and the second while Note3 does, so the clocks of the saved source
// are checked along the way.
tl::expected<json::Value, AcceptanceError> replay_precise_case(const std::filesystem::path& folder,
                                                               const PreciseCase& c) {
  const auto fail = [](std::string text) {
    return PreciseRunFail(AcceptanceError(std::move(text)));
  };
  auto case_record = acceptance::read_json_artifact(folder / "case.json");
  if (!case_record) return PreciseRunFail(std::move(case_record.error()));
  // Makes sure the folder belongs to this case and to the value now expected, before anything else
  // in it is interpreted.
  if (!precise_string_is(*case_record, "schema", kPreciseAcceptanceSchema) ||
      !precise_string_is(*case_record, "case", c.name) ||
      !precise_unsigned_is(*case_record, "expected_current_bits64", c.expected_bits)) {
    return fail("Unsupported precise case identity/expected value");
  }
  const json::Value* artifacts = case_record->find("artifacts");
  // Runs before the artifacts are read. A record without artifacts passes a default value to the
  // check instead of a null pointer being followed.
  if (auto checked = check_precise_artifact_digests(folder, artifacts ? *artifacts : json::Value());
      !checked) {
    return PreciseRunFail(std::move(checked.error()));
  }

  auto project_bytes = acceptance::read_artifact(folder, "performance.kzproj");
  if (!project_bytes) return PreciseRunFail(std::move(project_bytes.error()));
  auto captured_pcm = acceptance::read_artifact(folder, "performance.f32le");
  if (!captured_pcm) return PreciseRunFail(std::move(captured_pcm.error()));
  auto reference_pcm = acceptance::read_artifact(folder, "reference.f32le");
  if (!reference_pcm) return PreciseRunFail(std::move(reference_pcm.error()));
  const std::vector<std::uint8_t> stored(project_bytes->begin(), project_bytes->end());
  auto project = synth::decode_performance_project(stored);
  if (!project) {
    return PreciseRunFail(AcceptanceError(synth::fmt_performance_project_error(project.error())));
  }
  auto reencoded = synth::encode_performance_project(*project);
  if (!reencoded) {
    return PreciseRunFail(AcceptanceError(synth::fmt_performance_project_error(reencoded.error())));
  }
  // Encoding the decoded project must give the stored bytes again, so nothing in the file was
  // dropped or normalised on reading. The captured and the reference PCM are compared directly as
  // bytes.
  if (*reencoded != stored || *captured_pcm != *reference_pcm) {
    return fail("Precise persisted project/reference changed");
  }
  if (auto checked = check_precise_case_inventory(folder, c, *case_record, *project); !checked) {
    return PreciseRunFail(std::move(checked.error()));
  }

  auto opened = open_replay_observer(folder / "performance.kzproj");
  if (!opened) return fail(std::move(opened.error()));
  ReplayObserver& observer = *opened;
  AppState& state = *observer.app.state;
  // Taken before the Watch is opened, as during capture, so that the final comparison covers the
  // whole observation.
  auto design = precise_current_design(state);
  if (!design) return PreciseRunFail(std::move(design.error()));
  const std::uint64_t revision = state.sound->revision;
  const auto settle = [&] { acceptance_settle_frames(observer.app); };
  const auto click = [&](std::string_view name) -> PreciseStep {
    auto clicked = ui::acceptance_click_widget_center(observer.app.ui, name);
    if (!clicked) return fail(std::move(clicked.error()));
    return {};
  };
  std::vector<json::Value> phases;
  // Does the same as record in PreciseCaptureRun, but for the replay observer, so both kinds of
  // evidence have the same form.
  const auto record = [&](std::string_view phase, const PreciseObservationCopy& copy,
                          std::span<const GalleyObservation> galleys) -> PreciseStep {
    auto evidence = precise_evidence_of(copy);
    if (!evidence) return PreciseRunFail(std::move(evidence.error()));
    phases.push_back(precise_evidence_to_json(phase, *evidence, galleys));
    return {};
  };

  if (auto watched = open_parameter_watch_from_signals(c, observer.app); !watched) {
    return fail(std::move(watched.error()));
  }

  // The first replayed sample is the held Note1 of generation 0.
  auto first_sampled = await_saved_selection_sample(observer);
  if (!first_sampled) return fail(std::move(first_sampled.error()));
  settle();
  const PreciseObservationCopy first_copy = precise_replay_copy(observer);
  auto first = precise_sample_of(c, first_copy, "No saved first precise sample");
  if (!first) return PreciseRunFail(std::move(first.error()));
  if (first->generation != 0 || precise_note_of(*first) != 1) {
    return fail("Replay first Watch skipped the held original Note1 source");
  }
  if (auto same = check_saved_milestone(*case_record->find("actual_first"), *first, c); !same) {
    return fail(std::move(same.error()));
  }
  const SavedObservation first_clock = snapshot_saved_observation(observer);
  if (first_clock.status == SavedSourceStatus::Absent) return fail("No saved first-source clock");
  // The following Freeze step still needs Note1. If the source has reached
  // kPreciseActivationFrame, the second note has taken over, and stopping here gives a clearer
  // error than the failures that would come later.
  if (first_clock.status != SavedSourceStatus::Running ||
      first_clock.source_frame >= kPreciseActivationFrame) {
    return fail("Saved first-source producer already passed its held Note1 window");
  }
  auto first_painted = precise_painted(c, observer.app.ui);
  if (!first_painted) return PreciseRunFail(std::move(first_painted.error()));
  auto hovered = hover_effective_value(c, observer.app.ui, *first_painted);
  if (!hovered) return fail(std::move(hovered.error()));
  if (auto done = record("first", first_copy, *first_painted); !done)
    return PreciseRunFail(done.error());
  if (auto done = record("hover", first_copy, *hovered); !done) return PreciseRunFail(done.error());

  // Freeze holds the display while the saved collection moves on.
  if (auto done = click("signals-freeze"); !done) return PreciseRunFail(done.error());
  if (!state.signals.frozen) return fail("Replay precise Freeze missed display");
  const LiveSignalsSnapshot frozen = *state.signals.frozen;
  const PreciseObservationCopy frozen_copy = precise_replay_copy(observer);
  // Both are read without a further test below, in the wait for progress and when the frozen
  // packet is converted.
  if (!frozen.packet || !frozen_copy.observation.newest) {
    return fail("Replay precise Freeze has no source packet");
  }
  // Waits for a packet newer than the one held at the Freeze, with the activation frame as the
  // limit, because Note1 is the source only up to there.
  auto progressed = await_saved_observation_progress(observer, frozen_copy.observation.newest,
                                                     kPreciseActivationFrame);
  if (!progressed) {
    return fail(
        fmt::format("Replay precise Freeze collection for {}: {}", c.name, progressed.error()));
  }
  settle();
  const PreciseObservationCopy collected = precise_replay_copy(observer);
  if (!state.signals.frozen || !signals_same_frozen(*state.signals.frozen, frozen)) {
    // Collected for the message only: the frame now displayed, or None when the Freeze has gone
    // altogether.
    const std::optional<std::uint64_t> shown =
        state.signals.frozen && state.signals.frozen->packet
            ? std::optional<std::uint64_t>(state.signals.frozen->packet->source_frame)
            : std::nullopt;
    return fail(fmt::format(
        "Replay precise Freeze changed display for {}: frozen_packet={} displayed_packet=frame {} "
        "collected_packet={}",
        c.name, precise_packet_identity(frozen_copy.observation.newest),
        precise_optional_frame(shown), precise_packet_identity(collected.observation.newest)));
  }
  auto collected_sample = precise_sample_of(c, collected, "No saved collected precise sample");
  if (!collected_sample) return PreciseRunFail(std::move(collected_sample.error()));
  const PreciseObservationPacket frozen_packet = precise_record_of(*frozen_copy.observation.newest);
  // The Watch must be the same, the sample newer and Note1 still held. The comparison with note 1
  // comes before the releasing flag is read: a packet without a snapshot counts as note 0 and so
  // ends the test before the snapshot is used.
  if (collected.stream != frozen_copy.stream || collected.token != frozen_copy.token ||
      !(collected.query == frozen_copy.query) || collected_sample->frame <= frozen_packet.frame ||
      precise_note_of(*collected_sample) != precise_note_of(frozen_packet) ||
      precise_note_of(*collected_sample) != 1 || collected_sample->snapshot->releasing) {
    // The clock is read again just for the message, to show how far the saved source had come when
    // the check failed.
    const SavedObservation clock = snapshot_saved_observation(observer);
    return fail(fmt::format(
        "Replay precise Freeze collection changed its held Note1 source for {}: frozen={} "
        "collected={} source_frame={} submitted_frame={}",
        c.name, precise_packet_json_text(frozen_copy.observation.newest),
        precise_packet_json_text(collected.observation.newest),
        precise_optional_frame(clock.status == SavedSourceStatus::Absent
                                   ? std::nullopt
                                   : std::optional<std::uint64_t>(clock.source_frame)),
        precise_optional_frame(clock.status == SavedSourceStatus::Absent
                                   ? std::nullopt
                                   : std::optional<std::uint64_t>(clock.submitted_frame))));
  }
  auto frozen_painted = precise_painted(c, observer.app.ui);
  if (!frozen_painted) return PreciseRunFail(std::move(frozen_painted.error()));
  if (auto done = record("frozen", frozen_copy, *frozen_painted); !done) {
    return PreciseRunFail(done.error());
  }
  if (auto done = record("collected_while_frozen", collected, {}); !done) {
    return PreciseRunFail(done.error());
  }

  // Across the saved generation boundary.
  if (auto done = click("signals-freeze"); !done) return PreciseRunFail(done.error());
  if (auto done = click("signals-freeze"); !done) return PreciseRunFail(done.error());
  const SavedObservation before = snapshot_saved_observation(observer);
  if (!before.selection) return fail("No saved source identity");
  // The frame to reach before the second milestone is sampled. It has to lie in the window where
  // Note3 is held, since the checks below want generation 1, note 3 and clocks before the stop
  // frame.
  constexpr std::uint64_t kPreciseChangedFrame = 10240;
  // Advances by the remaining distance only: from source frame 3000 that is 7240 frames, and from
  // 12000 it is none, where the subtraction would otherwise wrap.
  const std::uint64_t ahead =
      before.source_frame < kPreciseChangedFrame ? kPreciseChangedFrame - before.source_frame : 0;
  if (auto advanced = advance_saved_replay_output(observer, ahead); !advanced) {
    return fail(std::move(advanced.error()));
  }
  if (auto sampled = await_saved_selection_sample(observer); !sampled) {
    return fail(std::move(sampled.error()));
  }
  settle();
  const SavedObservation changed_clock = snapshot_saved_observation(observer);
  if (changed_clock.status == SavedSourceStatus::Absent) {
    return fail("No saved changed-source clock");
  }
  // Both clocks must be short of the stop. Otherwise the sample could come from a Note3 that has
  // already been silenced, and its snapshot would not match the captured milestone.
  if (changed_clock.source_frame >= kPreciseStopFrame ||
      changed_clock.submitted_frame >= kPreciseStopFrame) {
    return fail("Saved changed-source producer already passed the held Note3 window");
  }
  const PreciseObservationCopy changed_copy = precise_replay_copy(observer);
  auto changed = precise_sample_of(c, changed_copy, "No saved precise replacement sample");
  if (!changed) return PreciseRunFail(std::move(changed.error()));
  const bool history_new = precise_history_all(changed_copy, [](const auto& packet) {
    return packet.packet.generation == std::optional<std::uint64_t>(1);
  });
  if (changed->generation != 1 || changed->snapshot->quality != 1 ||
      changed->frame >= kPreciseStopFrame || precise_note_of(*changed) != 3 || !history_new ||
      state.signals.frozen) {
    return fail("Saved precise generation retained stale history/frozen identity");
  }
  if (auto same = check_saved_milestone(*case_record->find("actual_changed"), *changed, c); !same) {
    return fail(std::move(same.error()));
  }
  auto changed_painted = precise_painted(c, observer.app.ui);
  if (!changed_painted) return PreciseRunFail(std::move(changed_painted.error()));
  if (auto done = record("new_generation", changed_copy, *changed_painted); !done) {
    return PreciseRunFail(done.error());
  }

  // Close ends the observation; nothing was authored.
  if (auto done = click("signals-close"); !done) return PreciseRunFail(done.error());
  // One step after the click lets the observer take in the Close before the copies below are made.
  if (auto stepped = step_replay_observer(observer); !stepped) {
    return fail(std::move(stepped.error()));
  }
  settle();
  const PreciseObservationCopy closed = precise_replay_copy(observer);
  const SavedObservation closed_saved = snapshot_saved_observation(observer);
  const bool history_empty = !closed.observation.history || closed.observation.history->empty();
  // Looks at both sides: the saved source must have no selection left, and the application no
  // sample, history or Freeze.
  if (closed_saved.selection || closed.observation.newest || !history_empty ||
      state.signals.frozen) {
    return fail("Saved precise Close retained a sample, Freeze or observation request");
  }
  if (auto done = record("closed", closed, {}); !done) return PreciseRunFail(done.error());
  auto after = precise_current_design(state);
  if (!after) return PreciseRunFail(std::move(after.error()));
  if (*after != *design || state.sound->revision != revision || acceptance_pending_edits(state)) {
    return fail("Saved precise observation changed editor/history");
  }

  // The saved replay: bit-identical PCM, the project untouched.
  auto finished = finish_replay_observer(std::move(*opened));
  if (!finished) return fail(std::move(finished.error()));
  const std::string observed = acceptance::f32le_bytes(finished->observed_pcm);
  const std::string reference = acceptance::f32le_bytes(finished->reference_pcm);
  // Read again from disk after the replay, so that a change to the file during the observation is
  // noticed.
  auto project_again = acceptance::read_artifact(folder, "performance.kzproj");
  if (!project_again) return PreciseRunFail(std::move(project_again.error()));
  // The observed replay must equal both the unobserved one of this run and the PCM stored at
  // capture. The first comparison shows that observing does not alter the sound, the second that
  // the saved performance still renders the same.
  if (observed != reference || observed != *captured_pcm || *project_again != *project_bytes) {
    return fail("Actual observed saved replay changed project or exact PCM");
  }
  std::vector<PreciseObservationPacket> packets;
  for (const CollectedPacket& packet : finished->packets) {
    packets.push_back(precise_packet_of(packet.packet, packet.token, packet.frame, packet.rate));
  }
  RecordBuilder digests;
  auto observed_digest =
      acceptance::write_new_artifact_file(folder, "replayed-performance.f32le", observed);
  if (!observed_digest) return PreciseRunFail(std::move(observed_digest.error()));
  digests.text("replayed-performance.f32le", *observed_digest);
  auto reference_digest =
      acceptance::write_new_artifact_file(folder, "replayed-reference.f32le", reference);
  if (!reference_digest) return PreciseRunFail(std::move(reference_digest.error()));
  digests.text("replayed-reference.f32le", *reference_digest);
  auto packets_digest = acceptance::write_json_artifact(folder, "replayed-packets-precise.json",
                                                        precise_packets_document(packets));
  if (!packets_digest) return PreciseRunFail(std::move(packets_digest.error()));
  digests.text("replayed-packets-precise.json", *packets_digest);
  auto galleys_digest =
      acceptance::write_json_artifact(folder, "replayed-galleys.json",
                                      RecordBuilder()
                                          .text("schema", kPreciseGalleysSchema)
                                          .set("phases", json::Value::array(phases))
                                          .build());
  if (!galleys_digest) return PreciseRunFail(std::move(galleys_digest.error()));
  digests.text("replayed-galleys.json", *galleys_digest);

  RecordBuilder replayed;
  replayed.text("schema", kPreciseAcceptanceSchema)
      .text("case", c.name)
      .unsigned_integer("rate", kPreciseRate)
      .unsigned_integer("expected_current_bits64", c.expected_bits)
      .text("expected_text", c.expected_text)
      .unsigned_integer("frames", acceptance::frames_of(finished->observed_pcm))
      .set("actual_first", precise_observation_to_json(*first))
      .set("actual_changed", precise_observation_to_json(*changed))
      .set("artifacts", digests.build());
  // As in the capture, these are plain statements that hold because every failed check has
  // returned before this point.
  for (const std::string_view claim :
       {"actual_saved_replay_widgets", "exact_effective_text_fully_painted",
        "full_precision_hover_painted", "freeze_preserves_collection", "close_disables_observation",
        "new_generation_clears_history_and_freeze", "editor_and_history_unchanged",
        "exact_unobserved_reference_pcm", "exact_captured_pcm", "exact_project_bytes",
        "captured_protocol_semantics_validated",
        "exact_recorded_milestone_values_and_source_identity"}) {
    replayed.boolean(claim, true);
  }
  replayed.boolean("adapter_snapshot_present", c.adapter)
      .boolean("packet_sequence_equality_claimed", false)
      .unsigned_integer("first_note_id", 1)
      .unsigned_integer("changed_note_id", 3)
      .set("actual_first_clocks", precise_clocks(first_clock))
      .set("actual_changed_clocks", precise_clocks(changed_clock));
  json::Value result = replayed.build();
  if (auto written = acceptance::write_json_artifact(folder, "replayed-case.json", result);
      !written) {
    return PreciseRunFail(std::move(written.error()));
  }
  return result;
}

tl::expected<json::Value, AcceptanceError> acceptance_precise_signals_replay(
    const std::filesystem::path& folder) {
  auto created = acceptance::read_json_artifact(folder / "create.json");
  if (!created) return PreciseRunFail(std::move(created.error()));
  // The create document is checked before any case is opened, so replay does not start on a set
  // that does not fit it.
  if (auto checked = check_precise_create_document(folder, *created); !checked) {
    return PreciseRunFail(std::move(checked.error()));
  }
  std::vector<json::Value> cases;
  // Takes the cases from the table and not from the document, so a case missing on disk is an
  // error instead of being skipped.
  for (const PreciseCase& c : kPreciseCases) {
    auto replayed = replay_precise_case(folder / std::string(c.name), c);
    if (!replayed) return PreciseRunFail(std::move(replayed.error()));
    cases.push_back(std::move(*replayed));
  }
  json::Value document = RecordBuilder()
                             .text("schema", kPreciseAcceptanceSchema)
                             .unsigned_integer("rate", kPreciseRate)
                             .set("cases", json::Value::array(cases))
                             .text("driver", kPreciseReplayDriver)
                             .set("scope", RecordBuilder()
                                               .boolean("mapped_x11", false)
                                               .boolean("plugin_watch", false)
                                               .boolean("physical_device", false)
                                               .boolean("subjective_listening", false)
                                               .build())
                             .build();
  // Written only after all cases have passed. It stands beside create.json, which this function
  // reads but does not rewrite.
  if (auto written = acceptance::write_json_artifact(folder, "replay.json", document); !written) {
    return PreciseRunFail(std::move(written.error()));
  }
  return document;
}

}  // namespace veltrane::app
