// End to end: the headless program with its engine on the null device while
// audio plays. An equalizer added from the palette and values typed into
// its page and into a gain's page reach the running engine as the very
// documents that hold the typed bit patterns, within three frames of Enter;
// Ctrl+Z takes the last one back the same way. Between frames the test polls
// the engine with a generous limit, as a window sleeps until it is woken.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_state/app_state.hpp"
#include "app/workbench/effects/effect_edits.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "engine/service/engine_client.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/app_shell/shell_fixture.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::app {
namespace {

namespace keys = input::keys;

constexpr int kFrameLimit = 3;

engine::PlaybackSessionState engine_state(AppState& state) {
  return state.client().snapshot_session_state();
}

// The engine plays the session's current revision.
bool engine_plays_current(AppState& state) {
  return test::poll_until([&] {
    const engine::PlaybackSessionState s = engine_state(state);
    return s.audio_running && !s.transition_pending && s.document_revision == state.sound->revision;
  });
}

// Runs `first` as the first frame, then plain frames, until the session's
// revision moved past `old` and the engine plays it; the frames it took.
std::optional<int> frames_until_engine_follows(HeadlessApp& app, std::uint64_t old,
                                               std::vector<ui::InputEvent> first) {
  AppState& state = *app.state;
  std::vector<ui::InputEvent> events = std::move(first);
  for (int frame = 1; frame <= kFrameLimit; ++frame) {
    acceptance_run_frame_with_input(app, std::move(events));
    events.clear();
    if (state.sound->revision != old && engine_plays_current(state)) return frame;
  }
  return std::nullopt;
}

std::vector<ui::InputEvent> enter() {
  return {shell_test::key(keys::kEnter, true), shell_test::key(keys::kEnter, false)};
}

const fx::EffectNodeSpec* effect_node(AppState& state, std::uint32_t id) {
  return workbench::find_effect_node(workbench::effect_document_of(*state.sound).nodes, id);
}

std::optional<std::uint64_t> stored_bits(AppState& state, std::uint32_t id,
                                         fx::EffectParameterId key) {
  const fx::EffectNodeSpec* node = effect_node(state, id);
  if (node == nullptr || !node->parameters.contains(key)) return std::nullopt;
  return std::bit_cast<std::uint64_t>(node->parameters.at(key));
}

// "Add effect", then the kind's row; the new effect's id once the engine
// plays the sound that holds it.
std::optional<std::uint32_t> add_effect(HeadlessApp& app, std::string_view key) {
  AppState& state = *app.state;
  const std::uint64_t before = state.sound->revision;
  if (!ui::acceptance_click_widget_center(app.ui, "effect-add")) return std::nullopt;
  const std::string row = "effect-context-add:" + std::string(key);
  if (!ui::acceptance_click_widget_center(app.ui, row)) return std::nullopt;
  acceptance_settle_frames(app);
  if (state.sound->revision == before || !engine_plays_current(state)) return std::nullopt;
  return workbench::effect_document_of(*state.sound).nodes.back().id;
}

// Types `text` into the named field; Enter is the first of the counted frames.
std::optional<int> type_and_enter(HeadlessApp& app, const std::string& field,
                                  std::string_view text) {
  const std::uint64_t before = app.state->sound->revision;
  if (!ui::acceptance_click_and_type(app.ui, field, text)) return std::nullopt;
  return frames_until_engine_follows(app, before, enter());
}

TEST(LiveEffects, TypedValuesReachThePlayingEngineBitForBitAndCtrlZTakesTheLastBack) {
  HeadlessApp app = acceptance_headless_app_new(
      engine::EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), std::nullopt});
  AppState& state = *app.state;
  app.ui.screen = {1000.0f, 650.0f};
  acceptance_settle_frames(app);
  ASSERT_TRUE(
      state.client().start_playback_session(state.sound->current, state.sound->revision, false));
  ASSERT_TRUE(engine_plays_current(state)) << engine_state(state).status_text;
  acceptance_settle_frames(app);

  const std::optional<std::uint32_t> eq = add_effect(app, "equalizer");
  ASSERT_TRUE(eq.has_value()) << state.status_message;
  const std::optional<int> typed_frequency = type_and_enter(
      app, "effect-param:" + std::to_string(*eq) + ":Frequency", "997.1234567890123");
  ASSERT_TRUE(typed_frequency.has_value()) << state.status_message;
  EXPECT_LE(*typed_frequency, kFrameLimit);
  EXPECT_EQ(stored_bits(state, *eq, fx::EffectParameterId::Frequency),
            std::bit_cast<std::uint64_t>(997.1234567890123));

  const std::optional<std::uint32_t> gain = add_effect(app, "gain");
  ASSERT_TRUE(gain.has_value()) << state.status_message;
  const std::optional<int> typed_pan =
      type_and_enter(app, "effect-param:" + std::to_string(*gain) + ":Pan", "-0.0");
  ASSERT_TRUE(typed_pan.has_value()) << state.status_message;
  EXPECT_LE(*typed_pan, kFrameLimit);
  // The engine plays the revision that holds both patterns.
  EXPECT_EQ(stored_bits(state, *gain, fx::EffectParameterId::Pan), std::uint64_t{1} << 63);
  EXPECT_EQ(stored_bits(state, *eq, fx::EffectParameterId::Frequency),
            std::bit_cast<std::uint64_t>(997.1234567890123));
  EXPECT_EQ(engine_state(state).document_revision, state.sound->revision);

  const std::optional<int> undone =
      frames_until_engine_follows(app, state.sound->revision,
                                  {shell_test::key(keys::kZ, true, shell_test::command()),
                                   shell_test::key(keys::kZ, false, shell_test::command())});
  ASSERT_TRUE(undone.has_value()) << state.status_message;
  EXPECT_LE(*undone, kFrameLimit);
  EXPECT_EQ(state.status_message, "Undo applied");
  EXPECT_EQ(stored_bits(state, *gain, fx::EffectParameterId::Pan), std::nullopt);
  EXPECT_EQ(stored_bits(state, *eq, fx::EffectParameterId::Frequency),
            std::bit_cast<std::uint64_t>(997.1234567890123));
  EXPECT_TRUE(engine_state(state).audio_running);
}

}  // namespace
}  // namespace veltrane::app
