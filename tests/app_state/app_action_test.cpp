/*
 * Pins what tells one action from another: the byte of its kind, the name of that kind, its
 * gesture stamp and equality over its payload. Actions come from small maker functions; the
 * guarded ones also need a transaction, begun on a session that is admitted from a preset patch.
 * The kind's number runs through the tests, as the byte itself, as the position in the list of
 * names and as the limit past which no action can be made. The last test covers the starting bytes
 * of the settings and two status texts.
 */
#include "app/state/app_action.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/state/app_records.hpp"
#include "core/base/internal_error.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::app {
namespace {

sound::DesignEdit rename_edit(std::string name) {
  return sound::DesignEdit{sound::DesignEdit::Rename{std::move(name)}};
}

// An action made without arguments is None, byte 68, one past the last real kind at 67. The other
// lines fix single bytes for the makers, so a kind put in the middle of the enum shows up here.
TEST(AppActionTest, KindBytesAndNone) {
  AppAction none;
  EXPECT_TRUE(none.is_none());
  EXPECT_EQ(none.kind_byte(), 68);
  EXPECT_EQ(app_action(AppActionKind::RequestWindowClose).kind_byte(), 2);
  EXPECT_EQ(design_edit_batch_action("Rename", {rename_edit("a")}).kind_byte(), 21);
  EXPECT_EQ(labelled_edit_list_action("Move", {}, 7).kind_byte(), 25);
  EXPECT_EQ(gesture_stamped_action(std::nullopt).kind_byte(), 27);
  EXPECT_EQ(midi_routing_action({1, 9, 0}).kind_byte(), 40);
  EXPECT_EQ(app_action(AppActionKind::ExportPreviewWav).kind_byte(), 51);
}

TEST(AppActionTest, EqualityComparesEveryField) {
  // The cases vary one thing at a time: the edit's name, the number of edits, the label, the kind.
  // The last has the same kind, 21, but was made without a payload, so an equal kind alone is not
  // enough.
  const AppAction base = design_edit_batch_action("Rename", {rename_edit("a")});
  struct Case {
    AppAction other;
    bool equal;
  };
  const Case cases[] = {
      {design_edit_batch_action("Rename", {rename_edit("a")}), true},
      {design_edit_batch_action("Rename", {rename_edit("b")}), false},
      {design_edit_batch_action("Rename", {rename_edit("a"), rename_edit("a")}), false},
      {design_edit_batch_action("Name", {rename_edit("a")}), false},
      {labelled_edit_list_action("Rename", {rename_edit("a")}, std::nullopt), false},
      {app_action(AppActionKind::EditDesignInBackground), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base == c.other, c.equal);
  }
  EXPECT_EQ(midi_routing_action({2, 3, 4}), midi_routing_action({2, 3, 4}));
  // The same numbers in another order: fields are compared by position.
  EXPECT_NE(midi_routing_action({2, 3, 4}), midi_routing_action({2, 4, 3}));
  EXPECT_NE(gesture_stamped_action(5), gesture_stamped_action(std::nullopt));
}

TEST(AppActionTest, GestureStamps) {
  EXPECT_EQ(app_action_gesture_stamp(labelled_edit_list_action("Move", {}, 9)), 9u);
  EXPECT_EQ(app_action_gesture_stamp(gesture_stamped_action(4)), 4u);
  // Undo carries no stamp, so the answer is nullopt and not zero.
  EXPECT_EQ(app_action_gesture_stamp(app_action(AppActionKind::Undo)), std::nullopt);
}

// Each call admits the preset anew and returns a separate session. The comparison of guarded
// actions depends on this to get two sessions of the same content.
sound::SoundEditSession guarded_action_session() {
  auto session =
      sound::admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(), 0, 0);
  EXPECT_TRUE(session.has_value());
  return std::move(*session);
}

TEST(AppActionTest, GuardedAndControlKinds) {
  const sound::SoundEditSession session = guarded_action_session();
  const auto transaction = sound::begin_sound_edit_transaction(session, "Authoring baseline");
  const ControlValue value{3, 1, 0.5, 0, 0};
  // Each guarded kind follows its plain one: 21 and 22, 25 and 26, 27 and 28.
  EXPECT_EQ(design_edit_batch_action("Rename", {rename_edit("a")}).kind_byte(), 21);
  EXPECT_EQ(guarded_edit_batch_action(AppActionKind::EditDesignInBackgroundGuarded, 0, "Rename",
                                      {rename_edit("a")}, transaction)
                .kind_byte(),
            22);
  EXPECT_EQ(guarded_edit_batch_action(AppActionKind::EditDesignNowGuarded, 0, "Rename",
                                      {rename_edit("a")}, transaction)
                .kind_byte(),
            26);
  EXPECT_EQ(control_values_action("Adjust sound control", {value}, 4).kind_byte(), 27);
  EXPECT_EQ(guarded_control_values_action(0, "Macro", {value}, transaction).kind_byte(), 28);
  // The shell's stamp replacement leaves the merge key alone.
  EXPECT_EQ(app_action_gesture_stamp(control_values_action("Adjust", {value}, 4)), std::nullopt);
}

// Queued actions are compared to drop repeats of one frame's passes: a
// guarded action equals another only when both start from the same state.
TEST(AppActionTest, GuardedActionsCompareTheirTransactionsStartingState) {
  sound::SoundEditSession session = guarded_action_session();
  const auto first = sound::begin_sound_edit_transaction(session, "Authoring baseline");
  // Begun a second time from the unchanged session with the same label. It is another object, yet
  // it has to count as the same starting state.
  const auto again = sound::begin_sound_edit_transaction(session, "Authoring baseline");
  const auto other_label = sound::begin_sound_edit_transaction(session, "Other");
  const sound::SoundEditSession other_session = guarded_action_session();
  // Same preset and same label, but another session: equal content does not make the starting
  // state equal.
  const auto elsewhere = sound::begin_sound_edit_transaction(other_session, "Authoring baseline");
  // Holds the kind, the number 2, the label and the edits fixed, so only the transaction can make
  // two results differ. The last two checks keep the transaction and change the kind, then the
  // number.
  auto guarded = [](const sound::SoundEditTransaction& transaction) {
    return guarded_edit_batch_action(AppActionKind::EditDesignNowGuarded, 2, "Rename",
                                     {rename_edit("a")}, transaction);
  };
  EXPECT_EQ(guarded(first), guarded(again));
  EXPECT_NE(guarded(first), guarded(other_label));
  EXPECT_NE(guarded(first), guarded(elsewhere));
  EXPECT_NE(guarded(first), guarded_edit_batch_action(AppActionKind::EditDesignInBackgroundGuarded,
                                                      2, "Rename", {rename_edit("a")}, first));
  EXPECT_NE(guarded(first), guarded_edit_batch_action(AppActionKind::EditDesignNowGuarded, 3,
                                                      "Rename", {rename_edit("a")}, first));
}

// Every kind by its byte, as the status line names it.
TEST(AppActionTest, EveryKindHasItsOwnName) {
  // The position in this list is the kind's byte, so the order matters: "Undo" is at 30 and
  // "SelectCurveLane" at 67. A new kind needs its name at its own place.
  const std::vector<std::string> expected{
      "NoteSettingsReplacement",
      "ApplyClockSettings",
      "RequestWindowClose",
      "ChooseLibraryFolder",
      "RefreshLibrary",
      "SelectLibraryPreset",
      "SaveSoundToLibrary",
      "SaveCandidateToLibrary",
      "SavePresetMetadata",
      "ApplyLibraryPreset",
      "ExportPresetPreview",
      "RestorePresetRecipe",
      "ImportPresetFile",
      "ExportPresetFile",
      "TrashLibraryPreset",
      "RevertPresetMetadata",
      "LeavePresetMetadata",
      "GenerateVariations",
      "ApplyVariationCandidate",
      "ExportCandidatePreview",
      "NewSound",
      "EditDesignInBackground",
      "EditDesignInBackgroundGuarded",
      "ImportSourceFile",
      "ImportScalaTuning",
      "EditDesignNow",
      "EditDesignNowGuarded",
      "SetParametersNow",
      "SetParametersNowGuarded",
      "LoadFactorySound",
      "Undo",
      "Redo",
      "SaveSound",
      "SaveSoundAs",
      "OpenSound",
      "RefreshPatchJson",
      "ApplyPatchJson",
      "StartAudio",
      "FinishAudioSession",
      "StopAudio",
      "ApplyMidiRouting",
      "SendMidiRequest",
      "SetObservationSource",
      "SelectObservedOutput",
      "AuditionNote",
      "PlayKeyboardKey",
      "DiscardAndClose",
      "KeepEditing",
      "DiscardAndOpen",
      "SaveAndOpen",
      "CancelOpen",
      "ExportPreviewWav",
      "ExportPluginBundle",
      "RecordPerformance",
      "OpenPerformance",
      "SavePerformance",
      "ReplayPerformance",
      "ExportPerformanceWav",
      "DiscardAndContinue",
      "KeepWorking",
      "EditPerformanceCurves",
      "UndoPerformanceEdit",
      "RedoPerformanceEdit",
      "ExportCompiledPerformance",
      "DiscardCurveDraft",
      "ApplyCurveDraft",
      "ShowSavedControls",
      "SelectCurveLane",
  };
  // Has to stop the test on a mismatch, since the loop below takes the length of the list as the
  // range of kinds.
  ASSERT_EQ(expected.size(), kAppActionKindCount);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    const auto kind = static_cast<AppActionKind>(k);
    EXPECT_EQ(app_action_kind_name(kind), expected[k]);
    EXPECT_EQ(app_action_name(static_cast<std::uint8_t>(k)), expected[k]);
  }
  // The count, 68, is also the byte of None, which has no name. Bytes further out, such as 200,
  // give an empty text as well and do not fail.
  EXPECT_EQ(app_action_name(kAppActionKindCount), "");
  EXPECT_EQ(app_action_name(200), "");
}

// An action made from a kind alone is of that kind; a guarded batch cannot
// be made without its transaction, and past no action there is no kind.
TEST(AppActionTest, AnActionFromItsKindAloneIsOfThatKind) {
  // The loop runs up to and including the count, so None is made from its kind as well.
  for (int k = 0; k <= kAppActionKindCount; ++k) {
    SCOPED_TRACE(k);
    const auto kind = static_cast<AppActionKind>(k);
    if (kind == AppActionKind::EditDesignInBackgroundGuarded ||
        kind == AppActionKind::EditDesignNowGuarded ||
        kind == AppActionKind::SetParametersNowGuarded) {
      EXPECT_THROW(app_action(kind), base::InternalError);
      continue;
    }
    EXPECT_EQ(app_action(kind).kind(), kind);
  }
  EXPECT_TRUE(app_action(AppActionKind::None).is_none());
  // 69 is the first value past None.
  EXPECT_THROW(app_action(static_cast<AppActionKind>(69)), base::InternalError);
  // The reverse case: a transaction is given, but the kind is a plain one. The maker refuses it,
  // so a plain kind cannot carry a guarded batch.
  EXPECT_THROW(guarded_edit_batch_action(
                   AppActionKind::EditDesignNow, 0, "Rename", {},
                   sound::begin_sound_edit_transaction(guarded_action_session(), "Rename")),
               base::InternalError);
}

// Comparing the doubles with == would turn two cases round: 0.0 equals -0.0 although their bits
// differ, and a NaN is unequal even to itself. By bits, an action holding a NaN still equals its
// own repeat.
TEST(AppActionTest, ControlValuesCompareByBits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    ControlValue a;
    ControlValue b;
    bool equal;
  };
  const Case cases[] = {
      {{2, 0, 0.5, 0, 0}, {2, 0, 0.5, 0, 0}, true},  {{2, 0, 0.0, 0, 0}, {2, 0, -0.0, 0, 0}, false},
      {{3, 0, nan, 0, 0}, {3, 0, nan, 0, 0}, true},  {{2, 0, 0.5, 0, 0}, {3, 0, 0.5, 0, 0}, false},
      {{2, 0, 0.5, 0, 0}, {2, 1, 0.5, 0, 0}, false}, {{4, 0, 1.0, 7, 2}, {4, 0, 1.0, 7, 3}, false},
      {{4, 0, 1.0, 7, 2}, {4, 0, 1.0, 8, 2}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The cases have no names, so a failure is told by its index: 1 is the pair of zeros and 2 the
    // pair of NaNs.
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal);
  }
}

TEST(AppRecordsTest, InitialValues) {
  AppSettings settings;
  const std::uint8_t expected[8] = {1, 0, 2, 1, 0, 0, 0, 5};
  // Compares the first eight bytes as they lie in memory, so the order and size of the members
  // count as well as their values. Moving a member can fail this with no default changed.
  EXPECT_EQ(std::memcmp(&settings, expected, 8), 0);
  EXPECT_EQ(preferences_status_text(5), "");
  EXPECT_EQ(preferences_status_text(1),
            "Saved settings use another version. The original settings are kept.");
}

}  // namespace
}  // namespace veltrane::app
