/*
 * Drives the signals window headless through one scripted performance per precise case and keeps
 * the evidence: packets, painted text, PCM and designs. acceptance_precise_signals_create makes a
 * folder per case and calls capture_precise_case, which watches a parameter, freezes, closes,
 * reopens, starts a second note, edits the quality and holds a third note, then replays the
 * recording. PreciseCaptureRun wraps the harness for these steps and gathers the phases; they
 * share one audio timeline, so their order matters. The first failed step or check ends the run,
 * and a case's files are written only after its checks have passed.
 */
#include "app/program/acceptance/precise_signals/precise_capture.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/program/acceptance/fixture/observation_harness.hpp"
#include "app/program/acceptance/precise_signals/precise_signals.hpp"
#include "app/program/acceptance/signals/signals_area.hpp"
#include "app/program/shell/signals_host.hpp"
#include "app/program/state/app_state.hpp"
#include "app/program/state/sound_editor_state.hpp"
#include "app/program/state/sound_edits.hpp"
#include "app/views/workspace/sound_editor_view.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/compile/program_patch.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/session/observation_records.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {

namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using PreciseRunFail = tl::unexpected<AcceptanceError>;
using PreciseStep = tl::expected<void, AcceptanceError>;

constexpr float kPreciseVelocity = 0.8f;
constexpr std::uint8_t kPreciseKey = 69;
constexpr std::string_view kPreciseBoundaryLabel = "Observation generation boundary";
constexpr std::string_view kPreciseSemantics =
    "effective after smoothing and modulation, before processor configuration";
constexpr std::string_view kPreciseCreateDriver =
    "The production observation harness drove the real signals window headless through the GUI "
    "toolkit's native pointer and keyboard input.";
constexpr std::string_view kPreciseNotAuthoring =
    "Watch/Freeze/Close changed the authored design or undo history";

// The returned value converts to any tl::expected with an AcceptanceError, so it serves plain
// steps and value-returning functions alike.
PreciseRunFail precise_run_fail(std::string_view text) {
  return PreciseRunFail(AcceptanceError(std::string(text)));
}

// The notes of a run share track, pitch and velocity and differ only in id. Later checks tell the
// voices apart by that id, so each activation needs its own.
synth::EngineCommand precise_note_on(std::uint64_t id) {
  synth::NoteStart start;
  start.id = id;
  start.pitch = kPreciseKey;
  start.detune_cents = 0.0f;
  start.velocity = kPreciseVelocity;
  return synth::engine_command::Note{
      0, synth::NoteCommand{synth::IdentifiedNoteEvent{synth::IdentifiedNoteEvent::On{start}}}};
}

// The whole text must be equal and unclipped: a galley reading "Effective 0.50" does not satisfy a
// search for "Effective 0.5".
bool precise_text_visible(std::span<const GalleyObservation> galleys, std::string_view text) {
  return std::any_of(galleys.begin(), galleys.end(), [&](const GalleyObservation& galley) {
    return galley.fully_visible && galley.text == text;
  });
}

// The painted check and the hover search both look for exactly this string, so a change in the
// window's wording has to be matched here.
std::string precise_effective_text(const PreciseCase& c) {
  std::string text("Effective ");
  text.append(c.expected_text);
  return text;
}

// Token, frame and rate come from the packet itself. The packets gathered at the end of a run take
// them from the CollectedPacket instead.
PreciseObservationPacket precise_record_of(const engine::ObservedPacket& observed) {
  const synth::ObservationPacket& packet = observed.packet;
  return precise_packet_of(packet, packet.request, packet.frame, packet.sample_rate);
}

// Designs are compared and hashed through this encoding, so two of them count as equal when their
// encoded text is equal. `program` must not be null.
tl::expected<std::string, AcceptanceError> precise_encoded(const synth::SharedProgram& program) {
  auto encoded = synth::encode_patch_json(synth::program_patch(*program));
  if (!encoded) {
    return PreciseRunFail(AcceptanceError(synth::fmt_patch_document_error(encoded.error())));
  }
  return std::move(*encoded);
}

// Builds the expected design from the case alone, without looking at the run, so that it can serve
// as an independent reference. `final` adds the one quality change the script makes.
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
  // Stream and token are compared between the reopened phase and the second note, to show that the
  // Watch itself was not replaced.
  std::uint64_t stream = 0;
  std::uint64_t token = 0;
  // Empty when nothing is watched; the evidence then says "None".
  std::optional<engine::ObservationTarget> query;
};

// Refers to the harness and the case without owning them, so both must outlive its use. The
// methods return the first error they meet, and the caller has to stop there, because later steps
// build on the state that earlier ones left.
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
  // Takes an absolute frame, while render takes a length. The PCM holds two samples per frame, so
  // 2048 samples mean 1024 frames are done, and render_to(3000) then renders 1976 more. A target
  // already passed renders nothing instead of wrapping the unsigned subtraction.
  PreciseStep render_to(std::uint64_t frame) {
    const std::uint64_t done = harness.observed_pcm.size() / 2;
    return render(frame > done ? frame - done : 0);
  }
  // Clicks in the order given and stops at the first failure. The order counts: a menu has to be
  // open before its entry can be clicked.
  PreciseStep clicks(std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
      auto clicked = ui::acceptance_click_widget_center(harness.app.ui, name);
      if (!clicked) return PreciseRunFail(AcceptanceError(std::move(clicked.error())));
    }
    return {};
  }
  PreciseStep submit(std::span<const synth::EngineCommand> commands) {
    auto submitted = submit_fixture_commands(harness, commands);
    if (!submitted) return PreciseRunFail(AcceptanceError(std::move(submitted.error())));
    return {};
  }
  // Reads observation, stream, token and query together with no rendering in between, so they
  // describe the same moment.
  PreciseObservationCopy copy() const {
    const engine::HarnessObservationRecord& record = harness_observation_record(harness);
    return PreciseObservationCopy{harness_observation(harness), record.stream, record.query_token,
                                  record.query};
  }

  // Works from the copy and not from the harness, so a phase can be recorded after the run has
  // moved on, as the "frozen" phase is.
  tl::expected<PreciseEvidenceState, AcceptanceError> evidence(
      const PreciseObservationCopy& copy) const {
    PreciseEvidenceState state;
    state.stream = copy.stream;
    state.token = copy.token;
    if (copy.query) {
      // This request is built only to be put into words; it is not sent to the engine.
      synth::ProbeRequest probe;
      probe.voice = engine::observation_voice(*copy.query);
      probe.targets = copy.query->taps;
      state.query = precise_query_text(probe, copy.query->track);
    } else {
      state.query = "None";
    }
    // Only the status and its error text are taken from this snapshot. The history argument starts
    // out null and is not read afterwards.
    std::shared_ptr<const ObservedSignalHistory> history;
    const LiveSignalsSnapshot shown = live_signals_snapshot(copy.observation, history);
    state.status = precise_status_text(shown.status, shown.error_text);
    // With no document the design digest keeps its default, and with no packets `latest` and
    // `history` stay unset, which is what a closed Watch should show.
    if (copy.observation.document) {
      auto encoded = precise_encoded(copy.observation.document->patch());
      if (!encoded) return PreciseRunFail(std::move(encoded.error()));
      state.design_sha256 = acceptance::sha256_hex(*encoded);
    }
    if (copy.observation.newest) state.latest = precise_record_of(*copy.observation.newest);
    if (copy.observation.history) {
      for (const engine::ObservedPacket& packet : *copy.observation.history) {
        state.history.push_back(precise_record_of(packet));
      }
    }
    return state;
  }

  // The galleys go into the JSON form at once. Phases with no painted text to prove pass an empty
  // span.
  PreciseStep record(std::string_view phase, const PreciseObservationCopy& copy,
                     std::span<const GalleyObservation> galleys) {
    auto state = evidence(copy);
    if (!state) return PreciseRunFail(std::move(state.error()));
    phases.push_back(precise_evidence_to_json(phase, *state, galleys));
    return {};
  }

  // The newest packet in its precise form, checked against the oracle.
  tl::expected<PreciseObservationPacket, AcceptanceError> sample(const PreciseObservationCopy& copy,
                                                                 std::string_view missing) const {
    // `missing` is the failure text for an absent packet, so that the message names the phase that
    // lacked it.
    if (!copy.observation.newest) return precise_run_fail(missing);
    PreciseObservationPacket packet = precise_record_of(*copy.observation.newest);
    if (auto checked = check_precise_parameter_sample(c, packet); !checked) {
      return PreciseRunFail(AcceptanceError(std::move(checked.error())));
    }
    return packet;
  }

  // Returns the complete painted set and not just the matching galley, because record stores the
  // whole of it as evidence.
  tl::expected<std::vector<GalleyObservation>, AcceptanceError> effective_text() {
    const std::vector<GalleyObservation> galleys = collect_painted_galleys(harness.app.ui);
    auto painted = check_effective_text_painted(c, galleys);
    if (!painted) return PreciseRunFail(AcceptanceError(std::move(painted.error())));
    return std::move(*painted);
  }

  // The current design and revision are still those of the start, with no
  // edit in between.
  PreciseStep unchanged(std::string_view initial, std::uint64_t revision,
                        std::string_view failure) {
    auto current = precise_encoded(state().sound->current.patch());
    if (!current) return PreciseRunFail(std::move(current.error()));
    // Equal text alone would not reveal an edit that was made and then reversed, so the revision
    // is compared as well.
    if (*current != initial || state().sound->revision != revision) {
      return precise_run_fail(failure);
    }
    return {};
  }
};

// 0 stands for a missing snapshot or note id. The script's notes are numbered 1 to 3, so a packet
// without a note fails the comparisons with them.
std::uint64_t precise_note_of(const PreciseObservationPacket& packet) {
  return packet.snapshot && packet.snapshot->note_id ? *packet.snapshot->note_id : 0;
}

// Passes when there is no history or an empty one. A caller that needs at least one packet has to
// test for that itself, as the second-note check does.
bool precise_history_all(const PreciseObservationCopy& copy, auto&& test) {
  if (!copy.observation.history) return true;
  return std::all_of(copy.observation.history->begin(), copy.observation.history->end(),
                     [&](const engine::ObservedPacket& packet) { return test(packet); });
}

// A body that is not a double-precision answer gives an empty optional, so comparing the result
// with a note id fails for such packets too.
std::optional<std::uint64_t> precise_answer_note(const engine::ObservedPacket& packet) {
  const auto* answer = std::get_if<synth::ProbeAnswer<double>>(&packet.packet.body);
  if (answer == nullptr) return std::nullopt;
  return answer->note_id;
}

}  // namespace

// Reaches the Watch through node 1 of the graph and the parameter's action menu. A parameter named
// "gain" would be clicked as "parameter-actions:1:gain" and then "watch:1:gain". The sound editor
// must exist once the node has been clicked, since its state is written directly.
tl::expected<void, std::string> open_parameter_watch_from_graph(const PreciseCase& c,
                                                                HeadlessApp& app) {
  if (auto opened = acceptance_open_graph_and_click_node(app, 1); !opened) return opened;
  const std::string name = precise_case_parameter_name(c);
  // The filter is set in the state and not typed, so frames have to run before the click for the
  // list to be laid out with it.
  app.state->sound_editor->view.inspector.filter_text = name;
  acceptance_settle_frames(app);
  if (auto clicked = ui::acceptance_click_widget_center(app.ui, "parameter-actions:1:" + name);
      !clicked) {
    return clicked;
  }
  return ui::acceptance_click_widget_center(app.ui, "watch:1:" + name);
}

// The other route to a parameter Watch, through the signals window. Here the filter is typed into
// its widget, which must come after the three clicks that lead to node 1. capture_precise_case
// uses the graph route.
tl::expected<void, std::string> open_parameter_watch_from_signals(const PreciseCase& c,
                                                                  HeadlessApp& app) {
  for (const std::string_view name : {"signals-parameters", "signals-module", "signals-node:1"}) {
    if (auto clicked = ui::acceptance_click_widget_center(app.ui, name); !clicked) return clicked;
  }
  const std::string name = precise_case_parameter_name(c);
  if (auto typed = ui::acceptance_click_type_and_settle(app.ui, "signals-parameter-filter", name);
      !typed) {
    return typed;
  }
  return ui::acceptance_click_widget_center(app.ui, "signals-watch:1:" + name);
}

// Looks for the effective value in each case, and for the separate processor input line only where
// the case has an adapter. On success it returns a copy of all the galleys, so the caller can keep
// them after the span's source is gone.
tl::expected<std::vector<GalleyObservation>, std::string> check_effective_text_painted(
    const PreciseCase& c, std::span<const GalleyObservation> galleys) {
  const std::string effective = precise_effective_text(c);
  if (!precise_text_visible(galleys, effective)) {
    std::string text(c.name);
    text.append(" exact effective value is not fully painted: ");
    text.append(effective);
    return tl::unexpected(std::move(text));
  }
  if (c.adapter && !precise_text_visible(galleys, "Processor input 1")) {
    return tl::unexpected(
        std::string("Actual binary32 adapter snapshot was not painted separately"));
  }
  return std::vector<GalleyObservation>(galleys.begin(), galleys.end());
}

// Aims at the position found in `galleys`, so these must come from the layout that is still on
// screen. The result is the set painted during the hover.
tl::expected<std::vector<GalleyObservation>, std::string> hover_effective_value(
    const PreciseCase& c, ui::HeadlessUi& headless, std::span<const GalleyObservation> galleys) {
  const std::string effective = precise_effective_text(c);
  const auto target = std::find_if(galleys.begin(), galleys.end(), [&](const auto& galley) {
    return galley.fully_visible && galley.text == effective;
  });
  if (target == galleys.end()) {
    return tl::unexpected(std::string("No visible effective galley to hover"));
  }
  // The rectangle holds its two corners as x, y, x, y: 10, 20, 50, 40 gives the centre 30, 30.
  const ui::Vec2 centre{(target->rect[0] + target->rect[2]) * 0.5f,
                        (target->rect[1] + target->rect[3]) * 0.5f};
  ui::acceptance_run_frame_with_input(headless, {input::PointerMoved{centre}});
  // The pointer rests for ten frames without input, which gives the hover text time to appear
  // before the galleys are collected.
  for (int i = 0; i < 10; ++i) ui::acceptance_run_frame_with_input(headless, {});
  std::vector<GalleyObservation> hovered = collect_painted_galleys(headless);
  // All sixteen hex digits are required, padded with zeros; the value 1.0 would read
  // 0x3ff0000000000000. This shows the full double, which a rounded decimal could hide. The search
  // is for a substring, so the hover may carry other text around it.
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

// Plays one case from start to finish and returns the record it also stores as case.json. Note1
// starts at frame 0, Note2 at kPreciseActivationFrame, Note3 at kPreciseGenerationFrame, the stop
// comes at kPreciseStopFrame and the recording ends at kPreciseFrames. These constants must rise
// in that order, because the timeline cannot go back.
tl::expected<json::Value, AcceptanceError> capture_precise_case(const std::filesystem::path& folder,
                                                                const PreciseCase& c) {
  auto opened = open_observation_harness(kPreciseRate, build_precise_fixture_patch(c));
  if (!opened) return PreciseRunFail(AcceptanceError(std::move(opened.error())));
  // Refers into `opened`, so it is good only until finish_observation_harness takes the harness
  // over.
  ObservationHarness& harness = *opened;
  PreciseCaptureRun run{harness, c, {}};
  // Set before the first frames settle, so that the window is laid out at this size. Text clipped
  // by a smaller screen would not count as fully visible.
  harness.app.ui.screen = ui::Vec2{kPreciseScreenWidth, kPreciseScreenHeight};
  run.settle();

  // The baseline for the later checks that observing edits nothing. It is taken before the Watch
  // is opened, so opening it is covered too, and is saved as initial.kzpatch.
  auto initial = precise_encoded(run.state().sound->current.patch());
  if (!initial) return PreciseRunFail(std::move(initial.error()));
  const std::uint64_t revision = run.state().sound->revision;

  if (auto watched = open_parameter_watch_from_graph(c, harness.app); !watched) {
    return PreciseRunFail(AcceptanceError(std::move(watched.error())));
  }

  // First sample: Note1 at source frame 0.
  const synth::EngineCommand note1[] = {precise_note_on(1)};
  if (auto done = run.submit(note1); !done) return PreciseRunFail(done.error());
  // One frame only, because the check below wants the newest packet to come from frame zero, and a
  // longer render could put a later one in its place.
  if (auto done = run.render(1); !done) return PreciseRunFail(done.error());
  run.settle();
  const PreciseObservationCopy first_copy = run.copy();
  auto first = run.sample(first_copy, "No first precise packet");
  if (!first) return PreciseRunFail(std::move(first.error()));
  if (first->frame != 0) return precise_run_fail("First precise sample missed source frame zero");
  auto first_painted = run.effective_text();
  if (!first_painted) return PreciseRunFail(std::move(first_painted.error()));
  // No audio is rendered between the first sample and the hover, so both phases are recorded with
  // the same copy and differ only in their galleys.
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
  // Kept by value, to be compared with the frozen display after more audio has been rendered.
  const LiveSignalsSnapshot frozen = *run.state().signals.frozen;
  const PreciseObservationCopy frozen_copy = run.copy();
  if (auto done = run.render(1024); !done) return PreciseRunFail(done.error());
  run.settle();
  const PreciseObservationCopy collected = run.copy();
  // Shows that collection went on: with the display frozen at frame 0, a newest packet from any
  // other frame passes. If either packet is missing, nothing has been shown and the check below
  // fails.
  const bool moved = collected.observation.newest && frozen.packet &&
                     collected.observation.newest->packet.frame != frozen.packet->source_frame;
  if (!run.state().signals.frozen || !signals_same_frozen(*run.state().signals.frozen, frozen) ||
      !moved) {
    return precise_run_fail("Precise Freeze stopped collection or changed frozen sample");
  }
  // The display should still show the old sample, so text painted after the render is recorded
  // together with the copy taken before it. The newer packets go into a phase of their own.
  auto frozen_painted = run.effective_text();
  if (!frozen_painted) return PreciseRunFail(std::move(frozen_painted.error()));
  if (auto done = run.record("frozen", frozen_copy, *frozen_painted); !done) {
    return PreciseRunFail(done.error());
  }
  if (auto done = run.record("collected_while_frozen", collected, {}); !done) {
    return PreciseRunFail(done.error());
  }

  // Close drops the observation and its history, and authors nothing.
  if (auto done = run.clicks({"signals-freeze", "signals-close"}); !done) {
    return PreciseRunFail(done.error());
  }
  // Zero frames leave the timeline where it is, while the harness still gets a pass before the
  // copy is taken.
  if (auto done = run.render(0); !done) return PreciseRunFail(done.error());
  const PreciseObservationCopy closed = run.copy();
  // A null history and an empty one both count as dropped. The check below also refuses a request
  // that is still pending.
  const bool history_empty = !closed.observation.history || closed.observation.history->empty();
  if (closed.observation.newest || !history_empty ||
      harness_observation_record(harness).pending_request) {
    return precise_run_fail("Precise Close retained observation/history");
  }
  if (auto done = run.record("closed", closed, {}); !done) return PreciseRunFail(done.error());
  // The baseline predates Watch, Freeze and Close, so this one comparison covers all three.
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
  // Nothing has released Note1 so far, and Note2 is submitted only later, so 1 is the only id that
  // can be right here.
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
  // The test for an empty history is needed because precise_history_all would pass it. One packet
  // left over from Note1 is enough to fail.
  const bool history_follows =
      activated.observation.history && !activated.observation.history->empty() &&
      precise_history_all(activated, [](const auto& packet) {
        return precise_answer_note(packet) == std::optional<std::uint64_t>(2);
      });
  // Stream, token and query must equal those of the reopened phase: the history has to be cleared
  // by the new voice alone, not by a Watch that was set up again. The sample must also be later
  // than the first one, with no freeze active.
  if (precise_note_of(*activated_sample) == precise_note_of(*first) ||
      precise_note_of(*activated_sample) != 2 || activated.stream != reopened.stream ||
      activated.token != reopened.token || !(activated.query == reopened.query) ||
      activated_sample->frame <= first->frame || !history_follows || run.state().signals.frozen) {
    return precise_run_fail(
        "An open unchanged Watch retained history from its previous voice source");
  }
  // This is the last point where the baseline holds, as the next section edits the design.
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
  // Freeze is pressed just before the edit, so that its absence afterwards can be put down to the
  // new generation.
  if (auto done = run.clicks({"signals-freeze"}); !done) return PreciseRunFail(done.error());
  sound::DesignEdit::Quality quality;
  quality.quality = synth::RenderQuality::X2;
  // A single edit in a single labelled call, which the final check expects to raise the revision
  // by exactly one.
  const sound::DesignEdit edits[] = {sound::DesignEdit{quality}};
  auto edited = apply_labelled_sound_edits(run.state(), kPreciseBoundaryLabel, edits);
  if (!edited) return PreciseRunFail(AcceptanceError(std::move(edited.error())));
  run.settle();
  // Rendering zero frames gives the harness a pass with the edited design and keeps the timeline
  // in place, so Note3 still starts at kPreciseGenerationFrame.
  if (auto done = run.render(0); !done) return PreciseRunFail(done.error());
  run.settle();
  const synth::EngineCommand note3[] = {precise_note_on(3)};
  if (auto done = run.submit(note3); !done) return PreciseRunFail(done.error());
  if (auto done = run.render(1024); !done) return PreciseRunFail(done.error());
  run.settle();
  const PreciseObservationCopy changed_copy = run.copy();
  auto changed = run.sample(changed_copy, "No precise replacement sample");
  if (!changed) return PreciseRunFail(std::move(changed.error()));
  // A packet without a generation fails as well, since an empty optional does not equal 1. An
  // empty history passes; the sample itself is tested below.
  const bool history_new = precise_history_all(changed_copy, [](const auto& packet) {
    return packet.packet.generation == std::optional<std::uint64_t>(1);
  });
  // The edit must show in the sample itself: generation 1, a snapshot with quality 1, and Note3 as
  // its voice. Any of these missing means the Watch still reports from before the edit.
  if (changed->generation != 1 || !changed->snapshot || changed->snapshot->quality != 1 ||
      precise_note_of(*changed) != 3 || !history_new || run.state().signals.frozen) {
    return precise_run_fail("Precise generation boundary retained old history/frozen identity");
  }
  auto changed_painted = run.effective_text();
  if (!changed_painted) return PreciseRunFail(std::move(changed_painted.error()));
  if (auto done = run.record("new_generation", changed_copy, *changed_painted); !done) {
    return PreciseRunFail(done.error());
  }

  // The expected design comes from the case and not from the run. If the run began at revision 4
  // it must now stand at 5; a higher number would mean that some observing step had made an edit
  // of its own.
  auto final_expected = precise_expected_design(c, true);
  if (!final_expected) return PreciseRunFail(std::move(final_expected.error()));
  auto final_design = precise_encoded(run.state().sound->current.patch());
  if (!final_design) return PreciseRunFail(std::move(final_design.error()));
  if (*final_design != *final_expected || run.state().sound->revision != revision + 1) {
    return precise_run_fail("Observation authored more than the explicit quality transaction");
  }

  // Note3 stays held up to the stop frame.
  if (auto done = run.render_to(kPreciseStopFrame); !done) return PreciseRunFail(done.error());
  run.settle();
  const PreciseObservationCopy held_copy = run.copy();
  auto held = run.sample(held_copy, "No held new-generation sample");
  if (!held) return PreciseRunFail(std::move(held.error()));
  // The window is half open: kPreciseHeldFirstFrame is accepted and kPreciseStopFrame is not,
  // because the stop command takes effect there. A voice in its release can still give samples, so
  // `releasing` is tested separately.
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

  // The Watch is closed before the stop is submitted, so the tail of the recording is rendered
  // without it.
  if (auto done = run.clicks({"signals-close"}); !done) return PreciseRunFail(done.error());
  std::vector<synth::EngineCommand> stop;
  // The notes were played on track 0; tracks 1 and 2 get the same stop command.
  for (std::uint8_t track = 0; track < 3; ++track) {
    stop.push_back(
        synth::engine_command::Note{track, synth::NoteCommand{synth::NoteCommand::AllSoundOff{}}});
  }
  if (auto done = run.submit(stop); !done) return PreciseRunFail(done.error());
  if (auto done = run.render_to(kPreciseFrames); !done) return PreciseRunFail(done.error());

  // The phases are taken out before the harness is consumed. `run` and `harness` must not be used
  // after the next statement.
  std::vector<json::Value> phases = std::move(run.phases);
  auto finished = finish_observation_harness(std::move(*opened));
  if (!finished) return PreciseRunFail(AcceptanceError(std::move(finished.error())));

  // The recorded performance replays to the observed PCM, which the
  // unobserved reference matches and which is not silent.
  auto encoded = synth::encode_performance_project(finished->project);
  if (!encoded) {
    return PreciseRunFail(AcceptanceError(synth::fmt_performance_project_error(encoded.error())));
  }
  // The replay starts from the decoded project and not from the one in memory, so anything the
  // file format lost would show up in the PCM.
  auto decoded = synth::decode_performance_project(*encoded);
  if (!decoded) {
    return PreciseRunFail(AcceptanceError(synth::fmt_performance_project_error(decoded.error())));
  }
  auto replayed = engine::replay_preview_pcm(*decoded);
  if (!replayed) return PreciseRunFail(AcceptanceError(std::move(replayed.error().text)));
  // Encoding the decoded project again must give the first bytes back, which shows that a save and
  // load round trip changes nothing.
  auto reencoded = synth::encode_performance_project(*decoded);
  // The PCM is compared as bytes and not as floats, so even 0.0 and -0.0 count as different.
  const std::string observed = acceptance::f32le_bytes(finished->observed_pcm);
  const std::string reference = acceptance::f32le_bytes(finished->reference_pcm);
  // One nonzero sample is enough. Without this test three silent outputs would agree with each
  // other and prove nothing.
  const bool audible = std::any_of(finished->observed_pcm.begin(), finished->observed_pcm.end(),
                                   [](float sample) { return sample != 0.0f; });
  // `reencoded` is tested before it is dereferenced, so these conditions must keep their order.
  if (acceptance::frames_of(finished->observed_pcm) != kPreciseFrames || !reencoded ||
      *reencoded != *encoded || observed != reference ||
      acceptance::f32le_bytes(replayed->samples) != observed || !audible) {
    return precise_run_fail("Precise observed/reference/persisted replay PCM differs or is silent");
  }

  std::vector<PreciseObservationPacket> packets;
  // These are the packets of the whole run, not just the ones that the phases show.
  for (const CollectedPacket& collected : finished->packets) {
    packets.push_back(
        precise_packet_of(collected.packet, collected.token, collected.frame, collected.rate));
  }
  const std::string project(encoded->begin(), encoded->end());
  RecordBuilder artifacts;
  struct PreciseArtifact {
    std::string_view name;
    const std::string* bytes;
  };
  // The entries point at locals that live through the loop. Each file's digest is stored under its
  // file name, and a failed write ends the case with the earlier files left in the folder.
  for (const PreciseArtifact& artifact : {PreciseArtifact{"performance.kzproj", &project},
                                          PreciseArtifact{"performance.f32le", &observed},
                                          PreciseArtifact{"reference.f32le", &reference},
                                          PreciseArtifact{"initial.kzpatch", &*initial},
                                          PreciseArtifact{"final.kzpatch", &*final_design}}) {
    auto digest = acceptance::write_new_artifact_file(folder, artifact.name, *artifact.bytes);
    if (!digest) return PreciseRunFail(std::move(digest.error()));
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

  // graph_changes is the constant 1, which the revision check above has already enforced. The
  // samples and the held frame are measured values from the run.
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
  // These claims are written as constants, since a run that failed a check above has already
  // returned. Whoever removes a check has to remove its claim too.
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
  // Written last, so a folder with case.json belongs to a case whose checks passed and whose
  // artifacts were stored.
  if (auto written = acceptance::write_json_artifact(folder, "case.json", case_record); !written) {
    return PreciseRunFail(std::move(written.error()));
  }
  return case_record;
}

// Runs the cases in table order and gathers their records into create.json. The first failure ends
// the whole run: the folders of earlier cases stay, and create.json is not written.
tl::expected<json::Value, AcceptanceError> acceptance_precise_signals_create(
    const std::filesystem::path& folder) {
  if (auto made = acceptance::create_fixture_folder(folder); !made) {
    return PreciseRunFail(std::move(made.error()));
  }
  std::vector<json::Value> cases;
  for (const PreciseCase& c : kPreciseCases) {
    // The case name is also the folder name, so names must be unique and valid in a path.
    const std::filesystem::path case_folder = folder / std::string(c.name);
    if (auto made = acceptance::create_fixture_folder(case_folder); !made) {
      return PreciseRunFail(std::move(made.error()));
    }
    auto result = capture_precise_case(case_folder, c);
    if (!result) return PreciseRunFail(std::move(result.error()));
    // The digest is taken from the bytes read back from disk and not from the record in memory, so
    // it covers the file as it was stored.
    auto stored = acceptance::read_artifact(case_folder, "case.json");
    if (!stored) return PreciseRunFail(std::move(stored.error()));
    cases.push_back(RecordBuilder()
                        .text("case", c.name)
                        .text("case_sha256", acceptance::sha256_hex(*stored))
                        .set("result", std::move(*result))
                        .build());
  }
  // The scope flags state what a headless run does not show: a mapped X11 window, a Watch inside
  // the plug-in, a physical device, or how the result sounds to a listener.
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

}  // namespace veltrane::app
