/*
 * Checks the state a new application starts with and the way an action travels through the shell,
 * using applications that the fixture builds on a null device. The first three tests read a new
 * state directly: its defaults, its first sound, and its independence from a second application in
 * the same process. The last test sends a list of actions through the shell with a recording layer
 * installed behind it, so what the shell handles and what it passes on can be told apart.
 */
#include "app/program_state/app_state.hpp"

#include <gtest/gtest.h>

#include "app/program_state/app_actions.hpp"
#include "app/state/app_action.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/service/engine_service.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "tests/app_program/program_fixture.hpp"

namespace veltrane::app {
namespace {

TEST(AppStateTest, FreshStateShowsTheStartMessageInDarkEnglish) {
  auto state = test::program_app_on_null_device();
  EXPECT_EQ(state->status_message, "Start audio to play and edit your sound live.");
  EXPECT_EQ(state->settings, AppSettings{});
  EXPECT_EQ(state->settings.appearance, kAppearanceDark);
  EXPECT_EQ(state->settings.language, kLanguageEnglish);
  EXPECT_EQ(state->preferences, PreferencesSlot{});
  EXPECT_TRUE(std::holds_alternative<std::monostate>(state->startup_request));
  EXPECT_FALSE(state->close_confirmed);
  EXPECT_EQ(state->keyboard.octave_offset, 0);
  EXPECT_TRUE(state->keyboard.held_notes.empty());
  EXPECT_EQ(state->input_frame_count, 0u);
  EXPECT_FALSE(state->client().snapshot_session_state().audio_running);
}

TEST(AppStateTest, FirstSoundIsTheSpectralVoiceOnTheAccurateEnvelopeLaw) {
  auto state = test::program_app_on_null_device();
  const synth::Patch patch = sound::program_patch(*state->sound->current.patch());
  EXPECT_EQ(patch.name, "Modular spectral voice");
  // This is a lower bound, so a later schema version passes without a change here.
  EXPECT_GE(patch.schema_version, 36u);
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.kind.tag() != synth::NodeKindTag::Envelope) continue;
    EXPECT_EQ(node.envelope_law, synth::RecurrenceLaw::Accurate) << node.id;
  }
  // Nothing is unsaved in a fresh state.
  EXPECT_EQ(state->sound->current.identity(), state->sound->saved.identity());
}

TEST(AppStateTest, TwoApplicationsInOneProcessStayApart) {
  auto first = test::program_app_on_null_device();
  auto second = test::program_app_on_null_device();
  EXPECT_NE(first->budget, second->budget);
  EXPECT_NE(first->engine->shared, second->engine->shared);
  first->status_message = "changed";
  EXPECT_EQ(second->status_message, "Start audio to play and edit your sound live.");
  first.reset();
  // The second service still answers after the first was released.
  EXPECT_FALSE(second->client().snapshot_session_state().audio_running);
}

// Takes the place of the layer behind the shell and keeps the actions in the order they arrive. It
// leaves the state alone, so a state change seen in the test below comes from the shell.
class RecordingActionLayer : public AppActionLayer {
 public:
  void apply(AppState&, const AppAction& action, ui::Context&) override {
    applied.push_back(action);
  }
  std::vector<AppAction> applied;
};

TEST(AppStateTest, ShellAppliesSettingsAndCloseAndHandsTheRestOn) {
  auto state = test::program_app_on_null_device();
  auto layer = std::make_shared<RecordingActionLayer>();
  install_app_action_layer(*state, layer);
  state->preferences.status = kPreferencesUnsupportedVersion;
  ui::Context context;
  // Five actions go in and two reach the layer. The shell uses up the settings replacement and the
  // close request, the empty action reaches nobody, and the undo and the MIDI routing arrive in
  // their original order.
  const std::vector<AppAction> actions = {
      app_action(AppActionKind::NoteSettingsReplacement), app_action(AppActionKind::Undo),
      AppAction{}, midi_routing_action({1, 2, 0}), app_action(AppActionKind::RequestWindowClose)};
  // The actions are applied inside a frame because the close request comes out as a viewport
  // command in that frame's output.
  ui::FrameOutput output = context.run_frame({}, [&](ui::Context& c) {
    for (const AppAction& action : actions) apply_app_action(*state, action, c);
  });
  EXPECT_TRUE(state->preferences.replacement_approved);
  EXPECT_EQ(state->status_message, "Settings replacement will be saved with this session.");
  EXPECT_TRUE(state->close_confirmed);
  EXPECT_EQ(output.commands, std::vector<ui::ViewportCommand>{ui::ViewportCommand::Close});
  EXPECT_EQ(layer->applied, (std::vector<AppAction>{app_action(AppActionKind::Undo),
                                                    midi_routing_action({1, 2, 0})}));
}

}  // namespace
}  // namespace veltrane::app
