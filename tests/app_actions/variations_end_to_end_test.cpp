// Design › Variations through the headless program into the running engine
// on the null device: a batch generated on its lane, a candidate chosen and
// applied by clicks, the engine given that candidate, and Ctrl+Z taking it
// back. Between frames the test polls the engine with a generous limit, as
// a window would sleep until the engine wakes it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_state/app_actions.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/variations/variation_actions.hpp"
#include "app/state/app_action.hpp"
#include "engine/service/engine_client.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/app_shell/shell_fixture.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::app {
namespace {

using Clock = std::chrono::steady_clock;
namespace keys = input::keys;

// Only a bound for a run that hangs. The wait ends as soon as its condition holds, so a generous
// value costs a passing test nothing.
constexpr auto kEngineLimit = std::chrono::seconds(30);

template <class Done>
bool wait_until(Done done) {
  return veltrane::test::poll_within(done, kEngineLimit);
}

// The engine plays the session's current revision.
bool engine_plays_current(AppState& state) {
  // Needs all three at once: audio running, no transition still pending and the engine's revision
  // equal to the session's. The snapshot is taken anew on every try, as an old one would never
  // change.
  return wait_until([&] {
    const engine::PlaybackSessionState s = state.client().snapshot_session_state();
    return s.audio_running && !s.transition_pending && s.document_revision == state.sound->revision;
  });
}

// Looks the widget up by name and settles the frames after the click, so the next step sees an
// interface that has already reacted.
void click(HeadlessApp& app, const std::string& name) {
  auto clicked = ui::acceptance_click_widget_center(app.ui, name);
  ASSERT_TRUE(clicked.has_value()) << clicked.error();
  acceptance_settle_frames(app);
}

TEST(VariationsEndToEnd, TheAppliedCandidatePlaysAndCtrlZRestores) {
  HeadlessApp app = acceptance_headless_app_new(
      engine::EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), std::nullopt});
  AppState& state = *app.state;
  acceptance_settle_frames(app);
  apply_app_action(state, app_action(AppActionKind::StartAudio), *app.ui.context);
  // Establishes that the engine follows the session before anything is varied, so a later failure
  // points at the variation steps.
  ASSERT_TRUE(engine_plays_current(state)) << state.status_message;

  state.shell->windows.variations_open = true;
  acceptance_settle_frames(app);
  VariationFormState& form = state.variations->form;
  ASSERT_FALSE(form.targets.rows.empty());
  // The first continuous control, found through the filter.
  const VariationTargetRow* target = nullptr;
  for (const VariationTargetRow& row : form.targets.rows) {
    if (row.descriptor != nullptr && row.descriptor->scale != synth::ParameterScale::Integer &&
        row.descriptor->minimum < row.descriptor->maximum) {
      // Points into the form's rows and is read again after the click, so the rows must not be
      // rebuilt in between.
      target = &row;
      break;
    }
  }
  ASSERT_NE(target, nullptr);
  // Spells the name of the row's checkbox: the prefix, the node number, a colon and then the
  // parameter's written name.
  std::string vary = "variation-vary:" + std::to_string(target->node) + ":";
  synth::write_parameter_name(target->key, vary);
  form.filter_text = target->search_text;
  // The largest unsigned 64-bit value. A seed that passed through a signed or floating type on its
  // way would not come back equal in the request.
  form.seed_text = "18446744073709551615";
  form.count_text = "3";
  acceptance_settle_frames(app);
  click(app, vary);
  ASSERT_TRUE(target->selected);

  const sound::SoundIdentity before = state.sound->current.identity();
  click(app, "variation-generate");
  ASSERT_TRUE(wait_for_authoring_job(app).has_value());
  ASSERT_EQ(state.status_message, "3 candidates validated; choose a preview or apply one");
  ASSERT_TRUE(state.variations->batch.has_value());
  EXPECT_EQ(state.variations->batch->request->seed, 18446744073709551615u);
  // Copied before the click on apply, which clears the batch.
  const sound::SoundIdentity chosen = state.variations->batch->candidates[2].document.identity();

  click(app, "variation-candidate:2");
  EXPECT_EQ(form.selected_candidate, 2u);
  click(app, "variation-apply");
  EXPECT_EQ(state.status_message, "Candidate applied; Undo restores the previous design");
  EXPECT_EQ(state.sound->current.identity(), chosen);
  EXPECT_FALSE(ui::acceptance_find_named_entry(app.ui, "variation-apply").has_value())
      << "the candidate section goes until the next batch";
  // Apply changes the session at once, while the engine takes the new revision in its own time, so
  // this has to be waited for.
  ASSERT_TRUE(engine_plays_current(state));

  // Press and release arrive in one frame, both with the platform's command modifier held.
  acceptance_run_frame_with_input(app, {shell_test::key(keys::kZ, true, shell_test::command()),
                                        shell_test::key(keys::kZ, false, shell_test::command())});
  acceptance_settle_frames(app);
  EXPECT_EQ(state.sound->current.identity(), before);
  // Undo must reach the engine as well, not only the session's document.
  ASSERT_TRUE(engine_plays_current(state));
}

}  // namespace
}  // namespace veltrane::app
