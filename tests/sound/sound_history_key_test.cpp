// What the plug-in editor asks of a sound's editing session and of sealed
// sounds: history keys that follow their entry, the commit preflight, the
// structural comparison and the budget fit.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/sound_checks.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::sound::history_test {
namespace {

// Unwraps the result of a setup step or throws its formatted error. googletest reports the
// exception as a failure with that text, so a refused step cannot end in reading a value that
// isn't there.
template <class T>
T accepted(Authored<T> value) {
  if (!value) throw std::runtime_error(fmt_authoring_error(value.error()));
  return std::move(*value);
}

SoundEditSession warm_session() {
  return accepted(admit_patch_with_default_reservations(
      synth::build_preset_modular_warm_poly(), kSessionHistoryEntries, kSessionHistoryBytes));
}

// Takes the session as const: the edit ends up in the returned result, which is bound to the
// session's state at this call. The session moves when a test commits that result.
AuthoringResult edited(const SoundEditSession& session, const DesignEdit& edit) {
  return accepted(apply_sound_edits(begin_sound_edit_transaction(session, "edit"),
                                    std::vector<DesignEdit>{edit}));
}

// A Voice edit carries a whole VoiceConfig, so the current one is copied and the gain alone is
// changed; a default-built config would alter the other voice settings too.
DesignEdit gain_of(const SoundEditSession& session, float gain) {
  synth::VoiceConfig voice = program_patch(*session.current.patch()).voice;
  voice.gain = gain;
  return DesignEdit{DesignEdit::Voice{voice}};
}

TEST(SoundHistoryKeys, FollowTheirEntryThroughUndoAndRedo) {
  SoundEditSession session = warm_session();
  EXPECT_FALSE(sound_history_key(session, HistoryDirection::Undo));
  accepted(commit_sound_edit_transaction(session, edited(session, gain_of(session, 0.2f))));
  const SoundHistoryKey first = sound_history_key(session, HistoryDirection::Undo);
  accepted(commit_sound_edit_transaction(session, edited(session, gain_of(session, 0.3f))));
  const SoundHistoryKey second = sound_history_key(session, HistoryDirection::Undo);
  // The comparison below would also pass if one of the two keys were empty, so both are required
  // first.
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);

  ASSERT_TRUE(sound_history_undo(session));
  // The undone entry crosses to the redo side with its key unchanged, and the entry beneath it
  // becomes the next one to undo.
  EXPECT_EQ(sound_history_key(session, HistoryDirection::Redo), second);
  EXPECT_EQ(sound_history_key(session, HistoryDirection::Undo), first);
  ASSERT_TRUE(sound_history_redo(session));
  EXPECT_EQ(sound_history_key(session, HistoryDirection::Undo), second);
  EXPECT_FALSE(sound_history_key(session, HistoryDirection::Redo));

  // A new edit after an undo drops the undone entry and its key.
  ASSERT_TRUE(sound_history_undo(session));
  accepted(commit_sound_edit_transaction(session, edited(session, gain_of(session, 0.4f))));
  EXPECT_TRUE(sound_history_holds_key(session, first));
  EXPECT_FALSE(sound_history_holds_key(session, second));
}

TEST(SoundEditCommitPreflight, PredictsTheCommitAndChangesNothing) {
  SoundEditSession session = warm_session();
  const AuthoringResult louder = edited(session, gain_of(session, 0.25f));
  // Puts the session's own document in place of itself, so a commit would have nothing to change.
  // The preflight reports that as false, not as an error.
  const AuthoringResult same = accepted(
      replace_transaction_document(begin_sound_edit_transaction(session, "same"), session.current));
  EXPECT_TRUE(accepted(sound_edit_commit_preflight(session, louder)));
  EXPECT_FALSE(accepted(sound_edit_commit_preflight(session, same)));
  EXPECT_EQ(session.revision, 0u);

  // Once another edit moved the session, the result is stale.
  accepted(commit_sound_edit_transaction(session, edited(session, gain_of(session, 0.375f))));
  ASSERT_EQ(session.revision, 1u);
  auto stale = sound_edit_commit_preflight(session, louder);
  ASSERT_FALSE(stale);
  EXPECT_EQ(fmt_authoring_error(stale.error()), kStaleTransactionText);

  SoundEditSession last = warm_session();
  // The counter is raised before the transaction begins, so the transaction matches the session
  // and is not refused as stale. The document is unchanged, yet the answer is an error and not
  // false: exhaustion is reported ahead of the no-change answer.
  last.revision = kRevisionExhausted;
  const AuthoringResult unchanged = accepted(
      replace_transaction_document(begin_sound_edit_transaction(last, "same"), last.current));
  auto exhausted = sound_edit_commit_preflight(last, unchanged);
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(fmt_authoring_error(exhausted.error()), "sound design: revision identities exhausted");
}

TEST(SoundStructure, ValuesDoNotCountButNodesAndMacrosDo) {
  SoundEditSession session = warm_session();
  synth::MacroSpec macro;
  // Allocation works on a copy, so the session's own counters stay as they were.
  Reservations free = session.reservations;
  macro.id = accepted(allocate_macro_identity(free));
  macro.name = "Depth";
  macro.value = synth::MappingValue::binary32(0.5f);
  fx::EffectNodeSpec gain;
  gain.id = 1;
  gain.kind = fx::effect_kind(fx::EffectKindId::Gain);
  gain.inputs.push_back({0, 1.0});
  struct Case {
    const char* what;
    DesignEdit edit;
    bool same;
  };
  const Case cases[] = {
      {"a voice gain", gain_of(session, 0.125f), true},
      {"a name", DesignEdit{DesignEdit::Rename{"other"}}, true},
      {"a macro more", DesignEdit{DesignEdit::AddMacro{macro}}, false},
      {"an effect node more", DesignEdit{DesignEdit::Effect{EffectEdit{EffectEdit::AddNode{gain}}}},
       false},
      {"an effect's output", DesignEdit{DesignEdit::Effect{EffectEdit{EffectEdit::SetOutput{0}}}},
       true},
  };
  for (const Case& c : cases) {
    const AuthoringResult result = edited(session, c.edit);
    // A result may carry no document; it then stands for the current sound, which is compared with
    // itself. Each case starts from the same uncommitted session, so no edit builds on another.
    const SealedSoundDocument after = result.document.value_or(session.current);
    EXPECT_EQ(sound_structure_equal(session.current, after), c.same) << c.what;
  }
}

TEST(SoundResourceFit, ReservesNothingAndRefusesWhatDoesNotFit) {
  const SoundEditSession session = warm_session();
  const auto roomy = storage::new_synthesis_budget({536870912, 1000000});
  EXPECT_TRUE(sound_resource_fit(roomy, session.current));
  // Zero right after a yes shows that the check keeps no reservation; the tiny budget is checked
  // the same way after a refusal.
  EXPECT_EQ(roomy->retained(), (storage::StorageSize{0, 0}));
  const auto tiny = storage::new_synthesis_budget({16, 1});
  auto refused = sound_resource_fit(tiny, session.current);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::holds_alternative<AuthoringError::Patch>(refused.error().kind));
  EXPECT_EQ(tiny->retained(), (storage::StorageSize{0, 0}));
  // Without a budget there is no limit to fit into, so the check passes.
  EXPECT_TRUE(sound_resource_fit(nullptr, session.current));
}

}  // namespace
}  // namespace veltrane::sound::history_test
