// Session state, tickets, snapshot checks, opening and reset, and the
// preparations that need no answer.
#include <cmath>
#include <limits>

#include "core/sound/edit/design_edit.hpp"
#include "core/synth_host/host_state/allocation_tracker.hpp"
#include "engine/editor/exposure.hpp"
#include "engine/editor/host_image.hpp"
#include "engine/editor/prepare.hpp"
#include "tests/engine/editor/editor_fixture.hpp"

namespace veltrane::editor::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A result that leaves the document as it is.
sound::AuthoringResult unchanged(const EditorSession& session) {
  // Replaces the document with the very one the session holds, so the result went through a
  // transaction but has the same sound. The session is const here, and it takes a prepare call to
  // make anything pending.
  return sound::replace_transaction_document(
             sound::begin_sound_edit_transaction(session.sound, "same"), session.sound.current)
      .value();
}

// Copies the whole voice and alters one field, because the edit replaces the voice as a unit. A
// voice built from defaults would change its other fields as well.
sound::AuthoringResult gain_edit(const EditorSession& session, float gain) {
  synth::VoiceConfig voice = sound::program_patch(*session.sound.current.patch()).voice;
  voice.gain = gain;
  const sound::DesignEdit edit{sound::DesignEdit::Voice{voice}};
  return sound::apply_sound_edits(sound::begin_sound_edit_transaction(session.sound, "gain"),
                                  std::span(&edit, 1))
      .value();
}

// Both limits are inclusive: 8000 and 384000 pass, 7999.999 and 384000.5 do not. A missing rate is
// accepted, since it means that none was observed, while infinity and NaN are refused like any
// rate out of range.
TEST_F(EditorFixture, ObservedRatesAtAndPastTheirLimits) {
  struct Case {
    std::optional<double> rate;
    bool accepted;
  };
  const Case cases[] = {{8000.0, true},  {384000.0, true},  {std::nullopt, true}, {7999.999, false},
                        {7999.0, false}, {384000.5, false}, {kInf, false},        {kNaN, false}};
  for (const Case& c : cases) {
    HostSnapshot observed = snapshot();
    observed.sample_rate = c.rate;
    auto opened = editor_session_open(observed, 64, 134217728, budget_, std::nullopt);
    // The -1 is no more than a label in the failure message for the case without a rate.
    EXPECT_EQ(opened.has_value(), c.accepted) << c.rate.value_or(-1);
    if (!c.accepted) {
      EXPECT_EQ(text_of(opened.error()), kInvalidRateText);
    }
  }
}

// Two kinds of disagreement end in the same StaleHost error: a snapshot whose own parts do not
// match, and one that is coherent but differs from the host the session was opened on.
TEST_F(EditorFixture, ASnapshotThatDisagreesWithItselfOrTheSessionIsStale) {
  EditorSession session = open();
  struct Case {
    const char* what;
    void (*change)(HostSnapshot&);
  };
  // The document revision case moves document, latest admitted and installed from 3 to 4 together,
  // so the snapshot still agrees with itself and differs only from the session. The status case
  // moves the document alone, which leaves a status of 3 behind a document of 4. The fence case
  // names session 99 while the document is at 3.
  const Case cases[] = {
      {"policy byte alone",
       [](HostSnapshot& s) {
         s.document.state.new_target_policy = synth_host::NewTargetPolicy::Manual;
       }},
      {"document revision",
       [](HostSnapshot& s) {
         s.document.session.number += 1;
         s.status.latest_admitted = s.status.installed = s.document.session;
       }},
      {"authoring revision", [](HostSnapshot& s) { s.document.authoring.number += 1; }},
      {"status behind the document", [](HostSnapshot& s) { s.document.session.number += 1; }},
      {"authoring of another owner", [](HostSnapshot& s) { s.document.authoring.owner += 1; }},
      {"fence of another session",
       [](HostSnapshot& s) {
         s.fence = synth_host::PrivateControlFence{{kOwner, 99}, 0};
       }},
  };
  for (const Case& c : cases) {
    // A new snapshot for each case, so the changes do not add up and each refusal has a single
    // cause.
    HostSnapshot changed = snapshot();
    c.change(changed);
    auto checked = host_snapshot_check_current(session, changed);
    ASSERT_FALSE(checked) << c.what;
    EXPECT_EQ(checked.error().kind, EditorSessionError::Kind::StaleHost) << c.what;
    EXPECT_EQ(text_of(checked.error()), kStaleHostText);
  }
  // The control case: the snapshot the session was opened on passes, and the refused ones before
  // it have left no mark on the session.
  EXPECT_TRUE(host_snapshot_check_current(session, snapshot()));
}

// Follows one edit through its life: prepared, checked by ticket, refusing others while pending,
// then reconciled away. No edit is accepted by the host at any point, so the undo history must
// still be empty at the end.
TEST_F(EditorFixture, TicketsNumberFromOneAndDieWithTheirSession) {
  EditorSession session = open();
  auto first = prepare_sound_edit(session, snapshot(), gain_edit(session, 0.25f), automatic());
  ASSERT_TRUE(first) << text_of(first.error());
  EXPECT_EQ(first->number, 1u);
  EXPECT_TRUE(pending_edit_check(session, *first));
  // Nothing has been sent yet, so the send state is false, but the candidate already exists
  // because the gain edit changes the sound.
  EXPECT_FALSE(pending_edit_send_state(session, *first).value());
  ASSERT_TRUE(pending_edit_candidate(session, *first).value());

  // A second preparation is refused and leaves the first as it was.
  auto second = prepare_sound_edit(session, snapshot(), gain_edit(session, 0.5f), automatic());
  ASSERT_FALSE(second);
  EXPECT_EQ(text_of(second.error()), kAdmissionPendingText);
  // The refused preparation used up no number and did not replace the pending edit.
  EXPECT_EQ(session.pending->number, 1u);
  // A reload too, while the edit is pending.
  EXPECT_EQ(text_of(editor_session_reload(session, snapshot()).error()), kAdmissionPendingText);

  // Reconciled with the same host, the session starts again: the old ticket
  // is foreign even though the next number is 1 again.
  ASSERT_TRUE(pending_edit_reconcile(session, *first, snapshot()));
  EXPECT_FALSE(has_pending_edit(session));
  auto again = prepare_sound_edit(session, snapshot(), gain_edit(session, 0.25f), automatic());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->number, 1u);
  // Both tickets have number 1, so the number cannot be what tells them apart. A ticket from
  // before the restart must be refused, or it could act on an edit it was never given for.
  EXPECT_EQ(text_of(pending_edit_check(session, *first).error()), kForeignTicketText);
  // Preparing an edit does not enter it in the sound history, so neither the reconciled edit nor
  // the one still pending can be undone.
  EXPECT_FALSE(sound::peek_undo_document(session.sound));
}

TEST_F(EditorFixture, TheLastEditNumberIsNeverHandedOut) {
  EditorSession session = open();
  // With the counter at the largest 64-bit value, handing out that number would leave no next one:
  // adding 1 wraps to 0. Preparation stops before that and leaves nothing pending.
  session.next_edit = std::numeric_limits<std::uint64_t>::max();
  auto prepared = prepare_sound_edit(session, snapshot(), gain_edit(session, 0.25f), automatic());
  ASSERT_FALSE(prepared);
  EXPECT_EQ(text_of(prepared.error()), kIdentitiesExhaustedText);
  EXPECT_FALSE(has_pending_edit(session));
}

// An unchanged sound can be reserved, but a binding edit needs a changed sound to go with it. The
// refusal must leave the session without a pending edit.
TEST_F(EditorFixture, AnUnchangedSoundIsAReservationOnlyWithoutBindingEdits) {
  const Target first = editor::exposed_targets(state_).front();
  struct Case {
    const char* what;
    BindingsRequest bindings;
    bool reserve;
  };
  // An explicit request with an empty list edits nothing and passes like the automatic one. Naming
  // a target makes it an edit, even though this target is already exposed in the state.
  const Case cases[] = {
      {"automatic", automatic(), true},
      {"explicit, empty", {BindingsRequest::Explicit{}}, true},
      {"explicit, one target", {BindingsRequest::Explicit{{first}}}, false},
      {"replace", {BindingsRequest::Replace{{first}}}, false},
  };
  for (const Case& c : cases) {
    EditorSession session = open();
    auto prepared = prepare_sound_edit(session, snapshot(), unchanged(session), c.bindings);
    ASSERT_EQ(prepared.has_value(), c.reserve) << c.what;
    if (c.reserve) {
      EXPECT_TRUE(std::holds_alternative<EditorRequest::Reserve>(session.pending->request.kind));
    } else {
      EXPECT_EQ(text_of(prepared.error()), kBindingEditsNeedSoundText) << c.what;
      EXPECT_FALSE(has_pending_edit(session));
    }
  }
}

// An empty history is found before the snapshot is compared. The call succeeds with an empty
// optional, where a check of the host first would have given the stale error.
TEST_F(EditorFixture, NothingToUndoIsNoTicketEvenAgainstAStaleHost) {
  EditorSession session = open();
  HostSnapshot stale = snapshot();
  stale.document.authoring.number += 9;
  // Undo and redo are run through one loop by pointer, which compiles only while both functions
  // have the same signature.
  for (auto* prepare : {&prepare_history_undo, &prepare_history_redo}) {
    auto prepared = prepare(session, stale, automatic());
    ASSERT_TRUE(prepared);
    EXPECT_FALSE(*prepared);
  }
  // An import must change the sound.
  auto import = sound_import_prepare(session, snapshot(), unchanged(session), {},
                                     synth_host::NewTargetPolicy::Manual);
  ASSERT_FALSE(import);
  EXPECT_EQ(text_of(import.error()), kImportUnchangedText);
}

// A render is confirmed when the status is coherent and the awaited revision, owner included, is
// both the newest admitted and the one rendered. The outcome is three-way: confirmed, still
// waiting, or an error for a status that contradicts itself.
TEST_F(EditorFixture, AcknowledgingTheAwaitedRender) {
  EditorSession session = open();
  const SessionRevision awaited{kOwner, 5};
  const auto status = [](std::uint64_t latest, std::uint64_t installed,
                         std::optional<SessionRevision> rendered) {
    return SessionStatus{{kOwner, latest}, {kOwner, installed}, rendered};
  };
  struct Case {
    const char* what;
    SessionStatus status;
    std::optional<bool> confirmed;  // none: incoherent
  };
  // With 6 admitted and 5 rendered the session keeps waiting, although 5 is the awaited revision,
  // because a newer one has been admitted since. Installed 5 above admitted 4 cannot happen in
  // order and is an error, not a reason to wait.
  const Case cases[] = {
      {"not yet rendered", status(5, 5, std::nullopt), false},
      {"rendered the one before", status(5, 5, SessionRevision{kOwner, 4}), false},
      {"a newer one admitted", status(6, 6, SessionRevision{kOwner, 5}), false},
      {"rendered of another owner", status(5, 5, SessionRevision{kOwner + 1, 5}), std::nullopt},
      {"installed above admitted", status(4, 5, std::nullopt), std::nullopt},
      {"rendered", status(5, 5, awaited), true},
  };
  for (const Case& c : cases) {
    // Set again for each case, because a confirmation clears it and a later case would then have
    // nothing to wait for.
    session.awaiting_render = awaited;
    auto acknowledged = session_status_acknowledge(session, c.status);
    if (!c.confirmed) {
      ASSERT_FALSE(acknowledged) << c.what;
      EXPECT_EQ(text_of(acknowledged.error()), "incoherent session status transport observation");
      continue;
    }
    ASSERT_TRUE(acknowledged) << c.what;
    EXPECT_EQ(*acknowledged, *c.confirmed) << c.what;
    // The awaited revision is dropped on confirmation and kept otherwise, so a status that comes
    // too early can be followed by another.
    EXPECT_EQ(session.awaiting_render.has_value(), !*c.confirmed) << c.what;
  }
}

TEST_F(EditorFixture, ExposureChangesThatChangeNothingSendNothing) {
  EditorSession session = open();
  const std::vector<Target> all = exposed_targets(state_);
  auto same = prepare_exposure_change(session, snapshot(), all, std::nullopt);
  ASSERT_TRUE(same) << text_of(same.error());
  // Success with an empty optional: the same targets and no policy make no request and no ticket,
  // which differs from an error.
  EXPECT_FALSE(*same);
  EXPECT_FALSE(has_pending_edit(session));
  // The policy alone is a change.
  auto policy =
      prepare_exposure_change(session, snapshot(), all, synth_host::NewTargetPolicy::Manual);
  ASSERT_TRUE(policy && *policy);
  const auto& step = std::get<PreparedHistoryStep::Exposure>(session.pending->step.kind);
  const auto& entry = std::get<ExposureHistoryEntry>(step.payload);
  // The targets are equal on both sides, so the policy is the whole content of this entry. It
  // still has to be recorded for an undo to have something to restore.
  EXPECT_EQ(entry.targets_before, entry.targets_after);
  EXPECT_EQ(entry.policy_after, synth_host::NewTargetPolicy::Manual);
  const auto& admit = std::get<EditorRequest::Admit>(session.pending->request.kind);
  // Exposure does not touch the sound, so the admission carries the same sound as baseline and
  // candidate.
  EXPECT_EQ(admit.baseline.identity(), admit.candidate.identity());
  // The entry stays in the pending step and is not yet in the exposure history, so nothing can be
  // undone until it is accepted.
  EXPECT_FALSE(exposure_can_undo(session));
}

// Makes an entry whose size is the point and whose targets are all alike. The shrink asks for
// capacity equal to size, so that spare room does not disturb the exact byte totals expected
// below.
ExposureHistoryEntry entry_of(std::size_t targets) {
  ExposureHistoryEntry entry;
  entry.targets_after.assign(targets, Target{Target::Macro{0}});
  entry.targets_after.shrink_to_fit();
  return entry;
}

// Covers the two limits, entries and bytes, and how markers move entries between the undo and redo
// lists. Trimming happens as an entry is applied and removes the oldest first.
TEST(ExposureHistory, TrimsToItsLimitsOnAcceptance) {
  ExposureHistory history{{}, {}, 64, 134217728};
  // Applies entries of 0 to 64 targets, 65 in all. The limit of 64 drops the first, with 0
  // targets, so the front is then the entry with 1.
  for (std::size_t i = 0; i < 65; ++i) exposure_history_apply(history, entry_of(i));
  ASSERT_EQ(history.undo.size(), 64u);
  EXPECT_EQ(history.undo.front().targets_after.size(), 1u);
  // An entry counts 56 bytes plus 12 for each target. The 64 left hold 1 to 64 targets, 2080
  // together, which gives 3584 + 24960 = 28544 bytes.
  EXPECT_EQ(exposure_history_bytes(history), 64 * 56 + 12 * (64 * 65 / 2));

  // An entry above the byte limit on its own leaves nothing behind.
  ExposureHistory small{{}, {}, 64, 56 + 12 * 10};
  exposure_history_apply(small, entry_of(10));
  EXPECT_EQ(small.undo.size(), 1u);
  exposure_history_apply(small, entry_of(11));
  EXPECT_TRUE(small.undo.empty());

  // Undo, then a new change: the redo list empties.
  ExposureHistory moved{{}, {}, 64, 134217728};
  exposure_history_apply(moved, entry_of(1));
  exposure_history_apply(moved, entry_of(2));
  // The marker moves the last entry from undo to redo, and the Redo marker moves it back, giving 2
  // undo entries again. After the second Undo, a new entry takes the place of the undone one,
  // which can no longer be redone.
  exposure_history_apply(moved, ExposureMarker::Undo);
  ASSERT_EQ(moved.redo.size(), 1u);
  exposure_history_apply(moved, ExposureMarker::Redo);
  EXPECT_EQ(moved.undo.size(), 2u);
  exposure_history_apply(moved, ExposureMarker::Undo);
  exposure_history_apply(moved, entry_of(3));
  EXPECT_TRUE(moved.redo.empty());
  EXPECT_EQ(moved.undo.back().targets_after.size(), 3u);
}

// The tracker's maxima are one above those of the history: 2 becomes 1 and 9 becomes 8. A default
// tracker has no highest node, which the history shows as an empty optional and not as 0.
TEST(AllocationHistory, DerivedFromATrackerAndBack) {
  sound::Reservations tracker = sound::default_reservations();
  EXPECT_FALSE(synth_host::allocation_history_derive(tracker).maximum_node);
  tracker.maximum_node = 2;
  EXPECT_EQ(synth_host::allocation_history_derive(tracker).maximum_node, 1u);
  // One bit for each macro: the eight low bits set give the ids 0 to 7. The mask alone does not
  // set a highest macro.
  tracker.legacy_macros = 0xff;
  auto history = synth_host::allocation_history_derive(tracker);
  EXPECT_EQ(history.macros, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(history.maximum_macro);
  tracker.maximum_macro = 9;
  EXPECT_EQ(synth_host::allocation_history_derive(tracker).maximum_macro, 8u);

  AllocationHistory stored;
  stored.maximum_node = 5;
  auto from = synth_host::allocation_tracker_from_history(stored);
  ASSERT_TRUE(from);
  // The way back adds the one again, so a stored highest node of 5 must give at least 6.
  EXPECT_GE(from->maximum_node, 6u);
}

TEST_F(EditorFixture, SourceIdentityIgnoresValuesAndFollowsKindsAndPrecisions) {
  EditorSession session = open();
  const sound::SealedSoundDocument& base = session.sound.current;
  const synth::Patch patch = sound::program_patch(*base.patch());
  // Compiles a changed patch on the fixture's budget and seals it with the effects of the base, so
  // any difference between the two documents comes from the patch.
  const auto sealed = [&](const synth::Patch& changed) {
    auto program = sound::compile_sound_patch(changed, budget_).value();
    return sound::seal_sound_document(std::move(program), *base.effects()).value();
  };
  synth::Patch louder = patch;
  louder.voice.gain *= 0.5f;
  louder.name = "Another name";
  // Gain and name are values: the two documents have different identities and yet the same source.
  // A check that used the document identity here would treat a plain value edit as a new source.
  EXPECT_TRUE(same_source(base, sealed(louder)).value());
  EXPECT_NE(base.identity(), sealed(louder).identity());

  struct Case {
    const char* what;
    void (*change)(synth::Patch&);
  };
  // Each change touches the structure or a precision, which must give another source identity. The
  // last two act on the last node, one through its kind and one through its id.
  const Case cases[] = {
      {"a control precision",
       [](synth::Patch& p) { p.control_precision = synth::ControlPrecision::Precise; }},
      {"a node's numerics",
       [](synth::Patch& p) {
         p.nodes.back().oscillator_precision = synth::NodeNumerics::Binary64;
       }},
      {"a node's kind", [](synth::Patch& p) { p.nodes.back().kind = p.nodes.front().kind; }},
      {"a node's identity", [](synth::Patch& p) { p.nodes.back().id += 100; }},
  };
  const std::string identity = patch_source_identity(patch).value();
  for (const Case& c : cases) {
    synth::Patch changed = patch;
    c.change(changed);
    // A change may find its value already in place, for instance when the first and last nodes
    // have the same kind. The patch is then equal, its identity must be too, and the comparison
    // below would fail for no reason.
    if (changed == patch) continue;
    EXPECT_NE(patch_source_identity(changed).value(), identity) << c.what;
  }
  synth::Patch renamed = patch;
  // Cables and macros are removed entirely and the identity stays the same, so it does not cover
  // how nodes are connected or which macros exist.
  renamed.cables.clear();
  renamed.macros.clear();
  EXPECT_EQ(patch_source_identity(renamed).value(), identity);
}

}  // namespace
}  // namespace veltrane::editor::test
