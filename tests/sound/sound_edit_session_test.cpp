/*
 * These tests drive an edit session through its cycle: begin a transaction from the session, apply
 * edits to get a result, then commit that result or see it refused as stale. Applying leaves the
 * session alone; only commits, undo and redo move its document and revision. Most cases rename the
 * patch, since that changes the sound's identity with the smallest edit. The later cases cover
 * history limits, copy-on-write sharing of the history, chained transactions and programs prepared
 * under a different resource pool.
 */
#include "core/sound/session/sound_edit_session.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::sound {
namespace {

// The highest value a revision can hold; one more would wrap to 0 and make old transactions look
// current again.
constexpr std::uint64_t kLastRevision = UINT64_MAX;

// Unwraps a result and throws the formatted error otherwise, which ends the test. For a commit the
// unwrapped value is itself a bool, so EXPECT_FALSE(accepted(...)) means the commit was accepted
// but changed nothing, not that it failed.
template <class T>
T accepted(Authored<T> value) {
  if (!value) throw std::runtime_error(fmt_authoring_error(value.error()));
  return std::move(*value);
}

SoundEditSession warm_session(std::uint64_t max_entries = kSessionHistoryEntries,
                              std::uint64_t max_bytes = kSessionHistoryBytes) {
  return accepted(admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(),
                                                        max_entries, max_bytes));
}

DesignEdit rename_to(std::string name) { return DesignEdit{DesignEdit::Rename{std::move(name)}}; }

// Prepares a rename against the session as it is now without committing it. The result goes stale
// if the session moves on before the commit.
AuthoringResult renamed(const SoundEditSession& session, const std::string& name) {
  const std::vector<DesignEdit> edits{rename_to(name)};
  return accepted(apply_sound_edits(begin_sound_edit_transaction(session, name), edits));
}

// One committed rename; returns whether it changed the document.
bool commit_rename(SoundEditSession& session, const std::string& name) {
  return accepted(commit_sound_edit_transaction(session, renamed(session, name)));
}

// The name is read out of the compiled program, so it shows what was really compiled and not what
// the edit asked for.
std::string current_name(const SoundEditSession& session) {
  return program_patch(*session.current.patch()).name;
}

// False for a commit that was accepted without a change as well as for any other kind of error, so
// a refusal for the wrong reason does not pass.
bool is_stale(const Authored<bool>& committed) {
  return !committed &&
         std::holds_alternative<AuthoringError::StaleTransaction>(committed.error().kind);
}

// Gives the bare message, without the prefix that formatting adds. Any other kind falls back to
// its formatted text, so a failed comparison shows the actual error.
std::string invalid_text(const AuthoringError& error) {
  const auto* invalid = std::get_if<AuthoringError::Invalid>(&error.kind);
  return invalid ? invalid->message : fmt_authoring_error(error);
}

TEST(SoundEditSessionTest, OpensAtRevisionZeroWithMeasuredReservations) {
  const SoundEditSession session = warm_session();
  EXPECT_EQ(session.revision, 0u);
  EXPECT_EQ(session.current.identity(), session.saved.identity());
  // The reservation is the next identity to hand out, not the highest in use: a later test
  // allocates a node here, gets 7 and leaves 8.
  EXPECT_EQ(session.reservations.maximum_node, 7u);
  EXPECT_EQ(session.reservations.legacy_macros, 1u);
  EXPECT_FALSE(peek_undo_document(session));
  EXPECT_FALSE(peek_redo_document(session));
}

TEST(SoundEditSessionTest, EmptyBatchAndReturningEditsChangeNothing) {
  SoundEditSession session = warm_session();
  const AuthoringResult empty =
      accepted(apply_sound_edits(begin_sound_edit_transaction(session, "Nothing"), {}));
  // A result without a document is how a batch reports that nothing changed.
  EXPECT_FALSE(empty.document);
  // Edits that end where they began are no change either.
  const std::vector<DesignEdit> there_and_back{rename_to("Elsewhere"),
                                               rename_to("Modular warm poly")};
  // The second rename restores the opening name, so only the end state can be compared with the
  // start. Counting edits would wrongly give a change and an undo entry that does nothing.
  const AuthoringResult round =
      accepted(apply_sound_edits(begin_sound_edit_transaction(session, "Round"), there_and_back));
  EXPECT_FALSE(round.document);
  EXPECT_FALSE(accepted(commit_sound_edit_transaction(session, round)));
  EXPECT_EQ(session.revision, 0u);
  EXPECT_EQ(sound_history_undo_count(session), 0u);
}

// A commit without a change still raises the reservations, which makes
// every other open transaction stale.
TEST(SoundEditSessionTest, NoChangeCommitRaisesReservationsAndStalesOthers) {
  SoundEditSession session = warm_session();
  SoundEditTransaction first = begin_sound_edit_transaction(session, "Allocate");
  const SoundEditTransaction second = begin_sound_edit_transaction(session, "Rename");
  EXPECT_TRUE(transactions_share_allocation_state(first, second));
  // The allocation touches only this transaction's copy of the reservations. The session still has
  // 7 until the commit below raises it to 8.
  EXPECT_EQ(accepted(allocate_identity(first.allocations, IdentityKind::Node)), 7u);
  EXPECT_FALSE(transactions_share_allocation_state(first, second));
  const AuthoringResult unchanged = accepted(apply_sound_edits(std::move(first), {}));
  ASSERT_FALSE(unchanged.document);

  EXPECT_FALSE(accepted(commit_sound_edit_transaction(session, unchanged)));
  EXPECT_EQ(session.revision, 0u);
  EXPECT_EQ(session.reservations.maximum_node, 8u);
  EXPECT_FALSE(sound_transaction_is_current(second, session));
  // The session is still at revision 0, the same as this transaction's base, so a check of the
  // revision alone would let the late rename through.
  const std::vector<DesignEdit> edits{rename_to("Late")};
  EXPECT_TRUE(
      is_stale(commit_sound_edit_transaction(session, accepted(apply_sound_edits(second, edits)))));
  EXPECT_EQ(current_name(session), "Modular warm poly");
}

// Undo and redo raise the revision just as commits do: two commits reach 2, the undo makes 3 and
// the redo 4. If undo went back to an earlier number, a transaction opened at that number would
// seem current again.
TEST(SoundEditSessionTest, CommitUndoRedoSequence) {
  SoundEditSession session = warm_session();
  const SoundIdentity opening = session.current.identity();
  ASSERT_TRUE(commit_rename(session, "One"));
  EXPECT_EQ(session.revision, 1u);
  EXPECT_NE(session.current.identity(), session.saved.identity());
  ASSERT_EQ(peek_undo_document(session)->identity(), opening);

  ASSERT_TRUE(commit_rename(session, "Two"));
  const SoundIdentity two = session.current.identity();
  // Opened at revision 2 and kept across the undo, to show that moving through the history makes
  // open work stale.
  const SoundEditTransaction open = begin_sound_edit_transaction(session, "Open");

  ASSERT_TRUE(sound_history_undo(session));
  EXPECT_EQ(current_name(session), "One");
  EXPECT_EQ(session.revision, 3u);
  EXPECT_FALSE(sound_transaction_is_current(open, session));
  EXPECT_EQ(peek_redo_document(session)->identity(), two);

  ASSERT_TRUE(sound_history_redo(session));
  EXPECT_EQ(session.current.identity(), two);
  EXPECT_EQ(session.revision, 4u);
  EXPECT_FALSE(sound_history_redo(session));

  ASSERT_TRUE(sound_history_undo(session));
  ASSERT_TRUE(sound_history_undo(session));
  EXPECT_EQ(session.current.identity(), opening);
  // Back at the saved document, the sound counts as saved again.
  EXPECT_EQ(session.current.identity(), session.saved.identity());
  EXPECT_FALSE(sound_history_undo(session));

  // A new change ends the redo branch.
  ASSERT_TRUE(commit_rename(session, "Three"));
  EXPECT_FALSE(sound_history_redo(session));
  // Both earlier renames had been undone, so only the new one is left to undo.
  EXPECT_EQ(sound_history_undo_count(session), 1u);

  mark_sound_document_saved(session);
  EXPECT_EQ(session.saved.identity(), session.current.identity());
}

// The twin equals the session in revision, reservations and content, so none of these can tell the
// two apart. The result must still be refused, because it was built on a document belonging to
// another session.
TEST(SoundEditSessionTest, ResultOfAnotherSessionIsStale) {
  SoundEditSession session = warm_session();
  const SoundEditSession twin = warm_session();
  ASSERT_EQ(twin.revision, session.revision);
  ASSERT_EQ(twin.reservations, session.reservations);
  EXPECT_TRUE(is_stale(commit_sound_edit_transaction(session, renamed(twin, "Twin"))));
  EXPECT_EQ(session.revision, 0u);
}

TEST(SoundEditSessionTest, RevisionExhaustion) {
  SoundEditSession session = warm_session();
  // Starting one below the limit leaves room for a single change; reaching it by commits is out of
  // the question.
  session.revision = kLastRevision - 1;
  ASSERT_TRUE(commit_rename(session, "Last"));
  EXPECT_EQ(session.revision, kLastRevision);

  const auto refused = commit_sound_edit_transaction(session, renamed(session, "Beyond"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(invalid_text(refused.error()), "revision identities exhausted");
  EXPECT_EQ(current_name(session), "Last");
  // A commit without a change needs no new revision, so it is still accepted at the limit.
  EXPECT_FALSE(accepted(commit_sound_edit_transaction(
      session, accepted(apply_sound_edits(begin_sound_edit_transaction(session, "None"), {})))));
  // There is an entry to undo here, but undoing it would need a revision past the last one, so the
  // session stays where it is.
  EXPECT_FALSE(sound_history_undo(session));
  EXPECT_FALSE(sound_history_redo(session));
  EXPECT_EQ(current_name(session), "Last");
}

// Four sessions each meet a different bound: the entry count, the default byte budget, no history
// at all, and a budget small enough to count entries against.
TEST(SoundEditSessionTest, HistoryLimits) {
  // Each entry holds two documents of over 1 MiB each, so the default byte
  // budget would bind first; this case is about the entry count.
  SoundEditSession unlimited = warm_session(64, UINT64_MAX);
  const SoundIdentity opening = unlimited.current.identity();
  // With room for 64 entries the 65th commit pushes out the first, so 64 undos end at "1" and
  // cannot get back to the opening name.
  for (int i = 1; i <= 65; ++i) ASSERT_TRUE(commit_rename(unlimited, std::to_string(i)));
  EXPECT_EQ(sound_history_undo_count(unlimited), 64u);
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(sound_history_undo(unlimited)) << i;
  EXPECT_FALSE(sound_history_undo(unlimited));
  // The oldest change (opening -> "1") was dropped.
  EXPECT_EQ(current_name(unlimited), "1");
  EXPECT_NE(unlimited.current.identity(), opening);

  SoundEditSession standard = warm_session();
  for (int i = 1; i <= 65; ++i) ASSERT_TRUE(commit_rename(standard, std::to_string(i)));
  // The two checks bracket the trimming: what is kept fits the budget, and one more entry of two
  // documents would not. Dropping more than needed would fail the second check.
  EXPECT_LE(sound_history_cost(*standard.history), kSessionHistoryBytes);
  EXPECT_GT(sound_history_cost(*standard.history) + 2 * standard.current.byte_cost(),
            kSessionHistoryBytes);

  // Zero limits switch off undo but not editing: every commit still replaces the document and
  // raises the revision.
  SoundEditSession none = warm_session(0, 0);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(commit_rename(none, std::to_string(i)));
    EXPECT_EQ(sound_history_undo_count(none), 0u);
    EXPECT_FALSE(sound_history_undo(none));
  }
  EXPECT_EQ(none.revision, 3u);
  EXPECT_EQ(current_name(none), "3");

  // An entry costing more than the budget goes at once, with every older one.
  SoundEditSession tight = warm_session(64, 0);
  const std::uint64_t entry_cost = 2 * tight.current.byte_cost();
  // Room for two and a half entries: two fit, and a third brings the total to about three, so the
  // oldest goes. The spare half absorbs the small size differences between the names.
  tight.history.edit().max_bytes = 2 * entry_cost + entry_cost / 2;
  ASSERT_TRUE(commit_rename(tight, "a"));
  ASSERT_TRUE(commit_rename(tight, "b"));
  EXPECT_EQ(sound_history_undo_count(tight), 2u);
  ASSERT_TRUE(commit_rename(tight, "c"));
  EXPECT_EQ(sound_history_undo_count(tight), 2u);
  // The next entry holds two documents of the current one's size.
  tight.history.edit().max_bytes = 2 * tight.current.byte_cost() - 1;
  // "d" is as long as "c", so its entry costs exactly one byte more than the budget. Dropping
  // older entries cannot make it fit, and the history ends up empty.
  ASSERT_TRUE(commit_rename(tight, "d"));
  EXPECT_EQ(sound_history_undo_count(tight), 0u);
  EXPECT_EQ(sound_history_cost(*tight.history), 0u);
}

// Addresses are compared, not contents, since a needless clone would hold the same entries and
// pass a comparison by value.
TEST(SoundEditSessionTest, HistoryIsClonedOnlyWhileShared) {
  SoundEditSession session = warm_session();
  const SoundEditHistory* own = &*session.history;
  ASSERT_TRUE(commit_rename(session, "One"));
  ASSERT_TRUE(commit_rename(session, "Two"));
  ASSERT_TRUE(sound_history_undo(session));
  ASSERT_TRUE(sound_history_redo(session));
  // Nobody else held it: every change happened in place.
  EXPECT_EQ(&*session.history, own);

  // Holding a second owner forces the next change to clone first. The holder must go on seeing
  // both entries and an empty redo list, while the session moves one entry over to redo.
  const std::shared_ptr<const SoundEditHistory> held = session.history.share();
  ASSERT_TRUE(sound_history_undo(session));
  EXPECT_NE(&*session.history, held.get());
  EXPECT_EQ(held->entries.size(), 2u);
  EXPECT_TRUE(held->redo.empty());
  EXPECT_EQ(session.history->entries.size(), 1u);
  EXPECT_EQ(session.history->redo.size(), 1u);
  // The clone shares the documents it holds.
  EXPECT_EQ(session.history->entries.front().after.patch().get(),
            held->entries.front().after.patch().get());
  // The session is the sole owner of its clone, so the next commit works in place again. That
  // commit also clears the redo entry, leaving "One" and "Three".
  const SoundEditHistory* clone = &*session.history;
  ASSERT_TRUE(commit_rename(session, "Three"));
  EXPECT_EQ(&*session.history, clone);
  EXPECT_EQ(held->entries.back().label, "Two");

  // A copied session starts sharing the history and parts with it on its
  // first change.
  SoundEditSession copy = session;
  ASSERT_TRUE(commit_rename(copy, "Four"));
  EXPECT_EQ(sound_history_undo_count(copy), 3u);
  EXPECT_EQ(sound_history_undo_count(session), 2u);
  // The copy was the one to change, so it took the clone and the original session kept its history
  // where it was.
  EXPECT_EQ(&*session.history, clone);
}

TEST(SoundEditSessionTest, FailingEditDropsTheWholeBatch) {
  SoundEditSession session = warm_session();
  // The first edit is valid, and the second names a node that does not exist. The session keeps
  // its old name, so the part that had succeeded does not leak out.
  const std::vector<DesignEdit> edits{rename_to("Half"), DesignEdit{DesignEdit::RemoveNode{99}},
                                      rename_to("Never")};
  const auto result = apply_sound_edits(begin_sound_edit_transaction(session, "Bad"), edits);
  ASSERT_FALSE(result);
  EXPECT_EQ(invalid_text(result.error()), "unknown node");
  // A batch the compiler refuses fails as a whole too.
  const std::vector<DesignEdit> duplicate{DesignEdit{DesignEdit::AddNode{
      default_node(1, synth::NodeKind{synth::NodeKind::Vca{}}, synth::Patch{})}}};
  const auto refused = apply_sound_edits(begin_sound_edit_transaction(session, "Dup"), duplicate);
  ASSERT_FALSE(refused);
  // The duplicate node id is reported as a patch error, unlike the unknown node above, which the
  // edit step refused as invalid.
  EXPECT_TRUE(std::holds_alternative<AuthoringError::Patch>(refused.error().kind));
  EXPECT_EQ(session.revision, 0u);
  EXPECT_EQ(current_name(session), "Modular warm poly");
}

TEST(SoundEditSessionTest, EffectOnlyBatchKeepsTheProgram) {
  SoundEditSession session = warm_session();
  fx::EffectNodeSpec gain{1, fx::effect_kind(fx::EffectKindId::Gain), {}, {{0, 0.5}}};
  // Adding the node alone would leave the output on the input node. The second edit moves the
  // output to node 1, so the gain is actually heard.
  const std::vector<DesignEdit> edits{
      DesignEdit{DesignEdit::Effect{EffectEdit{EffectEdit::AddNode{gain}}}},
      DesignEdit{DesignEdit::Effect{EffectEdit{EffectEdit::SetOutput{1}}}}};
  const AuthoringResult result =
      accepted(apply_sound_edits(begin_sound_edit_transaction(session, "Gain"), edits));
  ASSERT_TRUE(result.document);
  EXPECT_TRUE(result.document->has_effects());
  // The same program pointer means the patch was not compiled again for a change that touches only
  // the effects.
  EXPECT_EQ(result.document->patch().get(), session.current.patch().get());
  EXPECT_EQ(authoring_result_document(result)->identity(), result.document->identity());
  EXPECT_TRUE(effects_setup_from_sound(session.current).buses.empty());
  EXPECT_EQ(effects_setup_from_sound(*result.document),
            fx::effects_setup_from_master_document(*result.document->effects()));
  ASSERT_TRUE(accepted(commit_sound_edit_transaction(session, result)));
  // The gain took effect id 1, so the next one to hand out is 2.
  EXPECT_EQ(session.reservations.maximum_effect, 2u);
  // A whole patch with the passthrough effects takes them away again.
  const AuthoringResult plain = accepted(apply_patch_with_passthrough_effects(
      begin_sound_edit_transaction(session, "Plain"), synth::build_preset_modular_warm_poly()));
  ASSERT_TRUE(plain.document);
  EXPECT_FALSE(plain.document->has_effects());
  // The plain result was never committed, so the session still has its gain. With the same patch
  // and the same effects kept, nothing differs and no document comes back.
  const AuthoringResult kept = accepted(apply_patch_keeping_effects(
      begin_sound_edit_transaction(session, "Keep"), synth::build_preset_modular_warm_poly()));
  EXPECT_FALSE(kept.document);
}

// Chaining lets a caller stack several results before anything is committed. The session is const
// here, so the new base revision of 1 is worked out from the transaction and its result, not read
// from a commit.
TEST(SoundEditSessionTest, AdvanceTransactionChainsResults) {
  const SoundEditSession session = warm_session();
  SoundEditTransaction start = begin_sound_edit_transaction(session, "Chain");
  // The patch has no samples, so this takes sample id 1. The advanced transaction must start from
  // 2, or a later step could hand out the same id again.
  ASSERT_TRUE(allocate_identity(start.allocations, IdentityKind::Sample));
  const std::vector<DesignEdit> edits{rename_to("Step")};
  const AuthoringResult step = accepted(apply_sound_edits(start, edits));
  const SoundEditTransaction next = accepted(advance_transaction(start, step));
  EXPECT_EQ(next.base_revision, 1u);
  EXPECT_EQ(next.document.identity(), step.document->identity());
  EXPECT_EQ(next.base_reservations.maximum_sample, 2u);
  EXPECT_EQ(next.label, "Chain");

  // A result without a document uses up no revision, so the chain stays at 1.
  const AuthoringResult none = accepted(apply_sound_edits(next, {}));
  const SoundEditTransaction same = accepted(advance_transaction(next, none));
  EXPECT_EQ(same.base_revision, 1u);

  // A result of another base is refused.
  const auto refused = advance_transaction(start, none);
  // The result was built on revision 1 while the transaction starts at 0, so advancing by it would
  // skip a step.
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::holds_alternative<AuthoringError::StaleTransaction>(refused.error().kind));

  // Transaction and result are moved to the last revision together. If only one were changed, the
  // mismatch would be reported as stale and the exhaustion check would not be reached.
  SoundEditTransaction last = start;
  last.base_revision = kLastRevision;
  AuthoringResult at_last = step;
  at_last.base_revision = kLastRevision;
  const auto exhausted = advance_transaction(last, at_last);
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(invalid_text(exhausted.error()), "revision identities exhausted");
}

// A program prepared under another pool, and one whose assets do not come
// from the pool at all, are each refused with their storage text.
TEST(SoundEditSessionTest, PoolMismatchGivesEachStorageText) {
  // Both pools get the same limits, so nothing but the pool object itself tells them apart.
  const storage::ResourceLimits limits{std::uint64_t{1} << 32, 1u << 20};
  const ResourcePool pool = storage::new_synthesis_budget(limits);
  const ResourcePool other = storage::new_synthesis_budget(limits);
  // The first patch has no prepared assets and the second does, which decides the message on a
  // mismatch. With assets, their message is the one reported, although the program was also
  // prepared under the wrong pool.
  const synth::Patch warm = synth::build_preset_modular_warm_poly();
  const synth::Patch pad = synth::build_preset_modular_spectrum_pad();

  const auto patch_error_text = [](const AuthoringError& error) {
    return fmt_authoring_error(error);
  };
  const char* const kPreparation =
      "compiled patch and document have not been admitted to this resource pool";
  const char* const kAssets =
      "prepared source payloads have not been admitted to this resource pool";

  // A null pool pointer means the program is compiled without a pool, which must be refused just
  // like one from a different pool.
  struct Case {
    const char* name;
    const synth::Patch* patch;
    const ResourcePool* prepared_under;
    const char* message;  // null: admitted
  };
  const Case cases[] = {
      {"same_pool", &pad, &pool, nullptr},
      {"other_pool_no_assets", &warm, &other, kPreparation},
      {"unbudgeted_no_assets", &warm, nullptr, kPreparation},
      {"other_pool_with_assets", &pad, &other, kAssets},
      {"unbudgeted_with_assets", &pad, nullptr, kAssets},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResourcePool prepared = c.prepared_under ? *c.prepared_under : nullptr;
    auto program = compile_sound_patch(*c.patch, prepared);
    ASSERT_TRUE(program);
    const SealedSoundDocument document = accepted(seal_with_passthrough_effects(program->clone()));
    // The sealed document and the bare program are two ways into the same pool, and both have to
    // give the same answer for each case.
    const auto opened =
        open_sound_edit_session_in_pool(document, 0, 0, default_reservations(), pool);
    const auto from_program =
        open_sound_edit_session_from_program(program->clone(), 0, 0, default_reservations(), pool);
    if (c.message == nullptr) {
      EXPECT_TRUE(opened);
      EXPECT_TRUE(from_program);
      continue;
    }
    ASSERT_FALSE(opened);
    EXPECT_EQ(patch_error_text(opened.error()), c.message);
    ASSERT_FALSE(from_program);
    EXPECT_EQ(patch_error_text(from_program.error()), c.message);

    // The same document offered to a pooled session as a whole new sound.
    SoundEditSession session =
        accepted(admit_patch_as_sound_document(warm, 0, 0, default_reservations(), pool));
    // The refusal comes while the document is being put into the transaction, so a foreign program
    // does not get as far as a commit.
    const auto replaced =
        replace_transaction_document(begin_sound_edit_transaction(session, "Foreign"), document);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(patch_error_text(replaced.error()), c.message);
  }
}

}  // namespace
}  // namespace veltrane::sound
